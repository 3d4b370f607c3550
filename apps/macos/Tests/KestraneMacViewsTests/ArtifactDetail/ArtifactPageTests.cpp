// A note's page: its rules as tables; the heading's layouts, link sharing and
// actions; the recording player over a fake player; the text editor; the
// photos and lightbox; the inspector's arrangement and the sheets the page's
// state opens, driven by object name over recording fakes.
#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAttributedTextView.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneMarkdownText.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAudioPlayer.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDocumentSection.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactHero.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactLinkSharing.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPhotos.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactProjectControl.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTextEditing.h>
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>
#include <KestraneMac/Views/ArtifactDetail/SpeakerAttributionRow.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorPane.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>
#include <KestraneMacTestSupport/CapabilityTestSupport.h>
#include <KestraneMacTestSupport/CaptureGuidePlayerTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneTestSupport/LocalPicture.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTextBlock>
#include <QTextDocument>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace ArtifactPageTests {

using namespace KestraneMac;
using KestraneTestSupport::screenChild;

// A note with the least the page needs: no processing, description or duration. The fixed UTC time
// is what the heading's date test reads back.
Artifact note(const QString& id, const QString& status = QStringLiteral("ready"))
{
    Artifact a;
    a.artifactId = id;
    a.title = QStringLiteral("Site walk");
    a.type = QStringLiteral("audio_recording");
    a.status = status;
    a.timestamp = QStringLiteral("2026-03-04T10:00:00Z");
    return a;
}

// The one person of the notes below, someone from outside.
ArtifactPerson pageAna()
{
    ArtifactPerson ana;
    ana.personId = QStringLiteral("p-ana");
    ana.name = QStringLiteral("Ana");
    // Ana has no e-mail address, which is why her People row later reads "Link an email to
    // identify this person".
    ana.state = QStringLiteral("external");
    return ana;
}

// The file name ends in .jpg whatever the type is, so a test that wants a recording sets the name
// itself. A url without a value stands for a medium that cannot be opened.
ArtifactMedia medium(const QString& id, const QString& type, std::optional<QString> url)
{
    ArtifactMedia m;
    m.mediaId = id;
    m.type = type;
    m.fileName = id + QStringLiteral(".jpg");
    m.viewUrl = std::move(url);
    return m;
}

// The clipboard the tests read.
struct RecordingClipboard final : CaptureGuideClipboard {
    void setText(const QString& text) override { texts << text; }
    // Texts are added and not replaced, so the size counts the copies and the last entry is what
    // the clipboard would hold.
    QStringList texts;
};

TEST(ArtifactPageRules, KindTitlesStatusesAndProjectControls)
{
    // The last entry is a type the page does not know. It gets "Note", as text_message does,
    // instead of an empty heading.
    const std::vector<std::pair<const char*, const char*>> kinds{
        {"call_recording", "Call capture"}, {"audio_recording", "Audio capture"}, {"video_recording", "Video capture"},
        {"document", "Document"},           {"photo", "Photo"},                   {"email", "Email"},
        {"note", "Note"},                   {"text_message", "Note"},            {"hologram", "Note"}};
    for (const auto& [type, title] : kinds)
        EXPECT_EQ(ArtifactHero::kindTitle(QString::fromLatin1(type)), QString::fromLatin1(title)) << type;
    for (const auto& [type, control] : std::vector<std::pair<const char*, bool>>{
             {"call_recording", true}, {"audio_recording", true}, {"note", true}, {"video_recording", false}, {"document", false}})
        EXPECT_EQ(ArtifactHero::hasProjectControl(QString::fromLatin1(type)), control) << type;
    // The raw status is brought to lower case before the first letter of each word is raised:
    // "READY" gives "Ready" and "needs review" gives "Needs Review".
    EXPECT_EQ(ArtifactHero::statusTitle(QStringLiteral("READY")), "Ready");
    EXPECT_EQ(ArtifactHero::statusTitle(QStringLiteral("needs review")), "Needs Review");

    // note() sets no project, so the control shows its general title and the add symbol, and its
    // spoken label names "My notes" as the place.
    Artifact unfiled = note(QStringLiteral("a"));
    EXPECT_EQ(ArtifactProjectControl::title(unfiled), "Project");
    EXPECT_EQ(ArtifactProjectControl::symbolName(unfiled), "folder.badge.plus");
    EXPECT_EQ(ArtifactProjectControl::accessibilityLabel(unfiled), "Project. My notes");
}

TEST(ArtifactPageRules, ShareText)
{
    struct Case {
        QString title;
        std::optional<ArtifactProcessing> processing;
        QString text;
    };
    // The newlines and spaces around these texts must not reach the shared text. Title, summary
    // and transcript are trimmed one by one and then joined by an empty line.
    ArtifactProcessing summaryOnly;
    summaryOnly.summary = QStringLiteral("\n Budget agreed. \n");
    ArtifactProcessing all = summaryOnly;
    all.transcript = QStringLiteral("  We met.  ");
    ArtifactProcessing blank;
    blank.summary = QStringLiteral("   ");
    // Blank parts leave no gap: a title of spaces with a summary gives the summary alone, and a
    // note with nothing to say gives an empty text. Qt treats a null and an empty QString as
    // equal, so the last row accepts either.
    const std::vector<Case> cases{
        {QStringLiteral("   "), summaryOnly, QStringLiteral("Budget agreed.")},
        {QStringLiteral(" Review "), all, QStringLiteral("Review\n\nBudget agreed.\n\nWe met.")},
        {QStringLiteral(" Review "), std::nullopt, QStringLiteral("Review")},
        {QStringLiteral(""), blank, QString()},
    };
    for (const Case& c : cases) {
        Artifact a = note(QStringLiteral("a"));
        a.title = c.title;
        a.processing = c.processing;
        EXPECT_EQ(ArtifactLinkSharing::shareText(a), c.text) << c.title.toStdString();
    }
}

