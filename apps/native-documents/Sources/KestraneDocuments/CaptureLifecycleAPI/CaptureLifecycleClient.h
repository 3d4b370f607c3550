#pragma once

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleAPI.h>
#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

namespace KestraneDocuments {

// The lifecycle service over one request operation. Stateless: each call sends
// exactly one request, reads the answer, checks that it answers what was asked
// where the protocol says so, and returns it; every failure reaches the caller
// unchanged and nothing is retried.
class CaptureLifecycleClient final : public CaptureLifecycleAPI {
public:
    explicit CaptureLifecycleClient(DocumentRequestOperation request);

    // "/api/v4/artifacts/" and the percent-encoded artifact id.
    static QString artifact(const QString& artifactID);

    QCoro::Task<CaptureLifecycleReceipt> execute(QString accountID, CaptureLifecycleCommand command,
                                                 KestraneFoundation::RequestContext context) const override;
    QCoro::Task<std::vector<ArtifactSubmissionResult>> submissions(QString accountID, QString artifactID,
                                                                   KestraneFoundation::RequestContext context) const override;
    QCoro::Task<std::vector<RecordingSessionResponse>> sessions(QString accountID, QUuid captureID,
                                                                KestraneFoundation::RequestContext context) const override;
    QCoro::Task<RecordingPlaybackResponse> playback(QString accountID, QUuid captureID, QUuid sessionID,
                                                    KestraneFoundation::RequestContext context) const override;
    QCoro::Task<OriginalVideoPlaybackResponse> originalVideo(QString accountID, QString artifactID,
                                                             KestraneFoundation::RequestContext context) const override;
    QCoro::Task<void> deleteOriginalVideo(QString accountID, QString artifactID,
                                          KestraneFoundation::RequestContext context) const override;
    QCoro::Task<ArtifactInputsResponse> inputs(QString accountID, QString artifactID,
                                               KestraneFoundation::RequestContext context) const override;
    QCoro::Task<std::vector<DestinationResponse>> destinations(QString accountID, QString artifactID,
                                                               KestraneFoundation::RequestContext context) const override;
    QCoro::Task<std::vector<PublicationResponse>> publications(QString accountID, QString artifactID,
                                                               std::optional<QUuid> before,
                                                               KestraneFoundation::RequestContext context) const override;

private:
    DocumentRequestOperation m_request;
};

} // namespace KestraneDocuments
