// The voice sheet over a session model whose page and service the test
// scripts; its states are also written as PNGs for review.
#include <KestraneMac/Assistant/VoiceAssistantSessionModel.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneMac/Networking/NetworkReachability.h>
#include <KestraneMac/Views/Assistant/VoiceAssistantSheet.h>

#include <KestraneMacTestSupport/VoiceTestSupport.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using KestraneFoundation::Json;
using KestraneMac::VoiceAssistantSessionModel;
using KestraneMac::VoiceAssistantSheet;
using KestraneMac::VoiceBridgeEvent;
using KestraneMacTests::RecordingVoiceAPI;
using KestraneMacTests::ScriptedVoiceTransport;

namespace {

// Drives the voice sheet through a real session model while the test plays both the web page and
// the service. Events go in through page->deliver or page->realtime, the model turns them into
// state, and the tests read the result from widgets found by object name. Traffic the other way
// lands in the shared page log as commands and events, and the sheet's callbacks bump three
// counters. SetUp has already shown the sheet and seen the start command when a test body begins.
// Tests that need a running conversation call connect() first, and settle() comes before anything
// that measures or draws the sheet.
class VoiceAssistantSheetTest : public ::testing::Test {
protected:
    // Showing the sheet is what leads to the start command, so the wait comes after show(). If the
    // command never arrives, the fatal assertion here keeps the test body from running on a
    // half-built session.
    void SetUp() override
    {
        // The real sleeper lets timed waits pass in real time, which is why the tests poll with
        // qWaitFor instead of stepping a clock.
        KestraneMac::VoiceSessionEnvironment environment;
        environment.sleeper = KestraneFoundation::realSleeper();
        environment.reachability = std::make_shared<KestraneMac::NetworkReachability>();
        // The transport writes to the same log the fixture holds, so the fixture can still read
        // and feed the page after ownership of the transport has moved into the model.
        model = std::make_unique<VoiceAssistantSessionModel>(
            QStringLiteral("thread-1"), api, std::make_unique<ScriptedVoiceTransport>(page),
            VoiceAssistantSessionModel::EventObserver(), KestraneMac::VoiceSessionTimings(), std::nullopt, environment);
        // The callbacks are positional: retry, finish, dismiss. Swapping two would still compile
        // and would only show as wrong counts.
        sheet = std::make_unique<VoiceAssistantSheet>(
            *model, [this] { ++retries; }, [this] { ++finishes; }, [this] { ++dismissals; });
        // The width is relied on later: the long-argument test expects the sheet to be 680 wide
        // still.
        sheet->resize(680, 640);
        sheet->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->count(QStringLiteral("start")) == 1; }, 5000));
    }
    void TearDown() override
    {
        // The sheet was built over *model, so it has to go before the model does.
        sheet.reset();
        model.reset();
    }

    // Brings the session from connecting to a running conversation. The offer makes the model ask
    // for a session, the wait ends once it has an ID, and only then does the service announce
    // session.started.
    void connect()
    {
        page->deliver(VoiceBridgeEvent::offer(QStringLiteral("v=0")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->sessionID().has_value(); }, 5000));
        page->realtime({{"type", "session.started"}});
    }
    // Looks through all descendants for one with this object name and type. The result is null
    // when there is none, which some tests use to prove that a widget does not exist, as opposed
    // to being hidden.
    template <class T = QWidget>
    T* find(const char* name)
    {
        return sheet->findChild<T*>(QString::fromLatin1(name));
    }
    QLabel* label(const char* name) { return find<QLabel>(name); }
    // Handling one event can post another, such as a layout request after a text change, so a
    // single pass may leave geometry stale. Three passes let such follow-ups run before a test
    // measures or grabs.
    void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QApplication::processEvents();
    }

    // Shared with the transport inside the model. This log and the API below are declared before
    // the model, so they also outlive it when the members are destroyed.
    std::shared_ptr<ScriptedVoiceTransport::Log> page = std::make_shared<ScriptedVoiceTransport::Log>();
    RecordingVoiceAPI api;
    std::unique_ptr<VoiceAssistantSessionModel> model;
    std::unique_ptr<VoiceAssistantSheet> sheet;
    // Calls received by the sheet's three callbacks. Tests compare exact counts, so a callback
    // that fires twice fails as surely as one that never fires.
    int retries = 0;
    int finishes = 0;
    int dismissals = 0;
};

} // namespace

