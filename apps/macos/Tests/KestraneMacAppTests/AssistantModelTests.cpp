// The assistant surface against the built local service: bootstrap, sends on
// both surfaces, the turn's events, approvals, continuations, failures,
// deletion, reset, voice hand-off with fake sessions and a conversation
// opened from a note.
#include <KestraneMacTestSupport/AssistantTestSupport.h>

#include <KestraneMac/Models/ArtifactAssistantRecords.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace AssistantModelTests {

using KestraneMac::AssistantModel;
using KestraneMac::AssistantTimelineEntry;
using KestraneMac::VoiceAssistantState;
using KestraneMacTests::eventually;
using KestraneTestSupport::runTask;
using Kind = AssistantTimelineEntry::Kind;

// The defaults entry in which the assistant surface keeps its selected thread's id. A send writes
// it; starting a new chat or resetting removes it, and bootstrap reads it to choose the thread to
// open.
const QString persistedKey = QStringLiteral("kestrane.macos.agentThread");

// Reduces a timeline to its kinds, so that one comparison checks both the order and the number of
// rows: a duplicated or left-over row fails it as surely as a wrong one.
std::vector<Kind> kindsOf(const std::vector<AssistantTimelineEntry>& entries)
{
    std::vector<Kind> kinds;
    for (const auto& entry : entries)
        kinds.push_back(entry.kind);
    return kinds;
}

// Shared helpers for the tests below. Publications is for states that exist only while an
// operation runs and are gone from the model's entries once it has finished; entryOf looks at the
// present timeline.
class AssistantModelTest : public KestraneMacTests::AssistantLocalServiceTest {
protected:
    // The entries of each publication while an operation runs.
    struct Publications {
        // Copies the whole timeline at each signal from this point on, so where it is constructed
        // decides what it can see: before an operation to catch its first row, or after one has
        // started to ignore what that already showed. The context object ends the connection when
        // the recorder goes out of scope; the model must still be alive until then.
        explicit Publications(AssistantModel& model)
        {
            QObject::connect(&model, &AssistantModel::entriesChanged, &context,
                             [this, &model] { seen.push_back(model.entries()); });
        }
        // False when nothing was published. An expected match therefore also proves that a signal
        // came, while an expected absence also passes with no signals at all.
        bool any(const std::function<bool(const std::vector<AssistantTimelineEntry>&)>& test) const
        {
            return std::any_of(seen.begin(), seen.end(), test);
        }
        QObject context;
        std::vector<std::vector<AssistantTimelineEntry>> seen;
    };

    // Gives the first entry of the kind, or null when there is none, so a caller has to know that
    // the row exists before dereferencing. The pointer is for immediate use: copy the entry before
    // running anything that can replace the timeline.
    static const AssistantTimelineEntry* entryOf(const AssistantModel& model, Kind kind)
    {
        for (const auto& entry : model.entries())
            if (entry.kind == kind)
                return &entry;
        return nullptr;
    }
};

TEST_F(AssistantModelTest, AFirstSendCreatesTheThreadStreamsTheReplyAndRendersTheServicesView)
{
    AssistantModel& model = makeModel();
    Publications publications(model);
    // The blanks and the newline around the text are deliberate input. The same send must show,
    // post and have echoed "hello there" without them.
    runTask(model.send(QStringLiteral("  hello there \n"), newKey()));

    ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    ASSERT_TRUE(model.selectedThreadID());
    EXPECT_EQ(defaults->value(persistedKey).toString(), *model.selectedThreadID());
    ASSERT_EQ(model.threads().size(), 1u);
    EXPECT_EQ(model.threads()[0].source, QStringLiteral("MACOS_ASSISTANT"));
    EXPECT_FALSE(model.isStreaming());

    EXPECT_TRUE(publications.any([](const auto& entries) {
        return !entries.empty() && entries.front().id == QStringLiteral("optimistic-user")
               && entries.front().text == QStringLiteral("hello there");
    })) << "the trimmed message shows at once";
    // The service echoes a message as "You said: " plus its text. Finding the prefix alone under
    // the streaming id shows that a partial reply was published, which the finished timeline can
    // no longer show.
    EXPECT_TRUE(publications.any([](const auto& entries) {
        return std::any_of(entries.begin(), entries.end(), [](const auto& e) {
            return e.id == QStringLiteral("streaming-assistant") && e.text == QStringLiteral("You said: ");
        });
    })) << "each delta publishes";
    // Exactly two rows: the temporary user and assistant rows gave way to the service's own and
    // were not kept beside them.
    EXPECT_EQ(kindsOf(model.entries()), (std::vector<Kind>{Kind::user, Kind::assistant}));
    EXPECT_EQ(model.entries()[0].order, 0);
    EXPECT_EQ(model.entries()[1].text, QStringLiteral("You said: hello there"));
    EXPECT_EQ(model.previewsByThreadID().at(*model.selectedThreadID()), QStringLiteral("You said: hello there"));
}

