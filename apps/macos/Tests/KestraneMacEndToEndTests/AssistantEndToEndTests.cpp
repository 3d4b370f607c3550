// The assistant of the built application graph against the built local
// service, signed in: a reply streams, a call is approved, a paused run
// continues, files upload, a conversation started from a note opens and its
// run is followed, signing out clears both assistants, and a voice
// conversation runs on the hidden page against the service's stand-in voice
// page and realtime simulator.
#include <KestraneMacTestSupport/AssistantTestSupport.h>
#include <KestraneMacTestSupport/CapabilityTestSupport.h>

#include <KestraneMac/App/ArtifactAssistantComposerModel.h>
#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Assistant/RealtimeVoiceTransport.h>
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/VoiceNetworkAvailability.h>
#include <KestraneMac/Shell/KestraneApplicationGraph.h>
#include <KestraneMac/Views/Assistant/ArtifactAssistantComposerView.h>
#include <KestraneMac/Views/Assistant/AssistantWorkspace.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>

namespace AssistantEndToEndTests {

using KestraneMac::AssistantModel;
using KestraneMac::AssistantTimelineEntry;
using KestraneMacTests::eventually;
using KestraneTestSupport::runTask;
using Kind = AssistantTimelineEntry::Kind;

// Drives the assistants of a whole application graph against a local service, first through direct
// model calls and later through the widgets of the workspace, the note card and the voice sheet.
// SetUp extends the signed-in base fixture with a graph that has its own credentials and settings,
// logs it in through its model and waits for the profile. Tests act through assistant() or a page
// on top of it, then check the model's entries, the widgets, or the service's own record through
// the base fixture's client. runTask waits for one coroutine, while eventually polls for effects
// that arrive later. Scripted service behaviour has to be set before the step that meets it.
class AssistantEndToEnd : public KestraneMacTests::SignedInLocalServiceTest {
protected:
    void SetUp() override
    {
        SignedInLocalServiceTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the graph would be built on a service or client that may not be there.
        if (HasFatalFailure())
            return;
        // Settings live in a file in the test's folder, which keeps them apart from the user's own
        // and lets the sign-out test look into them.
        defaults = std::make_unique<QSettings>(data.path() + QStringLiteral("/app-defaults.ini"), QSettings::IniFormat);
        KestraneMac::KestraneApplicationGraph::Options options;
        options.baseURL = service->url();
        options.bundleIdentifier = QStringLiteral("com.kestrane.mac.test.assistant");
        options.applicationSupportRoot = data.path() + QStringLiteral("/Support");
        options.choiceListRoot = data.path() + QStringLiteral("/Choices");
        // The store is shared with the fixture, which still needs it in TearDown once the graph is
        // gone.
        options.credentials = graphCredentials;
        options.capabilityClient = std::make_shared<CapabilityTestSupport::CapabilityStoreClient>();
        options.captureEnvironment.defaults = defaults.get();
        options.updateChannel = KestraneMac::KestraneUpdateChannel::disabled;
        // An empty function, so building the graph installs no native host on the machine that
        // runs the tests.
        options.installNativeHost = [] {};
        graph = std::make_unique<KestraneMac::KestraneApplicationGraph>(std::move(options));
        runTask(graph->model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(graph->model().isAuthenticated());
        // The profile is waited for separately, because being authenticated does not yet mean that
        // it is there.
        ASSERT_TRUE(eventually([&] { return graph->model().profile().has_value(); }));
    }
    void TearDown() override
    {
        // The graph goes first, so it no longer uses the store when the entries are cleared, and
        // it is gone while the settings it points to still exist.
        graph.reset();
        KestraneMacTests::clearTestKeychain(*graphCredentials);
    }
    AssistantModel& assistant() { return graph->assistant(); }
    // The first entry of this kind that waits for the user.
    static std::optional<AssistantTimelineEntry> waiting(const AssistantModel& model, Kind kind)
    {
        // Both identifiers are required because callers dereference runId and turnId to answer the
        // entry. An entry of the right kind without them counts as not waiting.
        for (const auto& entry : model.entries())
            if (entry.kind == kind && entry.runId && entry.turnId)
                return entry;
        return std::nullopt;
    }
    QString file(const QString& name, const QByteArray& bytes)
    {
        // The file is closed, and its bytes flushed, when out is destroyed on return; a caller
        // therefore gets the path of a complete file.
        QFile out(data.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }

    std::shared_ptr<KestraneMac::CredentialStore> graphCredentials = KestraneMacTests::makeTestCredentialStore();
    // Declared before the graph, which holds a plain pointer to it, so it is destroyed after the
    // graph.
    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<KestraneMac::KestraneApplicationGraph> graph;
};

TEST_F(AssistantEndToEnd, AReplyStreamsACallIsApprovedAndAPausedRunContinues)
{
    runTask(assistant().bootstrap());
    EXPECT_TRUE(assistant().skillsEnabled());
    EXPECT_TRUE(assistant().threads().empty());

    // Once true it stays true. The streaming entry is looked for at every change, because the
    // finished reply checked at the end does not tell whether parts of it were shown earlier.
    bool sawDeltas = false;
    // The connection ends with this object. The assistant outlives the test body, and the slot
    // writes to the local sawDeltas, so the context is declared after that flag and destroyed
    // before it.
    QObject context;
    QObject::connect(&assistant(), &AssistantModel::entriesChanged, &context, [&] {
        for (const auto& entry : assistant().entries())
            sawDeltas = sawDeltas || (entry.id == QStringLiteral("streaming-assistant") && !entry.text.isEmpty());
    });
    runTask(assistant().send(QStringLiteral("hello there"), KestraneMacTests::newIdempotencyKey()));
    EXPECT_TRUE(sawDeltas);
    ASSERT_FALSE(assistant().entries().empty());
    EXPECT_EQ(assistant().entries().back().text, QStringLiteral("You said: hello there"));

    // send returns while the run still waits for a decision, so the waiting call can be read from
    // the entries right after it.
    runTask(assistant().send(QStringLiteral("approve it"), KestraneMacTests::newIdempotencyKey()));
    const auto call = waiting(assistant(), Kind::tool);
    ASSERT_TRUE(call);
    // Each decision pairs a tool call's identifier with true for approve. The run and turn
    // identifiers come from the same entry, so the answer goes to the run that asked.
    runTask(assistant().submitApprovals(*call->runId, *call->turnId, {{call->tool->toolCallId, true}}));
    EXPECT_FALSE(waiting(assistant(), Kind::tool));
    EXPECT_EQ(assistant().entries().back().text, QStringLiteral("You said: approve it"));

    runTask(assistant().send(QStringLiteral("pause now"), KestraneMacTests::newIdempotencyKey()));
    const auto continuation = waiting(assistant(), Kind::continuation);
    ASSERT_TRUE(continuation);
    // The entry itself is handed back, as it carries what is needed to resume the paused run.
    runTask(assistant().continueRun(*continuation));
    EXPECT_FALSE(assistant().hasPendingContinuation());
    EXPECT_EQ(assistant().entries().back().text, QStringLiteral("You said: pause now"));
    EXPECT_FALSE(assistant().errorMessage());
    EXPECT_EQ(assistant().threads().size(), 1u) << "one thread held every turn";
}

TEST_F(AssistantEndToEnd, FilesUploadAsArtifactsOfTheAccount)
{
    EXPECT_EQ(runTask(assistant().uploadDocument(file(QStringLiteral("brief.txt"), "The brief."))),
              QStringLiteral("brief.txt is saved and queued for indexing. You can ask about it here."));
    // The files hold just the three letters "png", so the upload must succeed without a decodable
    // image. Two photos become one artifact, titled "2 photos" in the list below.
    EXPECT_EQ(runTask(assistant().uploadPhotos({file(QStringLiteral("one.png"), "png"), file(QStringLiteral("two.png"), "png")})),
              QStringLiteral("The photos are saved and queued for analysis. You can ask about them here."));
    std::vector<QString> titles;
    for (const auto& artifact : runTask(client->listArtifacts()))
        titles.push_back(artifact.title);
    EXPECT_NE(std::find(titles.begin(), titles.end(), QStringLiteral("brief.txt")), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), QStringLiteral("2 photos")), titles.end());
}

TEST_F(AssistantEndToEnd, AConversationStartedFromANoteOpensAndItsRunIsFollowed)
{
    const QString note = createNote(QStringLiteral("Site walk"));

    const auto composer = graph->model().makeArtifactAssistantComposer(note);
    ASSERT_TRUE(composer);
    composer->setDraftText(QStringLiteral("search the walk"));
    composer->start(false);
    // The wait also ends on an error, so a failed start is reported at once with its message
    // instead of running into the time limit.
    ASSERT_TRUE(eventually([&] { return composer->route().has_value() || composer->error().has_value(); }));
    ASSERT_TRUE(composer->route()) << composer->error()->toStdString();

    const auto route = composer->beginHandoff();
    ASSERT_TRUE(route);
    // Empty until the callback has run, which keeps "not called yet" apart from "called with
    // false".
    std::optional<bool> opened;
    assistant().openArtifactConversation(*route, [&](bool ok) {
        opened = ok;
        composer->setBusy(false);
    });
    // Both conditions are needed: opening the conversation and finishing its run are separate
    // events, and the last entry is the full reply only after the second.
    ASSERT_TRUE(eventually([&] { return opened.has_value() && !assistant().isStreaming(); }));
    EXPECT_TRUE(*opened);
    // Nothing but the callback above cleared this in the test, so it also shows that the callback
    // ran to its end.
    EXPECT_FALSE(composer->busy());
    ASSERT_TRUE(assistant().selectedThread());
    ASSERT_TRUE(assistant().selectedThread()->artifactContext);
    EXPECT_EQ(assistant().selectedThread()->artifactContext->title, QStringLiteral("Site walk"));
    EXPECT_EQ(assistant().entries().back().text, QStringLiteral("You said: search the walk"));
}

TEST_F(AssistantEndToEnd, SigningOutClearsTheMainAndTheMeetingAssistant)
{
    // Both assistants get content first; empty lists after the logout would otherwise prove
    // nothing.
    runTask(graph->meetingAssistant().send(QStringLiteral("private question"),
                                           KestraneMacTests::newIdempotencyKey()));
    runTask(assistant().send(QStringLiteral("main question"), KestraneMacTests::newIdempotencyKey()));
    ASSERT_FALSE(graph->meetingAssistant().entries().empty());
    runTask(graph->model().logout());
    EXPECT_TRUE(graph->meetingAssistant().entries().empty());
    EXPECT_TRUE(graph->meetingAssistant().threads().empty());
    EXPECT_TRUE(assistant().threads().empty());
    // No thread choice may stay in the settings, where it would outlast the signed-out session.
    EXPECT_FALSE(defaults->contains(QStringLiteral("kestrane.macos.agentThread")));
}

// The screens of the application graph's main assistant, driven as a user
// drives them: the workspace from a first message to a deleted chat, and the
// card on a note that opens its conversation in the workspace.
TEST_F(AssistantEndToEnd, TheWorkspaceAndTheNoteCardDrivenThroughTheirControls)
{
    runTask(assistant().bootstrap());
    KestraneMac::AssistantWorkspace page(&graph->model(), assistant());
    page.resize(1200, 800);
    page.show();
    // Reports the network as available by hand, so the page does not depend on the state of the
    // machine's own connection.
    page.voiceNetwork().deliverPathUpdate(true);
    auto* field = page.findChild<QPlainTextEdit*>(QStringLiteral("assistantMessageField"));
    auto* send = page.findChild<QAbstractButton*>(QStringLiteral("assistantSendButton"));
    ASSERT_TRUE(field && send);
    // The model must be idle and the expected widgets must show. The second test runs only when
    // nothing streams, so a half-drawn reply cannot satisfy it.
    const auto waitIdle = [&](const std::function<bool()>& also) {
        return eventually([&] { return !assistant().isStreaming() && also(); }, 30000);
    };
    const auto shownTexts = [&](const char* name) {
        QStringList texts;
        // findChildren returns hidden labels too. isVisibleTo counts a label as shown when neither
        // it nor a parent below the page is hidden, whatever the state of the page's window.
        for (QLabel* label : page.findChildren<QLabel*>(QString::fromUtf8(name)))
            if (label->isVisibleTo(&page))
                texts << label->text();
        return texts;
    };
    const auto buttons = [&](const char* name) {
        std::vector<QPushButton*> found;
        // Buttons are looked up again at each call, so no pointer is kept across an update that
        // might replace them.
        for (QPushButton* button : page.findChildren<QPushButton*>(QString::fromUtf8(name)))
            if (button->isVisibleTo(&page))
                found.push_back(button);
        return found;
    };

    // The service holds the reply after its first part: the page draws that
    // part before the rest exists.
    local(QStringLiteral("/__local/agent/hold-replies"), R"({"hold":true})");
    const QString reply = QStringLiteral("You said: hello there");
    QTest::keyClicks(field, QStringLiteral("hello there"));
    // This message goes out with the Return key and the later ones with the send button, so both
    // ways are exercised.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(eventually([&] {
        const QStringList texts = shownTexts("assistantEntryText");
        // Accepts only a non-empty, unfinished beginning of the reply: "You said:" passes, while
        // the whole "You said: hello there" does not.
        return std::any_of(texts.begin(), texts.end(), [&](const QString& text) {
            return !text.trimmed().isEmpty() && reply.startsWith(text.trimmed()) && text.trimmed() != reply;
        });
    }, 30000)) << "the reply shows as it streams";
    EXPECT_TRUE(assistant().isStreaming());
    // The hold has to be lifted before waiting for idle, since the run cannot finish while the
    // service keeps the rest back.
    local(QStringLiteral("/__local/agent/hold-replies"), R"({"hold":false})");
    ASSERT_TRUE(waitIdle([&] { return shownTexts("assistantEntryText").contains(reply); }));

    QTest::keyClicks(field, QStringLiteral("approve both"));
    send->click();
    ASSERT_TRUE(waitIdle([&] { return buttons("assistantApproveButton").size() == 2u; }));
    // Two calls wait. Approving the first must leave exactly one, which shows that a decision
    // settles its own call and not the whole turn.
    buttons("assistantApproveButton").front()->click();
    ASSERT_TRUE(waitIdle([&] { return buttons("assistantApproveButton").size() == 1u; }));
    // Denying the second leaves nothing to decide, and the run must still finish with its reply:
    // one approved and one denied call do not block it.
    buttons("assistantDenyButton").front()->click();
    ASSERT_TRUE(waitIdle([&] { return shownTexts("assistantEntryText").contains(QStringLiteral("You said: approve both")); }));
    EXPECT_TRUE(buttons("assistantApproveButton").empty());

    QTest::keyClicks(field, QStringLiteral("pause here"));
    send->click();
    ASSERT_TRUE(waitIdle([&] { return !buttons("assistantContinueButton").empty(); }));
    buttons("assistantContinueButton").front()->click();
    ASSERT_TRUE(waitIdle([&] { return shownTexts("assistantEntryText").contains(QStringLiteral("You said: pause here")); }));
    EXPECT_FALSE(assistant().errorMessage());

    // Taken before the deletion, after which no thread is selected and the optional would be
    // empty.
    const QString chat = *assistant().selectedThreadID();
    // The chat's row shows once the list has taken the new thread.
    std::vector<QToolButton*> deletes;
    ASSERT_TRUE(waitIdle([&] {
        // The condition runs many times, so buttons collected by an earlier try must be dropped or
        // they would be counted twice and might be stale.
        deletes.clear();
        for (QToolButton* button : page.findChildren<QToolButton*>(QStringLiteral("assistantThreadDeleteButton")))
            if (button->isVisibleTo(&page))
                deletes.push_back(button);
        return deletes.size() == 1u;
    }));
    deletes.front()->click();
    // The click on the row only asks; the chat is deleted when this button confirms it.
    auto* confirm = page.findChild<QPushButton*>(QStringLiteral("assistantDeleteChatConfirmButton"));
    ASSERT_TRUE(confirm);
    confirm->click();
    // The list may empty before the deletion is marked as done, so both are awaited.
    ASSERT_TRUE(eventually([&] { return assistant().threads().empty() && !assistant().deletingThreadID(); }, 30000));
    EXPECT_FALSE(assistant().selectedThreadID());
    EXPECT_NE(chat, QString());

    // From a note: the card starts the conversation, which opens in the workspace.
    const QString note = createNote(QStringLiteral("Site walk"));
    const auto composer = graph->model().makeArtifactAssistantComposer(note);
    ASSERT_TRUE(composer);
    // The card refers to the composer and to the same assistant the page shows. That is why the
    // conversation it starts can appear in the page further down.
    KestraneMac::ArtifactAssistantComposerView card(&graph->model(), assistant(), *composer, QStringLiteral("Site walk"));
    card.show();
    card.network().deliverPathUpdate(true);
    auto* question = card.findChild<QPlainTextEdit*>(QStringLiteral("artifactAssistantQuestionField"));
    ASSERT_TRUE(question);
    QTest::keyClicks(question, QStringLiteral("search the walk"));
    auto* start = card.findChild<QToolButton*>(QStringLiteral("artifactAssistantSendButton"));
    ASSERT_TRUE(eventually([&] { return start->isEnabled(); }, 30000));
    start->click();
    // The card closes itself once the conversation has been handed over. If it stays open, the
    // composer's error is printed as the reason.
    ASSERT_TRUE(eventually([&] { return !card.isVisible(); }, 30000)) << composer->error().value_or(QString()).toStdString();
    EXPECT_EQ(graph->model().destination(), KestraneMac::DesktopDestination::assistant);
    ASSERT_TRUE(waitIdle([&] { return shownTexts("assistantEntryText").contains(QStringLiteral("You said: search the walk")); }));
    auto* source = page.findChild<QPushButton*>(QStringLiteral("assistantSourceButton"));
    ASSERT_TRUE(source && source->isVisibleTo(&page));
    EXPECT_EQ(source->text(), QStringLiteral("Site walk · Attached as context"));
}