TEST(ArtifactPageRules, CanSaveAndRequests)
{
    using F = ArtifactEditField;
    struct Case {
        F field;
        const char* text;
        const char* stored;
        bool saving;
        bool canSave;
    };
    // Both texts are trimmed before they are compared, so " Old\n" is no change from "Old". A
    // title cannot be made blank, while a summary or context may be emptied if it had text before.
    // Nothing can be saved while a save is running.
    const std::vector<Case> cases{
        {F::title, "New name", "Old", false, true},     {F::title, "   ", "Old", false, false},
        {F::title, "New name", "Old", true, false},     {F::title, " Old\n", "Old", false, false},
        {F::summary, "", "Stored summary", false, true}, {F::summary, "  ", "", false, false},
        {F::context, " Same\n", "Same", false, false},  {F::context, "", "", false, false},
        {F::context, "Added", "", false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArtifactTextEditSheet::canSave(c.field, QString::fromUtf8(c.text), QString::fromUtf8(c.stored), c.saving),
                  c.canSave)
            << ArtifactEditFields::rawValue(c.field).toStdString() << " '" << c.text << "' '" << c.stored << "'";

    // The request carries just the edited field. Clearing a summary sends an empty text inside
    // processing, and the other fields stay unset so that the update does not touch them.
    const ArtifactUpdateRequest summary = ArtifactTextEditSheet::request(F::summary, QString());
    ASSERT_TRUE(summary.processing);
    EXPECT_EQ(summary.processing->summary, QString());
    EXPECT_FALSE(summary.title || summary.description || summary.tags || summary.captureContext);
    const ArtifactUpdateRequest context = ArtifactTextEditSheet::request(F::context, QStringLiteral("Ctx"));
    // The context is stored as the note's description, not in captureContext or processing.
    EXPECT_EQ(context.description, QStringLiteral("Ctx"));
    EXPECT_FALSE(context.processing || context.title);
    EXPECT_EQ(ArtifactEditFields::field(QStringLiteral("summary")), F::summary);
    // The names of the fields are matched exactly, so a capital letter gives no field.
    EXPECT_EQ(ArtifactEditFields::field(QStringLiteral("Summary")), std::nullopt);
    Artifact bare = note(QStringLiteral("a"));
    // The note has no processing at all; asking for its summary must give an empty text and not
    // read through an empty optional.
    EXPECT_EQ(ArtifactEditFields::storedValue(bare, F::summary), QString());
}

TEST(ArtifactPageRules, PhotosAndInspectorMedia)
{
    // The entries differ in one respect at a time: a capital in the type, no address, another
    // type, an address that is no usable URL, and an id that appears twice.
    const std::vector<ArtifactMedia> media{
        medium(QStringLiteral("p1"), QStringLiteral("photo"), QStringLiteral("https://files.test/p1.jpg")),
        medium(QStringLiteral("p2"), QStringLiteral("Photo"), QStringLiteral("https://files.test/p2.jpg")),
        medium(QStringLiteral("p3"), QStringLiteral("photo"), std::nullopt),
        medium(QStringLiteral("a1"), QStringLiteral("audio"), QStringLiteral("https://files.test/a1.m4a")),
        medium(QStringLiteral("p4"), QStringLiteral("photo"), QStringLiteral("not a url")),
        medium(QStringLiteral("p1"), QStringLiteral("photo"), QStringLiteral("https://files.test/again.jpg")),
    };
    std::vector<QString> photoIDs;
    for (const ArtifactMedia& photo : RemoteArtifactDetail::photos(media))
        photoIDs.push_back(photo.mediaId);
    // Photos need the exact type "photo" and an address, but the address is not examined. So p2
    // and p3 drop out, p4 stays, and the repeated p1 is listed twice.
    EXPECT_EQ(photoIDs, (std::vector<QString>{QStringLiteral("p1"), QStringLiteral("p4"), QStringLiteral("p1")}));
    const std::map<QString, QUrl> urls = RemoteArtifactDetail::guideMediaURLs(media);
    // The inspector's map goes by address and not by type: p1, p2 and the audio a1 are in it. p3
    // has no address, p4 no usable one, and the second p1 adds no entry.
    EXPECT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls.at(QStringLiteral("a1")), QUrl(QStringLiteral("https://files.test/a1.m4a")));
    // For a repeated id the first address is kept, not again.jpg.
    EXPECT_EQ(urls.at(QStringLiteral("p1")), QUrl(QStringLiteral("https://files.test/p1.jpg")));
    EXPECT_FALSE(urls.count(QStringLiteral("p4")));
    // The grid has as many columns as photos, up to three.
    for (const auto& [count, columns] : std::vector<std::pair<std::size_t, int>>{{1, 1}, {2, 2}, {3, 3}, {7, 3}})
        EXPECT_EQ(ArtifactPhotoGrid::columns(count), columns);
    EXPECT_EQ(PhotoLightbox::imageAccessibilityLabel(QStringLiteral("site.jpg"), QStringLiteral("Walkthrough")),
              "site.jpg, attached to Walkthrough");
    // 840 is the smallest width at which the inspector stands beside the page; one pixel less puts
    // it underneath.
    EXPECT_TRUE(RemoteArtifactDetail::inspectorBeside(840));
    EXPECT_FALSE(RemoteArtifactDetail::inspectorBeside(839));
    // A page 500 high gives the pane 200. At 900 the same share would be 360, but the pane gets
    // 280, so its height does not keep growing in proportion.
    EXPECT_EQ(RemoteArtifactDetail::stackedInspectorHeight(500), 200);
    EXPECT_EQ(RemoteArtifactDetail::stackedInspectorHeight(900), 280);
}

// ---- Link sharing over a held service

class LinkSharingTest : public ::testing::Test {
protected:
    LinkSharingTest()
    {
        ArtifactLinkSharing::Operations operations;
        // Each request gets a gate of its own and stops there, so a test sees the state in between
        // and decides when the answer arrives.
        operations.createShareLink = [this](Artifact) -> QCoro::Task<ArtifactShareResult> {
            ++requests;
            // The coroutine and the list share the gate, so it stays valid while a request waits,
            // even when the list grows.
            auto gate = std::make_shared<CapabilityTestSupport::CapabilityStoreGate>();
            gates.push_back(gate);
            co_await gate->pass();
            // The answer is read after the gate has opened and not when the request starts, so
            // answerWith has to store it before the release.
            co_return answer;
        };
        // The members' initialisers have run before this body, so the clipboard declared further
        // down already exists.
        operations.clipboard = clipboard;
        sharing = std::make_unique<ArtifactLinkSharing>(note(QStringLiteral("n1")), operations);
    }
    // Runs the pending reset now instead of 2.5 s later.
    void expireCopiedLook()
    {
        QTimer* reset = sharing->feedback()->resetTimer();
        // A failed assertion leaves this helper but not the test that called it, so the test would
        // still go on to its next lines.
        ASSERT_TRUE(reset->isActive());
        // Starting the timer again with no delay keeps its own timeout handler in use; just the
        // waiting is cut.
        reset->start(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sharing->didCopy(); }, 10000));
    }
    void answerWith(ArtifactShareResult result)
    {
        // The order matters: the answer first, then the gate, then the event loop, which lets the
        // waiting coroutine finish. Afterwards a test can check results directly. There must be a
        // request already, and the newest one is answered.
        answer = std::move(result);
        gates.back()->release();
        QCoreApplication::processEvents();
    }

    int requests = 0;
    ArtifactShareResult answer;
    std::vector<std::shared_ptr<CapabilityTestSupport::CapabilityStoreGate>> gates;
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    // Declared after the gates, the answer and the clipboard, so it is destroyed before the things
    // its operations use.
    std::unique_ptr<ArtifactLinkSharing> sharing;
};

TEST_F(LinkSharingTest, CopyMakesTheLinkOnceAndShareWaitsForIt)
{
    QStringList shared;
    // The signal stands for opening the share menu; what is collected is the text or address that
    // would be handed on.
    QObject::connect(sharing.get(), &ArtifactLinkSharing::shareRequested, [&](const QString& item) { shared << item; });
    sharing->copyMeetingLink();
    // The request is waiting at its gate, so this is the state between the press and the answer.
    EXPECT_TRUE(sharing->isCopying());
    sharing->shareMeetingLink(); // refused while copying
    EXPECT_FALSE(sharing->isSharing());
    EXPECT_EQ(requests, 1);
    answerWith({ArtifactShareResult::Link{QUrl(QStringLiteral("https://share.kestrane.test/n1"))}});
    EXPECT_FALSE(sharing->isCopying());
    EXPECT_EQ(clipboard->texts, QStringList{QStringLiteral("https://share.kestrane.test/n1")});
    EXPECT_TRUE(sharing->didCopy());
    EXPECT_TRUE(sharing->feedback()->resetTimer()->isActive());
    // Checked as a number because expireCopiedLook does not wait that long.
    EXPECT_EQ(sharing->feedback()->resetTimer()->interval(), 2500);

    // The link is kept: share asks nothing more.
    sharing->shareMeetingLink();
    // Gives the kept link time to arrive through the event loop, and would also let a second
    // request show itself in the count below.
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(shared, QStringList{QStringLiteral("https://share.kestrane.test/n1")});

    // The reset ends the copied look.
    expireCopiedLook();
    EXPECT_FALSE(sharing->didCopy());
}