TEST_F(AssistantModelTest, TheMeetingAssistantMakesPrivateThreadsAndNeverTouchesTheDefaults)
{
    AssistantModel& meeting = makeModel(AssistantModel::Surface::meetingAssistant());
    runTask(meeting.send(QStringLiteral("hello"), newKey()));
    ASSERT_EQ(meeting.threads().size(), 1u);
    EXPECT_EQ(meeting.threads()[0].source, QStringLiteral("INTERNAL"));
    // Checks for any key at all, not just the thread key, first after a send and then after a
    // reset, since either could write to the defaults on the other surface.
    EXPECT_TRUE(defaults->allKeys().isEmpty());
    runTask(meeting.reset());
    EXPECT_TRUE(defaults->allKeys().isEmpty());
}

TEST_F(AssistantModelTest, BootstrapOpensTheStoredThreadOnceUntilReset)
{
    // Sets up two threads on the service through one model. Without startNewChat the second send
    // would go to the thread already selected, and there would be no newer one to tell apart from
    // the stored one.
    AssistantModel& first = makeModel();
    runTask(first.send(QStringLiteral("older"), newKey()));
    const QString older = *first.selectedThreadID();
    first.startNewChat();
    runTask(first.send(QStringLiteral("newer"), newKey()));

    // The second send left the newer thread's id in the defaults. Putting the older id back
    // separates "open the stored thread" from "open the newest", which would otherwise give the
    // same result.
    defaults->setValue(persistedKey, older);
    AssistantModel& model = makeModel();
    runTask(model.bootstrap());
    EXPECT_EQ(model.selectedThreadID(), older) << "the stored thread, though another is newer";
    EXPECT_FALSE(model.isLoading());
    EXPECT_TRUE(model.skillsEnabled());
    EXPECT_TRUE(model.voiceModeEnabled());

    defaults->setValue(persistedKey, QStringLiteral("gone"));
    AssistantModel& fresh = makeModel();
    runTask(fresh.bootstrap());
    EXPECT_NE(fresh.selectedThreadID(), older) << "an unlisted stored thread opens the newest";

    // Empties the service before the reset: first the thread that is open, then the older one. The
    // bootstrap further down then finds no threads, which must give an empty, idle surface and not
    // an error.
    runTask(fresh.deleteThread(*fresh.selectedThreadID()));
    runTask(fresh.deleteThread(older));
    runTask(fresh.reset());
    EXPECT_FALSE(defaults->contains(persistedKey));
    // The feature flags came from the bootstrap, so a reset has to drop them with the rest of the
    // account's state.
    EXPECT_FALSE(fresh.skillsEnabled());
    runTask(fresh.bootstrap());
    EXPECT_TRUE(fresh.threads().empty());
    EXPECT_FALSE(fresh.selectedThreadID());
    EXPECT_FALSE(fresh.isLoading());
    EXPECT_FALSE(fresh.errorMessage());
}