TEST_F(VoiceAssistantSheetTest, ShowsEachStateWithItsSymbolColourAndLabel)
{
    // No offer has been delivered yet, so this is the state the sheet opens in.
    EXPECT_EQ(label("voiceAssistantStateLabel")->text(), QStringLiteral("Connecting\u2026"));
    EXPECT_EQ(label("voiceAssistantStatusSymbol")->property("symbolName").toString(), QStringLiteral("ellipsis"));
    EXPECT_EQ(label("voiceAssistantStatusSymbol")->property("statusColor").value<QColor>(), KestraneMac::KestraneColor::success());
    // The label exists only while there are no lines, so its presence is asserted before the next
    // line reads its text.
    ASSERT_TRUE(label("voiceAssistantEmptyTranscript"));
    EXPECT_EQ(label("voiceAssistantEmptyTranscript")->text(), QStringLiteral("Start speaking when Kestrane is listening."));
    EXPECT_FALSE(find<QPushButton>("voiceAssistantCloseButton")->isEnabled());
    EXPECT_EQ(find<QPushButton>("voiceAssistantCloseButton")->accessibleName(), QStringLiteral("Close voice mode"));
    // A disabled button has to say why: the tooltip names what to do first. It changes to a plain
    // "Close" once the conversation is over.
    EXPECT_EQ(find<QPushButton>("voiceAssistantCloseButton")->toolTip(), QStringLiteral("End voice mode before closing"));

    connect();
    // The steps run in order on one session, so each starts from the state the previous one left.
    // The last one depends on that: a failed response arriving while an approval is pending must
    // leave "Approval needed" in place. The tool step also shows the name made readable,
    // "search_notes" becoming "search notes".
    const struct {
        Json event;
        const char* label;
        const char* symbol;
        QColor color;
    } steps[] = {
        {{{"type", "input_audio_buffer.speech_started"}}, "Listening to you", "waveform", KestraneMac::KestraneColor::success()},
        {{{"type", "response.created"}, {"response", {{"id", "r1"}}}}, "Kestrane is thinking", "ellipsis.bubble",
         KestraneMac::KestraneColor::textSecondary()},
        {{{"type", "response.output_audio.delta"}}, "Kestrane is speaking", "speaker.wave.2.fill", KestraneMac::KestraneColor::success()},
        {{{"type", "response.output_item.added"}, {"item", {{"type", "mcp_call"}, {"id", "m1"}, {"name", "search_notes"}}}},
         "Using search notes\u2026", "wrench.and.screwdriver", KestraneMac::KestraneColor::textSecondary()},
        {{{"type", "mcp_approval_request"}, {"id", "ap1"}}, "Approval needed", "checkmark.shield", KestraneMac::KestraneColor::warning()},
        {{{"type", "response.done"}, {"response", {{"status", "failed"}}}}, "Approval needed", "checkmark.shield",
         KestraneMac::KestraneColor::warning()},
    };
    for (const auto& step : steps) {
        // The checks follow at once with no wait, so an event has to travel from page to model to
        // sheet within this call.
        page->realtime(step.event);
        // Read as UTF-8 because a label may hold the ellipsis character; the symbol names are
        // plain ASCII, so Latin-1 is enough for them. The dumped event tells which step failed.
        EXPECT_EQ(label("voiceAssistantStateLabel")->text(), QString::fromUtf8(step.label)) << step.event.dump();
        EXPECT_EQ(label("voiceAssistantStatusSymbol")->property("symbolName").toString(), QString::fromLatin1(step.symbol));
        EXPECT_EQ(label("voiceAssistantStatusSymbol")->property("statusColor").value<QColor>(), step.color);
    }
    // One media error ends the conversation, and everything below follows from it: the label, the
    // note with its advice, the symbol, the freed close button and the finish callback.
    page->deliver(VoiceBridgeEvent::of(VoiceBridgeEvent::Kind::mediaError));
    EXPECT_EQ(label("voiceAssistantStateLabel")->text(), QStringLiteral("Voice mode ended"));
    EXPECT_EQ(label("voiceAssistantNote")->text(),
              QStringLiteral("Microphone access is unavailable. Check System Settings and try again."));
    EXPECT_EQ(label("voiceAssistantStatusSymbol")->property("symbolName").toString(), QStringLiteral("exclamationmark.triangle"));
    EXPECT_TRUE(find<QPushButton>("voiceAssistantCloseButton")->isEnabled());
    EXPECT_EQ(find<QPushButton>("voiceAssistantCloseButton")->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(finishes, 1);
    // An error arriving after the end must not report a second finish.
    page->deliver(VoiceBridgeEvent::of(VoiceBridgeEvent::Kind::sendError));
    EXPECT_EQ(finishes, 1);
    // Neither the connection nor the errors may make the sheet start the page again.
    EXPECT_EQ(page->count(QStringLiteral("start")), 1) << "shown once, started once";
}

// While the conversation runs, the close button is off and drawn faded; once
// it is over it is drawn at full strength.
TEST_F(VoiceAssistantSheetTest, TheCloseButtonLooksOffWhileTheConversationRuns)
{
    auto* close = find<QPushButton>("voiceAssistantCloseButton");
    // Returns the darkest grey level the button actually paints, from 0 for black to 255 for
    // white. A faded glyph has a lighter darkest pixel, so this tests the drawing and not just the
    // enabled flag.
    const auto darkest = [&] {
        const QImage drawn = close->grab().toImage();
        // Starts at the lightest level so that any darker pixel replaces it.
        int least = 255;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                least = std::min(least, qGray(drawn.pixel(x, y)));
        return least;
    };
    connect();
    settle();
    ASSERT_FALSE(close->isEnabled());
    // Kept now because the same button is grabbed again after the conversation ends.
    const int running = darkest();

    page->deliver(VoiceBridgeEvent::of(VoiceBridgeEvent::Kind::mediaError));
    settle();
    ASSERT_TRUE(close->isEnabled());
    // The faded drawing must be lighter by more than 60 levels. If the darkest pixel is 150 while
    // running, it has to fall below 90 once the button can be used.
    EXPECT_GT(running, darkest() + 60) << "the close button looks the same whether it can be used or not";
}

TEST_F(VoiceAssistantSheetTest, TheApprovalCardShowsTheToolAndAnswersForTheUser)
{
    connect();
    // The card exists from the start and is merely hidden, so it can be asked for its visibility
    // before any request has come.
    EXPECT_FALSE(find("voiceAssistantApprovalCard")->isVisible());
    QStringList arguments;
    // Twenty lines are well over the five the card shows, so the cut is certain to apply.
    for (int line = 1; line <= 20; ++line)
        arguments << QStringLiteral("line %1").arg(line);
    page->realtime({{"type", "mcp_approval_request"}, {"id", "ap1"}, {"name", "edit_note_title"},
                    {"arguments", arguments.join(QLatin1Char('\n')).toStdString()}});
    ASSERT_TRUE(find("voiceAssistantApprovalCard")->isVisible());
    // The visible name has its underscores turned into spaces, while the accessible names of both
    // buttons below keep the tool's exact name.
    EXPECT_EQ(label("voiceAssistantApprovalName")->text(), QStringLiteral("edit note title"));
    EXPECT_EQ(label("voiceAssistantApprovalArguments")->text(), arguments.mid(0, 5).join(QLatin1Char('\n')));
    EXPECT_EQ(find<QPushButton>("voiceAssistantApproveButton")->accessibleName(), QStringLiteral("Approve edit_note_title"));
    EXPECT_EQ(find<QPushButton>("voiceAssistantDenyButton")->accessibleName(), QStringLiteral("Deny edit_note_title"));
    // One click both hides the card and sends the answer to the page.
    QTest::mouseClick(find<QPushButton>("voiceAssistantDenyButton"), Qt::LeftButton);
    EXPECT_FALSE(find("voiceAssistantApprovalCard")->isVisible());
    // Connecting put nothing in this list, so the denial is its single entry. The size is asserted
    // first because the next line indexes it.
    ASSERT_EQ(page->events.size(), 1u);
    EXPECT_EQ(page->events[0]["item"]["approve"], false);
}

TEST_F(VoiceAssistantSheetTest, OneLongArgumentLineWrapsAtTheSheetsWidthAndShowsAtMostFiveLines)
{
    connect();
    // JSON of 2,011 characters, 9 before the run of x's and 2 after it. The run has no spaces, so
    // wrapping at word boundaries alone could not break it.
    const QString arguments = QStringLiteral(R"({"body":")") + QString(2000, QLatin1Char('x')) + QStringLiteral(R"("})");
    page->realtime({{"type", "mcp_approval_request"}, {"id", "ap1"}, {"name", "draft_message"}, {"arguments", arguments.toStdString()}});
    ASSERT_TRUE(find("voiceAssistantApprovalCard")->isVisible());
    QApplication::processEvents();

    // A label that asked for the full width of its text would push up the sheet's minimum and
    // widen the window.
    EXPECT_LE(sheet->minimumSizeHint().width(), 680) << "the sheet keeps its width";
    EXPECT_EQ(sheet->width(), 680);
    QLabel* shown = label("voiceAssistantApprovalArguments");
    // The wrapping is done with newlines in the text itself, so the line count can be read
    // straight from it.
    const QStringList lines = shown->text().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 5);
    // Measured with the label's own font, since the breaks are right only for the font that draws
    // them.
    const QFontMetrics metrics(shown->font());
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), shown->contentsRect().width());
    // With the breaks taken out, the shown text has to be an unaltered beginning of the arguments:
    // no character lost at a break and no ellipsis added.
    EXPECT_TRUE(arguments.startsWith(QString(shown->text()).remove(QLatin1Char('\n'))));
    EXPECT_LE(shown->geometry().right(), find("voiceAssistantApprovalCard")->width());
}