TEST_F(LinkSharingTest, ACopyAfterAFailedAttemptCopiesNothing)
{
    // Offline: the note's text takes the link's place.
    sharing->copyMeetingLink();
    answerWith({ArtifactShareResult::OfflineFallback{}});
    // note() has neither summary nor transcript, so its share text is just the title.
    EXPECT_EQ(clipboard->texts, QStringList{QStringLiteral("Site walk")});
    // Then the service answers with a failure: nothing is copied and the
    // copied look is not shown again for it.
    expireCopiedLook();
    // The copied look from the offline copy had to run out first. Otherwise didCopy() could still
    // be true from that one, whatever the failure did.
    sharing->copyMeetingLink();
    EXPECT_FALSE(sharing->offlineShareText()) << "cleared when the copy starts";
    answerWith({ArtifactShareResult::Failure{QStringLiteral("No link")}});
    // Still the one text from the offline copy: the failure added nothing.
    EXPECT_EQ(clipboard->texts.size(), 1);
    EXPECT_FALSE(sharing->didCopy());

    // Share after a failure opens nothing either.
    QStringList shared;
    // Connected this late so that the list holds just what the shares below hand on.
    QObject::connect(sharing.get(), &ArtifactLinkSharing::shareRequested, [&](const QString& item) { shared << item; });
    sharing->shareMeetingLink();
    // Neither the fallback nor the failure left a link to reuse, so this share made a new request;
    // that newest gate is the one released here.
    answerWith({ArtifactShareResult::Failure{QStringLiteral("No link")}});
    EXPECT_TRUE(shared.isEmpty());
    // An offline share hands on the text, even an empty one.
    sharing->shareMeetingLink();
    // Sharing again asks the service once more, since the failure before it was not kept as a
    // result.
    answerWith({ArtifactShareResult::OfflineFallback{}});
    EXPECT_EQ(shared, QStringList{QStringLiteral("Site walk")});
}

// ---- The recording player over a fake player

class AudioPlayerTest : public ::testing::Test {
protected:
    // Builds the player over a fake that records into log. The address is handed to the fake and
    // not opened, so no sound file or server is needed.
    ArtifactAudioPlayer& make(double duration)
    {
        // The factory counts its calls in log.created, which lets a test see when the player first
        // opens the recording.
        player = std::make_unique<ArtifactAudioPlayer>(QUrl(QStringLiteral("http://127.0.0.1:9/a.m4a")), duration,
                                                       [this](const QUrl& url) -> std::unique_ptr<CaptureGuidePlayer> {
                                                           ++log.created;
                                                           log.url = url;
                                                           return std::make_unique<KestraneMacTests::CaptureGuideFakePlayer>(log);
                                                       });
        player->resize(600, 80);
        // The visibility checks and the pause on hiding need a player that has been shown.
        player->show();
        return *player;
    }
    // The children are looked up by object name at each call, so a test reads what is on screen
    // now and not a pointer from earlier.
    QString time() const { return screenChild<QLabel>(*player, QStringLiteral("audioPlayer.time"))->text(); }
    KestraneCircleButton* toggle() const { return screenChild<KestraneCircleButton>(*player, QStringLiteral("audioPlayer.toggle")); }
    bool animating() const { return screenChild<KestraneWaveform>(*player, QStringLiteral("audioPlayer.waveform"))->isActive(); }

    // The fake player writes into this log, so the log is declared first and outlives the player.
    KestraneMacTests::CaptureGuideFakePlayer::Log log;
    std::unique_ptr<ArtifactAudioPlayer> player;
};

