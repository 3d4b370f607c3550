/*
 * Builds an application model over fakes that write what they were asked into one shared, ordered
 * event log, so a test can check which calls the model made and in what order. The harness hands
 * the fakes to the model and keeps plain pointers to several of them, through which a test sets
 * their state and fires their change callbacks. Many asynchronous calls first log themselves and
 * then pass a named gate, so a test can hold one midway, change something and let it go on. Real
 * credential and queue stores and a real API client sit beside the fakes and have to outlive the
 * model.
 */
#pragma once

#include "APITestSupport.h"
#include "CapabilityTestSupport.h"

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capabilities/MacCapabilityStore.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/LiveUpdateCoordinator.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestranePlatform/SystemSleepMonitor.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QStringList>

#include <map>
#include <memory>

namespace MacAppModelTestSupport {

using CapabilityTestSupport::CapabilityStoreGate;
using KestraneDocuments::RecordingPlaybackPermission;

// What the fakes were asked, in order, and the gates that hold named waits
// until a test opens them.
struct ModelEventLog {
    // Gated calls are added here before they wait, so an entry proves that a call began, not that
    // it finished.
    QStringList events;
    // Looking a name up with [] leaves a null entry behind for a name that was never held; pass()
    // and release() both treat null as having no gate.
    std::map<QString, std::shared_ptr<CapabilityStoreGate>> gates;

    void add(const QString& event) { events << event; }
    // Holds the next waits of that name until release(name).
    void hold(const QString& name) { gates[name] = std::make_shared<CapabilityStoreGate>(); }
    // Does nothing for a name that was never held. The gate stays in the map afterwards, so later
    // waits of that name still go to the same gate object until hold() puts a new one there.
    void release(const QString& name)
    {
        if (auto gate = gates[name])
            gate->release();
    }
    // Tells a test that the code under test has really reached the held point, which the event
    // alone does not show when no gate was set.
    bool isWaiting(const QString& name) const { return waiting.contains(name); }
    // The name is taken by value because the coroutine needs it again after the suspension, when a
    // caller's temporary string would be gone.
    QCoro::Task<void> pass(QString name)
    {
        // This copy of the shared pointer keeps the gate alive during the wait, even if hold()
        // replaces the map entry with a new gate meanwhile.
        auto gate = gates[name];
        if (!gate)
            co_return;
        // Two waits of the same name are listed twice, and each removes one entry when it resumes.
        // With two waiting and one resumed, isWaiting() is therefore still true.
        waiting << name;
        co_await gate->pass();
        waiting.removeOne(name);
    }
    QStringList waiting;
};
using Log = std::shared_ptr<ModelEventLog>;

class RecordingMeetingDetection final : public KestraneMac::MeetingDetection {
public:
    explicit RecordingMeetingDetection(Log log) : m_log(std::move(log)) {}
    void start() override { m_log->add(QStringLiteral("meeting.start")); }
    void invalidateTimer() override { m_log->add(QStringLiteral("meeting.invalidate")); }

private:
    Log m_log;
};

class RecordingCalendar final : public KestraneMac::CalendarCoordination {
public:
    explicit RecordingCalendar(Log log) : m_log(std::move(log)) {}
    void start() override { m_log->add(QStringLiteral("calendar.start")); }
    void stop() override { m_log->add(QStringLiteral("calendar.stop")); }
    // The two kinds of refresh get different event names, so a test that looks for
    // "calendar.refresh" as a whole entry does not match a silent one.
    QCoro::Task<void> refresh(bool silently) override
    {
        m_log->add(silently ? QStringLiteral("calendar.refresh.silently") : QStringLiteral("calendar.refresh"));
        co_return;
    }

private:
    Log m_log;
};

class RecordingPhone final : public KestraneMac::PhoneCoordination {
public:
    explicit RecordingPhone(Log log) : m_log(std::move(log)) {}
    void start() override { m_log->add(QStringLiteral("phone.start")); }
    void stop() override { m_log->add(QStringLiteral("phone.stop")); }
    // The request is logged first and then held, so a test can look at the model while the
    // withdrawal is still under way.
    QCoro::Task<void> withdrawPresence() override
    {
        m_log->add(QStringLiteral("phone.withdrawPresence"));
        co_await m_log->pass(QStringLiteral("phone.withdrawPresence"));
    }
    void resumePresence() override { m_log->add(QStringLiteral("phone.resumePresence")); }
    QCoro::Task<void> refreshProfile(bool) override
    {
        m_log->add(QStringLiteral("phone.profile"));
        co_await m_log->pass(QStringLiteral("phone.profile"));
    }
    QCoro::Task<void> refreshReadiness() override
    {
        m_log->add(QStringLiteral("phone.readiness"));
        co_return;
    }
    bool saveCallRecordings() const override { return saveCalls; }
    void setSaveCallRecordings(bool value) override { saveCalls = value; }
    bool hasActiveCall() const override { return activeCall; }
    bool hasPendingIncomingCall() const override { return pendingIncoming; }
    bool isDirectInboundRinging() const override { return ringing; }
    bool isBridging() const override { return bridging; }
    // The call flags below are plain fields and setting them tells nobody. A test sets them, for
    // example activeCall = true, and then calls this to make the model look again; several flags
    // can change under one notification.
    void changed()
    {
        if (onChange)
            onChange();
    }

