// The linked-source list, a source's contents and playback, the resolved
// source rows and the source sheet, driven by object name.
#include "DocumentSourceViewsTestSupport.h"

#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSheetStack.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceContents.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceSheet.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>

#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>
#include <KestraneTestSupport/QueuedEvents.h>

using namespace KestraneDocumentsViews;
using namespace DocumentSourceViewsTestSupport;
using KestraneDocuments::ArtifactInputDescriptor;
using KestraneDocuments::DocumentEvidence;
using KestraneDocuments::DocumentSourceKind;
using KestraneDocuments::DocumentSourceResponse;
using KestraneDocuments::RecordingPlaybackPermission;

namespace {

// Builds an active input from a literal id, so a test can expect an exact object name. Every input
// shares one sourceArtifactId, so rows have to be told apart by id. A null title stands for an
// input that came without one.
ArtifactInputDescriptor linkedInput(const char* id, bool accessible, std::optional<QString> title)
{
    ArtifactInputDescriptor input;
    input.id = QUuid(QString::fromLatin1(id));
    input.sourceArtifactId = QStringLiteral("source-artifact");
    input.active = true;
    input.accessible = accessible;
    input.title = std::move(title);
    return input;
}

// Needs a non-null row that holds a title label, because the lookup result is used directly.
// Assert the row first where its presence is itself in question.
QString linkedText(QWidget* row)
{
    return row->findChild<QLabel*>(QStringLiteral("document.linked-source.title"))->text();
}

// Reads the symbol's name rather than its pixels, so the mark can be compared as text. The same
// precondition holds as for linkedText.
QString linkedMark(QWidget* row)
{
    return row->findChild<CaptureStatusParts::SymbolView*>(QStringLiteral("document.linked-source.mark"))->name();
}

// Gives each source a random id and leaves times, URLs and texts unset, so a test sets only the
// fields whose effect it checks.
DocumentSourceResponse contentsSource(DocumentSourceKind kind, DocumentSourceResponse::Status status = DocumentSourceResponse::Status::available)
{
    DocumentSourceResponse source;
    source.locator.sourceKind = kind;
    source.locator.sourceId = QUuid::createUuid();
    source.status = status;
    return source;
}

// Each call makes a new evidence id and a new source id, so two results never count as the same
// source. To get two pieces of evidence for one source, copy a result and replace only its id. A
// snapshot id is filled in for the artifact snapshot kind alone.
DocumentEvidence rowEvidence(DocumentSourceKind kind = DocumentSourceKind::externalToolResult)
{
    DocumentEvidence evidence;
    evidence.id = QUuid::createUuid();
    evidence.locator.sourceKind = kind;
    evidence.locator.sourceId = QUuid::createUuid();
    evidence.locator.sourceRevision = 1;
    if (kind == DocumentSourceKind::artifactSnapshot)
        evidence.locator.snapshotId = QUuid::createUuid();
    evidence.sourceTitle = QStringLiteral("Site diary");
    return evidence;
}

// Returns an empty string when the label is missing, so comparing with "" cannot tell an absent
// label from an empty one. Checks for absence therefore call findChild themselves.
QString labelText(const QWidget* root, const QString& name)
{
    const auto* label = root->findChild<QLabel*>(name);
    return label ? label->text() : QString();
}

} // namespace