TEST_F(AudioPlayerTest, PlaysSeeksAndStopsAtTheEnd)
{
    make(125);
    // 125 seconds are 2 minutes and 5 seconds. The length comes from the note, so it can be shown
    // before anything is opened.
    EXPECT_EQ(time(), "00:00 / 02:05");
    EXPECT_EQ(log.created, 0) << "nothing is opened before the first press";
    auto* slider = screenChild<QSlider>(*player, QStringLiteral("audioPlayer.slider"));
    // The slider counts milliseconds while the player counts seconds: 125 becomes 125000.
    EXPECT_EQ(slider->maximum(), 125000);

    QTest::mouseClick(toggle(), Qt::LeftButton);
    EXPECT_EQ(log.created, 1);
    EXPECT_EQ(log.plays, 1);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(toggle()->label(), "Pause");
    EXPECT_TRUE(animating());

    // The part below a second is dropped, so 61.4 reads 01:01.
    log.position = 61.4;
    // The update is called directly instead of waiting for the player's own timer, which keeps the
    // test free of real time.
    player->tick();
    EXPECT_EQ(time(), "01:01 / 02:05");

    // A drag moves the shown position; the release seeks.
    slider->setSliderDown(true);
    // While the slider is held down Qt reports this as a drag. 90000 ms show as 01:30, but the
    // sound must not jump along, hence the empty list of seeks.
    slider->setSliderPosition(90000);
    EXPECT_EQ(time(), "01:30 / 02:05");
    EXPECT_TRUE(log.seeks.empty());
    // Letting go makes one seek, converted back to seconds: 90000 becomes 90.0.
    slider->setSliderDown(false);
    ASSERT_EQ(log.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(log.seeks[0], 90.0);

    // Within 0.1 s of the end the player pauses itself.
    log.position = 124.95;
    // 124.95 leaves 0.05 s of 125, which is inside the margin, so this update ends playing without
    // any word from the fake.
    player->tick();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(toggle()->label(), "Play");
    EXPECT_FALSE(animating());
    // One pause in the whole test: the player underneath was really stopped at the end, and
    // neither the drag nor the seek paused it on the way.
    EXPECT_EQ(log.pauses, 1);
    KestraneTestSupport::saveScreenImage(*player, "artifact-audio-player.png");
}

TEST_F(AudioPlayerTest, TheEndOrAFailureStopsPlayingEvenWithoutALength)
{
    // A length of zero means not known, so here the recording is opened when the player is shown
    // instead of at the first press.
    make(0);
    EXPECT_EQ(log.created, 1) << "shown without a length: the player learns it";
    EXPECT_EQ(time(), "00:00 / 00:00");
    // With no length the slider still gets a range, 1000 steps, and is not left with zero width.
    EXPECT_EQ(screenChild<QSlider>(*player, QStringLiteral("audioPlayer.slider"))->maximum(), 1000);
    // The fake reports the length the way a real player does once it has read the file. 42.6 s
    // shows as 00:42, the fraction being dropped again.
    log.durationKnown(42.6);
    EXPECT_EQ(time(), "00:00 / 00:42");

    QTest::mouseClick(toggle(), Qt::LeftButton);
    ASSERT_TRUE(player->isPlaying());
    // The report of the end has to stop playing by itself, without a position update coming close
    // to the length.
    log.ended();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(animating());

    // A recording that has ended can be played again; this second run is then broken off by a
    // failure.
    QTest::mouseClick(toggle(), Qt::LeftButton);
    ASSERT_TRUE(player->isPlaying());
    log.failed(QStringLiteral("Unsupported format"));
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(animating());
    EXPECT_EQ(toggle()->label(), "Play");
    // Asked relative to the player, so the answer does not depend on whether the window itself is
    // on screen.
    EXPECT_TRUE(screenChild<QWidget>(*player, QStringLiteral("audioPlayer.error"))->isVisibleTo(player.get()));
    KestraneTestSupport::saveScreenImage(*player, "artifact-audio-player-error.png");

    // Leaving the page stops the sound.
    QTest::mouseClick(toggle(), Qt::LeftButton);
    // Read after the press above, so the count that follows contains just the pause caused by
    // hiding. The press also shows that playing can be tried again after a failure.
    const int pauses = log.pauses;
    player->hide();
    EXPECT_EQ(log.pauses, pauses + 1);
}

// ---- The page over the model

class ArtifactPageTest : public ::testing::Test {
protected:
    MacAppModel& model() { return *harness.model; }
    // Builds a page whose sharing, pictures, sound and calendar come from the fixture. A second
    // call replaces the page, so references from an earlier call must not be used afterwards.
    RemoteArtifactDetail& show(RemoteArtifactInputs inputs, QSize size = {1000, 800})
    {
        RemoteArtifactDetailSeams seams;
        // Locale and time zone are fixed because the heading writes out a date; with the machine's
        // own settings the expected text would differ from place to place.
        seams.hero.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        seams.hero.timeZone = QTimeZone::utc();
        seams.hero.sharing = ArtifactLinkSharing::Operations{};
        // This service answers without a gate, unlike the one in LinkSharingTest: the page tests
        // look at the result and not at the waiting.
        seams.hero.sharing->createShareLink = [](Artifact) -> QCoro::Task<ArtifactShareResult> {
            co_return ArtifactShareResult{ArtifactShareResult::Link{QUrl(QStringLiteral("https://share.kestrane.test/x"))}};
        };
        seams.hero.sharing->clipboard = clipboard;
        // A picture whose address names it gone cannot be loaded.
        seams.guides.loadImage = [](QUrl url, int, std::stop_token) -> QCoro::Task<std::optional<QImage>> {
            // An empty result is how a loader says that the picture could not be had. Any address
            // with "gone" in its path takes this way.
            if (url.path().contains(QStringLiteral("gone")))
                co_return std::nullopt;
            // A plain 4:3 picture whatever size was asked for, so the page's layout does not
            // depend on real files.
            QImage image(400, 300, QImage::Format_RGB32);
            image.fill(QColor(70, 110, 160));
            co_return image;
        };
        seams.makePlayer = [this](const QUrl&) -> std::unique_ptr<CaptureGuidePlayer> {
            return std::make_unique<KestraneMacTests::CaptureGuideFakePlayer>(playerLog);
        };
        // The page gets a plain pointer to the fixture's calendar, which therefore has to live
        // longer than the page.
        seams.calendarLink.calendar = &calendar;
        page = std::make_unique<RemoteArtifactDetail>(model(), std::move(seams), std::move(inputs));
        page->resize(size);
        page->show();
        // Lets the layout and the pending show events run, so that sizes and visibility are
        // settled when the test looks.
        QApplication::processEvents();
        return *page;
    }
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return screenChild<T>(*page, name);
    }
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*page, name); }

    // A note with every block filled: summary, context, two photos, a recording and a person.
    // Tests start here and take away what their case is about. The one flag sets both the right to
    // edit people and the right to manage them.
    static RemoteArtifactInputs full(bool canEdit)
    {
        RemoteArtifactInputs inputs;
        inputs.artifact = note(QStringLiteral("n1"));
        // 95 seconds, which the heading shows as 01:35.
        inputs.artifact.duration = 95;
        inputs.artifact.source = QStringLiteral("mobile_capture");
        ArtifactProcessing processing;
        processing.summary = QStringLiteral("The **roof** needs work.");
        // This revision is what gives the note a capture guide, on which the inspector test
        // depends.
        processing.captureGuideRevision = 1;
        inputs.artifact.processing = processing;
        inputs.artifact.description = QStringLiteral("Walk with the owner.");
        inputs.media = {medium(QStringLiteral("p1"), QStringLiteral("photo"), QStringLiteral("http://127.0.0.1:9/p1.jpg")),
                        medium(QStringLiteral("p2"), QStringLiteral("photo"), QStringLiteral("http://127.0.0.1:9/p2.jpg")),
                        medium(QStringLiteral("au"), QStringLiteral("audio"), QStringLiteral("http://127.0.0.1:9/a.m4a"))};
        // Index 2 is the recording. medium() named it au.jpg, so it gets a fitting name here.
        inputs.media[2].fileName = QStringLiteral("recording.m4a");
        inputs.people = {pageAna()};
        inputs.canEditPeople = canEdit;
        inputs.canManagePeople = canEdit;
        return inputs;
    }

    MacAppModelTestSupport::ModelHarness harness;
    // Built from the harness's api, so the harness has to be declared above it.
    CalendarCoordinator calendar{*harness.api};
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>();
    KestraneMacTests::CaptureGuideFakePlayer::Log playerLog;
    // Declared last and so destroyed first, while the model, the calendar and the player log it
    // uses still exist.
    std::unique_ptr<RemoteArtifactDetail> page;
};

TEST_F(ArtifactPageTest, BlocksFollowTheRightsAndTheNote)
{
    show(full(true));
    EXPECT_TRUE(shown("hero"));
    EXPECT_FALSE(shown("audioPlayer")) << "only a voicemail has the recording player";
    EXPECT_TRUE(shown("remoteArtifact.summary"));
    EXPECT_TRUE(shown("remoteArtifact.summary.action"));
    EXPECT_TRUE(shown("remoteArtifact.context"));
    EXPECT_TRUE(shown("remoteArtifact.photos"));
    EXPECT_TRUE(shown("peopleBlock"));
    EXPECT_FALSE(shown("remoteArtifact.tasks")) << "no tasks in the model";
    EXPECT_FALSE(shown("remoteArtifact.error"));
    // The kind title "Audio capture" is shown in capitals.
    EXPECT_EQ(find<QLabel>("hero.kind")->text(), "AUDIO CAPTURE");
    // The character before AM is a narrow no-break space, as the US English time format has it. An
    // ordinary space would make the comparison fail.
    EXPECT_EQ(find<QLabel>("hero.date")->text(), QStringLiteral("Mar 4, 2026, 10:00\u202FAM"));
    EXPECT_TRUE(page->hero()->dateAccessibilityLabel().startsWith(QStringLiteral("Captured March 4, 2026")));
    EXPECT_EQ(find<QLabel>("hero.duration")->text(), "01:35");
    KestraneTestSupport::saveScreenImage(*page, "artifact-page-full.png");

    // Without rights: no Edit, no Add, no rename; a blank summary and no context show nothing.
    RemoteArtifactInputs reader = full(false);
    // A summary of spaces and a newline counts as none, so a reader sees no block for it instead
    // of an empty one.
    reader.artifact.processing->summary = QStringLiteral("  \n ");
    reader.artifact.description.reset();
    // Emptied as well because people on the note would keep their block for a reader too.
    reader.people.clear();
    reader.artifact.processing->error = QStringLiteral("  Transcription failed  ");
    // The same page takes the new inputs, so this also checks that blocks shown before are removed
    // again.
    page->setInputs(reader);
    EXPECT_FALSE(shown("hero.rename"));
    EXPECT_FALSE(shown("remoteArtifact.summary"));
    EXPECT_FALSE(shown("remoteArtifact.context"));
    EXPECT_FALSE(shown("peopleBlock"));
    ASSERT_TRUE(shown("remoteArtifact.error"));
    // The error is trimmed before it is shown.
    EXPECT_EQ(find<QLabel>("remoteArtifact.errorLine.text")->text(), "Transcription failed");

    // A processing note without summary shows the processing card, whatever the rights.
    reader.artifact.status = QStringLiteral("Processing");
    // The status is written with a capital here and "ready" without one elsewhere, so the page has
    // to compare it without regard to case.
    page->setInputs(reader);
    EXPECT_TRUE(shown("processingCard"));
    EXPECT_FALSE(shown("hero.copyLink")) << "only a ready note has link buttons";
    // Sharing the text needs no link from the service, so it stays available while the note is
    // being processed.
    EXPECT_TRUE(shown("hero.shareText"));
    KestraneTestSupport::saveScreenImage(*page, "artifact-page-processing.png");

    // An editor of a blank note gets the placeholders.
    RemoteArtifactInputs editor = reader;
    editor.canEditPeople = true;
    // The status has to go back to ready, since a processing note without a summary would show the
    // card in place of the placeholder.
    editor.artifact.status = QStringLiteral("ready");
    page->setInputs(editor);
    ASSERT_TRUE(shown("remoteArtifact.summary.placeholder"));
    QTest::mouseClick(find<QPushButton>("remoteArtifact.context.placeholder"), Qt::LeftButton);
    // The field being edited is the page's state and the sheet follows from it; clicking the
    // placeholder sets the one and thereby opens the other.
    EXPECT_EQ(page->editingField(), ArtifactEditField::context);
    ASSERT_TRUE(page->openSheet());
    EXPECT_EQ(page->openSheet()->objectName(), "textEdit");
    EXPECT_EQ(screenChild<QLabel>(*page->openSheet(), QStringLiteral("textEdit.title"))->text(), "Edit Context");
    KestraneTestSupport::saveScreenImage(*page->openSheet(), "artifact-sheet-edit-context.png");
    QTest::mouseClick(screenChild<QPushButton>(*page->openSheet(), QStringLiteral("textEdit.cancel")), Qt::LeftButton);
    // Cancel clears the state at once, while the sheet itself goes later, so the next line has to
    // wait for it.
    EXPECT_FALSE(page->editingField());
    EXPECT_TRUE(harness.waitUntil([&] { return !page->openSheet(); }));
}

