// Where a capture comes from and where it goes at sign-out: quick starts from
// a calendar event and from the meeting prompt, the prompt's candidate and its
// dismissal, idle creation of a living capture, continuing a living note, and
// a capture that is recording when the user signs out.
#include <KestraneMacTestSupport/MacAppModelCaptureTestSupport.h>

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/MeetingCandidate.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

using KestraneMac::CalendarEvent;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::MeetingCandidate;
using KestraneMac::PendingCapture;
using KestraneMac::PendingCaptureStatus;
using KestraneTestSupport::runTask;

// What the calendar and the meeting detector offer, and what they were told.
struct CaptureStartPromptState {
    // Backs both events() and the lookup by id in event(), so an event that a candidate refers to
    // has to be listed here before the model can find it.
    std::vector<CalendarEvent> events;
    std::optional<MeetingCandidate> scheduled;
    // Returned for whatever time is asked. The fake does not compare times, so a test that cares
    // about the time checks matchedAt instead.
    std::optional<CalendarEvent> match;
    std::optional<MeetingCandidate> detected;
    // One entry for each calendarMatch call, in call order.
    std::vector<QDateTime> matchedAt;
    std::vector<std::pair<QString, QDateTime>> dismissedEvents;
    int detectorDismissals = 0;
};

// The model owns this fake, so a test cannot reach it directly. Answers and records live in the
// shared state instead: a test can change an offer after the model is built, and the next call
// sees it.
class CaptureStartCalendar final : public KestraneMac::CalendarCoordination {
public:
    explicit CaptureStartCalendar(std::shared_ptr<CaptureStartPromptState> state) : m_state(std::move(state)) {}
    void start() override {}
    void stop() override {}
    QCoro::Task<void> refresh(bool) override { co_return; }
    std::vector<CalendarEvent> events() const override { return m_state->events; }
    std::optional<MeetingCandidate> scheduledPromptCandidate() const override { return m_state->scheduled; }
    std::optional<CalendarEvent> calendarMatch(const QDateTime& at) const override
    {
        // Recording inside a const method compiles because constness covers the shared pointer and
        // not the state it points to.
        m_state->matchedAt.push_back(at);
        return m_state->match;
    }
    std::optional<CalendarEvent> event(const std::optional<QString>& id) const override
    {
        // The first event with an equal id wins. An absent id matches nothing, even when the list
        // has events.
        for (const CalendarEvent& event : m_state->events)
            if (id && event.eventId == *id)
                return event;
        return std::nullopt;
    }
    void dismissUntil(const QString& eventID, const QDateTime& until) override
    {
        m_state->dismissedEvents.emplace_back(eventID, until);
    }

private:
    std::shared_ptr<CaptureStartPromptState> m_state;
};

// Shares one state object with the calendar fake, so a test sets up and inspects both sources of a
// prompt in one place.
class CaptureStartMeetingDetector final : public KestraneMac::MeetingDetection {
public:
    explicit CaptureStartMeetingDetector(std::shared_ptr<CaptureStartPromptState> state) : m_state(std::move(state)) {}
    void start() override {}
    void invalidateTimer() override {}
    std::optional<MeetingCandidate> candidate() const override { return m_state->detected; }
    // Counts the call and leaves `detected` in place, so the same candidate is still offered after
    // a dismissal.
    void dismiss() override { ++m_state->detectorDismissals; }

private:
    std::shared_ptr<CaptureStartPromptState> m_state;
};

// The living-capture choice and idle creation of the document domain; the
// creation's answer waits at `gate` until the test opens it.
class CaptureStartSelection final : public KestraneMac::LivingCaptureSelecting {
public:
    void reset() override
    {
        // Clears the action but keeps reportingDate. The stale date does not leak out, because
        // reportingDateValue() answers nothing while no action is chosen.
        ++resets;
        actionVersion.reset();
    }
    std::optional<QUuid> actionVersionID() const override { return actionVersion; }
    void setActionVersionID(std::optional<QUuid> id) override { actionVersion = id; }
    // Two distinct titles let a test tell which branch a request's title came from.
    QString documentTitle() const override { return actionVersion ? QStringLiteral("Site inspection") : QStringLiteral("Ordinary capture"); }
    std::optional<QString> reportingDateValue() const override { return actionVersion ? reportingDate : std::nullopt; }
    // Answers the same with or without an action, so a request that lacks a timezone shows that
    // the model left it out.
    QString reportingTimezone() const override { return QStringLiteral("Europe/Oslo"); }

    std::optional<QUuid> actionVersion;
    std::optional<QString> reportingDate;
    int resets = 0;
};

