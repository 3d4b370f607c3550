#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QUrl>

namespace KestraneDocuments {

// A URL as its JSON text; text that does not form a URL fails the read.
struct URLCoder {
    KestraneFoundation::Json encode(const QUrl& url) const;
    QUrl decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const;
};
inline constexpr URLCoder urlText{};

} // namespace KestraneDocuments