TEST_F(AssistantModelTest, ToolCallsAwaitingApprovalResumeOnceAllAreDecided)
{
    AssistantModel& model = makeModel();
    runTask(model.send(QStringLiteral("approve both"), newKey()));
    // A tool row that carries a run id is one still waiting for a decision. The rows are copied
    // because each accepted submission fetches the thread again, and the ids are needed after the
    // timeline has been replaced.
    std::vector<AssistantTimelineEntry> awaiting;
    for (const auto& entry : model.entries())
        if (entry.kind == Kind::tool && entry.runId)
            awaiting.push_back(entry);
    ASSERT_EQ(awaiting.size(), 2u);
    ASSERT_TRUE(awaiting[0].turnId);

    EXPECT_FALSE(runTask(model.submitApprovals(*awaiting[0].runId, *awaiting[0].turnId, {}))) << "no decisions";
    // The pattern covers any POST below a thread, so the next submission meets the 500. It must
    // return false, so that the caller knows the decision still has to be sent.
    failNext("POST", QStringLiteral("/api/v4/agent/threads/*"), 500);
    EXPECT_FALSE(runTask(model.submitApprovals(*awaiting[0].runId, *awaiting[0].turnId, {{awaiting[0].tool->toolCallId, true}})))
        << "a refused request was not taken";
    // Clears any text from the refused submission, so the check after the next one speaks for that
    // submission alone.
    model.setErrorMessage(std::nullopt);
    // Deciding one of the two calls is accepted, but the run does not resume yet: the count of
    // waiting rows goes from two to one.
    EXPECT_TRUE(runTask(model.submitApprovals(*awaiting[0].runId, *awaiting[0].turnId, {{awaiting[0].tool->toolCallId, true}})));
    EXPECT_FALSE(model.errorMessage());
    int stillAwaiting = 0;
    for (const auto& entry : model.entries())
        stillAwaiting += entry.kind == Kind::tool && entry.runId ? 1 : 0;
    EXPECT_EQ(stillAwaiting, 1) << "one call still waits; the thread was fetched again";

    // The last decision is a refusal, and the run still goes on to its reply. What resumes it is
    // that every call has been decided, not that every call was approved.
    runTask(model.submitApprovals(*awaiting[1].runId, *awaiting[1].turnId, {{awaiting[1].tool->toolCallId, false}}));
    EXPECT_FALSE(model.errorMessage());
    ASSERT_FALSE(model.entries().empty());
    EXPECT_EQ(model.entries().back().kind, Kind::assistant);
    EXPECT_EQ(model.entries().back().text, QStringLiteral("You said: approve both"));
    EXPECT_FALSE(model.isStreaming());
}

TEST_F(AssistantModelTest, APausedRunContinuesAndRefusedContinuesShowTheThreadOrTheError)
{
    AssistantModel& model = makeModel();
    EXPECT_FALSE(runTask(model.send(QStringLiteral(" \n "), newKey()))) << "a blank message is not taken";
    EXPECT_TRUE(runTask(model.send(QStringLiteral("pause here"), newKey())));
    ASSERT_TRUE(model.hasPendingContinuation());
    // Taken by value, because the later continues replace the timeline and the last one uses this
    // entry after its row has gone.
    const AssistantTimelineEntry continuation = *entryOf(model, Kind::continuation);

    // A paused run blocks new messages: the send returns false and no second thread appears.
    EXPECT_FALSE(runTask(model.send(QStringLiteral("refused while paused"), newKey())));
    EXPECT_EQ(model.threads().size(), 1u);

    failNext("POST", QStringLiteral("/api/v4/agent/threads/*"), 500);
    runTask(model.continueRun(continuation));
    EXPECT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.hasPendingContinuation()) << "a refused continue keeps the row";

    // The 409 is injected, so this continue did not move the run on. Fetching the thread again
    // therefore brings the pause back, and the next, undisturbed continue can still finish it.
    failNext("POST", QStringLiteral("/api/v4/agent/threads/*"), 409);
    runTask(model.continueRun(continuation));
    EXPECT_FALSE(model.errorMessage()) << "409: the thread as the service shows it, no text";
    EXPECT_TRUE(model.hasPendingContinuation()) << "the service still has the pause";

    runTask(model.continueRun(continuation));
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.hasPendingContinuation());
    EXPECT_EQ(model.entries().back().text, QStringLiteral("You said: pause here"));

    // The run has already finished, so this replays an outdated row. A 404 is treated as nothing
    // left to continue: no text, and the streaming flag must not stay set.
    failNext("POST", QStringLiteral("/api/v4/agent/threads/*"), 404);
    runTask(model.continueRun(continuation));
    EXPECT_FALSE(model.errorMessage()) << "404: no text";
    EXPECT_FALSE(model.isStreaming());
}