// Stands in for the service call behind openConfiguredCapture. Each request is recorded on entry,
// the call then waits at the gate if there is one, and finally it gives the prepared answer along
// with an altered copy of the request.
class CaptureStartIdleCreation final : public KestraneMac::IdleCaptureCreating {
public:
    bool busy() const override { return isBusy; }
    QCoro::Task<std::optional<KestraneDocuments::CreateLivingCaptureResponse>>
    open(KestraneDocuments::CreateLivingCaptureRequest request, KestraneFoundation::RequestContext) override
    {
        // Recorded before the first suspension, so a test can inspect the request while the task
        // is still waiting at the gate.
        requests.push_back(request);
        // Stays set for the whole wait. The model can see through busy() that a creation is under
        // way, which is what keeps the sheet from opening again.
        isBusy = true;
        // With no gate the coroutine runs through without suspending here.
        if (gate) {
            auto passing = gate->pass();
            co_await std::move(passing);
        }
        isBusy = false;
        // Without a prepared answer the call reports no result, and `accepted` keeps whatever an
        // earlier call left in it.
        if (!answer)
            co_return std::nullopt;
        // The service's copy of what it accepted; it may differ from the request.
        accepted = request;
        accepted->title = acceptedTitle;
        accepted->projectId = acceptedProject;
        std::optional<KestraneDocuments::CreateLivingCaptureResponse> result = answer;
        co_return result;
    }
    std::optional<KestraneDocuments::CreateLivingCaptureRequest> acceptedRequest() const override { return accepted; }
    std::optional<KestraneDocuments::DocumentFailure> failure() const override { return std::nullopt; }

    std::vector<KestraneDocuments::CreateLivingCaptureRequest> requests;
    // Must be set before a test expects a creation to succeed; it is copied out, so it serves
    // later calls too.
    std::optional<KestraneDocuments::CreateLivingCaptureResponse> answer;
    std::optional<KestraneDocuments::CreateLivingCaptureRequest> accepted;
    QString acceptedTitle = QStringLiteral("Pump room inspection");
    // The tests send no project of their own, so this id turning up in the capture shows that it
    // was read from the accepted request.
    std::optional<QUuid> acceptedProject = QUuid(QStringLiteral("{6f1c2d3e-4b5a-4c6d-8e7f-901a2b3c4d5e}"));
    // Null lets calls through. A test that needs to act in the middle of a creation installs a new
    // gate first and releases it afterwards.
    std::shared_ptr<CapabilityTestSupport::CapabilityStoreGate> gate;
    bool isBusy = false;
};

// Hands the model plain pointers to its own members, so the selection and the creation live
// exactly as long as this object, and a test can change them through the fixture's pointer.
class CaptureStartDocumentDomain final : public KestraneMac::DocumentDomainSession {
public:
    QCoro::Task<void> activate(QString) override { co_return; }
    QCoro::Task<void> deactivate() override { co_return; }
    void updateRecordingPlayback(const QString&, std::optional<bool>, std::optional<bool>) override {}
    KestraneDocuments::RecordingPlaybackPermission recordingPlaybackPermission() const override { return {}; }
    KestraneMac::LivingCaptureSelecting* captureSelection() override { return &selection; }
    // A null pointer plays a document domain that cannot create captures while idle. The flag is
    // read on each call, so a test can switch it halfway.
    KestraneMac::IdleCaptureCreating* idleCreation() override { return withIdleCreation ? &creation : nullptr; }

    CaptureStartSelection selection;
    CaptureStartIdleCreation creation;
    bool withIdleCreation = true;
};

// Each event runs from 19:00 to 19:30 UTC on the same day. The prompt tests below rely on that
// start when they build the candidate they expect.
CalendarEvent captureStartEvent(const QString& id, const QString& title, std::optional<QUrl> joinUrl)
{
    CalendarEvent event;
    event.eventId = id;
    event.title = title;
    event.startAt = QStringLiteral("2026-12-16T19:00:00Z");
    event.endAt = QStringLiteral("2026-12-16T19:30:00Z");
    event.joinUrl = std::move(joinUrl);
    event.organizerEmail = QStringLiteral("ann@example.com");
    return event;
}

// Builds a candidate as the calendar (scheduled) or the detector (not scheduled) would offer it.
// The start time is left unset, so a test that expects one has to add it.
MeetingCandidate captureStartCandidate(const QString& title, std::optional<QString> eventID, std::optional<QUrl> joinURL,
                                       bool scheduled)
{
    MeetingCandidate candidate;
    // Derived from the title, so candidates with different titles differ here too: "Standup" gives
    // "meet:Standup".
    candidate.signature = QStringLiteral("meet:") + title;
    candidate.applicationName = scheduled ? QString() : QStringLiteral("Browser");
    candidate.title = title;
    candidate.calendarEventID = std::move(eventID);
    candidate.joinURL = std::move(joinURL);
    candidate.isScheduled = scheduled;
    return candidate;
}

// Runs a real capture flow with fakes for the calendar, the detector and the document domain. The
// tests steer them through `prompts` and `documents`.
class MacAppModelCaptureStartTest : public MacAppModelCaptureTestSupport::CaptureModelTest {
protected:
    void configureCollaborators(KestraneMac::MacAppModel::Collaborators& c) override
    {
        // The model drives the coordinator itself, as the application does.
        c.captureControl.reset();
        c.calendar = std::make_unique<CaptureStartCalendar>(prompts);
        c.meetingDetector = std::make_unique<CaptureStartMeetingDetector>(prompts);
        auto domain = std::make_unique<CaptureStartDocumentDomain>();
        // Taken before the move, because the unique pointer is empty afterwards. The model owns
        // the object, so this pointer must not be used once the model is gone.
        documents = domain.get();
        c.artifactDocuments = std::move(domain);
    }