    bool saveCalls = false;
    bool activeCall = false;
    bool pendingIncoming = false;
    bool ringing = false;
    bool bridging = false;

private:
    Log m_log;
};

// The harness makes two of these on the same log. The name goes in front of both events and gate
// names, so "assistant.capabilities" can be held while "meetingAssistant.capabilities" runs
// through.
class RecordingAssistant final : public KestraneMac::AssistantSession {
public:
    RecordingAssistant(Log log, QString name) : m_log(std::move(log)), m_name(std::move(name)) {}
    QCoro::Task<void> refreshCapabilities() override
    {
        m_log->add(m_name + QStringLiteral(".capabilities"));
        co_await m_log->pass(m_name + QStringLiteral(".capabilities"));
    }
    QCoro::Task<void> reset() override
    {
        m_log->add(m_name + QStringLiteral(".reset"));
        co_return;
    }
    bool isVoiceSessionActive() const override { return voice; }
    // Logs nothing when no voice session is active, so an ".endVoice" entry means that a session
    // really was ended. The change callback runs inside this call, before the task completes.
    QCoro::Task<void> endVoiceSessionForSignOut() override
    {
        if (voice) {
            m_log->add(m_name + QStringLiteral(".endVoice"));
            setVoice(false);
        }
        co_return;
    }
    // Calls back even when the value stays the same. The field is set first, so a callback that
    // asks isVoiceSessionActive() sees the new value.
    void setVoice(bool value)
    {
        voice = value;
        if (onChange)
            onChange();
    }
    bool voice = false;

private:
    Log m_log;
    QString m_name;
};

class RecordingCaptureGuides final : public KestraneMac::CaptureGuideCoordination {
public:
    explicit RecordingCaptureGuides(Log log) : m_log(std::move(log)) {}
    // The event carries the account but the gate name does not: one hold of "guides.activate"
    // stops the activation of whichever account comes next.
    QCoro::Task<void> activate(QString accountID) override
    {
        m_log->add(QStringLiteral("guides.activate:") + accountID);
        co_await m_log->pass(QStringLiteral("guides.activate"));
    }
    QCoro::Task<void> invalidate() override
    {
        m_log->add(QStringLiteral("guides.invalidate"));
        co_return;
    }
    // The flag is written as a number, so the entries read "guides.online:1" and
    // "guides.online:0". The sync and preserve events write their flags the same way.
    void setOnline(bool online) override { m_log->add(QStringLiteral("guides.online:%1").arg(online)); }
    std::optional<RecordingPlaybackPermission> admittedPlaybackPermission() const override { return admitted; }
    void stopPlayback() override { m_log->add(QStringLiteral("guides.stopPlayback")); }
    std::optional<RecordingPlaybackPermission> admitted;

private:
    Log m_log;
};

class RecordingLiveTranscription final : public KestraneMac::LiveTranscription {
public:
    explicit RecordingLiveTranscription(Log log) : m_log(std::move(log)) {}
    QCoro::Task<bool> stop() override
    {
        m_log->add(QStringLiteral("transcription.stop"));
        co_await m_log->pass(QStringLiteral("transcription.stop"));
        co_return true;
    }
    // Logged as "transcription.start:<artifact>:<sources>:<offset ms>:<session or none>".
    QCoro::Task<void> start(QString artifactID, std::set<KestraneMac::LiveMeetingAudioSource> sources,
                            std::int64_t offset, std::optional<QUuid> session) override
    {
        QStringList names;
        // A std::set is walked in its sorted order, so the joined source names come out the same
        // however the caller filled the set.
        for (const auto source : sources)
            names << KestraneMac::wireString(source);
        // The call with two arguments fills %1 and %2 in one step, and the later ones take the
        // lowest marker left, %3 and then %4. Reordering the calls would swap the offset and the
        // session.
        m_log->add(QStringLiteral("transcription.start:%1:%2:%3:%4")
                       .arg(artifactID, names.join(QLatin1Char('+')))
                       .arg(offset)
                       .arg(session ? KestraneFoundation::lowerUUIDString(*session) : QStringLiteral("none")));
        co_await m_log->pass(QStringLiteral("transcription.start"));
        // Read after the gate, so a test can hold a start, decide that it shall fail, and then
        // release it. The start event is in the log either way.
        if (failStart)
            throw KestraneMac::KestraneAPIError::networkUnavailable();
    }
    // Audio is kept in `sent` and not in the event log, so the number of chunks does not disturb
    // checks on the order of events. The pair holds the source first, although the parameter order
    // is the other way round.
    QCoro::Task<void> send(QByteArray data, QString source) override
    {
        sent.emplace_back(std::move(source), std::move(data));
        co_return;
    }

