// Account data refresh, recording settings and shared artifact links of the
// application model.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/SharedArtifactLink.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>

#include <QScopeGuard>

namespace KestraneMac {

namespace MacAppModelRefreshDetail {

// A read whose failure counts as no answer.
template <class T>
QCoro::Task<std::optional<T>> answerOrNone(QCoro::Task<T> reading)
{
    try {
        // The await has to sit inside the try, because a failed read throws here and not where the
        // task was made. Cancellation that arrives as an exception becomes nullopt too.
        co_return co_await std::move(reading);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> ignoringFailure(QCoro::Task<void> work)
{
    try {
        co_await std::move(work);
    } catch (...) {
    }
}

} // namespace MacAppModelRefreshDetail

// Starts its reads side by side, then collects them one by one and checks the session again before
// writing what they brought. A read without an answer leaves the present value in place, so one
// failure does not empty the rest of the model.
QCoro::Task<void> MacAppModel::refresh()
{
    using MacAppModelRefreshDetail::answerOrNone;
    if (!m_isAuthenticated)
        co_return;
    const QPointer<MacAppModel> self(this);
    // Refreshes may overlap; the flag stays up until the last one ends.
    ++m_runningRefreshes;
    setIsRefreshing(true);
    // Runs on every way out, exceptions included. With two overlapping refreshes the count goes 2,
    // 1, 0, and only the step to 0 lowers the flag. The guarded pointer covers a model destroyed
    // while this was suspended.
    const auto lowerFlag = qScopeGuard([self] {
        if (self && --self->m_runningRefreshes == 0)
            self->setIsRefreshing(false);
    });

    const SessionCheck session = sessionCheck();
    std::stop_source stop;
    const KestraneFoundation::RequestContext context{stop.get_token(), std::nullopt};
    // QCoro tasks start when called, so the reads from here on are already under way together; the
    // awaits further down only gather results.
    auto assistantRead = m_collaborators.assistant->refreshCapabilities();
    auto settingsRead = refreshRecordingPreferences();
    auto profileRead = MacAppModelRefreshDetail::ignoringFailure(m_collaborators.phone->refreshProfile(true));
    // Taken before the request goes out, so that a local write made while the list is on its way
    // can be told from what the answer already contains.
    const std::uint64_t tasksMark = taskWriteMark();
    auto tasksRead = answerOrNone(m_api.listTasks(std::nullopt, context));
    auto organizationRead = answerOrNone(m_api.projectOrganizationSelection(context));
    const std::uint64_t projectsMark = taskWriteMark();
    auto projectsRead = answerOrNone(m_api.listProjects(context));
    auto livingRead = answerOrNone(m_api.livingCaptureAvailability(true, false, context));
    const auto current = [session] { return session.holdsSignedIn(); };

    auto listRefresh = artifactSync().enqueueFull(true);
    auto listRefreshed = listRefresh->finished();
    co_await std::move(listRefreshed);
    co_await std::move(profileRead);
    const auto tasks = co_await std::move(tasksRead);
    const auto organization = co_await std::move(organizationRead);

    // Everything still outstanding is cancelled and waited for; nothing of an
    // ended session is written.
    bool abandoned = false;
    if (!current()) {
        abandoned = true;
        // Reaches only the reads that were given the context. At this point those are projects and
        // living captures; the assistant and settings reads run to their end.
        stop.request_stop();
    } else {
        // Tests for an answer, not for content: an empty list that was read replaces the tasks, a
        // failed read does not.
        if (tasks)
            acceptTaskList(*tasks, tasksMark);
        if (organization)
            setProjectOrganizationSelection(*organization);
    }

    // Awaited even when abandoned, so the request does not outlive this coroutine.
    const auto projects = co_await std::move(projectsRead);
    if (!abandoned && !current()) {
        abandoned = true;
        stop.request_stop();
    }
    if (!abandoned && projects) {
        std::vector<KestraneProject> read = *projects;
        keepProjectsWrittenSince(read, projectsMark);
        std::vector<KestraneProject> sorted = sortedProjects(read);
        // Must run before the list is moved into the model below. If P7 is selected and the new
        // list is P2, P5, the selection falls to P2; with an empty list it is cleared. No
        // selection stays no selection.
        if (m_selectedProjectID
            && std::none_of(sorted.begin(), sorted.end(),
                            [&](const KestraneProject& p) { return p.projectId == *m_selectedProjectID; })) {
            setSelectedProjectID(sorted.empty() ? std::nullopt : std::optional<QString>(sorted.front().projectId));
        }
        setProjects(std::move(sorted));
    }
    if (!abandoned)
        refreshCaptureProjectDefault();

    co_await std::move(assistantRead);
    co_await std::move(settingsRead);
    if (!abandoned && !current()) {
        abandoned = true;
        stop.request_stop();
    }
    if (!abandoned)
        selectFirstRowIfNone();

    const auto living = co_await std::move(livingRead);
    if (abandoned || !current())
        co_return;
    // The optional says whether an answer came; the value inside may well be false and is then
    // written as such.
    if (living)
        setLivingCapturesEnabled(*living);
    // Sent without the context, so the stop source has no hold on it; the session check after the
    // await keeps a late answer out.
    auto unifiedRead = m_api.livingCaptureAvailability(false, true);
    const bool unified = co_await std::move(unifiedRead);
    if (!current())
        co_return;
    setUnifiedCaptureEnabled(unified);
}

// With an active artifact account the playback settings object does the refresh. Without one the
// settings are read directly and applied only to the local flags.
QCoro::Task<void> MacAppModel::refreshRecordingPreferences()
{
    if (m_artifactAccountID) {
        {
            auto awaited = m_capturePlaybackSettings.refresh();
            co_await std::move(awaited);
        }
        co_return;
    }
    const SessionCheck session = sessionCheck();
    UserSettingsResponse settings;
    try {
        auto reading = m_api.userSettings();
        settings = co_await std::move(reading);
    } catch (...) {
        co_return;
    }
    // An account that became active during the read takes the other path for its settings, so this
    // answer is dropped.
    if (!session.holdsSignedIn() || m_artifactAccountID)
        co_return;
    applyRecordingSettingsLocally(recordingSettingsMapping(settings));
}

QCoro::Task<UserSettingsResponse> MacAppModel::requestRecordingSettings(KestraneAPIClient& api, QString accountID)
{
    // The answer must belong to the account asked for, before and after.
    auto before = api.accountIdentifier();
    const std::optional<QString> first = co_await std::move(before);
    // An empty optional also differs from the account, so having no account identity ends in
    // cancellation as well.
    if (first != accountID)
        throw KestraneFoundation::CancellationError();
    auto reading = api.userSettings();
    UserSettingsResponse settings = co_await std::move(reading);
    auto after = api.accountIdentifier();
    const std::optional<QString> second = co_await std::move(after);
    if (second != accountID)
        throw KestraneFoundation::CancellationError();
    co_return settings;
}

void MacAppModel::applyRecordingSettings(const QString& accountID, const UserSettingsResponse& settings)
{
    // Drops settings that arrive after a sign-out or a change of account; with no active account
    // the comparison fails too.
    if (!m_isAuthenticated || m_artifactAccountID != accountID)
        return;
    const RecordingSettingsMapping mapping = recordingSettingsMapping(settings);
    if (m_collaborators.artifactDocuments)
        m_collaborators.artifactDocuments->updateRecordingPlayback(accountID, mapping.documentsSave, mapping.documentsShow);
    // A source playing under a permission that no longer holds stops.
    CaptureGuideCoordination& guides = *m_collaborators.captureGuides;
    const auto admitted = guides.admittedPlaybackPermission();
    const KestraneDocuments::RecordingPlaybackPermission now =
        guides.playbackPermission ? guides.playbackPermission() : KestraneDocuments::RecordingPlaybackPermission::denied();
    // Equal permission is not enough: still allowed, but with the revision gone from 4 to 5, stops
    // playback. So does having no admitted permission at all.
    if (!admitted || admitted->allowed != now.allowed || admitted->revision != now.revision)
        guides.stopPlayback();
    applyRecordingSettingsLocally(mapping);
}

void MacAppModel::applyRecordingSettingsLocally(const RecordingSettingsMapping& mapping)
{
    setShouldSaveRecording(mapping.shouldSaveRecording);
    m_collaborators.phone->setSaveCallRecordings(mapping.saveCallRecordings);
}

QCoro::Task<void> MacAppModel::refreshPhoneEligibility()
{
    if (!m_isAuthenticated)
        co_return;
    auto profile = MacAppModelRefreshDetail::ignoringFailure(m_collaborators.phone->refreshProfile(true));
    auto readiness = m_collaborators.phone->refreshReadiness();
    co_await std::move(profile);
    co_await std::move(readiness);
}

void MacAppModel::applicationActivityChanged(bool isActive)
{
    // Kept because startArtifactPolling reads it when sync starts or resumes after a later
    // sign-in.
    m_applicationActive = isActive;
    artifactSync().setApplicationActive(isActive, QDateTime::currentDateTimeUtc());
    if (!isActive)
        return;
    const QPointer<MacAppModel> self(this);
    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        // All four are started before the first await, so the model is not touched through the
        // pointer after a suspension.
        auto capabilities = self->m_capabilities.refresh();
        auto calendar = self->m_collaborators.calendar->refresh(true);
        auto phone = self->refreshPhoneEligibility();
        auto settings = self->m_capturePlaybackSettings.refresh();
        co_await std::move(capabilities);
        co_await std::move(calendar);
        co_await std::move(phone);
        co_await std::move(settings);
    });
}

// ---- Shared artifact links

bool MacAppModel::handleSharedArtifactURL(const QUrl& url)
{
    const QSet<QString>& hosts = m_collaborators.shareHosts ? *m_collaborators.shareHosts : SharedArtifactLink::verifiedHosts();
    // No token means the URL is not ours and the caller gets false. True only says the link was
    // taken, either parked or being opened, not that opening it succeeded.
    const std::optional<QString> token = SharedArtifactLink::shareToken(url, hosts);
    if (!token)
        return false;
    if (m_isBootstrapping) {
        // Only the latest link waits for start-up to end.
        setPendingSharedArtifactLink(PendingSharedArtifactLink{*token, url});
        return true;
    }
    const QPointer<MacAppModel> self(this);
    startTask([self, token = *token, url](std::stop_token) -> QCoro::Task<void> {
        if (self)
            {
                auto awaited = self->openSharedArtifactLink(token, url);
                co_await std::move(awaited);
            }
    });
    return true;
}

QCoro::Task<void> MacAppModel::resolvePendingSharedArtifactLink()
{
    if (!m_pendingSharedArtifactLink)
        co_return;
    // Copied and cleared before the await, so a link stored while this one opens is not wiped out
    // afterwards.
    const PendingSharedArtifactLink link = *m_pendingSharedArtifactLink;
    setPendingSharedArtifactLink(std::nullopt);
    {
        auto awaited = openSharedArtifactLink(link.token, link.url);
        co_await std::move(awaited);
    }
}

// Falls back to the public page when signed out, when the request fails, when the target names no
// artifact, or when the session ended meanwhile. Signed out, no request is sent.
QCoro::Task<SharedArtifactLinkOutcome> MacAppModel::resolveSharedArtifactLink(QString token, QUrl url)
{
    if (!m_isAuthenticated)
        co_return SharedArtifactLinkOutcome::openPublicPage(url);
    const SessionCheck session = sessionCheck();
    std::optional<QString> artifactID;
    try {
        auto resolving = m_api.resolveArtifactShareTarget(token);
        const ArtifactShareTargetResponse target = co_await std::move(resolving);
        artifactID = target.artifactId;
    } catch (...) {
        artifactID.reset();
    }
    // Resolved for a session that has ended: the browser shows it instead.
    if (!session.holdsSignedIn() || !artifactID)
        co_return SharedArtifactLinkOutcome::openPublicPage(url);
    co_return SharedArtifactLinkOutcome::openArtifact(*artifactID);
}

QCoro::Task<void> MacAppModel::openSharedArtifactLink(QString token, QUrl url)
{
    const QPointer<MacAppModel> self(this);
    auto resolving = resolveSharedArtifactLink(token, url);
    const SharedArtifactLinkOutcome outcome = co_await std::move(resolving);
    if (!self)
        co_return;
    if (const auto* page = std::get_if<SharedArtifactLinkOutcome::OpenPublicPage>(&outcome.value)) {
        m_collaborators.openURL(page->url);
        co_return;
    }
    // The resolver above returns only these two outcomes, so with the public page handled std::get
    // cannot throw.
    const QString artifactID = std::get<SharedArtifactLinkOutcome::OpenArtifact>(outcome.value).artifactID;
    setDestination(DesktopDestination::feed);
    setArtifactFilter(ArtifactFilter::all);
    setIsLiveCaptureSelected(false);
    // Has to precede the load, which takes no ID and works from the selection.
    setSelectedItemID(artifactID);
    auto loading = loadSelectedDetail();
    co_await std::move(loading);
}

} // namespace KestraneMac