// A summary is markdown the service wrote: a picture it names shows as its
// description and is never read from disk, whatever block it sits in; the
// styling and links around it stay.
TEST_F(ArtifactPageTest, ASummaryDrawsNoPictureItNames)
{
    const KestraneTestSupport::LocalPicture picture;
    // Without a real picture on disk the test would pass for the wrong reason, since nothing could
    // be drawn anyway.
    ASSERT_TRUE(picture.isValid());
    struct Case {
        const char* block;
        QString summary;
        QString shows;
    };
    // %1 is replaced by the picture's address. The expected texts hold the description in its
    // place and none of the markdown signs; heading, list and quote marks are gone as well.
    const std::vector<Case> cases{
        {"a paragraph", QStringLiteral("The **roof** needs work ![Pump photo](%1)"),
         QStringLiteral("The roof needs work Pump photo")},
        {"a heading", QStringLiteral("## Pump ![Pump photo](%1)"), QStringLiteral("Pump Pump photo")},
        {"a list item", QStringLiteral("- Seen at the gate ![Pump photo](%1)"), QStringLiteral("Seen at the gate Pump photo")},
        {"a numbered item", QStringLiteral("1. Seen ![Pump photo](%1)"), QStringLiteral("Seen Pump photo")},
        {"a quote", QStringLiteral("> Seen ![Pump photo](%1)"), QStringLiteral("Seen Pump photo")},
        {"beside a link", QStringLiteral("See [the pump](https://example.com/pump) ![Pump photo](%1)"),
         QStringLiteral("See the pump Pump photo")},
    };
    // The same picture is addressed in several ways, and each way is tried in every kind of block.
    for (const auto& [kind, address] : picture.addresses()) {
        for (const Case& c : cases) {
            // Adds the block and the kind of address to any failure message inside the loops,
            // which the expectations alone would not tell.
            SCOPED_TRACE(std::string(c.block) + ", " + kind);
            RemoteArtifactInputs inputs = full(false);
            inputs.artifact.processing->summary = c.summary.arg(address);
            // Makes a new page for each case, so nothing drawn for the case before can be counted.
            show(inputs);
            auto* summary = find<KestraneMarkdownText>("remoteArtifact.summary.text");
            ASSERT_TRUE(summary);
            const auto texts = summary->findChildren<KestraneAttributedTextView*>();
            // The whole summary has to sit in one text view; the checks below look at that one.
            ASSERT_EQ(texts.size(), 1);
            const KestraneAttributedTextView* text = texts.first();
            EXPECT_EQ(text->plainText().toStdString(), c.shows.toStdString());
            QStringList links;
            bool bold = false;
            // Goes through the document piece by piece, a piece being a run of text with one
            // format. That finds a picture, a link or bold type wherever it stands in the block.
            for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat format = it.fragment().charFormat();
                    EXPECT_FALSE(format.isImageFormat()) << "no picture in the text";
                    if (format.isAnchor())
                        links << format.anchorHref();
                    // True when one piece is exactly "roof" and bold, so bold type that spreads
                    // over the neighbouring words would not count.
                    bold |= it.fragment().text() == QLatin1String("roof") && format.fontWeight() == QFont::Bold;
                }
            }
            // What to expect is read from the case's own text before the address was put in, so
            // the picture's address cannot be taken for the link.
            EXPECT_EQ(links, c.summary.contains(QLatin1String("https:")) ? QStringList{QStringLiteral("https://example.com/pump")}
                                                                        : QStringList{});
            EXPECT_EQ(bold, c.summary.contains(QLatin1String("**roof**")));
            // The text could be right and the picture still be painted, so the drawn page is
            // searched for its pixels too.
            EXPECT_EQ(picture.pixelsDrawnIn(*page), 0) << "nothing of the picture is drawn";
        }
    }
}

TEST_F(ArtifactPageTest, HeroLayoutSharingAndArchive)
{
    model().setIsAuthenticated(true);
    RemoteArtifactInputs inputs = full(true);
    // The note belongs to someone, but the model has no account to compare with, although it
    // counts as signed in. The archive button is checked under this condition below.
    inputs.artifact.userId = QStringLiteral("someone");
    show(inputs, {560, 800});
    ArtifactHero* hero = page->hero();
    // The heading is resized directly, because its layout goes by its own width and not by that of
    // the page.
    hero->resize(560, hero->height());
    EXPECT_FALSE(hero->usesStackedLayout()) << "exactly 560 is wide";
    hero->resize(559, hero->height());
    EXPECT_TRUE(hero->usesStackedLayout());
    KestraneTestSupport::saveScreenImage(*hero, "artifact-hero-stacked.png");
    // Going back to a wide size shows that the change of layout works in both directions.
    hero->resize(800, hero->height());
    EXPECT_FALSE(hero->usesStackedLayout());
    KestraneTestSupport::saveScreenImage(*hero, "artifact-hero-wide.png");

    QTest::mouseClick(find<QPushButton>("hero.copyLink"), Qt::LeftButton);
    // The link comes from a coroutine, so the clipboard is filled some time after the click.
    ASSERT_TRUE(harness.waitUntil([&] { return !clipboard->texts.isEmpty(); }));
    EXPECT_EQ(clipboard->texts.first(), "https://share.kestrane.test/x");
    EXPECT_EQ(find<QPushButton>("hero.copyLink")->toolTip(), "Link copied");

    QTest::mouseClick(find<QPushButton>("hero.shareLink"), Qt::LeftButton);
    // The menu exists once the link has been made, so its presence is what the test waits for.
    ASSERT_TRUE(harness.waitUntil([&] { return hero->shareMenu() != nullptr; }));
    QAction* copy = hero->shareMenu()->findChild<QAction*>(QStringLiteral("hero.share.copy"));
    ASSERT_TRUE(copy);
    // Triggering the action takes the same way as choosing it and needs no mouse position inside
    // an open menu.
    copy->trigger();
    EXPECT_EQ(clipboard->texts.last(), "https://share.kestrane.test/x");

    // No account known: nobody can be shown as the note's creator.
    EXPECT_FALSE(shown("hero.archive"));

    QTest::mouseClick(find<QPushButton>("hero.rename"), Qt::LeftButton);
    EXPECT_EQ(page->editingField(), ArtifactEditField::title);
    ASSERT_TRUE(page->openSheet());
    auto* field = screenChild<QLineEdit>(*page->openSheet(), QStringLiteral("textEdit.field"));
    // The sheet starts with the stored title, so renaming means changing it and not typing it
    // anew.
    EXPECT_EQ(field->text(), "Site walk");
    KestraneTestSupport::saveScreenImage(*page->openSheet(), "artifact-sheet-rename.png");
}