// Voice from the assistant page as a user starts it: the application's own
// hidden page loads the service's stand-in voice page, whose event channel is
// the service's realtime simulator. The user's speech and the model's tool call
// are scripted there; everything the application sends is read back from it.
TEST_F(AssistantEndToEnd, AVoiceConversationFromTheAssistantPageIsSavedAsTurnsOfTheThread)
{
    using KestraneFoundation::Json;
    using KestraneMac::VoiceAssistantState;
    const QString resources = data.path() + QStringLiteral("/voice-bridge-resources");
    // The variable is set only after the page exists under this folder, so the transport is not
    // pointed at a folder that is still incomplete.
    ASSERT_TRUE(eventually([&] {
        return QFile::exists(resources + QStringLiteral("/KestraneMac_KestraneMac.bundle/VoiceBridge/voice-bridge.html"));
    }));
    qputenv(KestraneMac::RealtimeVoiceTransport::resourceRootVariable, resources.toUtf8());
    // The environment belongs to the whole process. The guard removes the variable even when an
    // assertion leaves the test early, so later tests do not inherit it.
    const auto restore = qScopeGuard([] { qunsetenv(KestraneMac::RealtimeVoiceTransport::resourceRootVariable); });
    const auto control = [&](const char* path, const Json& body) {
        local(QString::fromLatin1(path), KestraneFoundation::serializeJSON(body));
    };
    const auto read = [&](const QString& path) {
        // The reply is owned here, and eventually lets the event loop run until it has finished;
        // reading earlier could give the parser a partial body.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(service->url().resolved(QUrl(path)))));
        EXPECT_TRUE(eventually([&] { return reply->isFinished(); }));
        return KestraneFoundation::parseJSON(reply->readAll());
    };
    // The tool and the spoken answer are scripted before the session starts. approvalRequired is
    // what makes the approve button appear later, and displayName is the name that button must
    // carry.
    control("/__local/voice/tools", {{"name", "move_meeting"}, {"approvalRequired", true}, {"displayName", "Move meeting"},
                                     {"output", R"({"moved":true})"}});
    control("/__local/realtime", {{"answer", "Done, the budget review is at eleven."}});

    // Voice starts in a chat that already has its thread: the conversation
    // is saved into it, and the chat reloads it afterwards.
    const KestraneMac::AgentThreadSummary existing =
        runTask(client->agentCreateThread(QStringLiteral("macos_assistant"), false));
    // The thread was created through the fixture's separate client, so the assistant can learn of
    // it only from the service. Loading comes after the creation for that reason.
    runTask(assistant().bootstrap());
    ASSERT_TRUE(runTask(assistant().selectThread(existing.id)));
    KestraneMac::AssistantWorkspace page(&graph->model(), assistant());
    page.resize(1200, 800);
    page.show();
    page.voiceNetwork().deliverPathUpdate(true);
    auto* voice = page.findChild<QAbstractButton*>(QStringLiteral("assistantVoiceModeButton"));
    ASSERT_TRUE(voice);
    ASSERT_TRUE(eventually([&] { return voice->isEnabled(); }));
    QTest::mouseClick(voice, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return assistant().voiceSession() != nullptr; }, 30000));
    // A plain pointer into the assistant, valid only while voiceSession() returns it. It must not
    // be used after the wait for null further down.
    KestraneMac::VoiceAssistantSessionModel* session = assistant().voiceSession();
    auto* sheet = page.findChild<QDialog*>(QStringLiteral("assistantVoiceSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // The sheet starts the conversation; the simulator's "session.started" makes it listen.
    ASSERT_TRUE(eventually([&] { return session->state() == VoiceAssistantState::listening() || session->state().isFinished(); },
                           60000));
    // The wait above also ends on a finished state, so a session that failed to start is caught
    // here with its own message.
    ASSERT_EQ(session->state(), VoiceAssistantState::listening()) << session->state().message.value_or(QString()).toStdString();
    ASSERT_TRUE(session->sessionID());
    // Copied out because the service's record is read by this identifier after the session object
    // is gone.
    const std::string sessionId = session->sessionID()->toStdString();
    ASSERT_TRUE(assistant().selectedThreadID());
    const QString threadID = *assistant().selectedThreadID();
    EXPECT_EQ(threadID, existing.id) << "voice kept the chat's thread";

    // The user asks; the model calls a tool that needs the user's approval.
    control("/__local/realtime",
            {{"sessionId", sessionId},
             {"events", {{{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u1"},
                          {"transcript", "Move the budget review to eleven"}},
                         {{"type", "response.output_item.done"},
                          {"item", {{"type", "function_call"}, {"call_id", "c1"}, {"name", "move_meeting"},
                                    {"arguments", R"({"to":"11:00"})"}}}}}}});
    auto* approve = page.findChild<QAbstractButton*>(QStringLiteral("voiceAssistantApproveButton"));
    // The button exists before there is anything to approve, so finding it proves little; the wait
    // for it to become visible does.
    ASSERT_TRUE(approve);
    ASSERT_TRUE(eventually([&] { return approve->isVisible(); }, 30000));
    EXPECT_EQ(approve->accessibleName(), QStringLiteral("Approve Move meeting"));
    QTest::mouseClick(approve, Qt::LeftButton);
    // The approved output goes back through the page; the simulator speaks the answer.
    ASSERT_TRUE(eventually([&] { return runTask(client->agentGetThread(threadID)).turns.size() == 1; }, 30000));

    // The thanks goes unanswered; the answer to its save is lost after the
    // save, so only a retry under the same key keeps it one turn.
    control("/__local/failures", {{"method", "POST"},
                                  {"path", (QStringLiteral("/api/v4/agent/threads/") + threadID + QStringLiteral("/realtime/exchanges")).toStdString()},
                                  {"status", 503},
                                  {"handled", true}});
    // Sent only after the failure is in place. The first exchange was already stored by then,
    // since its turn was awaited, so the failure meets the save of this one.
    control("/__local/realtime", {{"sessionId", sessionId},
                                  {"events", {{{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u2"},
                                               {"transcript", "Thanks"}}}}});
    // The words must have reached the transcript before the session is ended, or there might be no
    // second exchange to save.
    ASSERT_TRUE(eventually([&] {
        const auto& lines = session->transcript();
        return std::any_of(lines.begin(), lines.end(), [](const auto& line) { return line.text == QStringLiteral("Thanks"); });
    }));

    // The user ends it from the sheet.
    auto* end = page.findChild<QAbstractButton*>(QStringLiteral("voiceAssistantEndButton"));
    ASSERT_TRUE(end);
    QTest::mouseClick(end, Qt::LeftButton);
    // The session is removed by the assistant itself, so a null pointer means that the ending has
    // gone all the way through.
    ASSERT_TRUE(eventually([&] { return assistant().voiceSession() == nullptr; }, 60000));
    EXPECT_FALSE(graph->model().terminationSafety().hasActiveVoiceSession);

    const Json received = read(QStringLiteral("/__local/realtime/") + QString::fromStdString(sessionId));
    std::vector<std::string> sent;
    Json toolOutput;
    for (const Json& event : received["events"]) {
        // The default keeps an event without a type in the list as an empty string.
        sent.push_back(event.value("type", std::string()));
        // A later item would replace an earlier one, so the checks below see the last item sent.
        // Its call_id must be the "c1" of the scripted call, which ties the output to it.
        if (sent.back() == "response.item.create")
            toolOutput = event["item"];
    }
    EXPECT_EQ(toolOutput.value("output", std::string()), R"({"moved":true})");
    EXPECT_EQ(toolOutput.value("call_id", std::string()), "c1");
    EXPECT_NE(std::find(sent.begin(), sent.end(), "response.create"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "session.close"), sent.end()) << received.dump();

    // The reloaded thread holds the exchanges as its turns. The session goes
    // as soon as it has ended; the thanks' save may still be on its way.
    ASSERT_TRUE(eventually([&] { return runTask(client->agentGetThread(threadID)).turns.size() >= 2; }, 30000));
    const KestraneMac::AgentThreadView view = runTask(client->agentGetThread(threadID));
    // The wait accepts two or more and this check exactly two. If the retried save were stored
    // twice, there would be three turns: the wait would end and the test would fail here.
    ASSERT_EQ(view.turns.size(), 2u);
    // Joins the text of all parts. A missing message, or a part without text, adds nothing.
    const auto text = [](const std::optional<KestraneMac::AgentMessage>& message) {
        QString all;
        if (message)
            for (const auto& part : message->parts)
                all += part.text.value_or(QString());
        return all;
    };
    EXPECT_EQ(text(view.turns[0].userMessage), QStringLiteral("Move the budget review to eleven"));
    EXPECT_EQ(text(view.turns[0].assistantMessage), QStringLiteral("Done, the budget review is at eleven."));
    // Only the user's side is compared, because this exchange was never answered.
    EXPECT_EQ(text(view.turns[1].userMessage), QStringLiteral("Thanks"));

    // The assistant page reloaded the thread once the saves were done and
    // shows the exchanges as turns.
    const auto shows = [&](const QString& line) {
        const auto& entries = assistant().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text == line; });
    };
    // The text after the stream operator is built only when the assertion fails; the lambda then
    // lists the error and every entry, to show what the page held instead.
    ASSERT_TRUE(eventually([&] { return shows(QStringLiteral("Thanks")); }, 30000)) << [&] {
        std::string all = assistant().errorMessage().value_or(QString()).toStdString();
        for (const auto& entry : assistant().entries())
            all += " | " + entry.text.toStdString();
        return all;
    }();
    EXPECT_TRUE(shows(QStringLiteral("Move the budget review to eleven")));
    EXPECT_TRUE(shows(QStringLiteral("Done, the budget review is at eleven.")));
    EXPECT_FALSE(assistant().errorMessage()) << assistant().errorMessage().value_or(QString()).toStdString();
}

// The composer's Skills button opens the library as the application builds
// it: over the assistant's client, for the signed-in profile's account. The
// library loads; a request for another account would be refused without a
// word and leave the panel loading.
TEST_F(AssistantEndToEnd, TheComposersSkillsButtonLoadsTheSignedInAccountsLibrary)
{
    // Skills must be reported as enabled before the page is built, as the test relies on the
    // composer's button being usable.
    runTask(assistant().bootstrap());
    ASSERT_TRUE(assistant().skillsEnabled());
    KestraneMac::AssistantWorkspace page(&graph->model(), assistant());
    page.resize(1200, 800);
    page.show();
    auto* skills = page.findChild<QAbstractButton*>(QStringLiteral("assistantSkillsButton"));
    ASSERT_TRUE(skills);
    ASSERT_TRUE(eventually([&] { return skills->isVisible() && skills->isEnabled(); }));
    QTest::mouseClick(skills, Qt::LeftButton);
    QWidget* panel = nullptr;
    // The panel is searched for in every visible top-level window, so the test does not depend on
    // whether it opens inside the page or in a window of its own.
    ASSERT_TRUE(eventually([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                if (auto* found = widget->findChild<QWidget*>(QStringLiteral("skillsPanel")))
                    panel = found;
        return panel != nullptr;
    }));
    // A row that does not exist counts as not shown, the same as a hidden one.
    const auto shows = [&](const char* name) {
        auto* row = panel->findChild<QWidget*>(QString::fromLatin1(name));
        return row && row->isVisibleTo(panel);
    };
    // The end of loading alone does not mean success, as a failed load would also remove this row.
    // The error row is checked next for that reason.
    ASSERT_TRUE(eventually([&] { return !shows("skillsLoadingRow"); }, 30000));
    EXPECT_FALSE(shows("skillsErrorRow"));
    // A separate window is closed here so that it does not stay open for the next test; the page
    // itself is a local and goes at the end of the scope.
    if (QWidget* window = panel->window(); window != &page)
        window->close();
}

} // namespace AssistantEndToEndTests
