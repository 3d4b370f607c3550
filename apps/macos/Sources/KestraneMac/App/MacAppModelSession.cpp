// Start-up and restore, sign-in, sign-out and session loss of the application model.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/Capture/CaptureCoordinator.h>

#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/KeychainError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/NetworkReachability.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/HeapArenas.h>

#include <utility>

namespace KestraneMac {

QCoro::Task<void> MacAppModel::bootstrap()
{
    const QPointer<MacAppModel> self(this);
    // Both run side by side; neither fails and neither cancels the other.
    auto capabilities = m_capabilities.refresh();
    auto restoring = restoreSession();
    co_await std::move(capabilities);
    co_await std::move(restoring);
    if (!self)
        co_return;
    setIsBootstrapping(false);
    {
        auto awaited = resolvePendingSharedArtifactLink();
        co_await std::move(awaited);
    }
}

QCoro::Task<void> MacAppModel::restoreSession()
{
    const QPointer<MacAppModel> self(this);
    const auto fail = [self](const std::exception_ptr& error) {
        const QString text = describeError(error);
        qCCritical(KestraneLog::app()).noquote() << "Bootstrap failed; error=" + text;
        if (self)
            self->setAlertMessage(text);
    };

    // A queue that cannot be read is set aside and the session is restored
    // with an empty one: failing here would strand every account's captures.
    std::vector<PendingCapture> queue;
    bool queueTrusted = true;
    std::exception_ptr queueError;
    try {
        auto loading = m_queueStore.load();
        queue = co_await std::move(loading);
    } catch (...) {
        queueError = std::current_exception();
    }
    if (!self)
        co_return;
    if (queueError) {
        queueTrusted = false;
        qCCritical(KestraneLog::app()).noquote()
            << "Capture queue unreadable at start-up; error=" + describeError(queueError);
        try {
            auto moving = m_queueStore.setUnreadableQueueAside();
            co_await std::move(moving);
        } catch (...) {
            if (!self)
                co_return;
            setAlertMessage(describeError(std::current_exception()));
        }
        if (!self)
            co_return;
    }
    if (auto notice = m_queueStore.takeSetAsideNotice()) {
        queueTrusted = false;
        setAlertMessage(*notice);
    }

    setHasUnassignedCaptures(std::any_of(queue.begin(), queue.end(), [](const PendingCapture& capture) {
        return !capture.accountID.has_value();
    }));

    // With the queue set aside every capture folder would look orphaned.
    if (queueTrusted) {
        QSet<QUuid> keeping;
        for (const PendingCapture& capture : queue)
            keeping.insert(capture.id);
        try {
            auto removing = m_queueStore.removeOrphanedCaptureDirectories(keeping);
            co_await std::move(removing);
        } catch (...) {
            fail(std::current_exception());
            co_return;
        }
        if (!self)
            co_return;
    }

    std::optional<AuthSession> session;
    try {
        auto loading = m_api.credentialStore().load();
        session = co_await std::move(loading);
    } catch (const KeychainError& error) {
        // A keyring left locked at start (its unlock dismissed, or no one there
        // to answer it) is no failure of the start: the user signs in, told why.
        if (error.status() != KeychainStatus::interactionNotAllowed) {
            fail(std::current_exception());
            co_return;
        }
        qCInfo(KestraneLog::app()).noquote() << "Stored session not read; the keyring is locked";
        if (self)
            setAlertMessage(error.description());
        co_return;
    } catch (...) {
        fail(std::current_exception());
        co_return;
    }
    if (!self || !session)
        co_return;
    {
        auto awaited = completeSignIn(QStringLiteral("Restored authenticated session"));
        co_await std::move(awaited);
    }
}

QCoro::Task<void> MacAppModel::completeSignIn(QString logMessage)
{
    const QPointer<MacAppModel> self(this);
    const quint64 signOuts = m_signOuts;
    const auto sameSession = [self, signOuts] { return self && self->m_signOuts == signOuts; };
    setIsAuthenticated(true);
    m_collaborators.meetingDetector->start();
    m_collaborators.calendar->start();
    m_collaborators.phone->start();
    {
        auto awaited = activateCaptureGuides();
        co_await std::move(awaited);
    }
    if (!self)
        co_return;
    qCInfo(KestraneLog::app()).noquote() << logMessage;
    // Signed out (and maybe in again) meanwhile: the newer sequence does the rest.
    if (!sameSession())
        co_return;
    if (m_isAuthenticated) {
        startArtifactPolling();
        startLiveUpdates();
    }
    {
        auto awaited = refresh();
        co_await std::move(awaited);
    }
    // The first load's answers are parsed and gone: what they held goes back.
    KestraneFoundation::HeapArenas::releaseFree();
    if (!sameSession())
        co_return;
    if (m_isAuthenticated)
        resumePendingCaptures();
}

void MacAppModel::startArtifactPolling()
{
    ArtifactSyncing& sync = artifactSync();
    if (sync.isStarted())
        sync.setApplicationActive(m_applicationActive, QDateTime::currentDateTimeUtc());
    else
        sync.start(m_applicationActive);
}

QCoro::Task<void> MacAppModel::activateCaptureGuides()
{
    const QPointer<MacAppModel> self(this);
    m_reachability->start();
    const SessionCheck started = sessionCheck();

    std::optional<QString> account;
    try {
        auto reading = m_api.accountIdentifier();
        account = co_await std::move(reading);
    } catch (...) {
        account.reset();
    }
    if (!self)
        co_return;
    if (!account) {
        qCCritical(KestraneLog::sync()) << "Live notes stay inactive; the saved session has no account identity";
        co_return;
    }
    if (!started.holdsSignedIn())
        co_return;

    const QString accountID = *account;
    setArtifactSessionGeneration(m_artifactSessionGeneration + 1);
    setArtifactAccountID(accountID);
    const SessionCheck activation = sessionCheck();
    const auto current = [activation] { return activation.holds(); };

    m_capturePlaybackSettings.activate(accountID);

    auto living = m_api.livingCaptureAvailability(false, false);
    const bool livingEnabled = co_await std::move(living);
    if (!current())
        co_return;
    setLivingCapturesEnabled(livingEnabled);
    auto unified = m_api.livingCaptureAvailability(false, true);
    const bool unifiedEnabled = co_await std::move(unified);
    if (!current())
        co_return;
    setUnifiedCaptureEnabled(unifiedEnabled);

    std::vector<PendingCapture> own;
    try {
        auto loading = m_queueStore.load(accountID);
        own = co_await std::move(loading);
    } catch (...) {
        own.clear();
    }
    if (!current())
        co_return;
    setPendingCaptures(std::move(own));
    setArtifactReadStatus(QStringLiteral("Connecting…"));

    std::vector<Artifact> cached;
    if (m_collaborators.artifactReadCache) {
        auto reading = m_collaborators.artifactReadCache->artifacts(accountID);
        cached = co_await std::move(reading);
    }
    if (!current())
        co_return;
    const bool hadCachedList = !cached.empty();
    commitArtifacts(std::move(cached), true);
    selectFirstRowIfNone();

    auto guides = m_collaborators.captureGuides->activate(accountID);
    co_await std::move(guides);
    // A sign-out meanwhile has already torn the domain down: do not bring it back.
    if (!current())
        co_return;
    if (m_collaborators.artifactDocuments) {
        auto documents = m_collaborators.artifactDocuments->activate(accountID);
        co_await std::move(documents);
        if (!self)
            co_return;
    }

    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (self)
            {
                auto awaited = self->m_capturePlaybackSettings.refresh();
                co_await std::move(awaited);
            }
    });

    if (!current() || m_artifactAccountID != accountID || !m_isAuthenticated)
        co_return;
    {
        auto resuming = resumeActiveCaptureNetworking();
        co_await std::move(resuming);
    }
    // Cached notes are worth showing before the rest of start-up finishes.
    if (current() && hadCachedList)
        setIsBootstrapping(false);
}

