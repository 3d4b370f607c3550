#pragma once

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/CaptureLifecycleModels/ArtifactSubmissionResult.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureDestinationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/OriginalVideoPlaybackResponse.h>
#include <KestraneDocuments/CaptureLifecycleModels/RecordingSessionRecords.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace KestraneDocuments {

// How the lifecycle outbox and the per-artifact lifecycle controller reach the
// service for an account's living captures. Every operation takes the account
// the request is made for first and the caller's request context last: a stop
// aborts the request in flight.
class CaptureLifecycleAPI {
public:
    virtual ~CaptureLifecycleAPI() = default;

    // Sends one command and returns the receipt that answers it.
    virtual QCoro::Task<CaptureLifecycleReceipt> execute(QString accountID, CaptureLifecycleCommand command,
                                                         KestraneFoundation::RequestContext context) const = 0;
    // Without an implementation of its own: no submissions, nothing sent.
    virtual QCoro::Task<std::vector<ArtifactSubmissionResult>> submissions(QString accountID, QString artifactID,
                                                                           KestraneFoundation::RequestContext context) const;
    virtual QCoro::Task<std::vector<RecordingSessionResponse>> sessions(QString accountID, QUuid captureID,
                                                                        KestraneFoundation::RequestContext context) const = 0;
    virtual QCoro::Task<RecordingPlaybackResponse> playback(QString accountID, QUuid captureID, QUuid sessionID,
                                                            KestraneFoundation::RequestContext context) const = 0;
    // Without an implementation of its own: "original_video_unavailable", nothing sent.
    virtual QCoro::Task<OriginalVideoPlaybackResponse> originalVideo(QString accountID, QString artifactID,
                                                                     KestraneFoundation::RequestContext context) const;
    // Without an implementation of its own: "original_video_unavailable", nothing sent.
    virtual QCoro::Task<void> deleteOriginalVideo(QString accountID, QString artifactID,
                                                  KestraneFoundation::RequestContext context) const;
    virtual QCoro::Task<ArtifactInputsResponse> inputs(QString accountID, QString artifactID,
                                                       KestraneFoundation::RequestContext context) const = 0;
    virtual QCoro::Task<std::vector<DestinationResponse>> destinations(QString accountID, QString artifactID,
                                                                       KestraneFoundation::RequestContext context) const = 0;
    virtual QCoro::Task<std::vector<PublicationResponse>> publications(QString accountID, QString artifactID,
                                                                       std::optional<QUuid> before,
                                                                       KestraneFoundation::RequestContext context) const = 0;
};

} // namespace KestraneDocuments
