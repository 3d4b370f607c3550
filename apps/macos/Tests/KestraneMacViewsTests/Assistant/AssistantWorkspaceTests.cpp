// The assistant page driven by object name over a surface of the local
// service: a conversation from the first message to a continued run with
// approvals, the composer's controls and uploads, the voice gate and the
// microphone alert, the voice sheet and the note a thread started from.
#include "AssistantViewsTestSupport.h"

#include <KestraneMac/App/ArtifactAssistantComposerModel.h>
#include <KestraneMac/Capabilities/MacCapabilityState.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFilterChip.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/VoiceNetworkAvailability.h>
#include <KestraneMac/Views/Assistant/AssistantConversation.h>
#include <KestraneMac/Views/Assistant/AssistantEntryView.h>
#include <KestraneMac/Views/Assistant/AssistantToolGroupView.h>
#include <KestraneMac/Views/Assistant/AssistantWorkspace.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsControl.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace AssistantWorkspaceTests {

using AssistantViewsTestSupport::click;
using AssistantViewsTestSupport::visibleChildren;
using KestraneMac::AssistantConversationComposer;
using KestraneMac::AssistantModel;
using KestraneMac::AssistantTimelineEntry;
using KestraneMac::AssistantWorkspace;
using KestraneMac::CapturePhase;
using KestraneTestSupport::runTask;
using Kind = AssistantTimelineEntry::Kind;

// Adds to the shared screen fixture a page whose file picker the test answers itself, and lookups
// by object name, so a test reaches the page's controls without knowing its layout. The page goes
// into the inherited list of screens, which TearDown clears before it takes down the service and
// the harness.
class AssistantWorkspaceTest : public AssistantViewsTestSupport::AssistantScreenTest {
protected:
    // Builds the page on the harness's application model and the given assistant model, then
    // settles its network as online, so a test starts from a known voice gate. The reference stays
    // good until TearDown, because show() hands the page to the fixture.
    AssistantWorkspace& makePage(AssistantModel& model)
    {
        AssistantWorkspace::Seams seams;
        // Takes the place of the file dialog. Every request is recorded, answered or not, and the
        // answer comes inside the same call. With nextPick unset, the callback is not run at all,
        // so nothing counts as picked.
        seams.pickFiles = [this](AssistantConversationComposer::Picking picking, QWidget*,
                                 std::function<void(QStringList)> picked) {
            pickings.push_back(picking);
            // The exchange empties nextPick before the callback runs, so one prepared answer
            // serves one request and cannot leak into the next.
            if (nextPick)
                picked(*std::exchange(nextPick, std::nullopt));
        };
        AssistantWorkspace& page = show(std::make_unique<AssistantWorkspace>(harness->model.get(), model, std::move(seams)));
        decideNetwork(page.voiceNetwork(), true);
        return page;
    }
    static QPlainTextEdit* field(const QWidget& page)
    {
        return page.findChild<QPlainTextEdit*>(QStringLiteral("assistantMessageField"));
    }
    static KestraneMac::KestraneCircleButton* button(const QWidget& page, const char* name)
    {
        return page.findChild<KestraneMac::KestraneCircleButton*>(QString::fromUtf8(name));
    }
    // Returns the first match in timeline order, or null. An empty text matches any entry of the
    // kind, so after several answers it yields the oldest one; later rounds must pass the exact
    // text. Read the result at once or copy it, since the timeline changes as turns go on.
    static const AssistantTimelineEntry* entryOf(const AssistantModel& model, Kind kind, const QString& text = {})
    {
        for (const auto& entry : model.entries())
            if (entry.kind == kind && (text.isEmpty() || entry.text == text))
                return &entry;
        return nullptr;
    }
    // Reads the first visible label of that name. A missing or hidden label gives an empty string,
    // the same as a label without text, so a wait can poll this before the label exists.
    static QString labelText(const QWidget& screen, const char* name)
    {
        const auto labels = visibleChildren<QLabel>(screen, QString::fromUtf8(name));
        return labels.empty() ? QString() : labels.front()->text();
    }
    // The kinds of pick the page asked for, in order; the upload test compares the whole list at
    // its end.
    std::vector<AssistantConversationComposer::Picking> pickings;
    // The answer to the next pick, used up by it. Set it before triggering the action, because the
    // picker answers straight away.
    std::optional<QStringList> nextPick;
};