// Runs the same expectations over both forms and both active states, then checks the empty forms
// and the divider counts on lists of their own.
TEST(DocumentLinkedSourcesList, BothFormsListInputsWithTheirTitlesMarksAndUnlink)
{
    const auto open = linkedInput("E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true, QStringLiteral("Morning walk"));
    const auto untitled = linkedInput("E621E1F8-C36C-495A-93FC-0C247A3E6E60", true, std::nullopt);
    // This input has a title but is not accessible. The row must show "Source unavailable"
    // instead, so "Secret" here would reveal a title leaking through.
    const auto locked = linkedInput("E621E1F8-C36C-495A-93FC-0C247A3E6E61", false, QStringLiteral("Secret"));
    // The callbacks record ids instead of acting, and both vectors are shared by all passes. They
    // are cleared before each click or trigger so that an exact comparison covers one action.
    std::vector<QUuid> inspected;
    std::vector<QUuid> unlinked;
    const auto inspect = [&](const ArtifactInputDescriptor& i) { inspected.push_back(i.id); };
    const auto unlink = [&](const ArtifactInputDescriptor& i) { unlinked.push_back(i.id); };
    int added = 0;

    // Two nested flags give four lists. Only the mark depends on a flag, and that flag is active;
    // titles, taps and menus must come out the same in all four.
    for (const bool grouped : {false, true}) {
        for (const bool active : {false, true}) {
            DocumentLinkedSourcesList list(DocumentEnvironment(), {open, untitled, locked}, active, inspect, unlink, grouped, {});
            QWidget* row = list.row(open.id);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->objectName(), "document.linked-source.E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
            EXPECT_EQ(linkedText(row), "Morning walk");
            EXPECT_EQ(linkedText(list.row(untitled.id)), "Linked note");
            EXPECT_EQ(linkedText(list.row(locked.id)), "Source unavailable");
            EXPECT_EQ(linkedMark(row), active ? "checkmark.circle.fill" : "chevron.right");
            // An input that cannot be opened is still inspected when tapped.
            inspected.clear();
            QTest::mouseClick(list.row(locked.id), Qt::LeftButton);
            EXPECT_EQ(inspected, std::vector<QUuid>{locked.id});
            // The caller owns the returned menu, hence the unique_ptr. Its action is triggered
            // directly, so the menu never has to be shown.
            std::unique_ptr<QMenu> menu(list.contextMenu(untitled.id));
            ASSERT_EQ(menu->actions().size(), 1);
            EXPECT_EQ(menu->actions()[0]->text(), "Unlink");
            unlinked.clear();
            menu->actions()[0]->trigger();
            EXPECT_EQ(unlinked, std::vector<QUuid>{untitled.id});
            // Without an unlink action no row offers it.
            DocumentLinkedSourcesList bare(DocumentEnvironment(), {open}, active, inspect, {}, grouped, {});
            // An empty unlink callback still yields a menu object, just one with no actions in it.
            EXPECT_TRUE(std::unique_ptr<QMenu>(bare.contextMenu(open.id))->isEmpty());
        }
    }

    // Empty forms.
    DocumentLinkedSourcesList plainEmpty(DocumentEnvironment(), {}, false, inspect, unlink, false, [&] { ++added; });
    EXPECT_EQ(labelText(&plainEmpty, "document.linked-sources.heading"), "LINKED TO THIS CAPTURE");
    EXPECT_EQ(labelText(&plainEmpty, "document.linked-sources.empty"), "No linked notes");
    EXPECT_FALSE(plainEmpty.findChild<QWidget*>("document.add-context")) << "only the grouped form adds context";

    DocumentLinkedSourcesList groupedEmpty(DocumentEnvironment(), {}, false, inspect, unlink, true, [&] { ++added; });
    EXPECT_EQ(labelText(&groupedEmpty, "document.linked-sources.empty"), "No added context");
    // With no rows there is nothing to divide, even though this list does have an "Add context"
    // action. Compare the three-row list below, where the same action adds a divider.
    EXPECT_EQ(groupedEmpty.dividerCount(), 0);
    EXPECT_EQ(labelText(&groupedEmpty, "document.add-context.footnote"), "Linked context updates this note. Your edits are kept.");
    QTest::mouseClick(groupedEmpty.findChild<QAbstractButton*>("document.add-context"), Qt::LeftButton);
    // The counter is shared with the plain list above, so exactly one also means that building
    // either list did not run the callback.
    EXPECT_EQ(added, 1);
    // The footnote belongs to the add action, not to the grouped form: with an empty callback it
    // is absent.
    DocumentLinkedSourcesList groupedBare(DocumentEnvironment(), {}, false, inspect, unlink, true, {});
    EXPECT_FALSE(groupedBare.findChild<QLabel*>("document.add-context.footnote"));

    // Dividers follow every row but the last, and the last too before "Add context".
    DocumentLinkedSourcesList three(DocumentEnvironment(), {open, untitled, locked}, false, inspect, unlink, true, {});
    EXPECT_EQ(three.dividerCount(), 2);
    DocumentLinkedSourcesList threeAdding(DocumentEnvironment(), {open, untitled, locked}, false, inspect, unlink, true,
                                          [] {});
    // The callback does nothing; its mere presence adds the divider after the last row, taking the
    // count from two to three.
    EXPECT_EQ(threeAdding.dividerCount(), 3);
}

// Each case names the one element that may carry the title, and the loop requires the other two to
// be absent. The states that need more than a title are then built again and checked singly.
TEST(DocumentSourceContents, ShowsWhatTheSourceIsAndHowItOpens)
{
    const QUrl secure(QStringLiteral("https://tools.example.com/record/1"));
    struct Case {
        const char* name;
        DocumentSourceResponse source;
        const char* kind;
        const char* titleName; // the element that carries the title, or "" for none
        const char* title;
    };
    auto unavailable = contentsSource(DocumentSourceKind::transcript, DocumentSourceResponse::Status::unavailable);
    unavailable.limitation = QStringLiteral("source_fetch_unavailable");
    // The title and excerpt are filled in on purpose: an unavailable source must not show them
    // even when the response carries them.
    unavailable.title = QStringLiteral("Hidden title");
    unavailable.excerpt = QStringLiteral("Hidden excerpt");
    auto tool = contentsSource(DocumentSourceKind::externalToolResult);
    tool.sourceUrl = secure;
    tool.contentType = QStringLiteral("text/html");
    // Copied from the link case, so it still has a URL. The file scheme is what must turn the link
    // into a plain title.
    auto toolFile = tool;
    toolFile.sourceUrl = QUrl(QStringLiteral("file:///etc/passwd"));
    toolFile.title = QStringLiteral("Local record");
    auto transcript = contentsSource(DocumentSourceKind::transcript);
    transcript.playbackUrl = QUrl(QStringLiteral("https://media.example.com/a.m4a"));
    // 65'000 ms is 65 seconds, or 1:05. With no title set, this start supplies the heading "From
    // 1:05" and also the play button's accessible name.
    transcript.locator.startMs = 65'000;
    transcript.excerpt = QStringLiteral("  We poured level three.\n");
    auto note = contentsSource(DocumentSourceKind::artifactSnapshot, DocumentSourceResponse::Status::superseded);
    note.text = QStringLiteral("Full note text");
    auto bare = contentsSource(DocumentSourceKind::media);
    // The kind alone says media; the image content type is what makes the expected label "Photo".
    bare.contentType = QStringLiteral("image/png");
    const std::vector<Case> cases{
        {"unavailable", unavailable, "Recording", "", ""},
        {"outside link", tool, "External source", "document.source.link", "Open source"},
        {"other scheme", toolFile, "External source", "document.source.title", "Local record"},
        {"transcript plays, never links", transcript, "Recording", "document.source.title", "From 1:05"},
        {"note opens its detail", note, "Linked note", "document.source.open", "Open note"},
        {"nothing to title", bare, "Photo", "", ""},
    };
    std::vector<QUrl> opened;
    DocumentEnvironment environment;
    // Stands in for the real opener, so a click adds to the list and no browser is started.
    environment.documentOpenURL = [&](const QUrl& url) { opened.push_back(url); };
    for (const Case& c : cases) {
        DocumentSourceContents contents(environment, c.source, {}, false, [] { return RecordingPlaybackPermission::unrestricted(); });
        EXPECT_EQ(labelText(&contents, "document.source.kind"), QString::fromUtf8(c.kind)) << c.name;
        for (const char* name : {"document.source.link", "document.source.title", "document.source.open"}) {
            QWidget* element = contents.findChild<QWidget*>(QString::fromLatin1(name));
            // Both sides are made into QString because comparing the two char pointers would
            // compare addresses, not text.
            if (QString::fromLatin1(name) != QString::fromLatin1(c.titleName)) {
                EXPECT_FALSE(element) << c.name << " " << name;
                continue;
            }
            ASSERT_TRUE(element) << c.name;
            // Elements that set an accessible name are checked by it; a plain label without one
            // falls back to its own text.
            EXPECT_EQ(element->accessibleName().isEmpty() ? labelText(&contents, name) : element->accessibleName(),
                      QString::fromUtf8(c.title))
                << c.name;
            // Links draw in the action colour, a plain title in the text colour.
            auto* label = qobject_cast<QLabel*>(element) ? qobject_cast<QLabel*>(element) : element->findChild<QLabel*>();
            // The label is the element itself when that is a QLabel, otherwise the first one
            // inside it. Without a label there is no colour to read, so the test stops here.
            ASSERT_TRUE(label) << c.name;
            const DocumentTheme& theme = environment.documentTheme;
            EXPECT_EQ(label->palette().color(label->foregroundRole()),
                      QString::fromLatin1(name) == QLatin1String("document.source.title") ? theme.text : theme.action)
                << c.name;
        }
    }

    // Unavailable: the reason and nothing else.
    DocumentSourceContents hidden(environment, unavailable, {}, false, [] { return RecordingPlaybackPermission::unrestricted(); });
    EXPECT_EQ(labelText(&hidden, "document.source.unavailable.text"), "Source unavailable");
    EXPECT_EQ(labelText(&hidden, "document.source.unavailable-message"), "This source could not be loaded. Try again later.");
    // No playback control exists although the permission callback would allow playing, so the
    // unavailable status takes precedence.
    EXPECT_FALSE(hidden.playbackControl());
    EXPECT_FALSE(hidden.findChild<QLabel*>("document.source.excerpt"));

    // The excerpt is quoted and trimmed; a playable source plays from the header.
    DocumentSourceContents spoken(environment, transcript, {}, false, [] { return RecordingPlaybackPermission::unrestricted(); });
    EXPECT_EQ(labelText(&spoken, "document.source.excerpt"), QString::fromUtf8("\u201CWe poured level three.\u201D"));
    ASSERT_TRUE(spoken.playbackControl()->playButton());
    EXPECT_EQ(spoken.playbackControl()->playButton()->accessibleName(), "Play source from 1:05");

    // An outside record opens through the opener; a superseded note ends with its note.
    DocumentSourceContents linking(environment, tool, {}, false, {});
    QTest::mouseClick(linking.findChild<QAbstractButton*>("document.source.link"), Qt::LeftButton);
    // The list was also in use throughout the loop above, so exact equality shows that merely
    // building those views opened nothing.
    EXPECT_EQ(opened, std::vector<QUrl>{secure});
    DocumentSourceContents older(environment, note, {}, false, {});
    EXPECT_EQ(labelText(&older, "document.source.superseded.text"), "Earlier source revision");
}

// Follows one page down and back: the click on the contents has to reach the stack, and the
// frame's window title has to follow whichever page is on top.
TEST(DocumentSourceContents, TheDetailPageIsPushedWithItsTitleAndBack)
{
    auto note = contentsSource(DocumentSourceKind::artifactSnapshot);
    note.text = QStringLiteral("Full note text");
    // The contents are created before the stack that will hold them, so the open action can only
    // come to know its stack later.
    auto* contents = new DocumentSourceContents(DocumentEnvironment(), note, {}, false, {});
    KestraneSheetFrame frame(new DocumentSheetStack(contents, QStringLiteral("Evidence")), QStringLiteral("Evidence"), {});
    // Finding the stack through the frame shows that it has become a descendant, so it is deleted
    // along with the frame.
    auto* stack = frame.findChild<DocumentSheetStack*>();
    QTest::mouseClick(contents->findChild<QAbstractButton*>("document.source.open"), Qt::LeftButton);
    // The checks below read the pushed page, so they make sense only once there are two levels.
    ASSERT_EQ(stack->depth(), 2);
    EXPECT_EQ(frame.windowTitle(), "Source note");
    auto* detail = stack->currentWidget();
    EXPECT_EQ(labelText(detail, "document.source.detail.text"), "Full note text");
    EXPECT_FALSE(detail->findChild<QWidget*>("document.source.detail.document")) << "no snapshot, text only";
    ASSERT_TRUE(stack->backButton());
    QTest::mouseClick(stack->backButton(), Qt::LeftButton);
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(frame.windowTitle(), "Evidence");
}

// Walks one control through its whole life: open, play the range, keep or close the player as the
// permission changes, open again, and finally lose the permission.
TEST(DocumentSourcePlaybackControl, PlaysFromTheStartUntilTheEndUnderTheAdmittedPermission)
{
    ScriptedMediaEngines engines;
    DocumentEnvironment environment;
    environment.documentMediaEngine = engines.factory();
    // The control gets a callback that captures this variable by reference. Assigning to it
    // changes the next answer, but the test must call permissionChanged for the control to act on
    // it.
    RecordingPlaybackPermission permission{true, 1};
    auto transcript = contentsSource(DocumentSourceKind::transcript);
    transcript.playbackUrl = QUrl(QStringLiteral("https://media.example.com/a.m4a"));
    transcript.locator.startMs = 4'000;
    transcript.locator.endMs = 9'000;
    QWidget host;
    // The host is shown so that the player sheet opened from its child can become exposed, which
    // the test waits for below.
    host.show();
    auto* control = new DocumentSourcePlaybackControl(environment, transcript, false, [&] { return permission; }, &host);
    ASSERT_TRUE(control->playButton());
    EXPECT_EQ(control->playButton()->symbol(), "play.fill");
    QTest::mouseClick(control->playButton(), Qt::LeftButton);
    ASSERT_TRUE(control->playerSheet());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control->playerSheet()));
    EXPECT_EQ(control->playerSheet()->closeButton()->objectName(), "document.media.close");
    EXPECT_EQ(control->playerSheet()->windowTitle(), "Recording");
    ASSERT_EQ(engines.made.size(), 1u);
    // Use this plain pointer only while the first player is open. After the close the test asks
    // engines.made[0] instead, which turns null once the engine is gone.
    ScriptedMediaEngine* engine = engines.made[0];
    EXPECT_EQ(engine->url, transcript.playbackUrl);
    // Seeking waits for the item.
    EXPECT_TRUE(engine->seeks.empty());
    engine->finishLoading();
    EXPECT_EQ(engine->seeks, std::vector<std::int64_t>{4'000});
    EXPECT_TRUE(engine->playing);
    // The range is 4'000 to 9'000 ms. One millisecond before the end it still plays, and at
    // exactly 9'000 it stops, so the end is reached at its own value and not after it.
    engine->reach(8'999);
    EXPECT_TRUE(engine->playing);
    engine->reach(9'000);
    EXPECT_FALSE(engine->playing);

    // The same answer again keeps the player; a new revision closes it.
    control->permissionChanged();
    EXPECT_TRUE(control->playerSheet());
    permission = {true, 2};
    control->permissionChanged();
    // Closing may finish in a later turn of the event loop, so the test polls. The 30 seconds are
    // an upper limit; the wait returns as soon as the sheet is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !control->playerSheet(); }, 30000));
    // The closed player lets go of its item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engines.made[0]; }, 30000));
    EXPECT_EQ(engines.clears, 1);
    // Playing again admits the new revision with a new player.
    QTest::mouseClick(control->playButton(), Qt::LeftButton);
    ASSERT_TRUE(control->playerSheet());
    // The first engine's slot stays in the list as null, so the second player makes the size two
    // rather than one.
    EXPECT_EQ(engines.made.size(), 2u);
    // The new player was admitted under revision 2, which is still the answer, so this call must
    // leave it open.
    control->permissionChanged();
    EXPECT_TRUE(control->playerSheet());
    // Withdrawn: the player closes and the control goes.
    permission = {false, 3};
    control->permissionChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !control->playerSheet(); }, 30000));
    EXPECT_EQ(control->control(), KestraneDocuments::DocumentSourcePlayback::Control::none);
    EXPECT_FALSE(control->playButton());
}

