// The card that starts a conversation about a note, over the note's composer
// model and the main assistant of the local service: which controls work in
// which state, the suggestions, the placeholder and the offline notice, and
// the hand-off that waits for an idle assistant and opens the assistant.
#include "AssistantViewsTestSupport.h"

#include <KestraneMac/App/ArtifactAssistantComposerModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Networking/VoiceNetworkAvailability.h>
#include <KestraneMac/Views/Assistant/ArtifactAssistantComposerView.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsControl.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>

namespace ArtifactAssistantComposerViewTests {

using AssistantViewsTestSupport::click;
using AssistantViewsTestSupport::visibleChildren;
using KestraneMac::ArtifactAssistantComposerModel;
using KestraneMac::ArtifactAssistantComposerView;
using KestraneMac::AssistantModel;
using KestraneMac::CapturePhase;
using KestraneTestSupport::runTask;

// Holds what the cards under test share: a note created on the local service and the composer
// model for it. A test first makes the main assistant, then calls makeCard, and afterwards drives
// either the widgets or the model directly. Service controls that must affect the first reads have
// to be set before makeCard.
class ArtifactAssistantComposerViewTest : public AssistantViewsTestSupport::AssistantScreenTest {
protected:
    void SetUp() override
    {
        AssistantScreenTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Without this check
        // the note would be created on a harness that may be half built.
        if (HasFatalFailure())
            return;
        note = createNote(QStringLiteral("Site walk"));
        // The suggestions are ready at the first read.
        control(QStringLiteral("/__local/agent/suggestions"), {{"pendingReads", 0}});
    }
    // Replaces the fixture's composer with a new one, shows a card over it and reports the network
    // as available, so each test starts online. The card works on the composer by reference, which
    // is why the fixture owns the model and the returned card is only borrowed.
    ArtifactAssistantComposerView& makeCard(AssistantModel& assistant)
    {
        // The last argument is the model's wait function. It returns at once, so waits between
        // reads cost the tests no real time.
        composer = std::make_unique<ArtifactAssistantComposerModel>(
            *client, *capabilities, account, note, defaults.get(),
            [](std::chrono::milliseconds, std::stop_token) -> QCoro::Task<void> { co_return; });
        auto card = std::make_unique<ArtifactAssistantComposerView>(harness->model.get(), assistant, *composer,
                                                                   QStringLiteral("Site walk"));
        ArtifactAssistantComposerView& shown = show(std::move(card), {520, 600});
        decideNetwork(shown.network(), true);
        return shown;
    }
    static QToolButton* tool(const QWidget& card, const char* name)
    {
        return card.findChild<QToolButton*>(QString::fromUtf8(name));
    }
    static QPlainTextEdit* field(const QWidget& card)
    {
        return card.findChild<QPlainTextEdit*>(QStringLiteral("artifactAssistantQuestionField"));
    }
    // Reads the accessible names of the visible chips only, so an empty list means that no
    // suggestion is on screen, even if chip widgets still exist.
    static QStringList chips(const QWidget& card)
    {
        QStringList texts;
        for (QPushButton* chip : visibleChildren<QPushButton>(card, QStringLiteral("artifactAssistantSuggestionChip")))
            texts << chip->accessibleName();
        return texts;
    }

