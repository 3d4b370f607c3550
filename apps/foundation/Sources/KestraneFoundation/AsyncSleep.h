#pragma once

#include <QCoroTask>

#include <chrono>
#include <stop_token>

class QNetworkReply;

namespace KestraneFoundation {

// Waits on the event loop. A stop request ends the wait promptly with
// CancellationError; a stop requested before the call throws at once.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {});

// Waits until the reply finishes. A stop request ends the wait with
// CancellationError and leaves the reply as it is: never aborted, as an abort
// would end a reply whose failure is already on its way a second time. The
// reply stays owned by the caller, whose deletion of it hangs up its
// connection and drops whatever is still queued for it.
QCoro::Task<void> awaitReply(QNetworkReply* reply, std::stop_token stop = {});

} // namespace KestraneFoundation