TEST_F(ArtifactPageTest, PhotosOpenTheLightboxAndPeopleTheirSheets)
{
    show(full(true));
    auto* tile = find<ArtifactPhotoTile>("photoTile.p2");
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->accessibleName(), "Open p2.jpg, attached to Site walk");
    // The tile fetches its picture by itself after it is shown; the screenshots and the click wait
    // for that.
    ASSERT_TRUE(harness.waitUntil([&] { return tile->image()->phase() == ArtifactPhotoImage::Phase::loaded; }));
    // The note has three media, but the recording is no tile, which leaves two photos and two
    // columns.
    EXPECT_EQ(find<ArtifactPhotoGrid>("photoGrid")->columnCount(), 2);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(page->selectedPhoto());
    EXPECT_EQ(page->selectedPhoto()->mediaId, "p2");
    ASSERT_TRUE(page->openSheet());
    EXPECT_EQ(page->openSheet()->objectName(), "lightbox");
    // The object name checked just before is what makes this cast valid.
    auto* lightbox = static_cast<PhotoLightbox*>(page->openSheet());
    EXPECT_EQ(screenChild<QLabel>(*lightbox, QStringLiteral("lightbox.attachedTo"))->text(), "Attached to Site walk");
    EXPECT_TRUE(screenChild<QWidget>(*lightbox, QStringLiteral("lightbox.openOriginal")));
    // "Done" is the design system's button beside the styled "Open Original",
    // not the platform's plain grey one.
    auto* done = screenChild<QPushButton>(*lightbox, QStringLiteral("lightbox.done"));
    ASSERT_TRUE(done);
    EXPECT_TRUE(qobject_cast<KestraneSecondaryButtonStyle*>(done->style()));
    // The lightbox has an image of its own that loads apart from the tile's, so the tile being
    // ready is not enough.
    ASSERT_TRUE(harness.waitUntil([&] { return lightbox->image()->phase() == ArtifactPhotoImage::Phase::loaded; }));
    KestraneTestSupport::saveScreenImage(*lightbox, "artifact-photo-lightbox.png");
    QTest::keyClick(lightbox, Qt::Key_Escape);
    // Closing with Escape must also clear the selection, or the page would still hold a photo as
    // open.
    EXPECT_FALSE(page->selectedPhoto());

    // The three sheets below follow one pattern: setting the flag opens the sheet at once, and
    // rejecting the sheet sets the flag back. If the two got out of step, the sheet could not be
    // opened a second time.
    page->setAddingPerson(true);
    ASSERT_TRUE(page->openSheet());
    EXPECT_EQ(page->openSheet()->objectName(), "addPerson");
    page->openSheet()->reject();
    EXPECT_FALSE(page->isAddingPerson());

    page->setSharingMeeting(true);
    ASSERT_TRUE(page->openSheet());
    page->openSheet()->reject();
    EXPECT_FALSE(page->isSharingMeeting());

    page->setLinkingCalendar(true);
    ASSERT_TRUE(page->openSheet());
    EXPECT_EQ(page->openSheet()->objectName(), "calendarLink");
    page->openSheet()->reject();
    EXPECT_FALSE(page->isLinkingCalendar());
    // The closed sheet leaves after the event loop has run, which is why this is a wait and not a
    // plain check.
    EXPECT_TRUE(harness.waitUntil([&] { return !page->openSheet(); }));
}

// The same lookup as the fixture's find(), for the tests that build their page themselves.
template <class T = QWidget>
T* pageChild(const QWidget& page, const char* name)
{
    return screenChild<T>(page, QString::fromLatin1(name));
}