    bool failStart = false;
    std::vector<std::pair<QString, QByteArray>> sent;

private:
    Log m_log;
};

class RecordingDocumentDomain final : public KestraneMac::DocumentDomainSession {
public:
    explicit RecordingDocumentDomain(Log log) : m_log(std::move(log)) {}
    QCoro::Task<void> activate(QString accountID) override
    {
        m_log->add(QStringLiteral("documents.activate:") + accountID);
        co_await m_log->pass(QStringLiteral("documents.activate"));
    }
    QCoro::Task<void> deactivate() override
    {
        m_log->add(QStringLiteral("documents.deactivate"));
        co_return;
    }
    void updateRecordingPlayback(const QString& accountID, std::optional<bool> save, std::optional<bool> show) override
    {
        // Keeps an unset flag apart from false: save unset and show true is logged as "none:true"
        // after the account.
        const auto text = [](std::optional<bool> flag) {
            return flag ? (*flag ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("none");
        };
        m_log->add(QStringLiteral("documents.playback:%1:%2:%3").arg(accountID, text(save), text(show)));
        // An unset save counts as true and an unset show as false. Both unset gives no permission,
        // show true alone gives it, and save false refuses it whatever show says.
        const bool allowed = save.value_or(true) && show.value_or(false);
        // The revision goes up on each update, even when the answer stays the same, so two updates
        // with equal flags still give different permissions.
        permission = {allowed, permission.revision + 1};
    }
    RecordingPlaybackPermission recordingPlaybackPermission() const override { return permission; }
    RecordingPlaybackPermission permission;

private:
    Log m_log;
};

class RecordingCaptureState final : public KestraneMac::CaptureState {
public:
    explicit RecordingCaptureState(Log log) : m_log(std::move(log)) {}
    KestraneMac::CapturePhase phase() const override { return m_phase; }
    std::optional<QUuid> activeID() const override { return m_activeID; }
    // The call is logged in any phase, but only a running recording becomes paused; otherwise the
    // phase stays and no change is announced. The new phase takes its start time from `recording`
    // before setPhase() overwrites the value that pointer refers to.
    void pause() override
    {
        m_log->add(QStringLiteral("capture.pause"));
        if (auto recording = std::get_if<KestraneMac::CapturePhase::Recording>(&m_phase.value))
            setPhase(KestraneMac::CapturePhase::Paused{recording->startedAt, QDateTime::currentDateTimeUtc(), 0});
    }
    void detachLiveAudio() override { m_log->add(QStringLiteral("capture.detachLiveAudio")); }
    QString note() const override { return draftNote; }
    bool hasAttachments() const override { return draftHasAttachments; }
    void setProjectID(std::optional<QString> value) override { projectID = std::move(value); }
    QString draftNote;
    bool draftHasAttachments = false;
    std::optional<QString> projectID;