    QString note;
    std::unique_ptr<ArtifactAssistantComposerModel> composer;
};

TEST_F(ArtifactAssistantComposerViewTest, AttachedNoteChipsPlaceholderAndRemoval)
{
    AssistantModel& assistant = makeModel();
    // Overrides the value from SetUp, before the card exists. With this many reads still pending
    // the service's suggestions do not arrive during the test, so the defaults stay in place to be
    // checked.
    control(QStringLiteral("/__local/agent/suggestions"), {{"pendingReads", 1000}});
    ArtifactAssistantComposerView& card = makeCard(assistant);
    EXPECT_EQ(card.windowTitle(), QStringLiteral("New chat")) << "named by its heading, not the application's id";
    EXPECT_TRUE(KestraneTestSupport::screenShows(card, QStringLiteral("artifactAssistantAttachedNote")));
    EXPECT_EQ(visibleChildren<QLabel>(card, QStringLiteral("artifactAssistantNoteTitle"))[0]->text(), QStringLiteral("Site walk"));
    EXPECT_EQ(chips(card), ArtifactAssistantComposerView::defaultSuggestions());
    EXPECT_EQ(field(card)->placeholderText(), QStringLiteral("Ask about this capture…"));
    EXPECT_FALSE(tool(card, "artifactAssistantSendButton")->isEnabled()) << "an empty draft";

    // A chip replaces the text; Return only breaks the line.
    QTest::keyClicks(field(card), QStringLiteral("typed"));
    // The field already holds "typed", so the exact comparison below shows that the chip's text
    // takes its place instead of being added to it. Both the model and the field are checked,
    // because the click has to reach both.
    click(visibleChildren<QPushButton>(card, QStringLiteral("artifactAssistantSuggestionChip"))[1]);
    EXPECT_EQ(composer->draft().text, QStringLiteral("What should I follow up on?"));
    EXPECT_EQ(field(card)->toPlainText(), QStringLiteral("What should I follow up on?"));
    EXPECT_TRUE(tool(card, "artifactAssistantSendButton")->isEnabled());
    QTest::keyClick(field(card), Qt::Key_Return);
    // The draft could be sent at this point, so a Return that sent it would make the model busy or
    // give it a route.
    EXPECT_FALSE(composer->busy());
    EXPECT_FALSE(composer->route());

    // Detaching the note changes more than the draft: the note's suggestions go too, and the
    // placeholder stops speaking of a capture.
    click(tool(card, "artifactAssistantRemoveNoteButton"));
    EXPECT_FALSE(composer->draft().attached);
    EXPECT_FALSE(KestraneTestSupport::screenShows(card, QStringLiteral("artifactAssistantAttachedNote")));
    EXPECT_TRUE(chips(card).isEmpty());
    EXPECT_EQ(field(card)->placeholderText(), QStringLiteral("Ask Assistant…"));

    // Blank text keeps send off; voice does not read the draft.
    composer->setDraftText(QStringLiteral("  \n "));
    // The text is set through the model, not typed, so this also shows that the button follows
    // changes made outside the field.
    EXPECT_FALSE(tool(card, "artifactAssistantSendButton")->isEnabled());
}

TEST_F(ArtifactAssistantComposerViewTest, ServiceSuggestionsReplaceTheDefaults)
{
    AssistantModel& assistant = makeModel();
    ArtifactAssistantComposerView& card = makeCard(assistant);
    // The model's list is empty until the service answers, and meanwhile the card shows its
    // defaults.
    ASSERT_TRUE(waitFor([&] { return !composer->suggestions().empty(); }));
    QStringList expected;
    for (const QString& suggestion : composer->suggestions())
        expected << suggestion;
    EXPECT_EQ(chips(card), expected);
    // The expected texts come from the model itself, so this line is needed to prove that the
    // chips changed. If the service returned the same texts as the defaults, the comparison above
    // would pass without any replacement.
    EXPECT_NE(chips(card), ArtifactAssistantComposerView::defaultSuggestions());
}

TEST_F(ArtifactAssistantComposerViewTest, SendAndVoiceFollowBusyNetworkAssistantCaptureAndCalls)
{
    AssistantModel& assistant = makeModel();
    switchCapabilities(assistant, true, true);
    ArtifactAssistantComposerView& card = makeCard(assistant);
    composer->setDraftText(QStringLiteral("What changed?"));
    QToolButton* send = tool(card, "artifactAssistantSendButton");
    QToolButton* voice = tool(card, "artifactAssistantVoiceButton");
    ASSERT_TRUE(waitFor([&] { return KestraneTestSupport::screenShows(card, QStringLiteral("artifactAssistantSkillsControl")); }));
    // The control sits at the leading edge with the chips, not centred alone.
    QApplication::processEvents();
    auto* skills = card.findChild<QWidget*>(QStringLiteral("artifactAssistantSkillsControl"));
    const auto chips = visibleChildren<QPushButton>(card, QStringLiteral("artifactAssistantSuggestionChip"));
    ASSERT_TRUE(skills && !chips.empty());
    // Both positions are mapped to the card, since the two widgets may have different parents and
    // their own x values would not be comparable.
    EXPECT_EQ(skills->mapTo(&card, QPoint()).x(), chips.front()->mapTo(&card, QPoint()).x());
    KestraneTestSupport::saveScreenImage(card, "assistant-composer-skills.png");
    EXPECT_TRUE(send->isEnabled());
    EXPECT_TRUE(voice->isEnabled());

    const QDateTime at = QDateTime::currentDateTimeUtc();
    // Only a capture that is recording or paused turns voice off. Preparing and finalizing leave
    // it on, and text can be sent in every phase listed. The idle row comes last, so the checks
    // after the loop start with voice available.
    const struct {
        const char* name;
        CapturePhase phase;
        bool voice;
    } phases[] = {
        {"recording", CapturePhase::Recording{at, 0}, false},
        {"paused", CapturePhase::Paused{at, at, 0}, false},
        {"preparing", CapturePhase::Preparing{}, true},
        {"finalizing", CapturePhase::Finalizing{}, true},
        {"idle", CapturePhase::Idle{}, true},
    };
    for (const auto& c : phases) {
        harness->capture->setPhase(c.phase);
        EXPECT_EQ(voice->isEnabled(), c.voice) << c.name;
        EXPECT_TRUE(send->isEnabled()) << c.name;
    }
    // The flags are plain fields, so `changed` has to be raised by hand for the card to notice.
    // Each flag is cleared again before the next round. Otherwise a call left active would keep
    // voice off and hide whether the pending incoming call does so by itself.
    for (bool* flag : {&harness->phone->activeCall, &harness->phone->pendingIncoming}) {
        *flag = true;
        harness->phone->changed();
        EXPECT_FALSE(voice->isEnabled());
        EXPECT_TRUE(send->isEnabled());
        *flag = false;
        harness->phone->changed();
    }
    // Voice returning here shows that the two flags caused the refusals above, and gives the
    // offline check an enabled button to turn off.
    EXPECT_TRUE(voice->isEnabled());

    decideNetwork(card.network(), false);
    // The notice appears after events have run, so the test waits for it before reading the
    // buttons.
    ASSERT_TRUE(waitFor([&] { return KestraneTestSupport::screenShows(card, QStringLiteral("artifactAssistantOfflineNotice")); }));
    EXPECT_EQ(visibleChildren<QLabel>(card, QStringLiteral("artifactAssistantOfflineNotice"))[0]->text(),
              QStringLiteral("Your draft is saved. Reconnect to start a conversation."));
    EXPECT_FALSE(send->isEnabled());
    EXPECT_FALSE(voice->isEnabled());
    EXPECT_TRUE(field(card)->isEnabled()) << "the draft stays editable";
    decideNetwork(card.network(), true);
    ASSERT_TRUE(waitFor([&] { return !KestraneTestSupport::screenShows(card, QStringLiteral("artifactAssistantOfflineNotice")); }));

    composer->setBusy(true);
    // The controls have different types, so each is cast to a common pointer type for the list.
    // While the model is busy everything that could change or resend the draft is off, including
    // the field, which stays editable offline.
    for (const QWidget* control : {static_cast<const QWidget*>(send), static_cast<const QWidget*>(voice),
                                   static_cast<const QWidget*>(field(card)),
                                   static_cast<const QWidget*>(tool(card, "artifactAssistantRemoveNoteButton")),
                                   static_cast<const QWidget*>(card.findChild<QWidget*>(QStringLiteral("artifactAssistantSuggestions"))),
                                   static_cast<const QWidget*>(card.skills())})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Closing stays possible while a start is running, so the user is not held on the card.
    EXPECT_TRUE(card.findChild<QPushButton*>(QStringLiteral("artifactAssistantCloseButton"))->isEnabled());
    composer->setBusy(false);
    EXPECT_TRUE(send->isEnabled());
}

TEST_F(ArtifactAssistantComposerViewTest, AStartedConversationWaitsForAnIdleAssistantThenOpensTheAssistant)
{
    AssistantModel& assistant = makeModel();
    // This finished chat gives the assistant a selected thread. The path held below is built from
    // its id, which would otherwise be empty.
    sendThrough(assistant, QStringLiteral("an earlier chat"));
    ArtifactAssistantComposerView& card = makeCard(assistant);
    composer->setDraftText(QStringLiteral("What changed?"));

    // The main assistant is busy with a reply when the conversation is ready.
    hold("GET", QStringLiteral("/api/v4/agent/threads/") + *assistant.selectedThreadID() + QStringLiteral("/turns/*"));
    // The send is started without waiting for it, because its reply is held and would not end
    // before release(). The result is of no interest here.
    QCoro::connect(assistant.send(QStringLiteral("still talking"), newKey()), &card, [](bool) {});
    ASSERT_TRUE(waitFor([&] { return assistant.isStreaming(); }));
    EXPECT_FALSE(tool(card, "artifactAssistantSendButton")->isEnabled());
    // The button is off while the assistant streams, so the start goes directly to the model. This
    // produces the case under test: a conversation that becomes ready while the assistant is still
    // busy.
    composer->start(false);
    ASSERT_TRUE(waitFor([&] { return composer->route().has_value(); }));
    // Gives a hand-off that came too early the chance to run, so that the visible card below means
    // something.
    QApplication::processEvents();
    EXPECT_TRUE(card.isVisible()) << "no hand-off while the assistant streams";
    // The route exists but has not been opened: the assistant must keep the streaming thread
    // selected until its reply ends.
    EXPECT_NE(assistant.selectedThreadID(), composer->route()->id);
    // Ending the held reply makes the assistant idle, and that alone has to trigger the hand-off,
    // as the test does nothing more to the card.
    release();
    ASSERT_TRUE(waitFor([&] { return !card.isVisible(); }));
    EXPECT_EQ(assistant.selectedThreadID(), composer->route()->id);
    EXPECT_EQ(harness->model->destination(), KestraneMac::DesktopDestination::assistant);
    EXPECT_FALSE(composer->busy());
    // Selecting the thread is not enough. The last entry must contain the question and the stream
    // must have ended, so the assistant has to load the new conversation and follow its run to the
    // end.
    ASSERT_TRUE(waitFor([&] {
        return !assistant.isStreaming() && !assistant.entries().empty()
               && assistant.entries().back().text.contains(QStringLiteral("What changed?"));
    })) << "the note's run is followed";
}

TEST_F(ArtifactAssistantComposerViewTest, AFailedOpenOffersOpenConversationWhichTriesAgain)
{
    AssistantModel& assistant = makeModel();
    ArtifactAssistantComposerView& card = makeCard(assistant);
    ASSERT_TRUE(waitFor([&] { return !assistant.isLoading(); }));
    composer->setDraftText(QStringLiteral("What changed?"));
    // Set after the assistant has loaded, so that its own start-up does not use up the failure.
    // The conversation is created as usual, and it is the read that opens it that fails.
    failNext("GET", QStringLiteral("/api/v4/agent/threads/*"), 500);
    click(tool(card, "artifactAssistantSendButton"));
    ASSERT_TRUE(waitFor([&] { return composer->error().has_value(); }));
    // The route survives the failure, which is what lets the user try again with the same
    // conversation. The model is no longer busy, so the card can be used.
    EXPECT_TRUE(composer->route());
    EXPECT_FALSE(composer->busy());
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(visibleChildren<QLabel>(card, QStringLiteral("artifactAssistantError"))[0]->text(),
              QStringLiteral("The conversation was created, but could not be opened. Try opening it again."));
    auto* open = card.findChild<QPushButton*>(QStringLiteral("artifactAssistantOpenConversationButton"));
    ASSERT_TRUE(open && open->isVisibleTo(&card));
    // The second try meets no failure and opens the conversation already named by the route.
    click(open);
    ASSERT_TRUE(waitFor([&] { return !card.isVisible(); }));
    EXPECT_EQ(assistant.selectedThreadID(), composer->route()->id);
    EXPECT_EQ(harness->model->destination(), KestraneMac::DesktopDestination::assistant);
}

TEST_F(ArtifactAssistantComposerViewTest, HidingTheCardWithoutClosingItLetsTheHandoffFinish)
{
    const struct {
        const char* name;
        std::function<void(ArtifactAssistantComposerView&)> hideAndShow;
    } cases[] = {
        // What a window manager sends when the window is minimised or its desktop switched.
        {"spontaneous hide",
         [](ArtifactAssistantComposerView& card) {
             QHideEvent hidden;
             QSpontaneKeyEvent::setSpontaneous(&hidden);
             QApplication::sendEvent(&card, &hidden);
             QShowEvent shown;
             QSpontaneKeyEvent::setSpontaneous(&shown);
             QApplication::sendEvent(&card, &shown);
         }},
        {"hidden and shown again",
         [](ArtifactAssistantComposerView& card) {
             card.hide();
             card.show();
         }},
    };
    // Every round gets its own assistant, composer and card, so the second way of hiding does not
    // start from a finished hand-off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssistantModel& assistant = makeModel();
        ArtifactAssistantComposerView& card = makeCard(assistant);
        ASSERT_TRUE(waitFor([&] { return !assistant.isLoading(); }));
        // The first round ends on the assistant, so without this reset the final check of the
        // destination would prove nothing in the second.
        harness->model->setDestination(KestraneMac::DesktopDestination::feed);
        composer->setDraftText(QStringLiteral("What changed?"));
        // Holds the read that opens the conversation, so that the card is hidden in the middle of
        // the hand-off and not before or after it.
        hold("GET", QStringLiteral("/api/v4/agent/threads/*"));
        click(tool(card, "artifactAssistantSendButton"));
        ASSERT_TRUE(waitFor([&] { return assistant.isLoadingThread(); })) << "the conversation is being opened";

        c.hideAndShow(card);
        release();
        // Both cases leave the card shown, so its disappearance here comes from the hand-off. If
        // hiding cancelled the work, the card would stay and this wait would run out.
        ASSERT_TRUE(waitFor([&] { return !card.isVisible(); })) << "the hand-off finished and closed the card";
        EXPECT_FALSE(composer->busy());
        EXPECT_FALSE(composer->error());
        EXPECT_EQ(assistant.selectedThreadID(), composer->route()->id);
        EXPECT_EQ(harness->model->destination(), KestraneMac::DesktopDestination::assistant);
    }
}

} // namespace ArtifactAssistantComposerViewTests