// Runs three rounds on one page: a held reply, two approvals and a paused run. Each round waits
// for the one before to finish streaming, since the model refuses a message sent during a reply.
TEST_F(AssistantWorkspaceTest, AConversationFromTheFirstMessageThroughApprovalsToAContinuedRun)
{
    AssistantModel& model = makeModel();
    AssistantWorkspace& page = makePage(model);
    EXPECT_EQ(labelText(page, "assistantConversationTitle"), QStringLiteral("New chat"));
    EXPECT_TRUE(KestraneTestSupport::screenShows(page, QStringLiteral("assistantConversationEmpty")));
    EXPECT_FALSE(KestraneTestSupport::screenShows(page, QStringLiteral("assistantSourceStrip")));

    // The reply streams behind the progress mark: the service holds it after
    // its first part until the page has drawn that part.
    control(QStringLiteral("/__local/agent/hold-replies"), {{"hold", true}});
    std::vector<QString> streamed;
    bool markShown = false;
    // The progress mark is looked for at each change of the entries, because it belongs to the
    // streaming time and a check after the reply would miss it. Once seen, markShown stays true.
    // Each change with an answer present adds that answer's current text to the list.
    QObject::connect(&model, &AssistantModel::entriesChanged, &page, [&] {
        if (const AssistantTimelineEntry* answer = entryOf(model, Kind::assistant))
            streamed.push_back(answer->text);
        markShown = markShown || KestraneTestSupport::screenShows(page, QStringLiteral("assistantStreamingIndicator"));
    });
    QTest::keyClicks(field(page), QStringLiteral("hello there"));
    EXPECT_EQ(page.composerText().text(), QStringLiteral("hello there"));
    QTest::keyClick(field(page), Qt::Key_Return);
    EXPECT_TRUE(field(page)->toPlainText().isEmpty()) << "the field empties at once";
    // An answer entry without text is not enough: the hold is lifted only once some text has
    // arrived, which proves that a partial reply reached the page.
    ASSERT_TRUE(waitFor([&] { return model.isStreaming() && !streamed.empty() && !streamed.back().isEmpty(); }));
    control(QStringLiteral("/__local/agent/hold-replies"), {{"hold", false}});
    // The model has stopped streaming and has an answer, so the dereference just below cannot meet
    // a null entry.
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming() && entryOf(model, Kind::assistant); }));
    EXPECT_TRUE(markShown);
    // Counts the changes seen with an answer present, not different texts: at least one for the
    // held part and one after the hold is lifted.
    EXPECT_GE(streamed.size(), 2u);
    EXPECT_EQ(entryOf(model, Kind::assistant)->text, QStringLiteral("You said: hello there"));
    EXPECT_EQ(labelText(page, "assistantConversationTitle"), QStringLiteral("hello there"));
    // The labels come back in creation order, so this list checks the order of the messages as
    // well as their texts.
    QStringList shown;
    for (QLabel* text : visibleChildren<QLabel>(page, QStringLiteral("assistantEntryText")))
        shown << text->text();
    EXPECT_EQ(shown, (QStringList{"hello there", "You said: hello there"}));
    EXPECT_FALSE(page.conversation()->followedEntryID().isEmpty()) << "new entries bring the timeline along";

    // Two calls wait: one approved, the other denied, each on its own.
    QTest::keyClicks(field(page), QStringLiteral("approve both"));
    click(button(page, "assistantSendButton"));
    // Not streaming is also true before the turn has begun, so the wait needs the approval card
    // too. Without that half it could pass right after the click, with nothing on the screen yet.
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming() && !visibleChildren(page, QStringLiteral("assistantApprovalCard")).empty(); }));
    EXPECT_EQ(labelText(page, "assistantApprovalCount"), QStringLiteral("2 actions"));
    ASSERT_EQ(visibleChildren<QPushButton>(page, QStringLiteral("assistantApproveAllButton")).size(), 1u);
    EXPECT_EQ(visibleChildren<QPushButton>(page, QStringLiteral("assistantApproveAllButton"))[0]->text(),
              QStringLiteral("Approve all 2"));
    click(visibleChildren<QPushButton>(page, QStringLiteral("assistantApproveButton")).front());
    // One of two calls is answered, so the count reads 1 of 2. With a single call left there is
    // nothing to group, and the button for approving all goes away.
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming() && labelText(page, "assistantApprovalCount") == QStringLiteral("1 of 2 remaining"); }));
    EXPECT_EQ(labelText(page, "assistantApprovalOutcome"), QStringLiteral("Approved"));
    EXPECT_TRUE(visibleChildren(page, QStringLiteral("assistantApproveAllButton")).empty());
    click(visibleChildren<QPushButton>(page, QStringLiteral("assistantDenyButton")).front());
    // Matches the full text of the new answer, because the first round's reply is still in the
    // timeline and a search by kind alone would be satisfied by it at once.
    ASSERT_TRUE(waitFor([&] {
        return !model.isStreaming() && entryOf(model, Kind::assistant, QStringLiteral("You said: approve both"));
    }));
    EXPECT_TRUE(visibleChildren(page, QStringLiteral("assistantApprovalCard")).empty());
    auto pills = visibleChildren<KestraneMac::AssistantToolSummaryPill>(page, QStringLiteral("assistantToolSummaryPill"));
    ASSERT_EQ(pills.size(), 1u);
    // The denied call is counted among the two used tools and then named again on its own. A
    // denial is the user's choice and not a failure, so the pill keeps the success fill.
    EXPECT_EQ(pills[0]->text(), QStringLiteral("Used 2 tools · 1 denied"));
    EXPECT_FALSE(pills[0]->isFailed());
    EXPECT_EQ(pills[0]->fillColor(), KestraneMac::KestraneColor::successBackground());
    click(pills[0]);
    // Opening the pill shows one row for each call, two here, the denied one included.
    ASSERT_TRUE(waitFor([&] { return visibleChildren(page, QStringLiteral("assistantToolBackgroundRow")).size() == 2u; }));

    // A paused run goes on from its notice.
    QTest::keyClicks(field(page), QStringLiteral("pause here"));
    click(button(page, "assistantSendButton"));
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming() && model.hasPendingContinuation(); }));
    auto* go = page.findChild<QPushButton*>(QStringLiteral("assistantContinueButton"));
    ASSERT_TRUE(go);
    EXPECT_EQ(labelText(page, "assistantContinuationTitle"), QStringLiteral("Ready to continue"));
    // While a continuation is pending the composer is closed in both ways, field and send button,
    // so the run can go on only from its notice. Both checks come before the click that ends this
    // state.
    EXPECT_FALSE(field(page)->isEnabled());
    EXPECT_FALSE(button(page, "assistantSendButton")->isEnabled());
    click(go);
    ASSERT_TRUE(waitFor([&] {
        // The cleared continuation and the exact answer are both needed: the flag alone would not
        // show that the resumed run produced its reply.
        return !model.isStreaming() && !model.hasPendingContinuation()
               && entryOf(model, Kind::assistant, QStringLiteral("You said: pause here"));
    }));
    EXPECT_TRUE(field(page)->isEnabled());
    EXPECT_FALSE(model.errorMessage());
}