// ---- Sign-in

QCoro::Task<void> MacAppModel::login(QString username, QString password)
{
    // Two quick presses must not start two sessions.
    if (m_isSigningIn)
        co_return;
    const QPointer<MacAppModel> self(this);
    setIsSigningIn(true);
    bool signedIn = false;
    try {
        auto signing = m_api.login(username, std::exchange(password, QString()));
        co_await std::move(signing);
        signedIn = true;
    } catch (...) {
        const QString text = describeError(std::current_exception());
        qCCritical(KestraneLog::app()).noquote() << "Sign in failed; error=" + text;
        if (self)
            setAlertMessage(text);
    }
    if (!self)
        co_return;
    if (signedIn) {
        {
            auto awaited = completeSignIn(QStringLiteral("Password sign in succeeded"));
            co_await std::move(awaited);
        }
        if (!self)
            co_return;
    }
    setIsSigningIn(false);
}

QCoro::Task<QUrl> MacAppModel::googleSSOAuthorizationURL(GoogleSSOPKCERequest request)
{
    auto asking = m_api.googleSSOAuthorizationURL(QString::fromLatin1(googleSSORedirectURI), request.state,
                                                  request.codeChallenge);
    co_return co_await std::move(asking);
}

QCoro::Task<void> MacAppModel::loginWithGoogle(QString code, QString codeVerifier)
{
    if (m_isSigningIn)
        co_return;
    const QPointer<MacAppModel> self(this);
    setIsSigningIn(true);
    bool signedIn = false;
    try {
        // The client refuses an account without a complete profile and stores
        // nothing then; otherwise it keeps the session in the keychain.
        auto exchanging = m_api.loginWithGoogle(code, QString::fromLatin1(googleSSORedirectURI), codeVerifier);
        co_await std::move(exchanging);
        signedIn = true;
    } catch (...) {
        const QString text = describeError(std::current_exception());
        qCCritical(KestraneLog::app()).noquote() << "Google sign in failed; error=" + text;
        if (self)
            setAlertMessage(text);
    }
    if (!self)
        co_return;
    if (signedIn) {
        {
            auto awaited = completeSignIn(QStringLiteral("Google sign in succeeded"));
            co_await std::move(awaited);
        }
        if (!self)
            co_return;
    }
    setIsSigningIn(false);
}