// Ticking or reassigning a task changes the model's tasks inside the click:
// the tasks block must outlive its own handler, and neither it nor the People
// block (with a speaker being named in it) is thrown away for a task change.
// The service holds its answers, failures, until the test lets them go.
TEST(ArtifactPageTasks, TaskChangesUpdateTheBlocksInPlace)
{
    // Declared before the harness and the page, so the server is still there when they are torn
    // down.
    KestraneTestSupport::LoopbackHTTPServer server;
    // Answers any change of a task with an error, but not before releaseHeld(). That leaves time
    // to look at the page after the model's change and before it is taken back.
    server.on("PATCH", QStringLiteral("/api/v3/tasks/*"),
              KestraneTestSupport::ScriptedResponse::json(500, "{}").heldUntilReleased());
    MacAppModelTestSupport::ModelHarness harness(server.baseURL());
    harness.storeSession(QStringLiteral("user"));
    harness.model->setIsAuthenticated(true);
    MacAppModel& model = *harness.model;

    RemoteArtifactInputs inputs;
    inputs.artifact = note(QStringLiteral("n1"));
    ArtifactSpeakerAttribution speaker;
    speaker.speakerId = QStringLiteral("s1");
    speaker.speakerLabel = QStringLiteral("A");
    speaker.source = QStringLiteral("system_audio");
    // A speaker nobody has identified yet, so that the row offers to enter a name.
    speaker.method = QStringLiteral("unidentified");
    // The processing has to exist before the next line can reach into it.
    inputs.artifact.processing = ArtifactProcessing{};
    inputs.artifact.processing->speakerAttributions = std::vector{speaker};
    inputs.people = {pageAna()};
    inputs.canEditPeople = true;
    KestraneTask task;
    task.taskId = QStringLiteral("t1");
    task.title = QStringLiteral("Fix the roof");
    task.artifactId = inputs.artifact.artifactId;
    // Given to the model before the page is made, so the tasks block is there from the start. The
    // task carries the note's id.
    model.setSelectedDetailTasks({task});
    RemoteArtifactDetail page(model, RemoteArtifactDetailSeams{}, inputs);
    page.resize(1000, 800);
    page.show();

    // A QPointer becomes null when its widget is destroyed, which is how the test notices a block
    // that was thrown away and built anew.
    const QPointer<QWidget> tasksBlock = pageChild(page, "remoteArtifact.tasks");
    const QPointer<QWidget> section = pageChild(page, "assignedTasks");
    const QPointer<QWidget> peopleBlock = pageChild(page, "peopleBlock");
    ASSERT_TRUE(tasksBlock && section && peopleBlock);
    EXPECT_EQ(static_cast<ArtifactDocumentSection*>(tasksBlock.data())->heading(), "TASKS (1)");
    // Being alive is not enough: the section found by name must also be the one from the start,
    // since a replacement could stand beside an old one not yet deleted.
    const auto blocksKept = [&] { return tasksBlock && section && peopleBlock && pageChild(page, "assignedTasks") == section; };
    // Looked up again at each call, so the block may change the rows inside it.
    const auto detailOfAna = [&] { return pageChild<QLabel>(page, "peopleSection.person.p-ana.detail")->text(); };
    const QString noTask = QStringLiteral("Link an email to identify this person");
    const QString oneTask = QString::fromUtf8("Link an email to identify this person \u00B7 1 task");

    // A speaker being named while the tasks change.
    auto* row = pageChild<SpeakerAttributionRow>(page, "speakerRow.s1");
    ASSERT_TRUE(row);
    // Opens the naming dialog, which belongs to the row. If the People block were rebuilt, the
    // dialog and the typed name would go with it.
    row->findChild<QAction*>(QStringLiteral("speakerRow.enterName"))->trigger();
    const QPointer<QDialog> naming = row->namingDialog();
    ASSERT_TRUE(naming);
    naming->findChild<QLineEdit*>(QStringLiteral("speakerRow.naming.field"))->setText(QStringLiteral("Bea"));
    const auto toggleSymbol = [&] {
        return pageChild<QPushButton>(page, "assignedTasks.task.t1.toggle")->property("symbol").toString();
    };

    // The tick: the model marks the task done before it asks the service.
    QTest::mouseClick(pageChild<QPushButton>(page, "assignedTasks.task.t1.toggle"), Qt::LeftButton);
    // Checked straight after the click, with no event loop in between, so a block deleted inside
    // its own handler would show here.
    ASSERT_TRUE(blocksKept());
    ASSERT_TRUE(model.selectedDetailTasks().front().completed);
    EXPECT_EQ(toggleSymbol(), "checkmark.circle.fill");
    ASSERT_TRUE(server.waitForRequests(1, 30000));
    // The service fails it, and the model puts the task back.
    server.releaseHeld();
    // The failed answer undoes the tick in the model, and the symbol on the button has to follow
    // it back.
    ASSERT_TRUE(harness.waitUntil([&] { return !model.selectedDetailTasks().front().completed; }));
    EXPECT_EQ(toggleSymbol(), "circle");
    EXPECT_TRUE(blocksKept());

    // The reassignment, chosen from the menu the change would have freed.
    QAction* toAna = pageChild<QToolButton>(page, "assignedTasks.task.t1.reassign")
                         ->menu()
                         ->findChild<QAction*>(QStringLiteral("assignedTasks.assign.p-ana"));
    ASSERT_TRUE(toAna);
    // The action belongs to a menu inside the row that changes. The change runs while the action
    // is still being handled, so the row must not be deleted right there.
    toAna->trigger();
    ASSERT_TRUE(blocksKept());
    EXPECT_EQ(model.selectedDetailTasks().front().assigneePersonId, QStringLiteral("p-ana"));
    // Rows added to a shown block show once the event loop runs.
    EXPECT_TRUE(harness.waitUntil([&] { return KestraneTestSupport::screenShows(page, QStringLiteral("assignedTasks.group.p-ana")); }));
    EXPECT_EQ(detailOfAna(), oneTask);
    // The number counts from the start of the test: the first request was the tick, the second is
    // this reassignment.
    ASSERT_TRUE(server.waitForRequests(2, 30000));
    server.releaseHeld();
    // The failure takes the assignee away again, and Ana's row loses its task count with it.
    ASSERT_TRUE(harness.waitUntil([&] { return !model.selectedDetailTasks().front().assigneePersonId; }));
    EXPECT_EQ(detailOfAna(), noTask);

    // A second task from elsewhere: the heading counts it, the dialog keeps its text.
    KestraneTask second = task;
    // A copy of the first task with another id and with Ana as its assignee. The first one stays
    // unassigned, so the heading counts two while Ana's row counts one.
    second.taskId = QStringLiteral("t2");
    second.assigneePersonId = QStringLiteral("p-ana");
    model.setSelectedDetailTasks({task, second});
    EXPECT_TRUE(blocksKept());
    EXPECT_EQ(static_cast<ArtifactDocumentSection*>(tasksBlock.data())->heading(), "TASKS (2)");
    // Rows added to a shown block show once the event loop runs.
    EXPECT_TRUE(harness.waitUntil([&] { return KestraneTestSupport::screenShows(page, QStringLiteral("assignedTasks.task.t2")); }));
    EXPECT_EQ(detailOfAna(), oneTask);
    ASSERT_TRUE(naming);
    EXPECT_TRUE(naming->isVisible());
    // The half-typed name is still there after three changes of the tasks, which is the point of
    // keeping the People block.
    EXPECT_EQ(naming->findChild<QLineEdit*>(QStringLiteral("speakerRow.naming.field"))->text(), "Bea");
    naming->reject();

    // No tasks left: the block goes, after the event that asked for it.
    model.setSelectedDetailTasks({});
    // The block is out of sight at once but is destroyed later. That order lets a handler inside
    // it return before its widget goes.
    EXPECT_FALSE(KestraneTestSupport::screenShows(page, QStringLiteral("remoteArtifact.tasks")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tasksBlock; }, 30000));
    EXPECT_TRUE(peopleBlock);
}

// While an edit is being saved the sheet cannot be left, Escape included; a
// save that fails leaves it open, and Escape then closes it.
TEST(ArtifactPageTextEditing, EscapeWaitsForTheSave)
{
    KestraneTestSupport::LoopbackHTTPServer server;
    // The save stays unanswered until releaseHeld(), which holds the sheet in its saving state for
    // the checks below.
    server.on("PATCH", QStringLiteral("/*"), KestraneTestSupport::ScriptedResponse::json(500, "{}").heldUntilReleased());
    MacAppModelTestSupport::ModelHarness harness(server.baseURL());
    harness.storeSession(QStringLiteral("user"));
    harness.model->setIsAuthenticated(true);
    RemoteArtifactInputs inputs;
    inputs.artifact = note(QStringLiteral("n1"));
    inputs.canEditPeople = true;
    RemoteArtifactDetail page(*harness.model, RemoteArtifactDetailSeams{}, inputs);
    page.show();
    page.setEditingField(ArtifactEditField::context);
    // The QPointer tells whether the sheet still exists, which the last lines depend on.
    const QPointer<QDialog> sheet = page.openSheet();
    ASSERT_TRUE(sheet);
    // The note has no context yet, so any text is a change; without one the save button could not
    // be used.
    screenChild<QPlainTextEdit>(*sheet, QStringLiteral("textEdit.editor"))->setPlainText(QStringLiteral("Walk with the owner."));
    auto* save = screenChild<QPushButton>(*sheet, QStringLiteral("textEdit.save"));
    QTest::mouseClick(save, Qt::LeftButton);
    // From here on the save is under way: the service has the request and holds its answer.
    ASSERT_TRUE(server.waitForRequests(1, 30000));

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet && sheet->isVisible());
    // Escape must leave the page's state alone as well and not just keep the sheet on screen.
    EXPECT_EQ(page.editingField(), ArtifactEditField::context);

    server.releaseHeld();
    // The button's return to view shows that the save is over. The pointer is tested first because
    // the button belongs to the sheet and would be gone with it.
    ASSERT_TRUE(harness.waitUntil([&] { return sheet && save->isVisible(); }));
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The failed save was not stored, and leaving now gives the edit up.
    EXPECT_FALSE(page.editingField());
    EXPECT_TRUE(harness.waitUntil([&] { return !sheet; }));
}