    KestraneMac::CaptureMode mode() const override { return captureMode; }
    // The handler is stored and not called here. A test can call liveAudioHandler itself to play
    // the part of the recorder.
    void routeLiveAudio(KestraneMac::LiveMeetingAudioRouter::Handler handler) override
    {
        m_log->add(QStringLiteral("capture.routeLiveAudio"));
        liveAudioHandler = std::move(handler);
    }
    // Stores the phase before calling back, so a listener that asks phase() gets the new one.
    // Setting an equal phase notifies as well.
    void setPhase(KestraneMac::CapturePhase phase)
    {
        m_phase = std::move(phase);
        if (onChange)
            onChange();
    }
    void setActiveID(std::optional<QUuid> id)
    {
        m_activeID = id;
        if (onChange)
            onChange();
    }

    KestraneMac::CaptureMode captureMode = KestraneMac::CaptureMode::meeting;
    KestraneMac::LiveMeetingAudioRouter::Handler liveAudioHandler;

private:
    Log m_log;
    KestraneMac::CapturePhase m_phase;
    std::optional<QUuid> m_activeID;
};

class RecordingCaptureControl final : public KestraneMac::CaptureControl {
public:
    explicit RecordingCaptureControl(Log log) : m_log(std::move(log)) {}
    QCoro::Task<void> startLiveMeetingArtifact() override
    {
        m_log->add(QStringLiteral("captures.startLiveArtifact"));
        co_await m_log->pass(QStringLiteral("captures.startLiveArtifact"));
    }
    QCoro::Task<void> uploadLiveCaptureAttachments() override
    {
        m_log->add(QStringLiteral("captures.uploadAttachments"));
        co_await m_log->pass(QStringLiteral("captures.uploadAttachments"));
    }
    QCoro::Task<void> preserveCaptureAfterSignOut(std::optional<QString> owner, std::optional<QString> serverID,
                                                  bool retainsRecording) override
    {
        // The owner and server id are copied into the text here, so both are still whole when they
        // are moved into `preserve` further down. With no server id and a kept recording, the
        // entry for owner "a" reads "captures.preserve:a:none:1".
        m_log->add(QStringLiteral("captures.preserve:%1:%2:%3")
                       .arg(owner.value_or(QStringLiteral("none")), serverID.value_or(QStringLiteral("none")))
                       .arg(retainsRecording));
        co_await m_log->pass(QStringLiteral("captures.preserve"));
        // The hook runs after the gate, so nothing it does is visible while "captures.preserve" is
        // held. Without a hook the call ends here.
        if (preserve) {
            auto preserving = preserve(std::move(owner), std::move(serverID), retainsRecording);
            co_await std::move(preserving);
        }
    }
    // What preserving does beyond being recorded, as capture control would.
    std::function<QCoro::Task<void>(std::optional<QString>, std::optional<QString>, bool)> preserve;

private:
    Log m_log;
};

// The read cache in memory, with gates on its waits.
class RecordingReadCache final : public KestraneMac::ArtifactReadCaching {
public:
    explicit RecordingReadCache(Log log) : m_log(std::move(log)) {}
    // The list is looked up after the gate, so what a test puts into `lists` during a held read is
    // what the reader gets. An unknown account gives an empty list.
    QCoro::Task<std::vector<KestraneMac::Artifact>> artifacts(QString accountID) override
    {
        m_log->add(QStringLiteral("cache.artifacts"));
        co_await m_log->pass(QStringLiteral("cache.artifacts"));
        co_return lists.count(accountID) ? lists.at(accountID) : std::vector<KestraneMac::Artifact>();
    }
    QCoro::Task<std::optional<KestraneMac::CachedArtifactDetail>> detail(QString artifactID, QString accountID) override
    {
        m_log->add(QStringLiteral("cache.detail"));
        co_await m_log->pass(QStringLiteral("cache.detail"));
        // The key is the account first and then the artifact, the reverse of the parameter order.
        // The same artifact id under two accounts is two entries.
        const auto found = details.find({accountID, artifactID});
        co_return found == details.end() ? std::nullopt : std::optional(found->second);
    }
    // Replaces the account's whole list rather than merging into it. The failure flag is read
    // after the gate, so a held save can still be made to fail, and a failed one leaves the
    // earlier list in place.
    QCoro::Task<void> saveArtifacts(std::vector<KestraneMac::Artifact> list, QString accountID, std::stop_token) override
    {
        m_log->add(QStringLiteral("cache.saveArtifacts"));
        co_await m_log->pass(QStringLiteral("cache.saveArtifacts"));
        if (failWrites)
            throw std::runtime_error("disk full");
        lists[accountID] = std::move(list);
    }
    // Not gated, unlike saveArtifacts(), so a hold on "cache.saveDetail" has no effect. The entry
    // is filed under the id inside the detail itself.
    QCoro::Task<void> saveDetail(KestraneMac::CachedArtifactDetail detail, QString accountID, std::stop_token) override
    {
        m_log->add(QStringLiteral("cache.saveDetail"));
        if (failWrites)
            throw std::runtime_error("disk full");
        details[{accountID, detail.response.artifact.artifactId}] = std::move(detail);
        co_return;
    }
    // Removing an entry that is not there changes nothing but is still logged. `failWrites` does
    // not apply to removals.
    QCoro::Task<void> removeDetail(QString artifactID, QString accountID, std::stop_token) override
    {
        m_log->add(QStringLiteral("cache.removeDetail"));
        details.erase({accountID, artifactID});
        co_return;
    }
    // Snapshot reads and writes go unlogged and ungated, so they never show up in a test's
    // expected events. An account without a snapshot gets a default one.
    QCoro::Task<KestraneMac::LiveSyncSnapshot> liveSnapshot(QString accountID) override
    {
        co_return liveSnapshots.count(accountID) ? liveSnapshots.at(accountID) : KestraneMac::LiveSyncSnapshot{};
    }
    QCoro::Task<void> saveLiveSnapshot(KestraneMac::LiveSyncSnapshot snapshot, QString accountID, std::stop_token) override
    {
        if (failWrites)
            throw std::runtime_error("disk full");
        liveSnapshots[accountID] = std::move(snapshot);
        co_return;
    }