    // Waits for the quick start's capture to record and register.
    void waitUntilRegistered()
    {
        // Both conditions are needed: recording and getting an artifact id are separate steps. A
        // failed ASSERT here leaves this helper but not the test that called it.
        ASSERT_TRUE(waitUntil([&] {
            return capture().phase().is<CapturePhase::Recording>() && model().liveMeetingArtifactID().has_value();
        }));
    }
    // A registered capture with audio and a note no checkpoint holds yet.
    void recordWithANewNote()
    {
        signIn();
        startCapture(CaptureMode::microphone, QStringLiteral("Boiler room"));
        ASSERT_TRUE(waitUntil([&] { return model().liveMeetingArtifactID().has_value(); }));
        recordAWhile();
        // Set last, after the recording has run for a while, so that the note can reach the queue
        // only if sign-out itself saves it.
        capture().setNote(QStringLiteral("Gate code 4411"));
    }
    // Reads the queue store directly, because the model shows no pending captures once nobody is
    // signed in. It loads one account's records, so a capture filed under another owner is not
    // found.
    std::optional<PendingCapture> queuedFor(const QString& account, const QUuid& id)
    {
        for (const PendingCapture& record : runTask(harness->queueStore->load(account)))
            if (record.id == id)
                return record;
        return std::nullopt;
    }
    // A note that may be continued as it stands. Tests spoil one field at a time to get a refusal.
    KestraneMac::Artifact livingArtifact(const QString& guideID)
    {
        KestraneMac::Artifact artifact;
        artifact.artifactId = QStringLiteral("living-note-7");
        artifact.title = QStringLiteral("Weekly site log");
        artifact.type = QStringLiteral("living_capture");
        artifact.source = QStringLiteral("desktop_capture");
        artifact.sourceRef = KestraneMac::ArtifactSourceRef{QStringLiteral("capture"), guideID};
        // Read from the model at this moment, so call this after signing in; otherwise the note
        // has no owner that matches the session.
        artifact.userId = model().artifactAccountID();
        artifact.primaryProjectId = QStringLiteral("b0c1d2e3-f4a5-4b6c-8d7e-9f0a1b2c3d4e");
        return artifact;
    }

    // One object for both fakes, created with the fixture so that it exists when the collaborators
    // are built.
    std::shared_ptr<CaptureStartPromptState> prompts = std::make_shared<CaptureStartPromptState>();
    // Null until configureCollaborators has run.
    CaptureStartDocumentDomain* documents = nullptr;
};

} // namespace

// The kind of capture follows from the event having a link, not from the wish to join: a linked
// event is a meeting even when join is false. Opening the link needs both the wish and an http or
// https address.
TEST_F(MacAppModelCaptureStartTest, ACalendarEventStartsAMeetingOrAnInPersonCaptureAndOpensItsLinkWhenAsked)
{
    const QUrl link(QStringLiteral("https://meet.example.com/abc-defg"));
    struct Case {
        const char* name;
        std::optional<QUrl> joinUrl;
        bool join;
        CaptureMode mode;
        bool opens;
    };
    // Mode and opening are separate columns because they come apart: a file link still makes a
    // meeting capture, yet nothing is opened.
    const Case cases[] = {
        {"no link, join asked", std::nullopt, true, CaptureMode::inPerson, false},
        {"link, join asked", link, true, CaptureMode::meeting, true},
        {"link, join not asked", link, false, CaptureMode::meeting, false},
        // Only web links are handed to the system: anything else could start a program.
        {"file link, join asked", QUrl(QStringLiteral("file:///tmp/meeting.desktop")), true, CaptureMode::meeting, false},
        {"script link, join asked", QUrl(QStringLiteral("javascript:alert(1)")), true, CaptureMode::meeting, false},
        {"plain http link, join asked", QUrl(QStringLiteral("http://meet.example.com/x")), true, CaptureMode::meeting, true},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The harness keeps adding to this list, so without clearing it the links of earlier cases
        // would count in this one.
        harness->openedURLs.clear();
        const CalendarEvent event = captureStartEvent(QStringLiteral("evt-1"), QStringLiteral("Harbour walk"), c.joinUrl);
        model().captureCalendarEvent(event, c.join);
        // Checked right after the call and before any waiting, so the link has to be handed over
        // during the call itself.
        EXPECT_EQ(harness->openedURLs, c.opens ? std::vector<QUrl>{*c.joinUrl} : std::vector<QUrl>{});
        EXPECT_TRUE(model().isMeetingWorkspacePresented());
        // A quick start goes straight to the workspace and skips the setup sheet.
        EXPECT_FALSE(model().isCapturePresented());
        waitUntilRegistered();
        EXPECT_EQ(capture().mode(), c.mode);
        EXPECT_EQ(capture().title(), QStringLiteral("Harbour walk"));
        EXPECT_EQ(capture().captureContext(), event.captureContext());
        // A quick start is refused while a capture runs, so the next case could not begin without
        // this.
        runTask(model().cancelCapture());
    }
}