TEST_F(AssistantModelTest, AFailedFetchKeepsTheStreamedTimelineAndAStream401IsRefreshedOnce)
{
    AssistantModel& model = makeModel();
    runTask(model.send(QStringLiteral("first"), newKey()));
    const QString thread = *model.selectedThreadID();

    failNext("GET", QStringLiteral("/api/v4/agent/threads/") + thread + QStringLiteral("/turns/*"), 401);
    runTask(model.send(QStringLiteral("second"), newKey()));
    EXPECT_FALSE(model.errorMessage()) << "the stream refreshed the session once";
    EXPECT_EQ(model.entries().back().text, QStringLiteral("You said: second"));

    // Here the stream succeeds and the fetch after it fails, so the error text and the complete
    // reply must both be there.
    failNext("GET", QStringLiteral("/api/v4/agent/threads/") + thread, 500);
    runTask(model.send(QStringLiteral("third"), newKey()));
    ASSERT_TRUE(model.errorMessage());
    EXPECT_FALSE(model.isStreaming());
    // Streamed entries stay until the next render, after every rendered one.
    ASSERT_GE(model.entries().size(), 6u);
    // Three sends give six rows: first and its reply at 0 and 1, second at 2 and 3, third at 4 and
    // 5. Index 3 is thus the second reply, and the last two rows are the streamed ones that were
    // not yet replaced by the service's.
    EXPECT_EQ(model.entries().back().text, QStringLiteral("You said: third"));
    EXPECT_EQ(model.entries()[model.entries().size() - 2].text, QStringLiteral("third"));
    EXPECT_EQ(model.entries()[3].text, QStringLiteral("You said: second"));

    failNext("GET", QStringLiteral("/api/v4/agent/threads/") + thread + QStringLiteral("/turns/*"), 500);
    runTask(model.send(QStringLiteral("fourth"), newKey()));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Assistant stream failed."));
}

TEST_F(AssistantModelTest, ATurnEndedBySigningOutElsewhereShowsNoText)
{
    AssistantModel& model = makeModel();
    runTask(model.send(QStringLiteral("first"), newKey()));
    const QString thread = *model.selectedThreadID();
    // The fetch's refusal sends the client to refresh; signed out meanwhile,
    // the refresh gives up: the turn is abandoned, not failed.
    failNext("GET", QStringLiteral("/api/v4/agent/threads/") + thread, 401);
    // Holding the refresh leaves a gap between the 401 and its outcome in which the session can be
    // removed. The order matters: wait until the refresh is in the service's log, remove the
    // session, and only then release the answer.
    holdNext("POST", QStringLiteral("/api/auth/refresh"));
    auto sending = model.send(QStringLiteral("second"), newKey());
    ASSERT_TRUE(eventually([&] { return service->log().contains("/api/auth/refresh"); }));
    runTask(store->remove());
    releaseHeld();
    runTask(std::move(sending));
    EXPECT_FALSE(model.isStreaming());
    EXPECT_FALSE(model.errorMessage()) << model.errorMessage().value_or(QString()).toStdString();
}

TEST_F(AssistantModelTest, DeletingTheSelectedThreadOpensTheNewestRemaining)
{
    AssistantModel& model = makeModel();
    runTask(model.send(QStringLiteral("one"), newKey()));
    const QString one = *model.selectedThreadID();
    // Forgets the stored id as well as the selection, so the next send creates a second thread
    // instead of adding to the first.
    model.startNewChat();
    EXPECT_FALSE(defaults->contains(persistedKey));
    runTask(model.send(QStringLiteral("two"), newKey()));
    const QString two = *model.selectedThreadID();
    ASSERT_EQ(model.threads().front().id, two);

    // Deleting the open thread has to select the remaining one and load its timeline too, which is
    // why the last entry is checked and not only the selected id.
    runTask(model.deleteThread(two));
    EXPECT_EQ(model.selectedThreadID(), one);
    EXPECT_EQ(model.threads().size(), 1u);
    EXPECT_FALSE(model.previewsByThreadID().contains(two));
    EXPECT_EQ(model.entries().back().text, QStringLiteral("You said: one"));
    EXPECT_FALSE(model.deletingThreadID());

    // When the service refuses the deletion, the thread stays in the list; it is removed locally
    // only after the service has agreed.
    failNext("DELETE", QStringLiteral("/api/v4/agent/threads/") + one, 500);
    runTask(model.deleteThread(one));
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(model.threads().size(), 1u);
}

