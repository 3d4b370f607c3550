/*
 * Converts URLs to and from JSON text and trims optional text. Decoding goes through makeURL(), so
 * a record accepts the same URLs as other callers of that function.
 */
#include <KestraneMac/Models/RecordCoding.h>

namespace KestraneMac {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

std::optional<QUrl> makeURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode rejects malformed text that QUrl's default tolerant mode would try to repair.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

Json URLCoder::encode(const QUrl& url) const
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

QUrl URLCoder::decode(const Json& json, const JSONPath& path) const
{
    if (!json.is_string())
        KestraneFoundation::throwJSONTypeMismatch(path, "URL string", json);
    const auto url = makeURL(QString::fromStdString(json.get_ref<const std::string&>()));
    // Has to throw, because the line below dereferences url unchecked.
    if (!url)
        KestraneFoundation::throwJSONError(path, "invalid URL");
    return *url;
}

std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace KestraneMac
