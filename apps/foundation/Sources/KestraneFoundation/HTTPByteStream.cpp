/*
 * Looks up and replaces request headers without regard to letter case, and cuts the parameters off
 * a Content-Type value.
 */
#include <KestraneFoundation/HTTPByteStream.h>

namespace KestraneFoundation {

std::optional<QByteArray> HTTPStreamRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void HTTPStreamRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Every earlier value of the name goes, so one remains, and it moves to the end of the list.
    headers.removeIf([&](const auto& pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QByteArray mediaType(const QByteArray& contentType)
{
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed();
}

} // namespace KestraneFoundation