TEST(DocumentMediaPlayer, AFailedItemShowsTheFailureText)
{
    auto engine = std::make_unique<ScriptedMediaEngine>();
    // The player takes ownership of the engine below. The raw pointer is kept to script it and is
    // valid only as long as the player lives.
    ScriptedMediaEngine* raw = engine.get();
    DocumentMediaPlayer player(DocumentEnvironment(), QUrl(QStringLiteral("https://media.example.com/missing.m4a")),
                               std::nullopt, std::nullopt, QStringLiteral("Recording"), std::move(engine));
    player.show();
    EXPECT_EQ(raw->url.path(), "/missing.m4a");
    auto* failure = player.findChild<QLabel*>("document.media.failure");
    // The label exists from the beginning and is merely hidden. isHidden reads the label's own
    // state and does not depend on whether its window is on screen.
    EXPECT_TRUE(failure->isHidden());
    raw->fail();
    EXPECT_TRUE(player.failed());
    EXPECT_FALSE(failure->isHidden());
    EXPECT_EQ(failure->text(), "Couldn't play this recording. Close and try Play again.");
    // Without a start the player starts where the item begins.
    raw->finishLoading();
    EXPECT_TRUE(raw->seeks.empty());
}

// The player's controls over a scripted engine: play and pause, a drag that
// seeks only where it is let go, and play at the range's end starting over.
TEST(DocumentMediaPlayer, ItsControlsPlayPauseSeekAndStartOverAtTheEnd)
{
    auto engine = std::make_unique<ScriptedMediaEngine>();
    ScriptedMediaEngine* raw = engine.get();
    // The range is 1000 to 3000 ms inside an item that is later given a length of 6000, so the end
    // of the range and the end of the item can be told apart.
    DocumentMediaPlayer player(DocumentEnvironment(), QUrl(QStringLiteral("https://media.example.com/walk.m4a")), 1000, 3000,
                               QStringLiteral("Recording"), std::move(engine));
    player.show();
    auto* toggle = player.findChild<DocumentSourcePlayButton*>("document.media.toggle");
    auto* position = player.findChild<QSlider*>("document.media.position");
    auto* elapsed = player.findChild<QLabel*>("document.media.elapsed");
    auto* total = player.findChild<QLabel*>("document.media.total");
    ASSERT_TRUE(toggle && position && elapsed && total);
    EXPECT_FALSE(toggle->isEnabled()) << "nothing to play before the item loads";
    EXPECT_EQ(total->text(), "0:00");

    // The length is given before loading finishes, so by the time the controls are enabled the
    // total and the slider's maximum can already be checked.
    raw->lengthIs(6000);
    raw->finishLoading();
    EXPECT_EQ(raw->seeks, std::vector<std::int64_t>{1000});
    EXPECT_TRUE(raw->playing);
    EXPECT_TRUE(toggle->isEnabled() && position->isEnabled());
    EXPECT_TRUE(toggle->playing());
    EXPECT_EQ(total->text(), "0:06");
    // The slider covers the whole item, 0 to 6000, not just the range from 1000 to 3000.
    EXPECT_EQ(position->maximum(), 6000);
    raw->reach(2000);
    EXPECT_EQ(elapsed->text(), "0:02");
    EXPECT_EQ(position->value(), 2000);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(raw->playing);
    EXPECT_FALSE(toggle->playing());
    EXPECT_EQ(toggle->accessibleName(), "Play");

    // A drag: the time follows, the engine is asked only at the release.
    position->setSliderDown(true);
    // The elapsed text drops the fraction of a second: 2500 ms reads 0:02 where rounding up would
    // give 0:03, and 4200 ms reads 0:04.
    position->setSliderPosition(2500);
    EXPECT_EQ(elapsed->text(), "0:02");
    position->setSliderPosition(4200);
    EXPECT_EQ(elapsed->text(), "0:04");
    raw->reach(2000);
    EXPECT_EQ(position->sliderPosition(), 4200) << "a position report moved the handle being dragged";
    // The one seek so far is the start at 1000. Neither the two drag positions nor the engine's
    // report added another.
    EXPECT_EQ(raw->seeks.size(), 1u);
    position->setSliderDown(false);
    // 4200 lies beyond the range's end at 3000 and is still passed on unchanged, so a release is
    // not limited to the range.
    EXPECT_EQ(raw->seeks, (std::vector<std::int64_t>{1000, 4200}));
    // A key moves it at once.
    position->setValue(2500);
    EXPECT_EQ(raw->seeks.back(), 2500);
    EXPECT_EQ(elapsed->text(), "0:02");

    // Played to the range's end it pauses; play starts over from the start.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(raw->playing);
    // 3000 is only half of the 6000 ms item, so the pause must come from the range's end and not
    // from the item running out.
    raw->reach(3000);
    EXPECT_FALSE(raw->playing);
    EXPECT_FALSE(toggle->playing());
    QTest::mouseClick(toggle, Qt::LeftButton);
    // Starting over means the start of the range, 1000, and not zero; the elapsed text accordingly
    // reads 0:01.
    EXPECT_EQ(raw->seeks.back(), 1000);
    EXPECT_TRUE(raw->playing);
    EXPECT_EQ(elapsed->text(), "0:01");

    // A failed item leaves nothing to press.
    raw->fail();
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_FALSE(position->isEnabled());
}

