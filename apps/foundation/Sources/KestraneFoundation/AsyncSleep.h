#pragma once

#include <QCoroTask>

#include <chrono>
#include <stop_token>

class QNetworkReply;

namespace KestraneFoundation {

// Waits on the event loop. A stop request ends the wait promptly with
// CancellationError; a stop requested before the call throws at once.
QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, std::stop_token stop = {});

// Waits until the reply finishes or a stop is requested; a stop throws
// CancellationError. The reply is left as it is and stays the caller's: one
// still under way when the wait ends is ended with endReply.
QCoro::Task<void> awaitReply(QNetworkReply* reply, std::stop_token stop = {});

// Ends a reply at once: one still under way is aborted, and the reply is
// deleted there and then, so that whatever its network thread has queued for
// it already (the failure of a connection that dropped as it was stopped)
// goes with it instead of ending it a second time. Never from one of the
// reply's own signals: a finished reply is deleted later, as usual.
void endReply(QNetworkReply* reply);

} // namespace KestraneFoundation
