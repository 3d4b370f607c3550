#pragma once

#include <QCoroTask>

#include <chrono>
#include <stop_token>

class QNetworkReply;

namespace KestraneFoundation {

// Waits on the event loop. A stop request ends the wait promptly with
// CancellationError; a stop requested before the call throws at once.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {});

// Waits until the reply finishes. A stop request aborts the reply and throws
// CancellationError. The reply stays owned by the caller.
QCoro::Task<void> awaitReply(QNetworkReply* reply, std::stop_token stop = {});

// Stops a reply that is still under way. A reply that has failed already is
// about to deliver its end: aborting it as well would end it a second time.
// True when the reply was aborted.
bool abortReply(QNetworkReply* reply);

} // namespace KestraneFoundation