// ---- Sign-out and session loss

// Both surfaces: one account's private meeting chat never stays for the next.
QCoro::Task<void> MacAppModel::resetAssistants()
{
    const QPointer<MacAppModel> self(this);
    auto main = m_collaborators.assistant->reset();
    co_await std::move(main);
    if (!self)
        co_return;
    auto meeting = m_collaborators.meetingAssistant->reset();
    co_await std::move(meeting);
}

QCoro::Task<void> MacAppModel::logout()
{
    // One sign-out at a time: the controls show it from the press on, and a
    // second press starts nothing.
    if (m_isSigningOut)
        co_return;
    const QPointer<MacAppModel> self(this);
    setIsSigningOut(true);
    // A session loss meanwhile has signed out already, and whoever signed in
    // since is not this sign-out's to end.
    const quint64 signOuts = m_signOuts;
    const auto sameSession = [self, signOuts] { return self && self->m_signOuts == signOuts; };
    // A voice conversation ends first: its last exchanges are saved while
    // the session they belong to is still stored.
    {
        auto ending = m_collaborators.assistant->endVoiceSessionForSignOut();
        co_await std::move(ending);
    }
    if (!sameSession())
        co_return;
    // The withdrawal needs the session that the removal takes away; it is
    // bounded, and sent for this account only.
    {
        auto withdrawing = m_collaborators.phone->withdrawPresence();
        co_await std::move(withdrawing);
    }
    if (!sameSession())
        co_return;
    // The assistants stay until the session is gone: a removal that fails
    // leaves the chats and the remembered chat as they were.
    try {
        auto removing = m_api.logout();
        co_await std::move(removing);
    } catch (...) {
        if (!sameSession())
            co_return;
        // Still signed in, the stored session would restore it at the next
        // launch: the call in progress, the profile and the assistants stay,
        // and the phone is ready for calls again.
        setAlertMessage(describeError(std::current_exception()));
        m_collaborators.phone->resumePresence();
        setIsSigningOut(false);
        co_return;
    }
    if (!sameSession())
        co_return;
    transitionToSignedOut();
    // What the assistants hold, also what one opened while the session was
    // being removed started for an account that is gone: the next account
    // starts from nothing.
    auto resetting = resetAssistants();
    co_await std::move(resetting);
}

