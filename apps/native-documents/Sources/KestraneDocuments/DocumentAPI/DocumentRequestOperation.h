#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace KestraneDocuments {

// The one transport of the package's clients, supplied by the application: it
// sends one request for an account (path already percent-encoded, beginning
// "/api/", method, optional JSON body) and returns the JSON of a 2xx answer,
// throwing every failure. A stop of the context aborts the request in flight
// with CancellationError. It must be safe to call concurrently.
using DocumentRequestOperation =
    std::function<QCoro::Task<QByteArray>(QString accountID, QString path, QString method,
                                          std::optional<QByteArray> body, KestraneFoundation::RequestContext context)>;

// How every client of the package sends: through its own copy of the operation,
// so the client may go away while the request runs, and nothing at all once
// the context is stopped.
QCoro::Task<QByteArray> sendDocumentRequest(DocumentRequestOperation operation, QString accountID, QString path,
                                            QString method, std::optional<QByteArray> body,
                                            KestraneFoundation::RequestContext context);

} // namespace KestraneDocuments