TEST_F(VoiceAssistantSheetTest, TheMicrophoneButtonMutesAndIsOffOnceTheConversationIsOver)
{
    connect();
    // Found by its own type because systemImage() is not part of QWidget.
    auto* microphone = find<KestraneMac::KestraneCircleButton>("voiceAssistantMicrophoneButton");
    EXPECT_EQ(microphone->systemImage(), QStringLiteral("mic.fill"));
    // The name and tooltip tell what a click will do, not the present state, so they change to
    // "Unmute" when the model becomes muted.
    EXPECT_EQ(microphone->accessibleName(), QStringLiteral("Mute microphone"));
    EXPECT_EQ(microphone->toolTip(), QStringLiteral("Mute"));
    QTest::mouseClick(microphone, Qt::LeftButton);
    EXPECT_TRUE(model->isMuted());
    EXPECT_EQ(microphone->systemImage(), QStringLiteral("mic.slash.fill"));
    EXPECT_EQ(microphone->accessibleName(), QStringLiteral("Unmute microphone"));
    EXPECT_EQ(microphone->toolTip(), QStringLiteral("Unmute"));
    // The mute has to reach the page as a command as well as changing the model.
    EXPECT_EQ(page->commands.back(), QStringLiteral("setMuted true"));
    page->deliver(VoiceBridgeEvent::connectionError(QStringLiteral("x")));
    EXPECT_FALSE(microphone->isEnabled());
}