// The prompt's version of the quick start. Besides starting a capture it must mute the calendar
// event, if there is one, and dismiss the detector, but only for a detected meeting.
TEST_F(MacAppModelCaptureStartTest, TheMeetingPromptStartsACaptureOfTheMeetingsKindAndDismissesIt)
{
    const QUrl link(QStringLiteral("https://meet.example.com/xyz"));
    const QUrl unsafe(QStringLiteral("smb://files.example.com/share/launch.exe"));
    // The candidates below name these ids. The model finds the event by id to fill in the
    // capture's context, so each id used in a case has to be listed here.
    prompts->events = {captureStartEvent(QStringLiteral("no-link"), QStringLiteral("Site visit"), std::nullopt),
                       captureStartEvent(QStringLiteral("linked"), QStringLiteral("Supplier call"), link),
                       captureStartEvent(QStringLiteral("unsafe"), QStringLiteral("Odd call"), unsafe)};
    struct Case {
        const char* name;
        std::optional<MeetingCandidate> candidate;
        bool join;
        CaptureMode mode;
        QString title;
        std::optional<QString> contextEvent;
        std::vector<QString> dismissedEvents;
        int detectorDismissals;
        bool opens;
    };
    // Rows two and three share an event without a link and differ only in origin. The scheduled
    // one becomes an in-person capture, while the detected one stays a meeting, because a running
    // meeting was seen. The detector is dismissed 0 times for the first and once for the second.
    const Case cases[] = {
        {"no candidate", std::nullopt, true, CaptureMode::meeting, QStringLiteral("Meeting capture"), std::nullopt, {}, 0, false},
        {"scheduled, event without link",
         captureStartCandidate(QStringLiteral("Site visit"), QStringLiteral("no-link"), std::nullopt, true), true,
         CaptureMode::inPerson, QStringLiteral("Site visit"), QStringLiteral("no-link"), {QStringLiteral("no-link")}, 0, false},
        {"detected, matched to an event without link",
         captureStartCandidate(QStringLiteral("Site visit"), QStringLiteral("no-link"), std::nullopt, false), true,
         CaptureMode::meeting, QStringLiteral("Site visit"), QStringLiteral("no-link"), {QStringLiteral("no-link")}, 1, false},
        {"detected, no event", captureStartCandidate(QStringLiteral("Standup"), std::nullopt, link, false), false,
         CaptureMode::meeting, QStringLiteral("Standup"), std::nullopt, {}, 1, false},
        {"scheduled with link, join asked",
         captureStartCandidate(QStringLiteral("Supplier call"), QStringLiteral("linked"), link, true), true,
         CaptureMode::meeting, QStringLiteral("Supplier call"), QStringLiteral("linked"), {QStringLiteral("linked")}, 0, true},
        {"scheduled with a link that is not a web page, join asked",
         captureStartCandidate(QStringLiteral("Odd call"), QStringLiteral("unsafe"), unsafe, true), true,
         CaptureMode::meeting, QStringLiteral("Odd call"), QStringLiteral("unsafe"), {QStringLiteral("unsafe")}, 0, false},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness->openedURLs.clear();
        prompts->dismissedEvents.clear();
        prompts->detectorDismissals = 0;
        // Taken before the call, so the mute measured from here cannot come out shorter than the
        // real one.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        model().captureMeeting(c.candidate, c.join);
        EXPECT_EQ(harness->openedURLs, c.opens ? std::vector<QUrl>{link} : std::vector<QUrl>{});
        EXPECT_EQ(prompts->detectorDismissals, c.detectorDismissals);
        // An ASSERT, because the loop below indexes both lists with the same counter.
        ASSERT_EQ(prompts->dismissedEvents.size(), c.dismissedEvents.size());
        for (std::size_t i = 0; i < c.dismissedEvents.size(); ++i) {
            EXPECT_EQ(prompts->dismissedEvents[i].first, c.dismissedEvents[i]);
            // Muted for half an hour.
            const qint64 muted = before.secsTo(prompts->dismissedEvents[i].second);
            // The time runs on between `before` and the model's own reading of the clock, so a
            // range is checked: a call made 2 seconds later gives 1802. Five seconds are allowed
            // for a slow machine.
            EXPECT_GE(muted, 1800);
            EXPECT_LE(muted, 1805);
        }
        waitUntilRegistered();
        EXPECT_EQ(capture().mode(), c.mode);
        EXPECT_EQ(capture().title(), c.title);
        if (c.contextEvent) {
            // The result is used without a check for the end of the list, so a new case with a
            // contextEvent also needs its event in prompts->events.
            const auto event = std::find_if(prompts->events.begin(), prompts->events.end(),
                                            [&](const CalendarEvent& e) { return e.eventId == *c.contextEvent; });
            EXPECT_EQ(capture().captureContext(), event->captureContext());
        } else {
            EXPECT_FALSE(capture().captureContext());
        }
        runTask(model().cancelCapture());
    }
}

// The two refusals, no session and a capture already running, must leave mode, title, id and
// workspace as they were.
TEST_F(MacAppModelCaptureStartTest, QuickStartsAndThePromptLeaveARunningCaptureAloneAndNeedASession)
{
    const CalendarEvent event = captureStartEvent(QStringLiteral("evt-2"), QStringLiteral("Budget"), std::nullopt);
    // Signed out: nothing starts and nothing is shown.
    model().captureCalendarEvent(event, false);
    model().captureMeeting(std::nullopt, false);
    // Lets queued work run first. Otherwise a capture that was wrongly started but still pending
    // would go unnoticed by the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
    EXPECT_FALSE(model().isMeetingWorkspacePresented());

    signIn();
    startCapture(CaptureMode::microphone, QStringLiteral("Boiler"));
    // Kept for comparison: an unchanged id shows that the running capture was not replaced by a
    // new one with the same look.
    const std::optional<QUuid> id = capture().activeID();
    // Closed by hand, so that a refused quick start which opens it would be visible below.
    model().setIsMeetingWorkspacePresented(false);
    model().captureCalendarEvent(event, false);
    model().captureMeeting(captureStartCandidate(QStringLiteral("Standup"), std::nullopt, std::nullopt, false), false);
    QCoreApplication::processEvents();
    EXPECT_EQ(capture().activeID(), id);
    EXPECT_EQ(capture().mode(), CaptureMode::microphone);
    EXPECT_EQ(capture().title(), QStringLiteral("Boiler"));
    EXPECT_FALSE(model().isMeetingWorkspacePresented()) << "a refused quick start opens nothing";
    // The total is exactly one: the signed-out call had no candidate to dismiss, and the calendar
    // quick start does not touch the detector.
    EXPECT_EQ(prompts->detectorDismissals, 1) << "the prompt is still dismissed";
    runTask(model().cancelCapture());
}