QCoro::Task<void> MacAppModel::requireSignIn()
{
    if (!m_isAuthenticated)
        co_return;
    const QPointer<MacAppModel> self(this);
    setAlertMessage(std::nullopt);
    transitionToSignedOut();
    auto resetting = resetAssistants();
    co_await std::move(resetting);
    if (!self)
        co_return;
    {
        auto awaited = deleteStoredSession();
        co_await std::move(awaited);
    }
    qCInfo(KestraneLog::app()) << "Session expired; returned to sign in";
}

QCoro::Task<void> MacAppModel::deleteStoredSession()
{
    try {
        auto removing = m_api.logout();
        co_await std::move(removing);
    } catch (...) {
        // The session is over either way.
    }
}

QCoro::Task<void> MacAppModel::handleProtectedError(std::exception_ptr error)
{
    bool sessionLost = false;
    try {
        std::rethrow_exception(error);
    } catch (const KestraneAPIError& apiError) {
        sessionLost = apiError.kind() == KestraneAPIError::Kind::missingAuthToken
                      || (apiError.kind() == KestraneAPIError::Kind::httpError && apiError.statusCode() == 401);
    } catch (...) {
    }
    if (sessionLost)
        {
            auto awaited = requireSignIn();
            co_await std::move(awaited);
        }
    else
        setAlertMessage(describeError(error));
}