// Approving a group sends one request for each run, one after the other. The first is made to
// fail, which must keep the second from going out; a second click then has to carry both through.
TEST_F(AssistantWorkspaceTest, ApproveAllAnswersEachRunSeparatelyAndStopsAtAFailure)
{
    AssistantModel& model = makeModel();
    sendThrough(model, QStringLiteral("approve this one"));
    sendThrough(model, QStringLiteral("approve that one"));
    // Copies of the entries, not pointers: the group is built from them and their run IDs are used
    // for counting after the model's own entries have changed.
    std::vector<AssistantTimelineEntry> waiting;
    for (const auto& entry : model.entries())
        if (entry.kind == Kind::tool && entry.tool && entry.tool->status == QLatin1String("AWAITING_APPROVAL"))
            waiting.push_back(entry);
    ASSERT_EQ(waiting.size(), 2u);
    // The rest depends on this. If both calls shared a run, one request path would serve for both
    // and the two counts could not be told apart.
    ASSERT_NE(*waiting[0].runId, *waiting[1].runId);
    const QString thread = *model.selectedThreadID();
    const auto approvals = [&](const AssistantTimelineEntry& entry) {
        return requests("POST", QStringLiteral("/api/v4/agent/threads/%1/runs/%2/approvals").arg(thread, *entry.runId));
    };

    // Two calls of different runs side by side in one group.
    auto& group = show(std::make_unique<KestraneMac::AssistantToolGroupView>(waiting, model), {700, 300});
    EXPECT_EQ(visibleChildren<QPushButton>(group, QStringLiteral("assistantApproveAllButton"))[0]->text(),
              QStringLiteral("Approve all 2"));
    // Only the first run's approval path is set to fail, and only for the next request, so the
    // retry further down gets a normal answer.
    failNext("POST", QStringLiteral("/api/v4/agent/threads/%1/runs/%2/approvals").arg(thread, *waiting[0].runId), 500);
    click(visibleChildren<QPushButton>(group, QStringLiteral("assistantApproveAllButton"))[0]);
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming() && model.errorMessage(); }));
    // Lets work already queued run first, so a second request that was about to go out has its
    // chance to appear before the count is checked against zero.
    QApplication::processEvents();
    EXPECT_EQ(approvals(waiting[1]), 0) << "nothing more goes once a request fails";

    // Taken as a baseline after the failure, so the check below asks for exactly one more request
    // and does not depend on how the failed one was logged.
    const int firstRunRequests = approvals(waiting[0]);
    click(visibleChildren<QPushButton>(group, QStringLiteral("assistantApproveAllButton"))[0]);
    ASSERT_TRUE(waitFor([&] { return approvals(waiting[1]) == 1 && !model.isStreaming(); }));
    EXPECT_EQ(approvals(waiting[0]), firstRunRequests + 1);
    // The requests being logged does not mean the model has caught up, so this waits until both
    // tool entries carry the approved status.
    ASSERT_TRUE(waitFor([&] {
        int approved = 0;
        for (const auto& entry : model.entries())
            approved += entry.tool && entry.tool->status == QLatin1String("APPROVED") ? 1 : 0;
        return approved == 2;
    }));
}

