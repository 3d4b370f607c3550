#pragma once

#include <KestraneFoundation/Cancellation.h>
#include <KestraneMac/Networking/APIRequest.h>

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>

namespace KestraneMac {

class KestraneAPIClient;
enum class LiveMeetingAudioSource;

// The socket request of one source's live transcription, built by the API
// client's pipeline: the service URL with "wss" for "https" and "ws"
// otherwise, the source, rate and capture offset as its query, the client's
// headers and bearer token, and no timeout.
QCoro::Task<APIRequest> liveMeetingTranscriptionRequest(KestraneAPIClient& client, QString artifactID,
                                                        LiveMeetingAudioSource source, qint64 captureOffsetMilliseconds,
                                                        std::optional<QUuid> recordingSessionID,
                                                        KestraneFoundation::RequestContext context = {});

} // namespace KestraneMac
