#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QUrl>

namespace KestraneMac {

// A URL carried as a JSON string; a string that does not parse as a URL fails
// the record.
struct URLStringCoder {
    KestraneFoundation::Json encode(const QUrl& url) const { return url.toString(QUrl::FullyEncoded).toStdString(); }
    QUrl decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const
    {
        if (!json.is_string())
            KestraneFoundation::throwJSONTypeMismatch(path, "URL string", json);
        const QUrl url(QString::fromStdString(json.get_ref<const std::string&>()), QUrl::StrictMode);
        if (url.isEmpty() || !url.isValid())
            KestraneFoundation::throwJSONError(path, "malformed URL");
        return url;
    }
};
inline constexpr URLStringCoder urlString{};

} // namespace KestraneMac