    std::map<QString, std::vector<KestraneMac::Artifact>> lists;
    std::map<QString, KestraneMac::LiveSyncSnapshot> liveSnapshots;
    std::map<std::pair<QString, QString>, KestraneMac::CachedArtifactDetail> details;
    // Makes the three save methods throw a plain runtime error, not an API error, which is how a
    // caller would meet a full disk.
    bool failWrites = false;

private:
    Log m_log;
};

// Artifact polling that performs a full refresh at once through the model's
// operations, as the coordinator does: a 401 reports the lost session, any
// other failure the error.
class RecordingArtifactSync final : public KestraneMac::ArtifactSyncing {
public:
    RecordingArtifactSync(Log log, KestraneMac::ArtifactSyncOperations operations)
        : operations(std::move(operations)), m_log(std::move(log))
    {
    }
    bool isStarted() const override { return started; }
    void start(bool active) override
    {
        m_log->add(QStringLiteral("sync.start:%1").arg(active));
        started = true;
    }
    void setApplicationActive(bool active, const QDateTime&) override
    {
        m_log->add(QStringLiteral("sync.active:%1").arg(active));
    }
    void noteCallEnded(const QDateTime&) override { m_log->add(QStringLiteral("sync.callEnded")); }
    bool liveUpdatesOwnFreshness() const override { return liveOwns; }
    void setLiveUpdatesOwnFreshness(bool value) override
    {
        // Only real changes are logged, so repeating the same value adds no event.
        if (liveOwns == value)
            return;
        m_log->add(QStringLiteral("sync.liveOwns:%1").arg(value));
        liveOwns = value;
    }
    std::shared_ptr<KestraneDocuments::LifecycleTask> enqueueFull(bool surfaceErrors) override
    {
        // Logged at the call itself, while the fetch belongs to the task and waits for the gate.
        // Calls are not merged: two of them give two entries and two tasks.
        m_log->add(QStringLiteral("sync.full"));
        auto task = KestraneDocuments::LifecycleTask::make();
        // The work captures copies of the log and the operations, so it does not reach back into
        // this object while it is suspended.
        Log log = m_log;
        KestraneMac::ArtifactSyncOperations ops = operations;
        task->start([log, ops, surfaceErrors](std::stop_token stop) -> QCoro::Task<void> {
            auto held = log->pass(QStringLiteral("sync.full"));
            co_await std::move(held);
            std::vector<KestraneMac::Artifact> list;
            try {
                auto fetching = ops.fetchFull(stop);
                list = co_await std::move(fetching);
            } catch (const KestraneMac::KestraneAPIError& error) {
                if (error.kind() == KestraneMac::KestraneAPIError::Kind::httpError && error.statusCode() == 401)
                    ops.handleAuthenticationLoss();
                else
                    ops.handleError(std::current_exception(), surfaceErrors);
                // A failed fetch ends here without applyFull, so an empty list is never applied in
                // place of the one that could not be fetched.
                co_return;
            } catch (...) {
                // Takes failures that are not API errors, such as a std::runtime_error, which the
                // handler above does not match.
                ops.handleError(std::current_exception(), surfaceErrors);
                co_return;
            }
            // Applying stands outside the try block: an exception from it goes to the task and is
            // not reported through handleError.
            auto applying = ops.applyFull(std::move(list));
            co_await std::move(applying);
        });
        return task;
    }
    // Clears live ownership directly, so no "sync.liveOwns:0" entry follows "sync.stop". A task
    // already returned by enqueueFull() is not touched.
    void stop() override
    {
        m_log->add(QStringLiteral("sync.stop"));
        started = false;
        liveOwns = false;
    }

