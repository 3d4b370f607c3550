#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace KestraneDocuments {

// The one transport of the package's clients, supplied by the application: it
// sends one request for an account (path already percent-encoded, beginning
// "/api/", method, optional JSON body) and returns the JSON of a 2xx answer,
// throwing every failure. It must be safe to call concurrently.
using DocumentRequestOperation = std::function<QCoro::Task<QByteArray>(
    QString accountID, QString path, QString method, std::optional<QByteArray> body)>;

} // namespace KestraneDocuments