// Follows one creation from the sheet to the workspace. The sheet's values are cleaned into a
// request, the service answers, and the model then shows what was accepted and not what was sent.
TEST_F(MacAppModelCaptureStartTest, IdleCreationOpensTheWorkspaceForTheAcceptedLivingCapture)
{
    signIn(true);
    CaptureStartIdleCreation& creation = documents->creation;
    const QUuid action(QStringLiteral("{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"));
    // Without an answer the fake reports no result and the workspace would not open.
    creation.answer = KestraneDocuments::CreateLivingCaptureResponse{};
    creation.answer->captureId = QUuid(QStringLiteral("{11111111-2222-4333-8444-555555555555}"));
    creation.answer->artifactId = QStringLiteral("living-42");

    model().presentCapture(CaptureMode::inPerson);
    // Chosen after the sheet is presented, as a user would do it. The second half of the test
    // presents the sheet again and expects no action, so a choice made earlier would not last.
    documents->selection.actionVersion = action;
    documents->selection.reportingDate = QStringLiteral("2026-12-15");
    // Only white space, so nothing is left after trimming and the fallback title has to step in.
    capture().setTitle(QStringLiteral("  \n"));
    capture().setNote(QStringLiteral("  Check the pumps \n"));
    // A project id that cannot be parsed is dropped from the request; it does not stop the
    // creation.
    capture().setProjectID(QStringLiteral("not a uuid"));
    runTask(model().openConfiguredCapture());

    ASSERT_EQ(creation.requests.size(), 1u);
    // A reference into the vector. The second creation below appends to it and may move its
    // elements, so `sent` must not be used after that.
    const KestraneDocuments::CreateLivingCaptureRequest& sent = creation.requests[0];
    EXPECT_EQ(sent.title, QStringLiteral("Site inspection")) << "a blank title takes the action's document title";
    EXPECT_EQ(sent.text, QStringLiteral("Check the pumps"));
    EXPECT_EQ(sent.actionVersionId, action);
    EXPECT_FALSE(sent.projectId);
    EXPECT_EQ(sent.reportingDate, QStringLiteral("2026-12-15"));
    EXPECT_EQ(sent.reportingTimezone, QStringLiteral("Europe/Oslo"));
    EXPECT_EQ(sent.shouldSaveRecording, model().shouldSaveRecording());
    EXPECT_EQ(sent.executionPolicyVersion, 2);
    EXPECT_FALSE(sent.operationId.isNull());
    // The capture and the operation that creates it need ids of their own.
    EXPECT_NE(sent.captureId, sent.operationId);

    // The workspace shows the accepted capture; nothing records yet.
    EXPECT_EQ(model().continuationIntent(),
              (KestraneMac::CaptureContinuationIntent{creation.answer->captureId, QStringLiteral("living-42")}));
    // The request said "Site inspection" and the service answered "Pump room inspection", so this
    // tells the two sources apart.
    EXPECT_EQ(capture().title(), creation.acceptedTitle);
    // The capture holds the project as lower-case text, while the request and the answer hold a
    // QUuid.
    EXPECT_EQ(capture().projectID(), KestraneFoundation::lowerUUIDString(*creation.acceptedProject));
    // Opening the workspace must not lose the chosen action.
    EXPECT_EQ(documents->selection.actionVersionID(), action);
    EXPECT_FALSE(model().isCapturePresented());
    EXPECT_TRUE(model().isMeetingWorkspacePresented());
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());

    // Without an action an empty title is "Capture".
    model().presentCapture(CaptureMode::microphone);
    runTask(model().openConfiguredCapture());
    ASSERT_EQ(creation.requests.size(), 2u);
    EXPECT_EQ(creation.requests[1].title, QStringLiteral("Capture"));
    // Nothing here clears the title, note or action of the first creation, so these checks also
    // show that presenting the sheet begins with empty values.
    EXPECT_FALSE(creation.requests[1].text);
    EXPECT_FALSE(creation.requests[1].reportingDate);
    // The selection fake offers a timezone even without an action, so the model must hold it back
    // itself.
    EXPECT_FALSE(creation.requests[1].reportingTimezone);
}

