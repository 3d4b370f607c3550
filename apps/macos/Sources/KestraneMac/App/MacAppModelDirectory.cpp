// Notes opened from the assistant and from search results, and the
// organization directory of the person pickers.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>

namespace KestraneMac {

void MacAppModel::putArtifactFirst(const Artifact& artifact)
{
    std::vector<Artifact> list;
    list.reserve(m_artifacts.size() + 1);
    list.push_back(artifact);
    for (const Artifact& other : m_artifacts) {
        if (other.artifactId != artifact.artifactId)
            list.push_back(other);
    }
    commitArtifacts(std::move(list), false);
}

void MacAppModel::openAssistantArtifact(const QString& artifactID)
{
    if (assistantArtifactTask)
        assistantArtifactTask->cancel();
    // The session, not the user id: the same user signing out and in again
    // starts a new session whose list this answer must not touch.
    const SessionCheck started = sessionCheck();
    assistantArtifactTask = startTask([started, artifactID](std::stop_token stop) -> QCoro::Task<void> {
        MacAppModel* model = started.model;
        if (!model)
            co_return;
        std::optional<ArtifactDetailResponse> detail;
        std::exception_ptr failure;
        try {
            auto reading = model->m_api.artifactDetail(artifactID, KestraneFoundation::RequestContext{stop, std::nullopt});
            detail = co_await std::move(reading);
        } catch (...) {
            failure = std::current_exception();
        }
        if (stop.stop_requested() || !started.holds())
            co_return;
        model = started.model;
        if (failure) {
            auto handling = model->handleProtectedError(failure);
            co_await std::move(handling);
            co_return;
        }
        if (!model->m_isAuthenticated)
            co_return;
        model->putArtifactFirst(detail->artifact);
        model->setDestination(DesktopDestination::feed);
        model->setArtifactFilter(ArtifactFilter::all);
        model->setIsLiveCaptureSelected(false);
        model->setSelectedItemID(artifactID);
    });
}

void MacAppModel::selectQueriedArtifact(const Artifact& artifact)
{
    if (!m_isAuthenticated)
        return;
    putArtifactFirst(artifact);
    setIsLiveCaptureSelected(false);
    setSelectedItemID(artifact.artifactId);
}

QCoro::Task<void> MacAppModel::loadOrganizationDirectory()
{
    if (!m_isAuthenticated || m_isLoadingDirectory)
        co_return;
    const SessionCheck started = sessionCheck();
    setIsLoadingDirectory(true);
    std::optional<std::vector<OrgDirectoryUser>> users;
    std::exception_ptr failure;
    try {
        auto reading = m_api.organizationDirectory(std::nullopt);
        users = (co_await std::move(reading)).users;
    } catch (...) {
        failure = std::current_exception();
    }
    // People of an ended session never reach the next one, nor its alerts;
    // sign-out already lowered the flag, which a load of the next session may
    // hold by now.
    if (!started.holds())
        co_return;
    setIsLoadingDirectory(false);
    if (users) {
        setDirectoryUsers(std::move(*users));
    } else {
        const QString text = describeError(failure);
        qCWarning(KestraneLog::app()).noquote() << "Organization directory failed; error=" + text;
        setAlertMessage(text);
    }
}

} // namespace KestraneMac
