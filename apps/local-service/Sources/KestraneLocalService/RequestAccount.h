#pragma once

#include <QHttpServerRequest>
#include <QString>

#include <optional>

namespace KestraneLocalService {

// The account a request is authorised for: the subject of its bearer token,
// or none when the request carries no usable token.
std::optional<QString> requestAccount(const QHttpServerRequest& request);

} // namespace KestraneLocalService