    bool started = false;
    bool liveOwns = false;
    KestraneMac::ArtifactSyncOperations operations;

private:
    Log m_log;
};

// A model over recording fakes, a real keychain store, queue store and a
// client of `serviceURL` (a closed port by default: every request fails).
// `configure` may replace collaborators before the model is made.
struct ModelHarness {
    explicit ModelHarness(QUrl serviceURL = QUrl(QStringLiteral("http://127.0.0.1:9")),
                          std::function<void(KestraneMac::MacAppModel::Collaborators&, ModelHarness&)> configure = {})
        : store(KestraneMacTests::makeTestCredentialStore())
        , api(std::make_unique<KestraneMac::KestraneAPIClient>(serviceURL, store, &network,
                                                               KestraneMac::APIClientMetadata{}))
        , queueStore(std::make_unique<KestraneMac::CaptureQueueStore>(folder.path(), QStringLiteral("Kestrane")))
        , capabilityClient(std::make_shared<CapabilityTestSupport::CapabilityStoreClient>())
        , capabilities(std::make_unique<KestraneMac::MacCapabilityStore>(capabilityClient))
    {
        KestraneMac::MacAppModel::Collaborators c;
        // Each raw pointer is taken before the fake is moved into the collaborators, which own it
        // from then on. If `configure` resets or replaces a fake, the matching pointer in the
        // harness is not updated and must not be used.
        auto captureFake = std::make_unique<RecordingCaptureState>(log);
        capture = captureFake.get();
        c.capture = std::move(captureFake);
        auto controlFake = std::make_unique<RecordingCaptureControl>(log);
        captureControl = controlFake.get();
        c.captureControl = std::move(controlFake);
        c.meetingDetector = std::make_unique<RecordingMeetingDetection>(log);
        c.calendar = std::make_unique<RecordingCalendar>(log);
        auto phoneFake = std::make_unique<RecordingPhone>(log);
        phone = phoneFake.get();
        c.phone = std::move(phoneFake);
        auto assistantFake = std::make_unique<RecordingAssistant>(log, QStringLiteral("assistant"));
        assistant = assistantFake.get();
        c.assistant = std::move(assistantFake);
        auto meetingAssistantFake = std::make_unique<RecordingAssistant>(log, QStringLiteral("meetingAssistant"));
        meetingAssistant = meetingAssistantFake.get();
        c.meetingAssistant = std::move(meetingAssistantFake);
        auto documentsFake = std::make_unique<RecordingDocumentDomain>(log);
        documents = documentsFake.get();
        c.artifactDocuments = std::move(documentsFake);
        auto guidesFake = std::make_unique<RecordingCaptureGuides>(log);
        guides = guidesFake.get();
        c.captureGuides = std::move(guidesFake);
        // No pointer to this fake is kept. A test that wants failStart or `sent` installs its own
        // through `configure` and remembers it there.
        c.liveMeetingTranscription = std::make_unique<RecordingLiveTranscription>(log);
        cache = std::make_shared<RecordingReadCache>(log);
        c.artifactReadCache = cache;
        // Runs when the model asks for its sync, so `sync` is null until then and afterwards
        // points at the one made last.
        c.makeArtifactSync = [this](KestraneMac::ArtifactSyncOperations operations) {
            auto made = std::make_unique<RecordingArtifactSync>(log, std::move(operations));
            sync = made.get();
            return made;
        };
        c.vocabularyFiles = std::make_shared<KestraneDocuments::DocumentVocabularyFiles>(choiceLists());
        c.openURL = [this](const QUrl& url) {
            openedURLs.push_back(url);
            return true;
        };
        c.shareHosts = QSet<QString>{QStringLiteral("app.kestrane.test"), QStringLiteral("share.kestrane.test")};
        // Called once all the fakes are in place, so whatever it sets wins. The log, stores and
        // API client of the harness are ready by now, but `model` is still null.
        if (configure)
            configure(c, *this);
        model = std::make_unique<KestraneMac::MacAppModel>(*api, *queueStore, *capabilities, std::move(c));
        // No push channel and no system bus unless a test asks for them.
        model->setLiveUpdateCoordinatorFactory([](auto&&...) { return std::shared_ptr<KestraneMac::LiveUpdateCoordinator>(); });
        model->setSystemSleepMonitorFactory([] {
            return std::make_unique<KestranePlatform::SystemSleepMonitor>(QDBusConnection(QStringLiteral("kestrane-no-bus")));
        });
        // Clearing an alert also emits this signal, hence the check: only messages that were shown
        // are collected.
        QObject::connect(model.get(), &KestraneMac::MacAppModel::alertMessageChanged, model.get(), [this] {
            if (model->alertMessage())
                alerts << *model->alertMessage();
        });
        logProcessingStarts();
    }