// Goes through what the composer does with its text: a suggestion replaces it, blank text is
// dropped, a repeated text is sent again, and a message refused during a reply is put back.
TEST_F(AssistantWorkspaceTest, TheComposerGivesBackARefusedMessageAndSendsRepeatsWithFreshKeys)
{
    AssistantModel& model = makeModel();
    // Skills on and voice off, read by the model before the page is built, so the page opens with
    // one control shown and the other absent.
    switchCapabilities(model, true, false);
    AssistantWorkspace& page = makePage(model);
    EXPECT_TRUE(KestraneTestSupport::screenShows(page, QStringLiteral("assistantSkillsControl")));
    EXPECT_FALSE(KestraneTestSupport::screenShows(page, QStringLiteral("assistantVoiceModeButton")));

    // A chip replaces the text and sends nothing.
    QTest::keyClicks(field(page), QStringLiteral("typed"));
    auto chips = visibleChildren<KestraneMac::KestraneFilterChip>(page, QStringLiteral("assistantSuggestionChip"));
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[1]->text(), QStringLiteral("What’s due this week"));
    click(chips[1]);
    EXPECT_EQ(field(page)->toPlainText(), QStringLiteral("What’s due this week"));
    EXPECT_TRUE(model.entries().empty());

    // Blank text is only cleared.
    page.composerText().setText(QStringLiteral("  \n "));
    click(button(page, "assistantSendButton"));
    EXPECT_TRUE(field(page)->toPlainText().isEmpty());
    // Gives a send that was wrongly queued the time to add its entry, so the empty timeline below
    // means something.
    QApplication::processEvents();
    EXPECT_TRUE(model.entries().empty());

    // Same text twice: two messages.
    for (int i = 0; i < 2; ++i) {
        page.composerText().setText(QStringLiteral("same"));
        click(button(page, "assistantSendButton"));
        // Waits for the number of user messages with this text: 1 in the first pass, 2 in the
        // second. If the service or the model took the repeat for the first message, the count
        // would stay at 1 and the wait would fail.
        ASSERT_TRUE(waitFor([&] {
            int users = 0;
            for (const auto& entry : model.entries())
                users += entry.kind == Kind::user && entry.text == QLatin1String("same") ? 1 : 0;
            return !model.isStreaming() && users == i + 1;
        }));
    }

    // While a reply streams the skills control rests, the field does not;
    // a message the model refuses comes back to the empty field.
    hold("GET", QStringLiteral("/api/v4/agent/threads/") + *model.selectedThreadID() + QStringLiteral("/turns/*"));
    page.composerText().setText(QStringLiteral("first"));
    click(button(page, "assistantSendButton"));
    ASSERT_TRUE(waitFor([&] { return model.isStreaming(); }));
    EXPECT_FALSE(page.findChild<QWidget*>(QStringLiteral("assistantSkillsControl"))->isEnabled());
    EXPECT_TRUE(field(page)->isEnabled());
    EXPECT_TRUE(button(page, "assistantSendButton")->isEnabled());
    QTest::keyClicks(field(page), QStringLiteral("while busy"));
    QTest::keyClick(field(page), Qt::Key_Return);
    // Return hands the text to the model, which is busy and refuses it, so the wait is for the
    // text to come back to the field.
    ASSERT_TRUE(waitFor([&] { return field(page)->toPlainText() == QStringLiteral("while busy"); }));
    release();
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming(); }));
    // Checked again after the reply has ended, as the end of a turn must neither send the returned
    // text nor clear it.
    EXPECT_EQ(field(page)->toPlainText(), QStringLiteral("while busy"));
    for (const auto& entry : model.entries())
        EXPECT_NE(entry.text, QStringLiteral("while busy")) << "the model did not take it";
}

// Three picks in a row: an empty document, a document whose upload is held halfway, and more
// photos than are uploaded. The line beside the menu reports each result, and the chat itself
// stays empty.
TEST_F(AssistantWorkspaceTest, UploadsReportOnTheAttachmentLineAndHoldTheMenu)
{
    AssistantModel& model = makeModel();
    AssistantWorkspace& page = makePage(model);
    KestraneTestSupport::TemporaryFolder files;
    // Writes a file and returns its path. The QFile closes as it goes out of scope, so the bytes
    // are on disk before the page gets to read them.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    auto* menu = page.findChild<QToolButton*>(QStringLiteral("assistantAttachmentMenu"));
    ASSERT_TRUE(menu && menu->menu());
    // Triggers the action itself without popping up the menu. The pick is asked for and answered
    // within this call, which is why the uploading text can be read directly after it.
    const auto choose = [&](const char* action) {
        menu->menu()->findChild<QAction*>(QString::fromUtf8(action))->trigger();
    };
    const auto line = [&] { return labelText(page, "assistantAttachmentMessage"); };
    EXPECT_FALSE(KestraneTestSupport::screenShows(page, QStringLiteral("assistantAttachmentMessage")));

    nextPick = QStringList{write(QStringLiteral("empty.txt"), {})};
    choose("assistantChooseFileAction");
    ASSERT_TRUE(waitFor([&] { return line() == QStringLiteral("That document is empty."); }));

    // Must come before the pick: the answer is held in advance, so the upload cannot finish before
    // the uploading text and the disabled menu have been checked.
    hold("POST", QStringLiteral("/api/v3/artifacts*"));
    nextPick = QStringList{write(QStringLiteral("notes.txt"), "minutes")};
    choose("assistantChooseFileAction");
    EXPECT_EQ(line(), QStringLiteral("Uploading…"));
    EXPECT_FALSE(menu->isEnabled());
    release();
    ASSERT_TRUE(waitFor([&] { return menu->isEnabled(); }));
    EXPECT_EQ(line(), QStringLiteral("notes.txt is saved and queued for indexing. You can ask about it here."));

    // Seven photos are picked, yet the service's log holds five media uploads at the end. The
    // message does not mention the two left out.
    QStringList photos;
    for (int i = 0; i < 7; ++i)
        photos << write(QStringLiteral("photo%1.jpg").arg(i), "jpeg bytes");
    nextPick = photos;
    choose("assistantChoosePhotosAction");
    // The menu is free again and the line has moved on from uploading; together they mark the end
    // of the whole batch and not of a single photo.
    ASSERT_TRUE(waitFor([&] { return menu->isEnabled() && line() != QStringLiteral("Uploading…"); }));
    EXPECT_EQ(line(), QStringLiteral("The photos are saved and queued for analysis. You can ask about them here."));
    EXPECT_EQ(int(service->log().count("/media/upload ")), 5);
    EXPECT_EQ(pickings, (std::vector<AssistantConversationComposer::Picking>{
                            AssistantConversationComposer::Picking::document, AssistantConversationComposer::Picking::document,
                            AssistantConversationComposer::Picking::photos}));
    EXPECT_TRUE(model.entries().empty()) << "an upload is not a message";
}

