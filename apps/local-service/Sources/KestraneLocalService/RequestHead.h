#pragma once

#include <QByteArray>

#include <optional>
#include <utility>
#include <vector>

namespace KestraneLocalService {

// The request line and header fields of an HTTP/1.1 request head, as the
// service's own socket readers see it.
struct RequestHead {
    QByteArray method;
    QByteArray target;
    // Names in lower case, values trimmed, in the order received.
    std::vector<std::pair<QByteArray, QByteArray>> fields;
};

// None when the request line is not "method target version".
std::optional<RequestHead> parseRequestHead(const QByteArray& head);

} // namespace KestraneLocalService