    // Each capture whose processing starts is logged as "captures.process:<id>".
    void logProcessingStarts()
    {
        // Compares the new set with the previous one. Going from {A} to {A, B} logs B, going on to
        // {B} logs nothing, and a return to {A, B} logs A again, since `seen` is replaced and not
        // added to.
        QObject::connect(model.get(), &KestraneMac::MacAppModel::processingIDsChanged, model.get(),
                         [this, seen = std::make_shared<QSet<QUuid>>()] {
                             const QSet<QUuid> now = model->processingIDs();
                             // A QSet has no fixed order, so captures that start in the same
                             // change may be logged in either order.
                             for (const QUuid& id : now) {
                                 if (!seen->contains(id))
                                     log->add(QStringLiteral("captures.process:%1").arg(KestraneFoundation::lowerUUIDString(id)));
                             }
                             *seen = now;
                         });
    }
    ~ModelHarness()
    {
        // The model goes first, while everything it was made over still exists and before the
        // keychain is cleared, so it cannot store a session again afterwards. The plain pointers
        // to its fakes are dead from here on.
        model.reset();
        KestraneMacTests::clearTestKeychain(*store);
    }

    // Stores a session whose ID token names `account`.
    void storeSession(const QString& account)
    {
        KestraneMac::AuthSession session;
        session.token = KestraneMacTests::idToken(account);
        // An hour ahead, so the session counts as current for the length of a test.
        session.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
        KestraneTestSupport::runTask(store->save(session));
    }