// Takes the causes that close voice one at a time and restores the open state after each, so a
// disabled button can be put down to the cause just set.
TEST_F(AssistantWorkspaceTest, VoiceStartsOnlyWithNoCaptureCallBusyTurnOrOutage)
{
    AssistantModel& model = makeModel();
    switchCapabilities(model, false, true);
    AssistantWorkspace& page = makePage(model);
    auto* voice = button(page, "assistantVoiceModeButton");
    ASSERT_TRUE(voice && voice->isVisibleTo(&page));
    // Reads how far the button is dimmed. The cast relies on the button carrying an opacity effect
    // from the start.
    const auto opacity = [&] { return static_cast<QGraphicsOpacityEffect*>(voice->graphicsEffect())->opacity(); };
    EXPECT_TRUE(page.canStartVoice());
    EXPECT_TRUE(voice->isEnabled());
    EXPECT_EQ(opacity(), 1.0);

    const QDateTime at = QDateTime::currentDateTimeUtc();
    // Queued and failed captures leave voice open like idle does, as nothing is being recorded
    // then. A paused capture still counts as running, and so do the steps before and after a
    // recording.
    const struct {
        const char* name;
        CapturePhase phase;
        bool allows;
    } phases[] = {
        {"idle", CapturePhase::Idle{}, true},
        {"queued", CapturePhase::Queued{QUuid::createUuid()}, true},
        {"failed", CapturePhase::Failed{QStringLiteral("no")}, true},
        {"recording", CapturePhase::Recording{at, 0}, false},
        {"paused", CapturePhase::Paused{at, at, 0}, false},
        {"requesting permissions", CapturePhase::RequestingPermissions{}, false},
        {"preparing", CapturePhase::Preparing{}, false},
        {"cancelling", CapturePhase::Cancelling{}, false},
        {"finalizing", CapturePhase::Finalizing{}, false},
    };
    for (const auto& c : phases) {
        // The button is read with no wait in between, so the page has to follow a phase change
        // within the same call.
        harness->capture->setPhase(c.phase);
        EXPECT_EQ(voice->isEnabled(), c.allows) << c.name;
        EXPECT_EQ(opacity(), c.allows ? 1.0 : 0.45) << c.name;
    }
    // The last phase in the table closes voice, so it is set back to idle before the phone is
    // tried.
    harness->capture->setPhase(CapturePhase::Idle{});

    auto& phone = *harness->phone;
    for (bool* flag : {&phone.activeCall, &phone.pendingIncoming, &phone.ringing, &phone.bridging}) {
        *flag = true;
        // Setting the flag alone tells nobody; this announces it. Each flag is lowered and
        // announced again before the next one, so every one of the four must close voice by
        // itself.
        phone.changed();
        EXPECT_FALSE(voice->isEnabled());
        *flag = false;
        phone.changed();
        EXPECT_TRUE(voice->isEnabled());
    }

    // The helper waits for the network state only, so the button gets a wait of its own here and
    // after the return online.
    decideNetwork(page.voiceNetwork(), false);
    ASSERT_TRUE(waitFor([&] { return !voice->isEnabled(); }));
    decideNetwork(page.voiceNetwork(), true);
    ASSERT_TRUE(waitFor([&] { return voice->isEnabled(); }));

    sendThrough(model, QStringLiteral("pause for a moment"));
    EXPECT_FALSE(voice->isEnabled()) << "a pending continuation";
    // A new chat leaves the paused run behind, and with it the pending continuation that kept
    // voice closed.
    model.startNewChat();
    EXPECT_TRUE(voice->isEnabled());

    // After the new chat no thread is selected, so the next message starts at the threads path,
    // and the prefix catches that first request. The turn then stays busy until the release.
    hold("POST", QStringLiteral("/api/v4/agent/threads*"));
    page.composerText().setText(QStringLiteral("hello"));
    click(button(page, "assistantSendButton"));
    ASSERT_TRUE(waitFor([&] { return model.isStreaming(); }));
    EXPECT_FALSE(voice->isEnabled());
    release();
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming(); }));

    // A live conversation holds the sheet open and voice closed.
    click(voice);
    ASSERT_TRUE(waitFor([&] { return model.voiceSession() && page.voiceSheet(); }));
    EXPECT_FALSE(voice->isEnabled());
    EXPECT_TRUE(page.voiceSheet()->isVisible());
    // Escape and a direct close are both tried, and neither may hide the sheet while the
    // conversation is live. The same Escape works further down, once the server side has closed.
    QTest::keyClick(page.voiceSheet(), Qt::Key_Escape);
    page.voiceSheet()->close();
    EXPECT_TRUE(page.voiceSheet()->isVisible()) << "a live conversation keeps its sheet";
    voiceSessions.back()->serverCloses();
    QTest::keyClick(page.voiceSheet(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !model.voiceSession() && !page.voiceSheet(); }));
    EXPECT_TRUE(voice->isEnabled());
}