// Each wait is staged the same way: start the task, let it stop at the gate, change the model,
// then release the gate and see that the late answer has no effect.
TEST_F(MacAppModelCaptureStartTest, IdleCreationChangesNothingWhenRefusedOrWhenItsAnswerComesTooLate)
{
    signIn(true);
    CaptureStartIdleCreation& creation = documents->creation;
    creation.answer = KestraneDocuments::CreateLivingCaptureResponse{};
    creation.answer->captureId = QUuid::createUuid();
    creation.answer->artifactId = QStringLiteral("living-late");
    // Reads the model each time it is called, so one lambda serves both waits.
    const auto untouched = [&] {
        return !model().continuationIntent() && !model().isMeetingWorkspacePresented();
    };

    // Guards: no idle creation, a capture running, living captures off.
    model().presentCapture(CaptureMode::microphone);
    documents->withIdleCreation = false;
    runTask(model().openConfiguredCapture());
    documents->withIdleCreation = true;
    EXPECT_TRUE(creation.requests.empty());
    // A refused creation leaves the sheet open, with what the user typed still in it.
    EXPECT_TRUE(model().isCapturePresented());

    // The sheet was closed during the wait: only the list refreshes.
    creation.gate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
    auto closed = model().openConfiguredCapture();
    // The request is already there although the task has not been waited for, which shows that it
    // has reached the gate and that the next lines really act in the middle of a creation.
    ASSERT_EQ(creation.requests.size(), 1u);
    model().setIsCapturePresented(false);
    // While the creation is busy the sheet does not open again.
    model().presentCapture(CaptureMode::meeting);
    EXPECT_FALSE(model().isCapturePresented());
    // The mode asked for was meeting, so an unchanged microphone mode shows that the refused call
    // did not alter the setup behind the closed sheet either.
    EXPECT_EQ(capture().mode(), CaptureMode::microphone);
    // Has to come before the task is waited for, since the task cannot finish while the gate is
    // shut.
    creation.gate->release();
    runTask(std::move(closed));
    EXPECT_TRUE(untouched());

    // The session ended during the wait.
    model().presentCapture(CaptureMode::microphone);
    creation.gate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
    auto signedOut = model().openConfiguredCapture();
    ASSERT_EQ(creation.requests.size(), 2u);
    // Sign-out finishes while the creation is still waiting, so the answer arrives for a session
    // that no longer exists.
    runTask(model().logout());
    creation.gate->release();
    runTask(std::move(signedOut));
    EXPECT_TRUE(untouched());
    EXPECT_FALSE(model().isCapturePresented());

    // Signed out, or living captures off: nothing is asked.
    runTask(model().openConfiguredCapture());
    signIn(false);
    model().presentCapture(CaptureMode::microphone);
    runTask(model().openConfiguredCapture());
    // Still two requests, the ones made at the gates. This one check covers both the signed-out
    // call and the call with living captures off.
    EXPECT_EQ(creation.requests.size(), 2u);
    EXPECT_TRUE(model().isCapturePresented());

    // A running capture is left alone.
    setLiving(true);
    startCapture(CaptureMode::microphone);
    runTask(model().openConfiguredCapture());
    EXPECT_EQ(creation.requests.size(), 2u);
    runTask(model().cancelCapture());
}

