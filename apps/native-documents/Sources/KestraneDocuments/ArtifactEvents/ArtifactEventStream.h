#pragma once

#include <KestraneDocuments/ArtifactEvents/ArtifactStreamEvent.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/HTTPByteStream.h>

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace KestraneDocuments {

// Builds the authorised request that opens one artifact's change feed for the
// account, resuming after `after` when given; `refresh` renews the account's
// credential first. Supplied by the application.
using ArtifactEventRequestOperation = std::function<QCoro::Task<KestraneFoundation::HTTPStreamRequest>(
    QString accountID, QString artifactID, std::optional<std::int64_t> after, bool refresh,
    KestraneFoundation::RequestContext context)>;

// Receives one event; the feed is read on only after it returns.
using ArtifactEventReceiver = std::function<QCoro::Task<void>(ArtifactStreamEvent event)>;

// One connection: opens the feed after the cursor, hands every event to the
// receiver in order and returns when the feed ends or access was revoked.
using ArtifactEventConnect = std::function<QCoro::Task<void>(std::optional<std::int64_t> cursor,
                                                             ArtifactEventReceiver receive, std::stop_token stop)>;

// The change feed of one artifact. It keeps nothing between connections and
// never reconnects by itself: the caller owns the cursor, the reconnect loop
// and the backoff. Copies share what they captured; several connections may
// run at once, each with its own parser.
class ArtifactEventStream {
public:
    ArtifactEventStream(QString accountID, QString artifactID, ArtifactEventRequestOperation request,
                        KestraneFoundation::HTTPByteStreamOpener open);
    // A stream over any operation of the connect shape (the hub's subscriber streams).
    explicit ArtifactEventStream(ArtifactEventConnect connect);

    // Fails with the request operation's or the transport's error, with invalid
    // "event_response" for an answer that is not an event feed, with the
    // parser's errors, with the receiver's error, or with CancellationError
    // once stop is requested. A 401 is tried once more with a renewed
    // credential; 401 again, 403 or 404 deliver accessRevoked and return.
    QCoro::Task<void> connect(std::optional<std::int64_t> cursor, ArtifactEventReceiver receive,
                              std::stop_token stop = {}) const;

private:
    ArtifactEventConnect m_connect;
};

} // namespace KestraneDocuments