// Voice mode in a chat that already has its thread, ended from the sheet as a
// user ends it: the conversation goes on that thread, the sheet goes, and the
// chat shows what was said, reloaded from the service, without an error.
TEST_F(AssistantWorkspaceTest, EndingAConversationFromItsSheetReloadsTheChatWithoutAnError)
{
    AssistantModel& model = makeModel();
    switchCapabilities(model, false, true);
    AssistantWorkspace& page = makePage(model);
    sendThrough(model, QStringLiteral("What is due this week?"));
    ASSERT_TRUE(model.selectedThreadID());
    const QString threadID = *model.selectedThreadID();
    click(button(page, "assistantVoiceModeButton"));
    // The order of the conditions matters: the list must be known to have a session before its
    // last one is asked whether it has started.
    ASSERT_TRUE(waitFor([&] { return page.voiceSheet() && !voiceSessions.empty() && voiceSessions.back()->started(); }));
    EXPECT_EQ(page.voiceSheet()->windowTitle(), QStringLiteral("Voice mode"));
    KestraneMacTests::VoiceSessionProbe& probe = *voiceSessions.back();
    EXPECT_EQ(probe.settings.threadID, threadID);
    EXPECT_EQ(model.selectedThreadID(), threadID) << "starting voice mode lost the chat's thread";
    // Plays the voice page's part by delivering a connection offer. The session ID that follows
    // shows that the service has taken the conversation, and only then do the events below have a
    // session to belong to.
    probe.page->deliver(KestraneMac::VoiceBridgeEvent::offer(QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n")));
    ASSERT_TRUE(waitFor([&] { return probe.model && probe.model->sessionID().has_value(); }));
    probe.page->realtime({{"type", "session.started"}});
    probe.page->realtime({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u1"},
                          {"transcript", "Is the pour still on for Thursday?"}});
    probe.page->realtime({{"type", "response.output_audio_transcript.done"}, {"item_id", "a1"},
                          {"transcript", "Yes, once the rebar inspection is signed off."}});

    auto* end = page.voiceSheet()->findChild<QPushButton*>(QStringLiteral("voiceAssistantEndButton"));
    ASSERT_TRUE(end);
    click(end);
    // The service confirms the close, as the realtime service does.
    ASSERT_TRUE(waitFor([&] {
        const auto types = probe.page->eventTypes();
        return std::find(types.begin(), types.end(), QStringLiteral("session.close")) != types.end();
    }));
    probe.page->realtime({{"type", "session.closed"}});
    ASSERT_TRUE(waitFor([&] { return !model.voiceSession() && !page.voiceSheet(); }));
    // Looks for the text on either side of the chat, so what was spoken and what was typed are
    // found in the same way.
    const auto shows = [&](const QString& text) { return entryOf(model, Kind::assistant, text) || entryOf(model, Kind::user, text); };
    // Only the spoken answer is waited for. The spoken question and the earlier typed message are
    // read straight after, so they must be in the chat by then.
    ASSERT_TRUE(waitFor([&] { return shows(QStringLiteral("Yes, once the rebar inspection is signed off.")); }));
    EXPECT_TRUE(shows(QStringLiteral("Is the pour still on for Thursday?")));
    EXPECT_TRUE(shows(QStringLiteral("What is due this week?")));
    EXPECT_EQ(model.selectedThreadID(), threadID);
    EXPECT_FALSE(model.errorMessage()) << model.errorMessage().value_or(QString()).toStdString();
}

// The alert keeps its title in all three cases and changes its explanation. The settings button is
// there only for a denied microphone; restricted and unavailable ones leave just the cancel
// button.
TEST_F(AssistantWorkspaceTest, ARefusedMicrophoneShowsTheAlertWithSettingsOnlyWhenDenied)
{
    AssistantModel& model = makeModel();
    switchCapabilities(model, false, true);
    AssistantWorkspace& page = makePage(model);
    using Result = KestraneMac::MacCapabilityRequestResult;
    using Case = KestraneMac::MacCapabilityError::Case;
    const struct {
        Result result;
        Case error;
        bool offersSettings;
    } cases[] = {
        {Result::denied, Case::microphoneDenied, true},
        {Result::restricted, Case::microphoneRestricted, false},
        {Result::unavailable, Case::microphoneUnavailable, false},
    };
    for (const auto& c : cases) {
        // The microphone request is answered through the fixture's own client, while the opened
        // settings are read at the end from the harness's client.
        capabilityClient->answers[KestraneMac::CapturePermissionKind::microphone] = c.result;
        click(button(page, "assistantVoiceModeButton"));
        ASSERT_TRUE(waitFor([&] { return page.microphoneAlert() && page.microphoneAlert()->isVisible(); }));
        KestraneMac::KestraneAlert* alert = page.microphoneAlert();
        EXPECT_EQ(alert->text(), QStringLiteral("Microphone access is off"));
        EXPECT_EQ(alert->informativeText(), KestraneMac::MacCapabilityError(c.error).errorDescription());
        auto* settings = alert->findChild<QPushButton*>(QStringLiteral("assistantMicrophoneOpenSettingsButton"));
        EXPECT_EQ(settings != nullptr, c.offersSettings);
        EXPECT_FALSE(model.voiceSession());
        EXPECT_FALSE(model.errorMessage());
        if (settings)
            click(settings);
        else
            click(alert->findChild<QPushButton*>(QStringLiteral("assistantMicrophoneCancelButton")));
        // The alert must be gone before the next round, or that round's wait could be met by the
        // old one still on the screen.
        ASSERT_TRUE(waitFor([&] { return !page.microphoneAlert() || !page.microphoneAlert()->isVisible(); }));
    }
    // Exactly one opening over three rounds: the denied case opened the settings, and cancelling
    // the other two opened nothing.
    EXPECT_EQ(harness->capabilityClient->opened,
              std::vector<KestraneMac::CapturePermissionKind>{KestraneMac::CapturePermissionKind::microphone});
}

TEST_F(AssistantWorkspaceTest, TheSourceStripNamesTheNoteAndOpensIt)
{
    // An unknown availability is treated like an available source, with the same text and still
    // clickable. Only a definite false changes the text and stops the click.
    const struct {
        std::optional<bool> available;
        QString text;
        bool clickable;
    } strips[] = {
        {std::nullopt, "Site walk · Attached as context", true},
        {true, "Site walk · Attached as context", true},
        {false, "Site walk · Source no longer available", false},
    };
    for (const auto& c : strips) {
        const auto strip = AssistantWorkspace::sourceStrip({QStringLiteral("n"), QStringLiteral("Site walk"), c.available});
        EXPECT_EQ(strip.first, c.text);
        EXPECT_EQ(strip.second, c.clickable);
    }

    AssistantModel& model = makeModel();
    // The note is opened through the application model, which needs its own login besides the
    // assistant's.
    runTask(harness->model->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    ASSERT_TRUE(harness->model->isAuthenticated());
    const QString note = createNote(QStringLiteral("Budget review"));
    // Starts a thread from the note through the composer. Its route appears when the thread is
    // there, and the ID in it is what the page's model selects below.
    KestraneMac::ArtifactAssistantComposerModel composer(*client, *capabilities, account, note, defaults.get());
    composer.setDraftText(QStringLiteral("What changed?"));
    composer.start(false);
    ASSERT_TRUE(waitFor([&] { return composer.route().has_value(); }));
    AssistantWorkspace& page = makePage(model);
    ASSERT_TRUE(runTask(model.selectThread(composer.route()->id)));
    ASSERT_TRUE(KestraneTestSupport::screenShows(page, QStringLiteral("assistantSourceButton")));
    auto* source = page.findChild<QPushButton*>(QStringLiteral("assistantSourceButton"));
    EXPECT_EQ(source->text(), QStringLiteral("Budget review · Attached as context"));
    EXPECT_FALSE(KestraneTestSupport::screenShows(page, QStringLiteral("assistantSourceUnavailable")));
    // The note may have been read before, so only a rise above this count shows that the click
    // caused a fresh read.
    const int reads = requests("GET", QStringLiteral("/api/v3/artifacts/") + note);
    click(source);
    ASSERT_TRUE(waitFor([&] { return requests("GET", QStringLiteral("/api/v3/artifacts/") + note) > reads; }));
    ASSERT_TRUE(waitFor([&] { return harness->model->selectedItemID() == note; }));
    EXPECT_EQ(harness->model->destination(), KestraneMac::DesktopDestination::feed);

    click(page.findChild<QPushButton*>(QStringLiteral("assistantNewChatButton")));
    EXPECT_FALSE(KestraneTestSupport::screenShows(page, QStringLiteral("assistantSourceStrip")));
}

// Needs a thread first, since the held request names it. The draft is typed after the send has
// emptied the field, so there is text for the new chat to clear.
TEST_F(AssistantWorkspaceTest, NewChatWaitsForTheReplyThenClearsTheComposerAndConversation)
{
    AssistantModel& model = makeModel();
    AssistantWorkspace& page = makePage(model);
    sendThrough(model, QStringLiteral("keep going"));
    hold("GET", QStringLiteral("/api/v4/agent/threads/") + *model.selectedThreadID() + QStringLiteral("/turns/*"));
    page.composerText().setText(QStringLiteral("next"));
    click(button(page, "assistantSendButton"));
    ASSERT_TRUE(waitFor([&] { return model.isStreaming(); }));
    page.composerText().setText(QStringLiteral("draft"));
    auto* newChat = page.findChild<QPushButton*>(QStringLiteral("assistantNewChatButton"));
    EXPECT_FALSE(newChat->isEnabled()) << "no new chat while a reply streams";
    release();
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming(); }));
    EXPECT_TRUE(newChat->isEnabled());
    newChat->click();
    EXPECT_TRUE(field(page)->toPlainText().isEmpty());
    EXPECT_FALSE(model.selectedThreadID());
    EXPECT_EQ(labelText(page, "assistantConversationTitle"), QStringLiteral("New chat"));
}