TEST_F(AssistantModelTest, VoiceStartsOnAThreadAndHandsItBack)
{
    AssistantModel& model = makeModel();
    // The microphone is asked for before a thread is created, so a refusal throws and leaves no
    // empty thread behind.
    capabilityClient->answers[KestraneMac::CapturePermissionKind::microphone] = KestraneMac::MacCapabilityRequestResult::restricted;
    EXPECT_THROW(runTask(model.startVoiceSession()), KestraneMac::MacCapabilityError);
    EXPECT_TRUE(model.threads().empty()) << "nothing sent without the microphone";

    capabilityClient->answers.clear();
    // There is no thread yet, so starting voice creates one, selects it and stores its id. The
    // session is built with that id but not started, and the surface already counts as being in a
    // voice conversation.
    runTask(model.startVoiceSession());
    ASSERT_EQ(voiceSessions.size(), 1u);
    EXPECT_EQ(model.voiceSession(), voiceSessions[0]->model);
    EXPECT_EQ(voiceSessions[0]->settings.threadID, *model.selectedThreadID());
    EXPECT_EQ(voiceSessions[0]->settings.responseSilenceTimeout, std::chrono::seconds(15));
    EXPECT_EQ(voiceSessions[0]->settings.accountID, runTask(client->accountIdentifier()));
    EXPECT_TRUE(voiceSessions[0]->settings.accountID.has_value());
    EXPECT_FALSE(voiceSessions[0]->started()) << "the sheet starts it";
    EXPECT_TRUE(model.isVoiceSessionActive());
    EXPECT_TRUE(defaults->contains(persistedKey));

    runTask(model.startVoiceSession());
    EXPECT_EQ(voiceSessions.size(), 1u) << "a running conversation is kept";
    // While voice is active a typed message is refused, so not even the temporary user row may
    // appear.
    runTask(model.send(QStringLiteral("refused during voice"), newKey()));
    EXPECT_TRUE(model.entries().empty());

    // An interruption ends the session but leaves it on the model, unlike a dismissal, which
    // clears it. That leaves a session to show and to retry, and the retry builds a second one.
    runTask(model.interruptVoiceSession(QStringLiteral("navigation")));
    EXPECT_TRUE(voiceSessions[0]->endedOtherwise());
    EXPECT_EQ(model.voiceSession(), voiceSessions[0]->model) << "the ended session stays";
    EXPECT_FALSE(model.isVoiceSessionActive());

    runTask(model.retryVoiceSession());
    ASSERT_EQ(voiceSessions.size(), 2u);
    runTask(model.dismissVoiceSession());
    EXPECT_TRUE(voiceSessions[1]->endedByUser());
    EXPECT_FALSE(model.voiceSession());

    runTask(model.startVoiceSession());
    // Dismissing fetches the thread to bring in the spoken turns. The failure is set up only after
    // the start, so that no request of the start can use it up.
    failNext("GET", QStringLiteral("/api/v4/agent/threads/") + *model.selectedThreadID(), 500);
    runTask(model.dismissVoiceSession());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Voice transcripts were saved, but the chat could not refresh."));
}

TEST_F(AssistantModelTest, ResetEndsVoiceClearsTheSurfaceAndKeepsTheErrorText)
{
    AssistantModel& model = makeModel();
    runTask(model.bootstrap());
    runTask(model.startVoiceSession());
    // An error text set before the reset must survive it, though threads, entries, selection and
    // flags are all cleared.
    model.setErrorMessage(QStringLiteral("Earlier"));
    runTask(model.reset());
    EXPECT_FALSE(model.voiceSession());
    // The session is closed after reset has already let go of it, so its end has to be waited for,
    // whereas the cleared state can be checked at once.
    ASSERT_TRUE(eventually([&] { return voiceSessions[0]->endedOtherwise(); }));
    EXPECT_TRUE(model.threads().empty());
    EXPECT_FALSE(model.selectedThreadID());
    EXPECT_TRUE(model.entries().empty());
    EXPECT_FALSE(model.voiceModeEnabled());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Earlier"));
}