TEST(ArtifactPhotoImageTest, HoldsOnlyWhatItShowsAndFetchesAgainWhenItGrows)
{
    // A 4:3 picture decoded at the size asked for.
    const struct {
        // For the tile the picture must cover its box: 200x130 needs 200x150, since a height of
        // 130 would give a width of just 173. For the lightbox it must fit inside: 300x300 holds
        // 300x225. Grown to 720x520 it could be about 693x520, but the limit of 640 given to the
        // image makes it 640x480.
        const char* name;
        ArtifactPhotoImage::Mode mode;
        QSize first;
        QSize held;
        QSize grown;
        QSize heldGrown;
    } table[] = {
        {"tile", ArtifactPhotoImage::Mode::fill, {200, 130}, {200, 150}, {400, 130}, {400, 300}},
        {"lightbox", ArtifactPhotoImage::Mode::fit, {300, 300}, {300, 225}, {720, 520}, {640, 480}},
    };
    for (const auto& c : table) {
        // Starts from zero for each row of the table, so the counts below belong to one image.
        int fetches = 0;
        // Draws the picture at the size asked for, so the held size shows what the widget
        // requested.
        auto loader = [&fetches](QUrl, int maxPixelSize, std::stop_token) -> QCoro::Task<std::optional<QImage>> {
            ++fetches;
            QImage image(maxPixelSize, maxPixelSize * 3 / 4, QImage::Format_RGB32);
            image.fill(QColor(70, 110, 160));
            co_return image;
        };
        ArtifactPhotoImage image(QUrl(QStringLiteral("https://media.kestrane.test/p.jpg")), 640, c.mode, loader);
        // Sized before it is shown, so the first fetch already goes by the box in the table.
        image.resize(c.first);
        image.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return image.phase() == ArtifactPhotoImage::Phase::loaded; }, 10000)) << c.name;
        EXPECT_EQ(image.image().size(), c.held) << c.name;
        EXPECT_EQ(fetches, 1) << c.name;

        // Shrinking keeps fewer pixels without a fetch; growing well past them fetches again.
        image.resize(c.first / 2);
        // Checked without a wait, because the pixels are reduced from those already held. Dividing
        // a QSize rounds, so 300x225 becomes 150x113.
        EXPECT_EQ(image.image().size(), c.held / 2) << c.name;
        image.resize(c.grown);
        // Growing needs a new fetch, so the larger picture arrives after a while.
        ASSERT_TRUE(QTest::qWaitFor([&] { return image.image().size() == c.heldGrown; }, 10000))
            << c.name << " holds " << image.image().width() << "x" << image.image().height();
        // One fetch for the first size and one for growing; the shrinking in between added none.
        EXPECT_EQ(fetches, 2) << c.name;
        EXPECT_EQ(image.phase(), ArtifactPhotoImage::Phase::loaded) << c.name;
    }
}

// A photo that cannot be loaded ends its loading: the tile's progress bar
// goes and the tile shows that the photo is unavailable, as its lightbox does.
TEST_F(ArtifactPageTest, APhotoThatCannotBeLoadedEndsItsProgressBar)
{
    RemoteArtifactInputs inputs = full(true);
    // Index 1 is p2, and "gone" in the path makes the fixture's loader return no picture.
    inputs.media[1].viewUrl = QStringLiteral("http://127.0.0.1:9/gone.jpg");
    show(inputs);
    auto* tile = find<ArtifactPhotoTile>("photoTile.p2");
    ASSERT_TRUE(tile);
    // Waits for the end of loading, whichever way it ends, so a wrong result fails in the next
    // line and not by running out of time.
    ASSERT_TRUE(harness.waitUntil([&] { return tile->image()->phase() != ArtifactPhotoImage::Phase::loading; }));
    EXPECT_EQ(tile->image()->phase(), ArtifactPhotoImage::Phase::failed);
    auto* bar = tile->image()->findChild<QProgressBar*>();
    // The bar is hidden and not deleted, so it can still be found and asked.
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->isVisible()) << "the loading bar never ends";
    auto* unavailable = tile->image()->findChild<QWidget*>(QStringLiteral("photo.unavailable"));
    ASSERT_TRUE(unavailable);
    EXPECT_TRUE(unavailable->isVisible());
    // The photo beside it loads as ever.
    auto* other = find<ArtifactPhotoTile>("photoTile.p1");
    ASSERT_TRUE(harness.waitUntil([&] { return other->image()->phase() == ArtifactPhotoImage::Phase::loaded; }));
    EXPECT_FALSE(other->image()->findChild<QProgressBar*>()->isVisible());
    // The notice exists in an image that loaded too, but hidden, so being found says nothing; its
    // visibility does.
    EXPECT_FALSE(other->image()->findChild<QWidget*>(QStringLiteral("photo.unavailable"))->isVisible());

    // Its lightbox says so too.
    QTest::mouseClick(tile, Qt::LeftButton);
    // A tile without its picture can still be opened, and the lightbox then tries to load the
    // photo itself.
    auto* lightbox = static_cast<PhotoLightbox*>(page->openSheet());
    ASSERT_TRUE(lightbox);
    ASSERT_TRUE(harness.waitUntil([&] { return lightbox->image()->phase() == ArtifactPhotoImage::Phase::failed; }));
    EXPECT_FALSE(lightbox->image()->findChild<QProgressBar*>()->isVisible());
    EXPECT_TRUE(screenChild<QWidget>(*lightbox, QStringLiteral("photo.unavailable.title")));
}

TEST_F(ArtifactPageTest, TheInspectorBesideOrUnderAndClosedByAnotherNote)
{
    RemoteArtifactInputs inputs = full(true);
    ASSERT_TRUE(inputs.artifact.captureGuideID()) << "the fixture's note has live notes";
    // Exactly the smallest width at which the inspector still fits beside the page.
    show(inputs, {840, 600});
    CaptureGuideInspectorTarget target;
    target.item.id = QStringLiteral("item");
    target.evidence.sourceId = QStringLiteral("src");
    // The target is set before the inspector is presented, so the pane has something to show when
    // it opens.
    page->inspector()->setTarget(target);
    page->inspector()->setPresented(true);
    ASSERT_TRUE(page->inspectorPane());
    EXPECT_TRUE(page->showsInspectorBeside());
    EXPECT_EQ(page->inspectorPane()->width(), 288);
    // One pixel narrower puts the pane underneath, and a height of 500 gives it the 200 that
    // stackedInspectorHeight returns.
    page->resize(839, 500);
    QApplication::processEvents();
    EXPECT_FALSE(page->showsInspectorBeside());
    ASSERT_TRUE(page->inspectorPane());
    EXPECT_EQ(page->inspectorPane()->height(), 200);
    KestraneTestSupport::saveScreenImage(*page, "artifact-page-inspector-stacked.png");

    // An open editor is added so that changing to another note has two things to close.
    page->setEditingField(ArtifactEditField::summary);
    ASSERT_TRUE(page->openSheet());
    RemoteArtifactInputs other = inputs;
    // Nothing but the id differs, so it is the id that makes the page treat this as another note.
    // The target is dropped as well, since it points into the note just left, and so is the edit.
    other.artifact.artifactId = QStringLiteral("n2");
    page->setInputs(other);
    EXPECT_FALSE(page->inspector()->isPresented());
    EXPECT_FALSE(page->inspector()->target());
    EXPECT_FALSE(page->inspectorPane());
    EXPECT_FALSE(page->editingField());
}

} // namespace ArtifactPageTests