TEST_F(AssistantWorkspaceTest, EntriesShowTheirTextAsStoredOnTheirSide)
{
    AssistantModel& model = makeModel();
    const struct {
        Kind kind;
        const char* card;
        bool selectable;
        int widest;
    } kinds[] = {
        {Kind::user, "assistantUserMessage", false, 560},
        {Kind::assistant, "assistantAnswer", true, 620},
        {Kind::continuation, "assistantContinuation", false, 620},
    };
    for (const auto& c : kinds) {
        AssistantTimelineEntry entry;
        entry.id = QStringLiteral("e");
        entry.kind = c.kind;
        // The Markdown marks must appear as typed, and the run of 80 letters has no space to wrap
        // at, which puts the card's width limit to the test.
        entry.text = QStringLiteral("**not bold** and _not italic_ ") + QString(80, QLatin1Char('x'));
        entry.runId = QStringLiteral("r");
        entry.turnId = QStringLiteral("t");
        auto& view = show(std::make_unique<KestraneMac::AssistantEntryView>(entry, model), {900, 200});
        const auto texts = visibleChildren<QLabel>(view, QStringLiteral("assistantEntryText"));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0]->text(), entry.text);
        EXPECT_EQ(texts[0]->textFormat(), Qt::PlainText);
        EXPECT_EQ(bool(texts[0]->textInteractionFlags() & Qt::TextSelectableByMouse), c.selectable);
        QWidget* card = view.findChild<QWidget*>(QString::fromUtf8(c.card));
        ASSERT_TRUE(card);
        EXPECT_LE(card->width(), c.widest);
        // The view is 900 wide, so a card counts as right-aligned when it ends beyond 890. A card
        // at the left edge, at most 620 wide, ends well short of that.
        const bool right = card->geometry().right() > view.width() - 10;
        EXPECT_EQ(right, c.kind == Kind::user) << "the user's messages sit on the right";
    }
    AssistantTimelineEntry tool;
    tool.id = QStringLiteral("t");
    tool.kind = Kind::tool;
    tool.text = QStringLiteral("a call");
    auto& holder = show(std::make_unique<QWidget>(), {900, 200});
    auto* toolView = new KestraneMac::AssistantEntryView(tool, model, &holder);
    EXPECT_FALSE(toolView->isVisibleTo(&holder)) << "a call draws nothing of its own";
    EXPECT_TRUE(toolView->findChildren<QLabel*>().isEmpty());

    // "Continue" rests while a turn streams.
    sendThrough(model, QStringLiteral("pause here"));
    // Copied because the view is built from it and the click below changes the model's entries.
    AssistantTimelineEntry continuation = *entryOf(model, Kind::continuation);
    auto& notice = show(std::make_unique<KestraneMac::AssistantEntryView>(continuation, model), {900, 200});
    auto* go = notice.findChild<QPushButton*>(QStringLiteral("assistantContinueButton"));
    // Holds the next turn read before the click, so the resumed run is still streaming when the
    // button is checked.
    hold("GET", QStringLiteral("/api/v4/agent/threads/") + *model.selectedThreadID() + QStringLiteral("/turns/*"));
    click(go);
    ASSERT_TRUE(waitFor([&] { return model.isStreaming(); }));
    EXPECT_FALSE(go->isEnabled());
    release();
    ASSERT_TRUE(waitFor([&] { return !model.isStreaming(); }));
}