// One message covers each reason for refusal, so the cases tell the reasons apart by changing a
// single condition each time.
TEST_F(MacAppModelCaptureStartTest, ContinuingALivingNoteIsRefusedWithOneTextOrOpensItsWorkspace)
{
    const QString guide = QStringLiteral("3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f");
    const QString refusal = QStringLiteral("Finish the current capture before continuing another one.");
    signIn(true);
    struct Case {
        const char* name;
        std::function<KestraneMac::Artifact(KestraneMac::Artifact)> change;
    };
    // Each function takes a valid note by value, changes one field and returns it. A refusal can
    // therefore be traced to that field.
    const Case refused[] = {
        {"another account's note", [](KestraneMac::Artifact a) { a.userId = QStringLiteral("someone-else"); return a; }},
        {"no capture guide", [](KestraneMac::Artifact a) { a.sourceRef.reset(); return a; }},
        {"a guide id that is not a UUID",
         [](KestraneMac::Artifact a) { a.sourceRef->id = QStringLiteral("guide-7"); return a; }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that a message left by the one before cannot pass for this
        // one's.
        model().setAlertMessage(std::nullopt);
        model().prepareCaptureContinuation(c.change(livingArtifact(guide)));
        EXPECT_EQ(model().alertMessage(), refusal);
        EXPECT_FALSE(model().continuationIntent());
        EXPECT_FALSE(model().isMeetingWorkspacePresented());
    }

    model().setAlertMessage(std::nullopt);
    // Set to something other than the expected mode, so that the check for microphone below shows
    // the continuation chose it.
    capture().setMode(CaptureMode::meeting);
    model().prepareCaptureContinuation(livingArtifact(guide));
    EXPECT_FALSE(model().alertMessage());
    EXPECT_EQ(model().continuationIntent(),
              (KestraneMac::CaptureContinuationIntent{QUuid(guide), QStringLiteral("living-note-7")}));
    EXPECT_EQ(capture().mode(), CaptureMode::microphone);
    EXPECT_EQ(capture().title(), QStringLiteral("Weekly site log"));
    EXPECT_EQ(capture().projectID(), QStringLiteral("b0c1d2e3-f4a5-4b6c-8d7e-9f0a1b2c3d4e"));
    EXPECT_FALSE(model().isCapturePresented());
    EXPECT_TRUE(model().isMeetingWorkspacePresented());

    // While a capture runs, and with living captures off.
    startCapture(CaptureMode::microphone);
    model().prepareCaptureContinuation(livingArtifact(guide));
    EXPECT_EQ(model().alertMessage(), refusal);
    // The capture has to be gone before living captures are turned off; otherwise the last refusal
    // could still be due to the running capture.
    runTask(model().cancelCapture());
    setLiving(false);
    model().setAlertMessage(std::nullopt);
    model().prepareCaptureContinuation(livingArtifact(guide));
    EXPECT_EQ(model().alertMessage(), refusal);
    // The earlier accepted continuation set an intent, and that must not survive to this point
    // either.
    EXPECT_FALSE(model().continuationIntent());
}

// The finish goes on after logout() returns, in signedOutCaptureTask. The test waits for that task
// to end and then reads the owner's queue.
TEST_F(MacAppModelCaptureStartTest, SigningOutWhileRecordingQueuesTheCaptureForItsOwner)
{
    recordWithANewNote();
    // Account, artifact and capture ids are read before signing out, because the model forgets
    // them, as the checks at the end show.
    const QString account = *model().artifactAccountID();
    const QString artifactID = *model().liveMeetingArtifactID();
    const QUuid id = *capture().activeID();

    runTask(model().logout());
    ASSERT_TRUE(waitUntil([&] { return !model().signedOutCaptureTask(); }, 20000));
    const std::optional<PendingCapture> record = queuedFor(account, id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, PendingCaptureStatus::queued);
    EXPECT_EQ(record->accountID, account);
    // The queued record keeps the id given at registration, which ties the local audio to the
    // artifact that already exists on the server.
    EXPECT_EQ(record->serverArtifactID, artifactID);
    EXPECT_EQ(record->title, QStringLiteral("Boiler room"));
    EXPECT_EQ(record->note, QStringLiteral("Gate code 4411"));
    EXPECT_FALSE(record->lastError);
    // The recorders were finished into the mixed file, then the coordinator reset.
    EXPECT_TRUE(record->localFilePath.endsWith(QLatin1String("/capture.m4a")));
    EXPECT_TRUE(record->hasRecoverableLocalAudio());
    EXPECT_TRUE(capture().phase().is<CapturePhase::Idle>());
    EXPECT_FALSE(model().activeCaptureAccountID());
    EXPECT_FALSE(model().liveMeetingArtifactID());
    EXPECT_TRUE(model().pendingCaptures().empty()) << "nobody is signed in";
    EXPECT_FALSE(model().isMeetingWorkspacePresented());
}

// Same path as the test above, but the finish cannot succeed. The record must then remain as
// failed, with its owner and newest note, and not vanish.
TEST_F(MacAppModelCaptureStartTest, SigningOutWhileRecordingKeepsItsCheckpointWhenTheFinishFails)
{
    recordWithANewNote();
    const QString account = *model().artifactAccountID();
    const QUuid id = *capture().activeID();
    // Taken away while recording, so the finish lacks the microphone's audio. The ASSERT makes
    // sure that the file was there to remove; without that the test would prove nothing.
    ASSERT_TRUE(QFile::remove(QDir(*capture().activeDirectory()).filePath(QStringLiteral("microphone.m4a"))));

    runTask(model().logout());
    ASSERT_TRUE(waitUntil([&] { return !model().signedOutCaptureTask(); }, 20000));
    // The checkpoint written at sign-out, with the newest note, is what is left.
    const std::optional<PendingCapture> record = queuedFor(account, id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, PendingCaptureStatus::failed);
    EXPECT_EQ(record->accountID, account);
    EXPECT_EQ(record->note, QStringLiteral("Gate code 4411"));
    EXPECT_EQ(record->lastError, QStringLiteral("Capture was interrupted before Finish. The local recording was preserved."));
    // A failed finish still belongs to the account that recorded it and must not end up without an
    // owner.
    EXPECT_FALSE(model().hasUnassignedCaptures());
}

namespace {

// The meeting prompt's members need no capture: a model over fakes with a
// fixed clock.
class MacAppModelMeetingPromptTest : public ::testing::Test {
protected:
    // The collaborator lambda uses `prompts` and `clockNow` through `this` while the harness is
    // being built. That works because both are declared before `harness` and so are initialized
    // first; moving `harness` up would break it.
    MacAppModelMeetingPromptTest()
        : harness(QUrl(QStringLiteral("http://127.0.0.1:9")),
                  [this](KestraneMac::MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness&) {
                      c.calendar = std::make_unique<CaptureStartCalendar>(prompts);
                      c.meetingDetector = std::make_unique<CaptureStartMeetingDetector>(prompts);
                      // Reads the member on each call, so a test could move the time by assigning
                      // clockNow.
                      c.clock = [this] { return clockNow; };
                  })
    {
    }
    KestraneMac::MacAppModel& model() { return *harness.model; }

    // Five minutes before the events of captureStartEvent begin.
    QDateTime clockNow = QDateTime(QDate(2026, 12, 16), QTime(18, 55), Qt::UTC);
    std::shared_ptr<CaptureStartPromptState> prompts = std::make_shared<CaptureStartPromptState>();
    // Keep this last: it is built after the state it uses and destroyed before it.
    MacAppModelTestSupport::ModelHarness harness;
};

} // namespace

// The order of choice is the calendar's own prompt, then a detected meeting. A matching event adds
// details to a detected meeting but does not make a prompt by itself.
TEST_F(MacAppModelMeetingPromptTest, TheCandidatePrefersTheCalendarAndTakesAMatchedEventsDetails)
{
    const QUrl link(QStringLiteral("https://meet.example.com/xyz"));
    const MeetingCandidate detected = captureStartCandidate(QStringLiteral("Meet - abc"), std::nullopt, link, false);
    const MeetingCandidate scheduled = captureStartCandidate(QStringLiteral("Budget"), QStringLiteral("evt-9"), std::nullopt, true);
    const CalendarEvent linked = captureStartEvent(QStringLiteral("evt-3"), QStringLiteral("Supplier call"), QUrl(QStringLiteral("https://x.test/j")));
    const CalendarEvent unlinked = captureStartEvent(QStringLiteral("evt-4"), QStringLiteral("Site visit"), std::nullopt);
    // Starts as a copy, because signature, application name and origin stay those of the detected
    // meeting. Title, event id, link and start are taken from the event.
    MeetingCandidate matchedLinked = detected;
    matchedLinked.title = QStringLiteral("Supplier call");
    matchedLinked.calendarEventID = QStringLiteral("evt-3");
    matchedLinked.joinURL = QUrl(QStringLiteral("https://x.test/j"));
    // The event holds its start as the text 2026-12-16T19:00:00Z; the candidate is expected to
    // carry the same moment as a date in UTC.
    matchedLinked.startAt = QDateTime(QDate(2026, 12, 16), QTime(19, 0), Qt::UTC);
    MeetingCandidate matchedUnlinked = matchedLinked;
    matchedUnlinked.title = QStringLiteral("Site visit");
    matchedUnlinked.calendarEventID = QStringLiteral("evt-4");
    // The detected meeting had a link of its own, yet the matched event has none, and the event
    // decides.
    matchedUnlinked.joinURL.reset();

    struct Case {
        const char* name;
        std::optional<MeetingCandidate> scheduled;
        std::optional<MeetingCandidate> detected;
        std::optional<CalendarEvent> match;
        std::optional<MeetingCandidate> expected;
    };
    // The first row has a matching event but nothing scheduled or detected, and still expects no
    // candidate.
    const Case cases[] = {
        {"nothing offered", std::nullopt, std::nullopt, linked, std::nullopt},
        {"the calendar's prompt wins", scheduled, detected, linked, scheduled},
        {"a detected meeting without event", std::nullopt, detected, std::nullopt, detected},
        {"a detected meeting matched to an event", std::nullopt, detected, linked, matchedLinked},
        {"an event without link leaves none", std::nullopt, detected, unlinked, matchedUnlinked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fakes look these up on each call, so one model serves all the cases.
        prompts->scheduled = c.scheduled;
        prompts->detected = c.detected;
        prompts->match = c.match;
        // Cleared for each case, so after the loop it holds just the lookups of the last one,
        // which has a detected meeting to match.
        prompts->matchedAt.clear();
        EXPECT_EQ(model().meetingCandidate(), c.expected);
    }
    // The match is looked up for the model's clock.
    ASSERT_FALSE(prompts->matchedAt.empty());
    EXPECT_EQ(prompts->matchedAt.back(), clockNow);
}

// The two sources are dismissed independently: an event id mutes the event, and a detected origin
// dismisses the detector. The matched case has both and needs both.
TEST_F(MacAppModelMeetingPromptTest, DismissingMutesTheEventAndOnlyADetectedMeetingsDetector)
{
    struct Case {
        const char* name;
        MeetingCandidate candidate;
        std::optional<QString> mutedEvent;
        int detectorDismissals;
    };
    const Case cases[] = {
        {"scheduled", captureStartCandidate(QStringLiteral("Budget"), QStringLiteral("evt-9"), std::nullopt, true),
         QStringLiteral("evt-9"), 0},
        {"detected, no event", captureStartCandidate(QStringLiteral("Standup"), std::nullopt, std::nullopt, false),
         std::nullopt, 1},
        {"detected, matched", captureStartCandidate(QStringLiteral("Site visit"), QStringLiteral("evt-4"), std::nullopt, false),
         QStringLiteral("evt-4"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->dismissedEvents.clear();
        prompts->detectorDismissals = 0;
        // Made anew for each case and before the call, so its count starts at zero and covers this
        // dismissal alone.
        QSignalSpy changed(&model(), &KestraneMac::MacAppModel::meetingCandidateChanged);
        model().dismissMeeting(c.candidate);
        EXPECT_EQ(prompts->detectorDismissals, c.detectorDismissals);
        if (c.mutedEvent) {
            ASSERT_EQ(prompts->dismissedEvents.size(), 1u);
            EXPECT_EQ(prompts->dismissedEvents[0].first, *c.mutedEvent);
            // The clock stands still here, so the end of the mute can be checked exactly: 18:55
            // plus 1800 seconds is 19:25 UTC.
            EXPECT_EQ(prompts->dismissedEvents[0].second, clockNow.addSecs(1800));
        } else {
            EXPECT_TRUE(prompts->dismissedEvents.empty());
        }
        // One signal for each dismissal, including the matched case, where both the event and the
        // detector are dismissed.
        EXPECT_EQ(changed.count(), 1);
    }
}