    // A request to one of the local service's test controls.
    void control(const QString& path, const KestraneFoundation::Json& body, const QByteArray& method = "POST")
    {
        KestraneMac::APIRequestOptions options;
        // Lets the control routes be used before anyone has signed in. The harness needs the URL
        // of a running service for this; with the default address the request fails.
        options.requiresAuth = false;
        KestraneTestSupport::runTask(api->requestData(path, method, KestraneFoundation::serializeJSON(body), options));
    }
    // Turns living captures on or off for the signed-in account on the local
    // service, and refreshes the model so that it knows.
    void switchLivingCaptures(bool living)
    {
        control(QStringLiteral("/__local/living-captures"),
                KestraneFoundation::Json{{"account", model->artifactAccountID().value_or(QString()).toStdString()},
                                         {"livingCapturesEnabled", living},
                                         {"unifiedCaptureEnabled", living}});
        // Waits for the refresh to finish, so the caller can rely on the new setting at once. When
        // nobody is signed in, the request above names an empty account.
        KestraneTestSupport::runTask(model->refresh());
    }

    // The choice-list cache folder of this model.
    QString choiceLists() const { return folder.filePath(QStringLiteral("Choices")); }

    // Whether the recording-settings reader is bound to an account.
    bool capturePlaybackBound() const { return model->capturePlaybackSettings().accountID().has_value(); }

    // Lets queued events run until `condition` holds; the limit only ends a
    // failing wait, so it is generous for a loaded machine.
    template <class Condition>
    bool waitUntil(Condition condition)
    {
        // True as soon as the condition held once: asking again could see a
        // later state (a stream replaced between two looks) and fail a wait
        // that succeeded.
        QDeadlineTimer deadline(30000);
        // The condition is looked at before any events run, so one that already holds returns
        // without letting the application move on.
        while (!deadline.hasExpired()) {
            if (condition())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // One last look, for a condition that became true during the final round of events, just
        // as the time ran out.
        return condition();
    }

    // Declared first, so it exists before the constructor makes the fakes. They share ownership of
    // it, so a fake can still log while the harness is being taken down.
    Log log = std::make_shared<ModelEventLog>();
    KestraneTestSupport::TemporaryFolder folder;
    QNetworkAccessManager network;
    std::shared_ptr<KestraneMac::CredentialStore> store;
    std::unique_ptr<KestraneMac::KestraneAPIClient> api;
    std::unique_ptr<KestraneMac::CaptureQueueStore> queueStore;
    std::shared_ptr<CapabilityTestSupport::CapabilityStoreClient> capabilityClient;
    std::unique_ptr<KestraneMac::MacCapabilityStore> capabilities;
    // These pointers own nothing; the fakes live and die with the model.
    RecordingCaptureState* capture = nullptr;
    RecordingCaptureControl* captureControl = nullptr;
    RecordingPhone* phone = nullptr;
    RecordingAssistant* assistant = nullptr;
    RecordingAssistant* meetingAssistant = nullptr;
    RecordingDocumentDomain* documents = nullptr;
    RecordingCaptureGuides* guides = nullptr;
    RecordingArtifactSync* sync = nullptr;
    std::shared_ptr<RecordingReadCache> cache;
    std::vector<QUrl> openedURLs;
    // Every alert the model showed, in order.
    QStringList alerts;
    // Declared last because it is made from the members above: without the explicit reset in the
    // destructor it would still be destroyed before them.
    std::unique_ptr<KestraneMac::MacAppModel> model;
};

// An artifact with the fields the list rules read.
inline KestraneMac::Artifact modelArtifact(const QString& id, const QString& type, const QString& timestamp,
                                           std::vector<QString> tags = {})
{
    KestraneMac::Artifact artifact;
    artifact.artifactId = id;
    artifact.type = type;
    // The id doubles as the title and is repeated in the description and summary, so a failed
    // comparison shows which artifact it was about.
    artifact.title = id;
    artifact.source = QStringLiteral("desktop");
    artifact.status = QStringLiteral("ready");
    // One timestamp fills all three date fields, so sorting by any of them gives the same order.
    artifact.timestamp = timestamp;
    artifact.createdAt = timestamp;
    artifact.updatedAt = timestamp;
    artifact.tags = std::move(tags);
    // A note payload, so the feed shows recordings and notes.
    artifact.description = QStringLiteral("Notes of ") + id;
    // The optional has to be given a value before the summary can be written through it.
    artifact.processing = KestraneMac::ArtifactProcessing{};
    artifact.processing->summary = QStringLiteral("Summary of ") + id;
    return artifact;
}

} // namespace MacAppModelTestSupport