// Takes three rows through their states using one scripted service: one given its response, one
// that fails and is retried, and one created while offline.
TEST(DocumentResolvedSourceRow, LoadsFailsRetriesAndWaitsWhileOffline)
{
    DocumentEvidenceViewsTestSupport::PhotoDocumentFixture document;
    DocumentSourceResponse answer;
    answer.title = QStringLiteral("Site diary");
    answer.contentType = QStringLiteral("text/plain");
    document.service->sourceAnswer = answer;
    // Reads the counter afresh on each use, so results taken before and after a step can be
    // compared.
    const auto calls = [&] { return document.service->calls["source"]; };

    // An initial response: shown at once, nothing sent.
    const DocumentEvidence evidence = rowEvidence();
    auto initial = answer;
    initial.locator = evidence.locator;
    DocumentResolvedSourceRow shown(DocumentEnvironment(), document.controller, evidence, initial, false);
    EXPECT_EQ(shown.state(), DocumentResolvedSourceRow::State::loaded);
    EXPECT_EQ(shown.objectName(), "document.source." + KestraneFoundation::upperUUIDString(evidence.id));
    // Lets queued work run first. A load that had only been queued would otherwise be missed by
    // the zero count below.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(calls(), 0);

    // A failure offers Retry, which loads again.
    document.service->fail("source", std::make_exception_ptr(KestraneDocumentsTests::NotFoundFailure()));
    // The scripted failure is used up by this row's first load: the retry below succeeds with
    // nothing reset.
    DocumentResolvedSourceRow failing(DocumentEnvironment(), document.controller, rowEvidence(), std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing.state() == DocumentResolvedSourceRow::State::failed; }, 30000));
    // No response has arrived, so this title can only come from the evidence itself.
    EXPECT_EQ(labelText(&failing, "document.source.label"), "Site diary");
    EXPECT_EQ(labelText(&failing, "document.source.failure"), QString::fromUtf8("This source isn’t available right now."));
    // Holding the service back keeps the retry in its loading state long enough to be checked. Set
    // it before the click, or the answer could arrive first.
    document.service->paused["source"] = true;
    QTest::mouseClick(failing.retryButton(), Qt::LeftButton);
    EXPECT_EQ(failing.state(), DocumentResolvedSourceRow::State::loading);
    EXPECT_TRUE(failing.findChild<QProgressBar*>("document.source.loading"));
    document.service->paused["source"] = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return failing.state() == DocumentResolvedSourceRow::State::loaded; }, 30000));
    EXPECT_EQ(failing.source()->title, "Site diary");

    // Offline: the load is cancelled and the row keeps loading, with no Retry.
    KestraneTestSupport::runTask(document.controller->connectivity(false, true));
    // Taken after going offline and before the row exists, so the final comparison counts only
    // what this row sends.
    const int before = calls();
    DocumentResolvedSourceRow offline(DocumentEnvironment(), document.controller, rowEvidence(), std::nullopt, false);
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    // Reports the same connectivity again now that the row is there. That must neither send a
    // request nor move the row out of loading.
    KestraneTestSupport::runTask(document.controller->connectivity(false, true));
    EXPECT_EQ(offline.state(), DocumentResolvedSourceRow::State::loading);
    EXPECT_FALSE(offline.retryButton());
    EXPECT_EQ(calls(), before);
}

