#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace KestraneMac {

class KestraneAPIClient;
struct LiveMeetingState;

// The two exchanges of the live meeting document that capture control runs.
namespace LiveMeetingStateSync {

// The current state, or none after logging "Live meeting state refresh failed".
QCoro::Task<std::optional<LiveMeetingState>> refresh(KestraneAPIClient& client, QString artifactID,
                                                     std::optional<QUuid> recordingSessionID,
                                                     KestraneFoundation::RequestContext context = {});

// Marks the live meeting final: reads the state, then sends isFinal and
// streamingComplete based on its revision under one idempotency key. The whole
// exchange is tried at most three times; after the third failure it logs
// "Live meeting finalization marker failed" and gives none. A cancellation
// ends it at once.
QCoro::Task<std::optional<LiveMeetingState>> markFinal(KestraneAPIClient& client, QString artifactID,
                                                       std::optional<QUuid> recordingSessionID, bool streamingComplete,
                                                       KestraneFoundation::RequestContext context = {});

} // namespace LiveMeetingStateSync

} // namespace KestraneMac