// A tool's summary comes from the service: an "&" in it shows as written and
// makes no keyboard shortcut that would open the group.
TEST_F(AssistantWorkspaceTest, AToolSummaryWithAnAmpersandShowsItAndOpensNothing)
{
    // The entry is put together by hand, with a completed status, so the group can be drawn
    // without sending a message.
    AssistantModel& model = makeModel();
    AssistantTimelineEntry entry;
    entry.id = QStringLiteral("t");
    entry.kind = Kind::tool;
    entry.tool = KestraneMac::AgentToolCard{};
    entry.tool->toolCallId = QStringLiteral("t");
    entry.tool->name = QStringLiteral("search_notes");
    entry.tool->userSummary = QStringLiteral("Searched Q&A notes");
    entry.tool->status = QStringLiteral("COMPLETED");
    auto& group = show(std::make_unique<KestraneMac::AssistantToolGroupView>(std::vector{entry}, model), {900, 200});
    auto pills = visibleChildren<KestraneMac::AssistantToolSummaryPill>(group, QStringLiteral("assistantToolSummaryPill"));
    ASSERT_EQ(pills.size(), 1u);
    // In button text a single "&" marks the next letter as a shortcut, so the text is turned into
    // what the user sees before comparing. The accessible name is compared as it is and must hold
    // the plain summary.
    EXPECT_EQ(KestraneMac::KestraneMnemonicText::shown(pills[0]->text()), QStringLiteral("Searched Q&A notes"));
    EXPECT_EQ(pills[0]->accessibleName(), QStringLiteral("Searched Q&A notes"));
    // The letter after the "&" is A, so Alt+A is the shortcut that an unescaped summary would have
    // made.
    QTest::keyClick(&group, Qt::Key_A, Qt::AltModifier);
    EXPECT_TRUE(visibleChildren(group, QStringLiteral("assistantToolBackgroundRow")).empty()) << "Alt+A opened the group";
}

} // namespace AssistantWorkspaceTests