TEST_F(AssistantModelTest, AConversationFromANoteOpensAndItsRunIsFollowed)
{
    AssistantModel& model = makeModel();
    // The conversation is started through the client, so the model knows nothing of it and must
    // load the thread itself before following the run.
    const auto started = runTask(client->startArtifactConversation(
        KestraneMac::ArtifactAssistantStartDTO{std::nullopt, QStringLiteral("text"), QStringLiteral("search please")}, newKey()));
    ASSERT_TRUE(started.run);

    // Empty until the callback runs, which tells "not answered yet" from an answer of false. The
    // callback writes through a reference, so the variable must outlive the wait.
    std::optional<bool> opened;
    model.openArtifactConversation({started.thread.id, false, started.run->turnId}, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(eventually([&] { return opened.has_value(); }));
    EXPECT_TRUE(*opened);
    EXPECT_EQ(model.selectedThreadID(), started.thread.id);
    // The callback reports that the conversation is open, not that the run has finished. The
    // follow goes on after it, so the timeline is compared only once streaming has stopped.
    ASSERT_TRUE(eventually([&] { return !model.isStreaming(); }));
    EXPECT_EQ(kindsOf(model.entries()), (std::vector<Kind>{Kind::user, Kind::tool, Kind::assistant}));
    EXPECT_FALSE(model.errorMessage());

    std::optional<bool> busy;
    runTask(model.startVoiceSession());
    // The result is checked without waiting, so the refusal has to reach the callback before
    // openArtifactConversation returns.
    model.openArtifactConversation({started.thread.id, false, std::nullopt}, [&](bool ok) { busy = ok; });
    EXPECT_EQ(busy, false) << "a surface in a voice conversation refuses at once";
}

TEST_F(AssistantModelTest, AFollowedRunCancelledByResetLeavesTheSurfaceIdle)
{
    AssistantModel& model = makeModel();
    const auto started = runTask(client->startArtifactConversation(
        KestraneMac::ArtifactAssistantStartDTO{std::nullopt, QStringLiteral("text"), QStringLiteral("hello")}, newKey()));
    runTask(model.selectThread(started.thread.id));
    const QString turns = QStringLiteral("/api/v4/agent/threads/") + started.thread.id + QStringLiteral("/turns/");
    const QByteArray followed = "request method=GET path=" + turns.toUtf8();
    // Selecting the thread may already have logged requests, so the wait compares with this count
    // and does not just look for the text.
    const auto before = service->log().count(followed);
    holdNext("GET", turns + QStringLiteral("*"));
    model.startFollowingArtifactRun(started.thread.id, started.run->turnId);
    // The flag is already set when startFollowingArtifactRun returns, before the service has
    // answered. Waiting for it to clear therefore cannot succeed too early.
    ASSERT_TRUE(model.isStreaming());
    // The follow's request is held at the service before the reset: a hold
    // still waiting for it would take the next send's request instead.
    ASSERT_TRUE(eventually([&] { return service->log().count(followed) > before; }));
    runTask(model.reset());
    EXPECT_FALSE(model.isStreaming()) << "reset clears the flag of the cancelled follow";
    releaseHeld();
    // The same model is used again after the reset: the cancelled follow, whose answer has now
    // been released, must neither block the new send nor leave the flag set.
    runTask(model.bootstrap());
    runTask(model.send(QStringLiteral("after reset"), newKey()));
    EXPECT_FALSE(model.isStreaming());
    EXPECT_EQ(model.entries().back().text, QStringLiteral("You said: after reset"));
}

// Each case leaves an operation of the signed-out account waiting at the
// service while the surface is reset, then lets the answer come.
TEST_F(AssistantModelTest, NothingTheSignedOutAccountAskedForReachesTheSurfaceAfterReset)
{
    const QString threads = QStringLiteral("/api/v4/agent/threads");
    const struct {
        const char* name;
        // Whether the model opens the thread before the operation. The streaming case needs it, so
        // that its reply belongs to an existing thread and no creation comes first.
        bool selected;
        std::function<void(const QString& thread)> hold;
        // The thread id is passed by value so that the coroutine owns its copy while suspended.
        std::function<QCoro::Task<void>(AssistantModel&, QString thread)> operation;
        // Log text whose count rises once the operation has got as far as the service. The ending
        // matters: "threads status" matches only the list path itself, while "threads/" matches a
        // path below it, and "/events status=200" means the stream is open and not merely
        // requested.
        QByteArray reached;
    } cases[] = {
        {"a thread being opened", false,
         [this, threads](const QString& thread) { holdNext("GET", threads + QStringLiteral("/") + thread); },
         [](AssistantModel& model, QString thread) -> QCoro::Task<void> { co_await model.selectThread(thread); },
         "request method=GET path=/api/v4/agent/threads/"},
        {"a reply streaming", true,
         [this](const QString&) { control(QStringLiteral("/__local/agent/hold-replies"), {{"hold", true}}); },
         [](AssistantModel& model, QString) -> QCoro::Task<void> { co_await model.send(QStringLiteral("streamed"), newKey()); },
         "/events status=200"},
        {"the thread list loading", false,
         [this, threads](const QString&) { holdNext("GET", threads); },
         [](AssistantModel& model, QString) -> QCoro::Task<void> { co_await model.bootstrap(); },
         "request method=GET path=/api/v4/agent/threads status"},
        {"a thread being created for a message", false,
         [this, threads](const QString&) { holdNext("POST", threads); },
         [](AssistantModel& model, QString) -> QCoro::Task<void> { co_await model.send(QStringLiteral("first"), newKey()); },
         "request method=POST path=/api/v4/agent/threads status"},
        {"a thread being created for voice", false,
         [this, threads](const QString&) { holdNext("POST", threads); },
         [](AssistantModel& model, QString) -> QCoro::Task<void> {
             // A start cut off by the reset may end in an exception. Swallowing it lets the task
             // finish normally, so the case is judged by the state of the surface.
             try {
                 co_await model.startVoiceSession();
             } catch (const std::exception&) {
             }
         },
         "request method=POST path=/api/v4/agent/threads status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Besides creating a thread on the service, this send stores its id in the defaults. The
        // later check that the key is absent thus proves a removal in each case.
        AssistantModel& earlier = makeModel();
        runTask(earlier.send(QStringLiteral("the first account's chat"), newKey()));
        ASSERT_TRUE(earlier.selectedThreadID());
        const QString thread = *earlier.selectedThreadID();

        AssistantModel& model = makeModel();
        if (c.selected) {
            ASSERT_TRUE(runTask(model.selectThread(thread)));
        }
        // Counted after the setup, because the log keeps growing over the cases and the setup's
        // own requests can match. The hold likewise comes only after selectThread, which would
        // otherwise be the request it catches.
        const auto before = service->log().count(c.reached);
        c.hold(thread);
        auto running = c.operation(model, thread);
        ASSERT_TRUE(eventually([&] { return service->log().count(c.reached) > before; }));
        // Recording starts once the operation is waiting. Rows it showed before the reset, such as
        // the message just sent, are legitimate and must not count; anything non-empty from here
        // on is a leak.
        Publications publications(model);
        runTask(model.reset());
        // Both kinds of hold are lifted in every case, whichever one was used. The operation then
        // runs to its end, and the events still queued are delivered before the surface is
        // checked, so a late update cannot slip past.
        releaseHeld();
        control(QStringLiteral("/__local/agent/hold-replies"), {{"hold", false}});
        ASSERT_TRUE(eventually([&] { return running.isReady(); }));
        QCoreApplication::processEvents();

        EXPECT_FALSE(model.selectedThreadID());
        EXPECT_TRUE(model.threads().empty());
        EXPECT_TRUE(model.entries().empty());
        EXPECT_TRUE(model.previewsByThreadID().empty());
        EXPECT_FALSE(publications.any([](const auto& entries) { return !entries.empty(); }))
            << "the old account's conversation never shows after the reset";
        EXPECT_FALSE(defaults->contains(persistedKey));
        EXPECT_FALSE(model.isStreaming());
        EXPECT_FALSE(model.isLoadingThread());
        EXPECT_FALSE(model.voiceSession());
        EXPECT_FALSE(model.isVoiceSessionActive());
        EXPECT_FALSE(model.errorMessage());
    }
    // No case may have built a voice session, not even the one whose thread was being created for
    // voice when the reset came.
    EXPECT_TRUE(voiceSessions.empty());
}

TEST_F(AssistantModelTest, AResetDuringVoiceWaitsForNothingAndLeavesNoRefreshBehind)
{
    AssistantModel& model = makeModel();
    runTask(model.bootstrap());
    runTask(model.startVoiceSession());
    ASSERT_TRUE(model.isVoiceSessionActive());
    const QString thread = QStringLiteral("/api/v4/agent/threads/") + *model.selectedThreadID();
    // The trailing space ends the path, so requests for the thread's turns are not counted as
    // fetches of the thread.
    const auto fetches = service->log().count("request method=GET path=" + thread.toUtf8() + " ");
    // Makes an unwanted refresh visible twice: it would raise the fetch count and also leave an
    // error text.
    failNext("GET", thread, 500);

    // Called without runTask, so that readiness is checked before the event loop gets a turn: the
    // reset must complete within the call itself. The session's close then goes on by itself and
    // is waited for below.
    auto resetting = model.reset();
    EXPECT_TRUE(resetting.isReady()) << "a sign-out waits neither for the close nor for the saves";
    EXPECT_FALSE(model.voiceSession());
    EXPECT_FALSE(model.isVoiceSessionActive());
    ASSERT_TRUE(eventually([&] { return voiceSessions[0]->endedOtherwise(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.errorMessage()) << "no refresh of the old thread, so no refresh failure for the next account";
    EXPECT_EQ(service->log().count("request method=GET path=" + thread.toUtf8() + " "), fetches);
}

TEST_F(AssistantModelTest, TheSurfacesOwnTextsForABusyVoiceStartAFailedVoiceOpenAndAFailedFollow)
{
    // Voice while a reply streams.
    {
        AssistantModel& model = makeModel();
        runTask(model.send(QStringLiteral("hello"), newKey()));
        // Keeps the second reply from finishing, so the surface is certain to be streaming when
        // voice is asked for. It has to be lifted before the send is waited for, or that wait
        // could not end.
        control(QStringLiteral("/__local/agent/hold-replies"), {{"hold", true}});
        auto sending = model.send(QStringLiteral("still talking"), newKey());
        ASSERT_TRUE(eventually([&] { return model.isStreaming(); }));
        // Caught by hand because the text is part of what is checked; the explicit failure covers
        // a start that does not throw.
        try {
            runTask(model.startVoiceSession());
            ADD_FAILURE() << "voice started while a reply streamed";
        } catch (const KestraneMac::KestraneAPIError& error) {
            EXPECT_EQ(error.errorDescription(), QStringLiteral("Finish the current Assistant response first."));
        }
        control(QStringLiteral("/__local/agent/hold-replies"), {{"hold", false}});
        ASSERT_TRUE(eventually([&] { return sending.isReady(); }));
        EXPECT_TRUE(voiceSessions.empty());
    }
    const auto started = runTask(client->startArtifactConversation(
        KestraneMac::ArtifactAssistantStartDTO{std::nullopt, QStringLiteral("text"), QStringLiteral("search please")}, newKey()));
    ASSERT_TRUE(started.run);
    // A note's conversation opened in voice whose voice cannot start.
    {
        AssistantModel& model = makeModel();
        // Only voice is refused here. The conversation itself opens, so the callback reports true,
        // and the failed voice start is told through the error text alone.
        capabilityClient->answers[KestraneMac::CapturePermissionKind::microphone] = KestraneMac::MacCapabilityRequestResult::denied;
        std::optional<bool> opened;
        model.openArtifactConversation({started.thread.id, true, std::nullopt}, [&](bool ok) { opened = ok; });
        ASSERT_TRUE(eventually([&] { return opened.has_value(); }));
        EXPECT_TRUE(*opened) << "the conversation is open in text";
        EXPECT_EQ(model.selectedThreadID(), started.thread.id);
        EXPECT_EQ(model.errorMessage(), QStringLiteral("Could not start voice. Continue in text or try voice again."));
        capabilityClient->answers.clear();
    }
    // A followed run whose stream fails.
    {
        AssistantModel& model = makeModel();
        ASSERT_TRUE(runTask(model.selectThread(started.thread.id)));
        // Set after selectThread and aimed at the turn's path, so the thread opens normally and
        // only the follow's stream fails. The text must differ from the one for a failed send,
        // since here the user has to reopen the conversation.
        failNext("GET", QStringLiteral("/api/v4/agent/threads/") + started.thread.id + QStringLiteral("/turns/*"), 500);
        model.startFollowingArtifactRun(started.thread.id, started.run->turnId);
        ASSERT_TRUE(eventually([&] { return !model.isStreaming(); }));
        EXPECT_EQ(model.errorMessage(), QStringLiteral("The response could not refresh. Reopen this conversation to retry."));
    }
}

} // namespace AssistantModelTests