TEST(DocumentSourceSheet, RowsPerSourceAndALateResultAfterClosingIsDropped)
{
    DocumentEvidenceViewsTestSupport::PhotoDocumentFixture document;
    const DocumentEvidence opened = rowEvidence();
    const DocumentEvidence other = rowEvidence(DocumentSourceKind::artifactSnapshot);
    // Same locator, different evidence id. Three pieces of evidence thus name two sources, and the
    // sheet must merge by source, not by evidence id.
    DocumentEvidence again = opened;
    again.id = QUuid::createUuid();
    KestraneDocuments::DocumentSourceContext context;
    context.evidence = {opened, other, again};
    DocumentSourceResponse source;
    // This locator matches the first piece of evidence, which lets that row start out loaded from
    // the response already at hand.
    source.locator = opened.locator;
    source.title = QStringLiteral("Opened");
    // Paused before the sheet is built, so the second row can be seen loading.
    document.service->paused["source"] = true;
    DocumentSourceSheet sheet(DocumentEnvironment(), document.controller, source, context, false);
    const auto rows = sheet.rows();
    ASSERT_EQ(rows.size(), 2u) << "one row per distinct source";
    EXPECT_EQ(rows[0]->state(), DocumentResolvedSourceRow::State::loaded);
    EXPECT_EQ(rows[1]->state(), DocumentResolvedSourceRow::State::loading);
    // A call is counted when it reaches the service, even while paused. Waiting for it proves the
    // second row really asked before the answer is let through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document.service->calls["source"] == 1; }, 30000));
    document.service->paused["source"] = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows[1]->state() == DocumentResolvedSourceRow::State::loaded; }, 30000));
    // Still one after both rows are loaded, so the already opened source was not requested again.
    EXPECT_EQ(document.service->calls["source"], 1);

    // Without a context the opened source shows alone.
    DocumentSourceSheet alone(DocumentEnvironment(), document.controller, source, std::nullopt, false);
    EXPECT_TRUE(alone.rows().empty());
    ASSERT_TRUE(alone.contents());
    EXPECT_FALSE(alone.findChild<QWidget*>("document.source.divider"));

    // An inspection resolves into the controller's source...
    document.controller->inspect(other);
    ASSERT_TRUE(QTest::qWaitFor([&] { return document.controller->source().has_value(); }, 30000));
    // The static close works on the controller alone, so no sheet needs to exist for the
    // inspection.
    DocumentSourceSheet::close(*document.controller);
    EXPECT_FALSE(document.controller->source());
    // ...but one still resolving when the sheet closes is dropped.
    document.service->paused["source"] = true;
    document.controller->inspect(other);
    // The third call follows the second row's load and the inspection that completed above.
    // Waiting for it makes sure the request is under way before the close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document.service->calls["source"] == 3; }, 30000));
    DocumentSourceSheet::close(*document.controller);
    document.service->paused["source"] = false;
    // Letting the service answer is not enough: the controller's command must also have ended.
    // Checking earlier would pass simply because the late result had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return document.service->pausedChecks["source"] > 0 && document.controller->runningCommandCount() == 0; }, 30000));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_FALSE(document.controller->source());
    EXPECT_FALSE(document.controller->sourceContext());
}