TEST_F(VoiceAssistantSheetTest, EndEndsTheConversationForTheUserThenDismisses)
{
    connect();
    QTest::mouseClick(find<QPushButton>("voiceAssistantEndButton"), Qt::LeftButton);
    // The click asks the service to close and sends nothing else. The sheet stays up until the
    // service confirms, hence the zero dismissals below.
    ASSERT_EQ(page->eventTypes(), std::vector<QString>{QStringLiteral("session.close")});
    EXPECT_EQ(dismissals, 0);
    page->realtime({{"type", "session.closed"}});
    // Dismissal follows the closing event with some delay, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dismissals == 1; }, 5000));
    EXPECT_EQ(model->state(), KestraneMac::VoiceAssistantState::ended());
    // A conversation the user ended is not a failure, so no retry is offered.
    EXPECT_FALSE(model->canRetry());
    EXPECT_EQ(finishes, 1);
    // Over already: both buttons simply dismiss.
    EXPECT_FALSE(find("voiceAssistantRetryButton")->isVisible());
    // The placeholder is visible exactly when the retry button is not.
    EXPECT_TRUE(find("voiceAssistantRetryPlaceholder")->isVisible());
    QTest::mouseClick(find<QPushButton>("voiceAssistantEndButton"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("voiceAssistantCloseButton"), Qt::LeftButton);
    // One dismissal from the confirmed close plus one for each of the two clicks, none of which
    // waits for the service now.
    EXPECT_EQ(dismissals, 3);
}

TEST_F(VoiceAssistantSheetTest, AFailedConversationOffersARetryInPlaceOfThePlaceholder)
{
    EXPECT_FALSE(find("voiceAssistantRetryButton")->isVisible());
    EXPECT_TRUE(find("voiceAssistantRetryPlaceholder")->isVisible());
    // An empty offer fails the session before it has connected, which is why connect() is not
    // called here.
    page->deliver(VoiceBridgeEvent::offer(QString()));
    ASSERT_TRUE(find("voiceAssistantRetryButton")->isVisible());
    EXPECT_FALSE(find("voiceAssistantRetryPlaceholder")->isVisible());
    EXPECT_EQ(find("voiceAssistantRetryButton")->accessibleName(), QStringLiteral("Retry voice mode"));
    QTest::mouseClick(find("voiceAssistantRetryButton"), Qt::LeftButton);
    // Retrying is left to the sheet's owner: the click just runs the callback.
    EXPECT_EQ(retries, 1);
    QTest::mouseClick(find<QPushButton>("voiceAssistantEndButton"), Qt::LeftButton);
    // There is no running session to close, so End skips the wait for session.closed.
    EXPECT_EQ(dismissals, 1) << "a failed conversation dismisses at once";
}

// The microphone and End sit in the middle of the sheet, and stay there when
// a retry is offered beside them.
TEST_F(VoiceAssistantSheetTest, TheMicrophoneAndEndAreCentred)
{
    connect();
    settle();
    // Midpoint of the pair in the sheet's coordinates, from the microphone's left edge to End's
    // right edge. Both edges are mapped to the sheet, so it does not matter how the buttons are
    // nested.
    const auto middle = [&] {
        const QWidget* microphone = find("voiceAssistantMicrophoneButton");
        const QWidget* end = find("voiceAssistantEndButton");
        const int left = microphone->mapTo(sheet.get(), QPoint(0, 0)).x();
        const int right = end->mapTo(sheet.get(), QPoint(end->width(), 0)).x();
        return (left + right) / 2;
    };
    // Integer halving can lose half a pixel on either side, so one pixel is allowed: at a width of
    // 680, anything from 339 to 341 passes.
    EXPECT_NEAR(middle(), sheet->width() / 2, 1);
    page->deliver(VoiceBridgeEvent::connectionError(QStringLiteral("ice")));
    settle();
    ASSERT_TRUE(find("voiceAssistantRetryButton")->isVisible());
    EXPECT_NEAR(middle(), sheet->width() / 2, 1);
}

TEST_F(VoiceAssistantSheetTest, ANewOrGrowingLineBringsTheTranscriptBackToTheBottom)
{
    connect();
    // Each turn has its own item ID and so gets its own line. Thirty of them are more than the
    // sheet's height can show, which gives the bar a range.
    for (int line = 0; line < 30; ++line)
        page->realtime({{"type", "conversation.item.input_audio_transcription.completed"},
                        {"item_id", "u" + std::to_string(line)},
                        {"transcript", "Something said in turn " + std::to_string(line)}});
    QScrollBar* bar = find<QScrollArea>("voiceAssistantTranscriptScroll")->verticalScrollBar();
    // The maximum must be above zero, because a transcript too short to scroll has value and
    // maximum both at 0 and would pass without moving.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 5000));
    // Lines are numbered from 0, so this is the thirtieth.
    EXPECT_TRUE(find("voiceAssistantLine29"));
    // The hint is gone from the sheet altogether, not just hidden.
    EXPECT_FALSE(label("voiceAssistantEmptyTranscript"));
    // Scrolled away to the top, so that only the new line can bring the bar back down.
    bar->setValue(0);
    page->realtime({{"type", "response.output_audio_transcript.delta"}, {"item_id", "a1"}, {"delta", "And"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, 5000));
    bar->setValue(0);
    // The same item ID again: this lengthens the existing line, and that must scroll down too.
    page->realtime({{"type", "response.output_audio_transcript.delta"}, {"item_id", "a1"}, {"delta", " more"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum() && bar->value() > 0; }, 5000));
}

// Words arriving on the last line change only that line's text: the lines
// before it stay as they are, with what the user selected in them.
TEST_F(VoiceAssistantSheetTest, AGrowingLineChangesOnlyItsTextAndASelectionAboveItStays)
{
    connect();
    page->realtime({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u1"},
                    {"transcript", "Where is the site walk?"}});
    // An unseen item ID starts the second line; the later pieces with the same ID are added to it.
    page->realtime({{"type", "response.output_audio_transcript.delta"}, {"item_id", "a1"}, {"delta", "It is"}});
    ASSERT_TRUE(find("voiceAssistantLine1"));
    // A QPointer turns null when its label is destroyed, so it tells an updated label from one
    // rebuilt with the same text.
    QPointer<QLabel> asked = find("voiceAssistantLine0")->findChild<QLabel*>(QStringLiteral("voiceAssistantLineText"));
    QPointer<QLabel> answer = find("voiceAssistantLine1")->findChild<QLabel*>(QStringLiteral("voiceAssistantLineText"));
    ASSERT_TRUE(asked && answer);
    // Five characters from the start select "Where". A selection lives in the label, so rebuilding
    // the line would lose it.
    asked->setSelection(0, 5);
    ASSERT_EQ(asked->selectedText(), QStringLiteral("Where"));

    for (const char* words : {" on", " Monday", " at nine."})
        page->realtime({{"type", "response.output_audio_transcript.delta"}, {"item_id", "a1"}, {"delta", words}});
    settle();
    // Both labels must still be the same objects after the three additions.
    ASSERT_TRUE(asked && answer);
    EXPECT_EQ(asked->selectedText(), QStringLiteral("Where"));
    EXPECT_EQ(answer->text(), QStringLiteral("It is on Monday at nine."));
    // Three more pieces of one item must not have opened a third line.
    EXPECT_FALSE(find("voiceAssistantLine2"));

    // A new line comes below the others.
    page->realtime({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u2"}, {"transcript", "Thanks"}});
    ASSERT_TRUE(find("voiceAssistantLine2"));
    EXPECT_EQ(find("voiceAssistantLine2")->findChild<QLabel*>(QStringLiteral("voiceAssistantLineText"))->text(), QStringLiteral("Thanks"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->selectedText(), QStringLiteral("Where"));
}

TEST_F(VoiceAssistantSheetTest, WritesItsStatesForReview)
{
    // The images follow one session as it goes on, so their order matters: connecting, speaking,
    // approval, failed. Each is saved after settle(), so that the layout has caught up with the
    // latest event.
    settle();
    KestraneTestSupport::saveScreenImage(*sheet, QStringLiteral("voice-sheet-connecting.png"));
    connect();
    page->realtime({{"type", "conversation.item.input_audio_transcription.completed"}, {"item_id", "u1"},
                    {"transcript", "What is on my calendar tomorrow?"}});
    page->realtime({{"type", "response.output_audio_transcript.delta"}, {"item_id", "a1"},
                    {"delta", "You have two meetings: the budget review at ten and a call with the design team."}});
    settle();
    KestraneTestSupport::saveScreenImage(*sheet, QStringLiteral("voice-sheet-speaking.png"));
    // The arguments hold a real newline, so the card is pictured with more than one line.
    page->realtime({{"type", "mcp_approval_request"}, {"id", "ap1"}, {"name", "move_meeting"},
                    {"arguments", "{\"meeting\": \"Budget review\",\n \"to\": \"11:00\"}"}});
    settle();
    KestraneTestSupport::saveScreenImage(*sheet, QStringLiteral("voice-sheet-approval.png"));
    page->deliver(VoiceBridgeEvent::connectionError(QStringLiteral("ice")));
    settle();
    KestraneTestSupport::saveScreenImage(*sheet, QStringLiteral("voice-sheet-failed.png"));
}
