#pragma once

// Shared pieces of the records' JSON coding: the declarative field helper of
// the foundation and the coding of URLs.

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUrl>

#include <optional>

namespace KestraneMac {

using KestraneFoundation::field;

// A URL from text, or none when the text is empty or not a valid URL.
std::optional<QUrl> makeURL(const QString& text);

// URLs travel as their absolute text; text that is not a valid URL fails the record.
struct URLCoder {
    KestraneFoundation::Json encode(const QUrl& url) const;
    QUrl decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const;
};
inline constexpr URLCoder urlText{};

// Whitespace and line breaks removed from both ends; none when nothing is left.
std::optional<QString> trimmedNonEmpty(const std::optional<QString>& text);
// True when the text is absent or only whitespace and line breaks.
inline bool isBlank(const std::optional<QString>& text) { return !trimmedNonEmpty(text); }

} // namespace KestraneMac
