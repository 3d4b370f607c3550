/*
 * Gives an implementation that overrides none of these three methods its fallback answers without
 * sending a request: an empty submission list, and a contract failure for reading or deleting the
 * original video.
 */
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleAPI.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

namespace KestraneDocuments {

QCoro::Task<std::vector<ArtifactSubmissionResult>> CaptureLifecycleAPI::submissions(QString, QString,
                                                                                    KestraneFoundation::RequestContext) const
{
    co_return std::vector<ArtifactSubmissionResult>{};
}

QCoro::Task<OriginalVideoPlaybackResponse> CaptureLifecycleAPI::originalVideo(QString, QString,
                                                                              KestraneFoundation::RequestContext) const
{
    // The co_return below makes this a coroutine, so the exception is kept in the task and reaches
    // the caller at co_await.
    throwContractInvalid("original_video_unavailable");
    co_return OriginalVideoPlaybackResponse{};
}

QCoro::Task<void> CaptureLifecycleAPI::deleteOriginalVideo(QString, QString, KestraneFoundation::RequestContext) const
{
    throwContractInvalid("original_video_unavailable");
    co_return;
}

} // namespace KestraneDocuments