void MacAppModel::transitionToSignedOut()
{
    ++m_signOuts;
    setIsSigningOut(false);
    // Processing of this session's captures stops; forgetting the tasks and
    // their ids lets the queue be processed again after signing back in.
    QSet<QUuid> processing = m_processingIDs;
    for (auto& [id, task] : m_captureProcessingTasks) {
        if (task)
            task->cancel();
        processing.remove(id);
    }
    m_captureProcessingTasks.clear();
    setProcessingIDs(std::move(processing));
    setPendingCaptures({});

    bool preserve = false;
    if (m_collaborators.capture && !m_finishingCapture) {
        const CapturePhase phase = m_collaborators.capture->phase();
        if (phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>()) {
            m_collaborators.capture->pause();
            preserve = true;
        }
    }
    const std::optional<QString> owner = m_activeCaptureAccountID;
    const std::optional<QString> serverID = m_liveMeetingArtifactID;
    const bool retainsRecording = m_shouldSaveRecording;

    if (liveCaptureRegistrationTask) {
        liveCaptureRegistrationTask->cancel();
        liveCaptureRegistrationTask.reset();
    }
    if (m_collaborators.capture)
        m_collaborators.capture->detachLiveAudio();

    const QPointer<MacAppModel> self(this);
    auto cleanUp = std::make_shared<std::weak_ptr<KestraneDocuments::LifecycleTask>>();
    TaskHandle task = startTask([self, cleanUp, preserve, owner, serverID,
                                 retainsRecording](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto stopping = self->m_collaborators.liveMeetingTranscription->stop();
        co_await std::move(stopping);
        if (self && self->m_collaborators.artifactDocuments) {
            auto deactivating = self->m_collaborators.artifactDocuments->deactivate();
            co_await std::move(deactivating);
        }
        // Every account's choice lists go; the other per-account files stay.
        if (self) {
            auto removing = self->m_collaborators.vocabularyFiles->removeAll();
            co_await std::move(removing);
        }
        if (self && preserve && self->m_collaborators.captureControl) {
            auto preserving =
                self->m_collaborators.captureControl->preserveCaptureAfterSignOut(owner, serverID, retainsRecording);
            co_await std::move(preserving);
        } else if (self && preserve && self->m_collaborators.captureCoordinator) {
            // The model drives the coordinator itself.
            const QPointer<CaptureCoordinator> coordinator(self->m_collaborators.captureCoordinator);
            SignedOutCaptureSteps steps;
            steps.persistRecovery = [self]() -> QCoro::Task<void> {
                if (!self)
                    co_return;
                auto checkpoint = self->persistActiveCaptureRecovery();
                co_await std::move(checkpoint);
            };
            steps.finish = [coordinator]() -> QCoro::Task<CapturedFile> {
                if (!coordinator)
                    throw KestraneFoundation::CancellationError();
                auto finishing = coordinator->finish();
                CapturedFile file = co_await std::move(finishing);
                co_return file;
            };
            steps.reset = [coordinator] {
                if (coordinator)
                    coordinator->reset();
            };
            auto preserving = self->preserveCaptureAfterSignOut(owner, serverID, retainsRecording, std::move(steps));
            co_await std::move(preserving);
        }
        if (self && self->m_signedOutCaptureTask && self->m_signedOutCaptureTask == cleanUp->lock())
            self->setSignedOutCaptureTask(nullptr);
    });
    *cleanUp = task;
    if (!task->isFinished())
        setSignedOutCaptureTask(task);

    setArtifactSessionGeneration(m_artifactSessionGeneration + 1);
    stopLiveUpdates();
    m_capturePlaybackSettings.deactivate();
    if (m_artifactAccountID && m_collaborators.artifactDocuments)
        m_collaborators.artifactDocuments->updateRecordingPlayback(*m_artifactAccountID, false, false);
    m_collaborators.captureGuides->stopPlayback();
    setArtifactAccountID(std::nullopt);
    setArtifactReadStatus(std::nullopt);
    setIsSelectedDetailCached(false);
    if (assistantArtifactTask) {
        assistantArtifactTask->cancel();
        assistantArtifactTask.reset();
    }
    setIsAuthenticated(false);
    startTask([self](std::stop_token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto invalidating = self->m_collaborators.captureGuides->invalidate();
        co_await std::move(invalidating);
    });

    setArtifacts({});
    setSelectedItemID(std::nullopt);
    setIsLiveCaptureSelected(false);
    setSelectedDetail(std::nullopt);
    setSelectedDetailTasks({});
    // A load of the old session never lowers it again.
    setIsLoadingDetail(false);
    setTasks({});
    setProjects({});
    setProjectOrganizationSelection(std::nullopt);
    setCaptureProjectChoiceOwned(false);
    setProjectArtifacts({});
    setProjectTasks({});
    setProjectMembers({});
    setSelectedProjectID(std::nullopt);
    setIsMeetingWorkspacePresented(false);
    setIsCapturePresented(false);
    setMeetingWorkspaceNote(QString());
    setProfile(std::nullopt);
    // Nothing of the old account stays on screen for the next one.
    setDirectoryUsers({});
    setIsLoadingDirectory(false);
    setRecentlyArchived(std::nullopt);
    setDocumentMessage(std::nullopt);
    setDocumentError(std::nullopt);
    // The old session's uploads, deletions, moves and creations end unseen:
    // their markers go now, and their late answers leave them alone.
    setIsUploadingDocument(false);
    setDeletingDocumentID(std::nullopt);
    setChangingProjectArtifactID(std::nullopt);
    setAssigningProjectArtifactID(std::nullopt);
    setIsLoadingProjects(false);

    setLiveSyncReady(false);
    setLiveSyncRetryAt(distantPast());
    setLivingCapturesEnabled(false);
    setUnifiedCaptureEnabled(false);
    setContinuationIntent(std::nullopt);
    artifactSync().stop();
    m_collaborators.meetingDetector->invalidateTimer();
    m_collaborators.calendar->stop();
    m_collaborators.phone->stop();
}

} // namespace KestraneMac
