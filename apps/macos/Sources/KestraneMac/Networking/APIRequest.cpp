#include <KestraneMac/Networking/APIRequest.h>

namespace KestraneMac {

namespace {

std::optional<QByteArray> findHeader(const HTTPHeaderList& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace

void APIRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void APIRequest::removeHeader(const QByteArray& name)
{
    headers.removeIf([&name](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

std::optional<QByteArray> APIRequest::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

std::optional<QByteArray> APIResponse::header(const QByteArray& name) const
{
    return findHeader(headers, name);
}

} // namespace KestraneMac
