/*
 * Drives the documents page as its host would: a test fills in Page::Inputs, builds the page, then
 * changes the inputs and hands them back through setInputs. The page shares them out to an output
 * pane and a live-notes pane and calls back into the host. Some tests use the fixture's probe
 * panes, which expose the options they were given; others use real ArtifactDocumentWorkspace
 * surfaces, whose identity, scroll place and open drafts must outlive updates. Later tests cover
 * sheets, saved reviews and the foreground work tied to the page being on screen.
 */
#include "LivingArtifactPageTestSupport.h"

#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldEditor.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureListeningCanvas.h>
#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspace.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPaneLayout.h>
#include <KestraneDocumentsViews/DocumentWorkspace/NewDocumentNoteSheet.h>
#include <KestraneDocumentsViews/DocumentWorkspace/LivingArtifactDocumentsView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <KestraneDocuments/CaptureActivity/CaptureTaskSnapshot.h>
#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <KestraneTestSupport/DesignSystemTestSupport.h>

#include <gtest/gtest.h>

using namespace KestraneDocumentsViews;
using namespace DocumentSourceViewsTestSupport;
using LivingArtifactPageTestSupport::PageFixture;
using KestraneDocuments::DocumentReviewCommand;
using KestraneDocuments::DocumentReviewProcessing;
using Page = LivingArtifactDocumentsView;

namespace {

// Finds an action by the title a user reads. Qt takes a single "&" in button text as a shortcut
// marker, so the text holds "Files && sources" and is turned back before comparing. isHidden()
// asks about the button itself, not its ancestors, which makes this work on a page that was not
// shown. The result is null when the row or the title is missing.
QAbstractButton* actionButton(const QWidget& page, const QString& text)
{
    const auto* row = page.findChild<QWidget*>(QStringLiteral("document.page-actions"));
    if (!row)
        return nullptr;
    for (auto* button : row->findChildren<QAbstractButton*>())
        if (QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) == text && !button->isHidden())
            return button;
    return nullptr;
}

// Collects the visible titles in child order, and callers compare the list with that order
// included. The action row has to exist.
QStringList actionTitles(const QWidget& page)
{
    QStringList titles;
    const auto* row = page.findChild<QWidget*>(QStringLiteral("document.page-actions"));
    for (auto* button : row->findChildren<QAbstractButton*>()) {
        if (!button->isHidden())
            titles << QString(button->text()).replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    return titles;
}

// isVisibleTo(&page) answers whether the widget would be seen if the page were, so the result does
// not depend on the window being exposed. A name that is not found counts as not shown.
bool shows(const QWidget& page, const char* name)
{
    const auto* widget = page.findChild<QWidget*>(QString::fromLatin1(name));
    return widget && widget->isVisibleTo(&page);
}

} // namespace

TEST(LivingArtifactDocumentsView, TabsSwitchPanesAndHandEachPaneItsOptions)
{
    PageFixture f;
    Page::Inputs inputs = f.inputs();
    inputs.initialRole = DocumentRole::liveNotes;
    inputs.recording = true;
    inputs.showsTaskDetails = true;
    std::vector<bool> tabBar;
    inputs.onTabBarHiddenChange = [&](bool hidden) { tabBar.push_back(hidden); };
    // A function and not a widget, because both panes get a footer and one QWidget can sit under
    // one parent only.
    inputs.footer = [] { return new QLabel(QStringLiteral("footer")); };
    Page page(DocumentEnvironment(), inputs, f.factory());
    page.resize(600, 800);
    page.show();

    ASSERT_TRUE(shows(page, "document.role-tabs"));
    // The layout's index 0 is the output and index 1 the live notes; the later tests rely on the
    // same order.
    EXPECT_EQ(page.paneLayout()->selectedIndex(), 1);
    EXPECT_TRUE(shows(page, "probe.live-notes"));
    EXPECT_FALSE(shows(page, "probe.output"));
    {
        const auto& output = f.options(DocumentRole::output);
        const auto& notes = f.options(DocumentRole::liveNotes);
        // The host's recording flag is passed to the output pane alone, although it was set for
        // the page as a whole.
        EXPECT_TRUE(output.recording);
        EXPECT_FALSE(notes.recording);
        EXPECT_TRUE(output.showsTaskDetails && notes.showsTaskDetails);
        EXPECT_FALSE(output.showsToolbar || notes.showsToolbar);
        EXPECT_TRUE(output.footer && notes.footer);
        EXPECT_EQ(output.sourcesLifecycle, f.lifecycle.lifecycle);
        // Only the pane in view hears about the tab bar and pins its status.
        EXPECT_FALSE(output.onTabBarHiddenChange);
        EXPECT_TRUE(notes.onTabBarHiddenChange);
        EXPECT_FALSE(output.pinsStatus);
        EXPECT_TRUE(notes.pinsStatus);
        // The notes pane gets the output's controller and a callback for its issues, which lets it
        // send the user from the notes to a problem in the output.
        EXPECT_EQ(notes.outputController, f.output);
        EXPECT_TRUE(notes.selectOutputIssue);
    }

    QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("document.role-tabs.output")), Qt::LeftButton);
    EXPECT_EQ(page.role(), DocumentRole::output);
    EXPECT_EQ(page.paneLayout()->selectedIndex(), 0);
    EXPECT_TRUE(shows(page, "probe.output"));
    EXPECT_FALSE(shows(page, "probe.live-notes"));
    EXPECT_TRUE(page.findChild<QAbstractButton*>(QStringLiteral("document.role-tabs.output"))->isChecked());
    EXPECT_FALSE(page.findChild<QAbstractButton*>(QStringLiteral("document.role-tabs.live-notes"))->isChecked());
    EXPECT_TRUE(f.options(DocumentRole::output).onTabBarHiddenChange);
    EXPECT_TRUE(f.options(DocumentRole::output).pinsStatus);
    EXPECT_FALSE(f.options(DocumentRole::liveNotes).onTabBarHiddenChange);
    // Calling the pane's copy of the callback must end in the host's own, which records one true.
    // This shows that the option is wired through and not merely set.
    f.options(DocumentRole::output).onTabBarHiddenChange(true);
    EXPECT_EQ(tabBar, std::vector<bool>{true});

    // A live-notes issue of the output switches to the output and asks it.
    QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("document.role-tabs.live-notes")), Qt::LeftButton);
    KestraneDocuments::DocumentReadinessIssue issue;
    issue.itemId = QUuid::createUuid();
    f.options(DocumentRole::liveNotes).selectOutputIssue(issue);
    EXPECT_EQ(page.visibleRole(), DocumentRole::output);
    EXPECT_EQ(f.options(DocumentRole::output).requestedIssue, issue);
    // The same issue again changes nothing.
    f.options(DocumentRole::liveNotes).selectOutputIssue(issue);
    EXPECT_EQ(page.requestedIssue(), issue);
}

// Tells the two real panes apart by the controller they were given, as both are of one class. A
// pane rebuilt for the same controller would be found as well, so tests compare the result with a
// QPointer taken earlier to prove that the surface was kept.
ArtifactDocumentWorkspace* pageWorkspace(const Page& page, const std::shared_ptr<KestraneDocuments::ArtifactDocumentController>& controller)
{
    for (auto* workspace : page.findChildren<ArtifactDocumentWorkspace*>())
        if (workspace->options().controller == controller)
            return workspace;
    return nullptr;
}

void pageSelectTab(Page& page, const char* name)
{
    QTest::mouseClick(page.findChild<QAbstractButton*>(QString::fromLatin1(name)), Qt::LeftButton);
    // Work queued by the click runs before the caller looks at the page.
    QCoreApplication::processEvents();
}

TEST(LivingArtifactDocumentsView, EditingSurfacesLiveThroughTabSwitches)
{
    // An output with nothing written yet: a capture with an action shows the listening canvas.
    PageFixture f(QString(), true, [](KestraneDocuments::DocumentSnapshot& document) {
        // The first item is emptied before it is copied, so the copies are unanswered too and the
        // whole section has nothing written.
        auto& items = document.sections[0].items;
        items[0].value = KestraneDocuments::DocumentValue{KestraneDocuments::DocumentValueState::unanswered,
                                                          KestraneDocuments::DocumentJSON::null()};
        for (const char* id : {"44444444-4444-4444-8444-444444444444", "55555555-5555-4555-8555-555555555555"}) {
            KestraneDocuments::DocumentItem more = items[0];
            more.id = QUuid(QString::fromLatin1(id));
            more.stableKey = QString::fromLatin1(id);
            // Taken before push_back, the size is the index at which the copy lands: in a section
            // of one item the first copy gets 1 and the second 2.
            more.position = std::int64_t(items.size());
            items.push_back(more);
        }
    });
    Page::Inputs inputs = f.inputs();
    inputs.active = true;
    inputs.hasAction = true;
    inputs.recording = true;
    Page page(DocumentEnvironment(), inputs, ArtifactDocumentWorkspace::factory());
    page.resize(600, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // A QPointer turns null once its widget is deleted. A pane that was replaced therefore shows
    // up as a failed check and not as a dangling pointer.
    QPointer<ArtifactDocumentWorkspace> output = pageWorkspace(page, f.output);
    QPointer<ArtifactDocumentWorkspace> notes = pageWorkspace(page, f.liveNotes);
    ASSERT_TRUE(output && notes);
    // The wait runs the event loop, during which the pane could be deleted, so the pointer is
    // tested on each round.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output && output->showsListening(); }, 5000));
    EXPECT_TRUE(output->pinnedStatus());
    // Dismissing the canvas here sets the state that has to survive the tab switches:
    // documentRevealed stays true and the canvas does not come back.
    QTest::mouseClick(output->listeningCanvas()->viewDocument(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return output && !output->showsListening(); }, 5000));

    pageSelectTab(page, "document.role-tabs.live-notes");
    EXPECT_TRUE(notes && notes->pinnedStatus()) << "the pane in view pins its status";
    EXPECT_TRUE(output && !output->pinnedStatus());
    pageSelectTab(page, "document.role-tabs.output");
    ASSERT_TRUE(output) << "the output's surface is the same one";
    // Two proofs are needed. The live QPointer says the old surface still exists; finding it
    // through the page says the page still uses it and has not put a second one beside it.
    EXPECT_EQ(pageWorkspace(page, f.output), output.data());
    EXPECT_EQ(pageWorkspace(page, f.liveNotes), notes.data());
    EXPECT_TRUE(output->documentRevealed());
    EXPECT_FALSE(output->showsListening()) << "the canvas stays away after View document";
    EXPECT_TRUE(output->pinnedStatus());

    // A live-notes issue jump asks the output once; returning to Output later asks nothing more.
    pageSelectTab(page, "document.role-tabs.live-notes");
    KestraneDocuments::DocumentReadinessIssue issue;
    issue.itemId = QUuid(QStringLiteral("11111111-1111-1111-1111-111111111111"));
    // Called on the notes pane as its own issue row would do. The page has to switch to the output
    // and pass the issue on, after which the output sets its field focus.
    notes->options().selectOutputIssue(issue);
    ASSERT_EQ(page.visibleRole(), KestraneDocuments::DocumentRole::output);
    ASSERT_TRUE(QTest::qWaitFor([&] { return output && output->fieldFocus().has_value(); }, 5000));
    const auto asked = output->fieldFocus();
    pageSelectTab(page, "document.role-tabs.live-notes");
    pageSelectTab(page, "document.role-tabs.output");
    ASSERT_TRUE(output);
    EXPECT_EQ(output->fieldFocus(), asked) << "no second editor request";
}

namespace {

// Rows enough to scroll: copies of the output's first item after it.
void addScrollingRows(KestraneDocuments::DocumentSnapshot& document)
{
    auto& items = document.sections[0].items;
    for (int n = 0; n < 24; ++n) {
        // Copied by value, since push_back may move the vector's storage and would leave a
        // reference to items[0] dangling.
        KestraneDocuments::DocumentItem more = items[0];
        more.id = QUuid::createUuid();
        // Deriving the key from the fresh id keeps it unique among the copies.
        more.stableKey = more.id.toString(QUuid::WithoutBraces);
        more.position = std::int64_t(items.size());
        items.push_back(more);
    }
}

// The inputs of a running capture with an action, opened on its output.
Page::Inputs captureOnOutput(PageFixture& f)
{
    // The caller gets its own copy, which it can alter and hand back to the page with setInputs.
    Page::Inputs inputs = f.inputs();
    inputs.initialRole = DocumentRole::output;
    inputs.active = true;
    inputs.hasAction = true;
    return inputs;
}

// Shows the page, brings its output's document up (from under the listening
// canvas, by View document, where that shows: always over an empty one) and
// scrolls it a little.
void showScrolledOutput(Page& page, const PageFixture& f, bool empty, QPointer<ArtifactDocumentWorkspace>& output)
{
    // The window is kept low so that the added rows overflow it; the wait for a scroll range above
    // 40 depends on that.
    page.resize(600, 420);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    output = pageWorkspace(page, f.output);
    // A failed ASSERT merely returns from this function. That is why it is void and gives the
    // surface back through a parameter, and why callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // as well.
    ASSERT_TRUE(output);
    // Either the canvas or the document may come up first, so the wait accepts both. An empty
    // output is then held to the canvas.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output && (output->showsListening() || output->documentRevealed()); }, 5000));
    if (empty) {
        ASSERT_TRUE(output->showsListening());
    }
    if (output->showsListening())
        QTest::mouseClick(output->listeningCanvas()->viewDocument(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return output && output->documentRevealed() && !output->showsListening(); }, 5000));
    QScrollBar* scroll = output->scrollArea()->verticalScrollBar();
    // QScrollBar clamps a value to its range. Setting 40 before the layout has made the range
    // large enough would leave the bar at a smaller value, and later comparisons with 40 would
    // fail.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroll->maximum() > 40; }, 5000));
    scroll->setValue(40);
}

} // namespace

TEST(LivingArtifactDocumentsView, ACaptureGainingOrLosingItsActionKeepsTheOutputSurface)
{
    // An output with nothing written yet and rows enough to scroll.
    PageFixture f(QString(), true, [](KestraneDocuments::DocumentSnapshot& document) {
        // Emptying comes before addScrollingRows, which copies the first item; the other way
        // round, the 24 copies would keep their answers and the output would not count as
        // unwritten.
        document.sections[0].items[0].value = KestraneDocuments::DocumentValue{
            KestraneDocuments::DocumentValueState::unanswered, KestraneDocuments::DocumentJSON::null()};
        addScrollingRows(document);
    });
    Page::Inputs inputs = captureOnOutput(f);
    Page page(DocumentEnvironment(), inputs, ArtifactDocumentWorkspace::factory());
    QPointer<ArtifactDocumentWorkspace> output;
    ASSERT_NO_FATAL_FAILURE(showScrolledOutput(page, f, true, output));
    QScrollBar* scroll = output->scrollArea()->verticalScrollBar();
    const auto selection = output->missingSelection().selectedID;

    // The inputs start with an action, so false comes first: both passes are real changes, one
    // taking the action away and one bringing it back.
    for (const bool hasAction : {false, true}) {
        SCOPED_TRACE(hasAction ? "the action back" : "the action gone");
        inputs.hasAction = hasAction;
        page.setInputs(inputs);
        QCoreApplication::processEvents();
        ASSERT_TRUE(output) << "the surface is the same one";
        EXPECT_EQ(pageWorkspace(page, f.output), output.data());
        // The option has to follow the input. Without this check, a page that ignored setInputs
        // altogether would pass the identity and scroll checks around it.
        EXPECT_EQ(output->options().captureGuidance, hasAction);
        EXPECT_TRUE(output->documentRevealed());
        EXPECT_FALSE(output->showsListening()) << "the canvas stays away after View document";
        EXPECT_EQ(scroll->value(), 40) << "the document keeps its place";
        EXPECT_EQ(output->missingSelection().selectedID, selection);
    }
}

TEST(LivingArtifactDocumentsView, TheEndOfACaptureKeepsTheOutputSurfaceAndItsOpenEditor)
{
    // Answered fields enough to scroll.
    PageFixture f(QStringLiteral("Crane 4"), true, addScrollingRows);
    Page::Inputs inputs = captureOnOutput(f);
    Page page(DocumentEnvironment(), inputs, ArtifactDocumentWorkspace::factory());
    QPointer<ArtifactDocumentWorkspace> output;
    // With answers in the document the canvas is not certain to show, so the helper is told not to
    // insist on it.
    ASSERT_NO_FATAL_FAILURE(showScrolledOutput(page, f, false, output));
    QPointer<ArtifactDocumentWorkspace> notes = pageWorkspace(page, f.liveNotes);
    ASSERT_TRUE(notes);
    ASSERT_TRUE(output->pinnedStatus());
    QScrollBar* scroll = output->scrollArea()->verticalScrollBar();
    const auto selection = output->missingSelection().selectedID;
    QPointer<DocumentFieldView> field = output->findChild<DocumentFieldView*>();
    ASSERT_TRUE(field);
    field->beginEditing();
    QPointer<DocumentFieldEditor> editor = field->editor();
    ASSERT_TRUE(editor);
    // The text input may be a one-line or a multi-line widget. Both go by the same object name, so
    // the second type is tried when the first is not found.
    QWidget* input = editor->findChild<QLineEdit*>(QStringLiteral("document.field.text"));
    if (!input)
        input = editor->findChild<QPlainTextEdit*>(QStringLiteral("document.field.text"));
    ASSERT_TRUE(input);
    // The typed words exist in the editor and have not been committed. Finding them again after
    // the update shows that the editor itself stayed open and was not filled anew from the
    // document.
    QTest::keyClicks(input, QStringLiteral(" inspected"));
    ASSERT_EQ(editor->text(), QStringLiteral("Crane 4 inspected"));

    // The capture ends: the page is passive now and offers to continue.
    int continued = 0;
    // Three inputs change together: the capture stops, the actions are offered and a way to
    // continue appears. The page gets them in one setInputs call.
    inputs.active = false;
    inputs.showsActions = true;
    inputs.continueCapture = [&continued] { ++continued; };
    page.setInputs(inputs);
    QCoreApplication::processEvents();
    ASSERT_TRUE(output && notes) << "both surfaces are the same ones";
    EXPECT_EQ(pageWorkspace(page, f.output), output.data());
    EXPECT_EQ(pageWorkspace(page, f.liveNotes), notes.data());
    EXPECT_FALSE(output->options().activeCapture);
    EXPECT_FALSE(notes->options().activeCapture);
    // The pinned status is waited for, whereas activeCapture above is read straight from the
    // options; the surface may take a little longer to act on them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output && !output->pinnedStatus(); }, 5000)) << "the surface takes the end";
    EXPECT_TRUE(output->documentRevealed());
    EXPECT_EQ(scroll->value(), 40) << "the document keeps its place";
    EXPECT_EQ(output->missingSelection().selectedID, selection);
    ASSERT_TRUE(field && editor) << "the open editor stays";
    EXPECT_EQ(field->editor(), editor.data());
    EXPECT_EQ(editor->text(), QStringLiteral("Crane 4 inspected"));
    QAbstractButton* resume = actionButton(page, QStringLiteral("Continue capture"));
    ASSERT_TRUE(resume);
    // Clicking proves that the resume button carries the callback added with this update.
    resume->click();
    EXPECT_EQ(continued, 1);
}

TEST(LivingArtifactDocumentsView, AReviewThatStopsProcessingKeepsTheLiveNotesSurface)
{
    // Nothing readable in the output yet: the review waits for it.
    PageFixture f(QStringLiteral("   "));
    Page::Inputs inputs = f.inputs();
    // The binding pairs the host's value with a writer. The writer ignores what it is given,
    // because this test is about the notes surface and not about the choice.
    inputs.reviewSelection = Page::Binding<std::optional<DocumentRole>>{DocumentRole::liveNotes, [](std::optional<DocumentRole>) {}};
    inputs.reviewProcessing = DocumentReviewProcessing::processing();
    Page page(DocumentEnvironment(), inputs, ArtifactDocumentWorkspace::factory());
    page.resize(600, 600);
    page.show();
    QPointer<ArtifactDocumentWorkspace> notes = pageWorkspace(page, f.liveNotes);
    ASSERT_TRUE(notes);
    ASSERT_TRUE(page.isProcessing());
    // While the review is processing, the notes pane has no output to look to. The update below
    // has to add the controller to the surface that already exists.
    ASSERT_EQ(notes->options().outputController, nullptr);

    // The output arrives.
    const KestraneDocuments::DocumentAddress address{f.artifact, DocumentRole::output};
    f.service->documents[address].sections[0].items[0].value.data = KestraneDocuments::DocumentJSON::fromString(QStringLiteral("Ready"));
    // The revision rises together with the text, so the changed document counts as a newer one.
    f.service->documents[address].revision += 1;
    inputs.reviewProcessing = DocumentReviewProcessing::available();
    page.setInputs(inputs);
    // The service's copy was changed without the controller's knowledge, so the new text arrives
    // when the controller reads the document again.
    f.output->refresh();
    // Two things must have happened: the page has left the processing state and the notes pane has
    // been given the output's controller. Waiting for one alone could let the checks below run too
    // early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isProcessing() && notes && notes->options().outputController; }, 30000));
    ASSERT_TRUE(notes) << "the surface is the same one";
    EXPECT_EQ(pageWorkspace(page, f.liveNotes), notes.data());
    EXPECT_FALSE(notes->options().reviewIsProcessing);
    EXPECT_EQ(notes->options().outputController, f.output) << "it looks to the output now";
    EXPECT_TRUE(notes->options().selectOutputIssue);
}

TEST(LivingArtifactDocumentsView, AddNoteRequestsReachTheLivePane)
{
    PageFixture f;
    Page::Inputs inputs = f.inputs();
    inputs.initialRole = KestraneDocuments::DocumentRole::liveNotes;
    Page page(DocumentEnvironment(), inputs, ArtifactDocumentWorkspace::factory());
    page.resize(600, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QPointer<ArtifactDocumentWorkspace> notes = pageWorkspace(page, f.liveNotes);
    ASSERT_TRUE(notes);

    // From a blank page, the request opens a sheet for its draft.
    const QUuid first = QUuid::createUuid();
    // The request is identified by its id: a new id is a new request, and the draft that opens
    // takes over that same id, as checked below.
    inputs.addNoteRequest = first;
    page.setInputs(inputs);
    ASSERT_TRUE(notes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notes && notes->noteSheet() != nullptr; }, 5000));
    // noteSheet() is the frame; the editor and its draft belong to the content inside it.
    auto* sheet = qobject_cast<NewDocumentNoteSheet*>(notes->noteSheet()->content());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->draft().id, first);

    // A note being typed survives the next request, and a trip to the other tab.
    sheet->editor()->setPlainText(QStringLiteral("Crane inspected"));
    // This id differs from the first, so the page does see a new request. The open draft must keep
    // the first id all the same, or the typed text would be lost.
    inputs.addNoteRequest = QUuid::createUuid();
    page.setInputs(inputs);
    pageSelectTab(page, "document.role-tabs.output");
    pageSelectTab(page, "document.role-tabs.live-notes");
    ASSERT_TRUE(notes);
    ASSERT_TRUE(notes->noteSheet());
    // The content is fetched again, because the old pointer could not reveal that the sheet had
    // been swapped for another.
    sheet = qobject_cast<NewDocumentNoteSheet*>(notes->noteSheet()->content());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->draft().id, first);
    EXPECT_EQ(sheet->text(), QStringLiteral("Crane inspected"));
    // The controller, too, has to know of the draft, not just the widget that shows it.
    EXPECT_TRUE(f.liveNotes->hasUnsavedEditorDrafts());
}

TEST(LivingArtifactDocumentsView, HostBindingDecidesThePaneWhileTabsWriteBoth)
{
    PageFixture f;
    Page::Inputs inputs = f.inputs();
    std::vector<DocumentRole> written;
    // The writer records the role and leaves the value at output, like a host that has not reacted
    // yet. The test updates the value by hand later.
    inputs.activeRole = Page::Binding<DocumentRole>{DocumentRole::output, [&](DocumentRole role) { written.push_back(role); }};
    Page page(DocumentEnvironment(), inputs, f.factory());
    page.show();

    // The tab highlights and the page's role changes; the binding, which
    // the host did not update, still decides the pane.
    QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("document.role-tabs.live-notes")), Qt::LeftButton);
    EXPECT_TRUE(page.findChild<QAbstractButton*>(QStringLiteral("document.role-tabs.live-notes"))->isChecked());
    EXPECT_EQ(page.role(), DocumentRole::liveNotes);
    EXPECT_EQ(page.paneLayout()->selectedIndex(), 0);
    // Clicking a tab changes the highlight and the page's own role but writes nothing to the
    // binding.
    EXPECT_TRUE(written.empty());

    // selectRole writes both; the host's new value moves the pane.
    page.selectRole(DocumentRole::liveNotes);
    // The page's role is live notes already after the tab click, yet selectRole still writes it,
    // since the host's value is a separate matter.
    EXPECT_EQ(written, std::vector<DocumentRole>{DocumentRole::liveNotes});
    inputs.activeRole->value = DocumentRole::liveNotes;
    page.setInputs(inputs);
    EXPECT_EQ(page.paneLayout()->selectedIndex(), 1);
}

TEST(LivingArtifactDocumentsView, ActionRowFollowsLifecycleDestinationsAndSubmission)
{
    PageFixture f;
    int configured = 0;
    // Without a lifecycle: no sources, and the primary slot sets up a destination.
    {
        Page::Inputs inputs = f.inputs(false);
        inputs.configureDestinations = [&] { ++configured; };
        Page page(DocumentEnvironment(), inputs, f.factory());
        page.show();
        // The extra parentheses keep the commas of the braced list from being read as further
        // macro arguments. The comparison covers the order of the buttons as well.
        EXPECT_EQ(actionTitles(page), (QStringList{QStringLiteral("More"), QStringLiteral("Set up destination")}));
        QTest::mouseClick(actionButton(page, QStringLiteral("Set up destination")), Qt::LeftButton);
        EXPECT_EQ(configured, 1);
        // A publication request presents nothing without a lifecycle.
        inputs.publicationRequest = QUuid::createUuid();
        // The request id is new, so the page does see a request; without a lifecycle it has
        // nothing to present and must leave both the sheet and its state empty.
        page.setInputs(inputs);
        EXPECT_EQ(page.presentedSheet(), nullptr);
        EXPECT_FALSE(page.sheet());
    }

    // With a destination known, the output can be submitted.
    f.lifecycle.api->destinationsAnswer = [] {
        return std::vector{KestraneDocumentsTests::destinationResponse(QUuid::createUuid(), true)};
    };
    // Setting the answer changes nothing by itself; read() fetches it. Doing so before the page is
    // built lets hasDestinations() be true right away.
    f.lifecycle.read();
    Page::Inputs inputs = f.inputs();
    inputs.configureDestinations = [&] { ++configured; };
    inputs.continueCapture = [] {};
    Page page(DocumentEnvironment(), inputs, f.factory());
    page.show();
    ASSERT_TRUE(page.hasDestinations());
    // The submit title is taken from the page and not spelled out, so this list checks the
    // button's place and leaves its wording to submissionTitle().
    EXPECT_EQ(actionTitles(page), (QStringList{QStringLiteral("Files & sources"), QStringLiteral("Continue capture"),
                                               QStringLiteral("More"), page.submissionTitle()}));
    // The standard buttons are drawn as the design system's raised capsule,
    // inset while pressed, not as the bare platform button's grey box.
    for (const QString& standard : {QStringLiteral("Files & sources"), QStringLiteral("Continue capture")}) {
        SCOPED_TRACE(standard.toStdString());
        QAbstractButton* button = actionButton(page, standard);
        ASSERT_NE(button, nullptr);
        // The sample at x = 6 halfway down lies left of the area searched for the label, which
        // starts at x = 8, so it meets the fill and not the text.
        const int mid = button->height() / 2;
        EXPECT_EQ(button->height(), 32);
        EXPECT_TRUE(DesignSystemTestSupport::colorNear(DesignSystemTestSupport::pixelAt(*button, 6, mid),
                                                       KestraneMac::KestraneColor::surfaceRaised()));
        EXPECT_TRUE(DesignSystemTestSupport::regionContains(DesignSystemTestSupport::grabImage(*button),
                                                            QRect(8, 6, button->width() - 16, 20),
                                                            KestraneMac::KestraneColor::textPrimary(), 12));
        // setDown changes how the button looks without emitting clicked, so the pressed fill can
        // be checked and no action runs.
        button->setDown(true);
        EXPECT_TRUE(DesignSystemTestSupport::colorNear(DesignSystemTestSupport::pixelAt(*button, 6, mid),
                                                       KestraneMac::KestraneColor::surfaceInset()));
        button->setDown(false);
    }
    EXPECT_FALSE(page.isSubmitted());
    auto* submit = actionButton(page, page.submissionTitle());
    ASSERT_NE(submit, nullptr);
    // The button is compared with the controller's own answer and not with a fixed value, as the
    // controller may still have a reason to block at this point.
    EXPECT_EQ(submit->isEnabled(), !f.output->submissionBlockedReason().has_value());

    // The capture running disables the button whatever its title.
    inputs.active = true;
    page.setInputs(inputs);
    EXPECT_FALSE(actionButton(page, page.submissionTitle())->isEnabled());

    // An output that cannot be edited offers only the sources.
    PageFixture readOnly(QStringLiteral("First"), false);
    Page::Inputs viewer = readOnly.inputs();
    // Both callbacks are supplied, so the missing continue and destination buttons come from the
    // output being read-only and not from absent handlers.
    viewer.configureDestinations = [] {};
    viewer.continueCapture = [] {};
    Page readOnlyPage(DocumentEnvironment(), viewer, readOnly.factory());
    EXPECT_EQ(actionTitles(readOnlyPage), QStringList{QStringLiteral("Files & sources")});

    // Hidden primary actions hide the row.
    inputs.showsPrimaryActions = false;
    page.setInputs(inputs);
    EXPECT_FALSE(shows(page, "document.page-actions"));
}

// The page draws again between a press on one of its actions and the
// release (a change of the document, of the capture): the action is the same
// button, and the click lands.
TEST(LivingArtifactDocumentsView, ARenderBetweenPressAndReleaseKeepsTheClick)
{
    PageFixture f;
    Page::Inputs inputs = f.inputs();
    int continued = 0;
    inputs.continueCapture = [&continued] { ++continued; };
    inputs.configureDestinations = [] {};
    Page page(DocumentEnvironment(), inputs, f.factory());
    page.resize(700, 600);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // Presses the button, has the page render again, then releases on whatever widget lies at the
    // same point. Had the render replaced the button, the release would reach a different widget
    // and no click would follow. A true result says the events were sent; the counter and the
    // sheet below show that the click landed.
    const auto clickAcrossARender = [&](const QString& title) {
        QAbstractButton* button = actionButton(page, title);
        if (!button)
            return false;
        // The point is kept in page coordinates because the widget under it is looked up afresh
        // after the render.
        const QPoint at = button->mapTo(&page, button->rect().center());
        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        page.setInputs(inputs);
        QWidget* under = page.childAt(at);
        if (!under)
            return false;
        QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFrom(&page, at));
        return true;
    };
    ASSERT_TRUE(clickAcrossARender(QStringLiteral("Continue capture")));
    EXPECT_EQ(continued, 1);
    ASSERT_TRUE(clickAcrossARender(QStringLiteral("Files & sources")));
    EXPECT_EQ(page.sheet(), Page::Sheet::sources);
    ASSERT_NE(page.presentedSheet(), nullptr);
    page.presentedSheet()->dismiss();
}

TEST(LivingArtifactDocumentsView, SubmitOpensThePublicationSheetOnTheOutput)
{
    PageFixture f;
    f.lifecycle.api->destinationsAnswer = [] {
        return std::vector{KestraneDocumentsTests::destinationResponse(QUuid::createUuid(), true)};
    };
    f.lifecycle.read();
    // The controller may refuse submission at first. Without this wait the enabled check on Submit
    // could fail for reasons outside this test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.output->submissionBlockedReason(); }, 30000));
    Page::Inputs inputs = f.inputs();
    // Starting on the live notes makes the switch to the output visible when Submit is clicked.
    inputs.initialRole = DocumentRole::liveNotes;
    int configured = 0;
    inputs.configureDestinations = [&] { ++configured; };
    Page page(DocumentEnvironment(), inputs, f.factory());
    page.show();
    auto* submit = actionButton(page, QStringLiteral("Submit"));
    ASSERT_NE(submit, nullptr);
    ASSERT_TRUE(submit->isEnabled());
    QTest::mouseClick(submit, Qt::LeftButton);
    EXPECT_EQ(page.role(), DocumentRole::output);
    ASSERT_EQ(page.sheet(), Page::Sheet::publish);
    ASSERT_NE(page.presentedSheet(), nullptr);
    EXPECT_EQ(page.presentedSheet()->objectName(), QStringLiteral("document.submission.sheet"));

    // Closing the sheet clears the page's sheet.
    page.presentedSheet()->dismiss();
    // Two things are cleared: the page's record of which sheet is open and the pointer to the
    // frame.
    EXPECT_FALSE(page.sheet());
    EXPECT_EQ(page.presentedSheet(), nullptr);
    // Submit opened the sheet and did not fall back to setting up a destination, since one is
    // known.
    EXPECT_EQ(configured, 0);
}

TEST(LivingArtifactDocumentsView, SourcesSheetLinksOnlyAfterItHasGone)
{
    PageFixture f;
    Page::Inputs inputs = f.inputs();
    // Each call of linkSource records whether a sheet was still up at that moment. The expected
    // single false means that the host was called once, after the sheet had gone.
    std::vector<bool> linkedWhileSheetShown;
    // The callback must be in the inputs before the page exists, so it reaches the page through a
    // pointer filled in right after construction.
    Page* pagePointer = nullptr;
    inputs.linkSource = [&] { linkedWhileSheetShown.push_back(pagePointer->presentedSheet() != nullptr); };
    Page page(DocumentEnvironment(), inputs, f.factory());
    pagePointer = &page;
    page.show();

    QTest::mouseClick(actionButton(page, QStringLiteral("Files & sources")), Qt::LeftButton);
    ASSERT_EQ(page.sheet(), Page::Sheet::sources);
    auto* frame = page.presentedSheet();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->objectName(), QStringLiteral("document.sources-sheet"));
    auto* sources = qobject_cast<DocumentSourcesView*>(frame->content());
    ASSERT_NE(sources, nullptr);
    EXPECT_EQ(sources->inputs().document, f.output);
    EXPECT_EQ(sources->inputs().historicalNotes, nullptr);
    ASSERT_TRUE(sources->inputs().linkSource);
    // This is the page's wrapper around the host's linkSource: it dismisses the sheet first and
    // then calls the host. Both have happened by the time it returns, as the next check does not
    // wait.
    sources->inputs().linkSource();
    EXPECT_EQ(linkedWhileSheetShown, std::vector<bool>{false});
    EXPECT_FALSE(page.sheet());

    // Another way out calls nothing.
    QTest::mouseClick(actionButton(page, QStringLiteral("Files & sources")), Qt::LeftButton);
    ASSERT_NE(page.presentedSheet(), nullptr);
    page.presentedSheet()->dismiss();
    // The size stays at the 1 from the first round, so a plain dismissal does not count as a wish
    // to link.
    EXPECT_EQ(linkedWhileSheetShown.size(), 1u);

    // A sources command opens it; an equal command does not act again.
    inputs.reviewCommand = DocumentReviewCommand(DocumentReviewCommand::Action::sources);
    page.setInputs(inputs);
    ASSERT_EQ(page.sheet(), Page::Sheet::sources);
    page.presentedSheet()->dismiss();
    // The inputs still hold the command that opened the sheet. Handing them over again must not
    // reopen it, or a sheet the user closed would return with the next update.
    page.setInputs(inputs);
    EXPECT_FALSE(page.sheet());
}

TEST(LivingArtifactDocumentsView, ReviewNoticeProcessingCardAndCommands)
{
    PageFixture f;
    Page::Inputs inputs = f.inputs();
    std::vector<std::optional<DocumentRole>> selections;
    // Puts a fresh binding into the inputs; its writer records the choice without changing the
    // value, so the page keeps showing what the test set.
    const auto review = [&](std::optional<DocumentRole> value) {
        inputs.reviewSelection = Page::Binding<std::optional<DocumentRole>>{
            value, [&](std::optional<DocumentRole> role) { selections.push_back(role); }};
    };
    review(DocumentRole::liveNotes);
    std::vector<DocumentRole> exported;
    inputs.exportDocument = [&](DocumentRole role) { exported.push_back(role); };
    Page page(DocumentEnvironment(), inputs, f.factory());
    page.show();

    // A saved review has no tabs. The notice with its button takes their place as the way to the
    // output.
    EXPECT_FALSE(shows(page, "document.role-tabs"));
    ASSERT_TRUE(shows(page, "document.live-notes-notice"));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("document.live-notes-notice.text"))->text(),
              QStringLiteral("These are the notes that were taken live during your capture."));
    ASSERT_TRUE(shows(page, "document.view-output"));
    QTest::mouseClick(page.findChild<QAbstractButton*>(QStringLiteral("document.view-output")), Qt::LeftButton);
    // The button asks the host for the output through the binding. The host's value stays at live
    // notes, which is why the export below names the live notes.
    EXPECT_EQ(selections, std::vector<std::optional<DocumentRole>>{DocumentRole::output});
    EXPECT_TRUE(f.options(DocumentRole::output).savedReview);

    // Export of the visible live notes, once per command.
    inputs.reviewCommand = DocumentReviewCommand(DocumentReviewCommand::Action::export_);
    page.setInputs(inputs);
    // The second call carries the same command, and the single entry expected below shows that it
    // was acted on once.
    page.setInputs(inputs);
    EXPECT_EQ(exported, std::vector<DocumentRole>{DocumentRole::liveNotes});
    // Not while the capture runs.
    inputs.active = true;
    inputs.reviewCommand = DocumentReviewCommand(DocumentReviewCommand::Action::export_);
    page.setInputs(inputs);
    // The count stays at 1: an export command that arrives during a running capture is not carried
    // out.
    EXPECT_EQ(exported.size(), 1u);
    inputs.active = false;

}

TEST(LivingArtifactDocumentsView, ReviewWaitingForTheOutputShowsTheCardAndDropsTheChoice)
{
    PageFixture f(QStringLiteral("   "));
    Page::Inputs inputs = f.inputs();
    inputs.hasAction = true;
    std::vector<std::optional<DocumentRole>> selections;
    // The host starts with the output chosen although it is not ready, so the page has a choice to
    // drop. The writer records that as an empty optional.
    inputs.reviewSelection = Page::Binding<std::optional<DocumentRole>>{
        DocumentRole::output, [&](std::optional<DocumentRole> role) { selections.push_back(role); }};
    inputs.reviewProcessing = DocumentReviewProcessing::processing();
    Page page(DocumentEnvironment(), inputs, f.factory());
    page.show();

    // Waiting counts from the first drawing: the choice is dropped at once.
    EXPECT_EQ(selections, std::vector<std::optional<DocumentRole>>{std::nullopt});
    EXPECT_TRUE(page.isProcessing());
    EXPECT_TRUE(shows(page, "document.review-processing"));
    EXPECT_FALSE(shows(page, "document.live-notes-notice"));
    // The output exists: it shows, but takes no input.
    EXPECT_EQ(page.paneLayout()->selectedIndex(), 0);
    EXPECT_TRUE(shows(page, "probe.output"));
    // The attribute makes Qt pass mouse events by the pane, so the unfinished output can be seen
    // but not clicked or edited with the mouse.
    EXPECT_TRUE(page.outputPane()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(f.options(DocumentRole::output).reviewIsProcessing);
    EXPECT_FALSE(f.options(DocumentRole::output).pinsStatus);
    // The notes pane gets no output controller while the output is being processed.
    EXPECT_EQ(f.options(DocumentRole::liveNotes).outputController, nullptr);
    // The output pane knows it is being processed, and draws no page heading then.
    ASSERT_TRUE(f.options(DocumentRole::output).environment);
    EXPECT_TRUE(f.options(DocumentRole::output).environment->documentOutputIsProcessing);
    EXPECT_FALSE(f.options(DocumentRole::output).environment->documentPageHeading);

    // A header that owns the status takes the card away, not the panes.
    DocumentEnvironment owned;
    // The same inputs go to a second page, so the flag in the environment is the one difference
    // that can take the card away.
    owned.documentHeaderOwnsStatus = true;
    Page quiet(owned, inputs, f.factory());
    quiet.show();
    EXPECT_FALSE(shows(quiet, "document.review-processing"));
    EXPECT_EQ(quiet.paneLayout()->selectedIndex(), 0);
}

TEST(LivingArtifactDocumentsView, TheReviewLoadWarningFollowsTheOutputsConnection)
{
    // The output has nothing readable yet and has not been refreshed for review.
    PageFixture f(QStringLiteral("   "));
    // The first argument is the online state; it is switched off before the page exists, so the
    // page meets an output it cannot refresh.
    KestraneTestSupport::runTask(f.output->connectivity(false, true));
    Page::Inputs inputs = f.inputs();
    inputs.reviewSelection = Page::Binding<std::optional<DocumentRole>>{DocumentRole::output, [](std::optional<DocumentRole>) {}};
    inputs.reviewProcessing = DocumentReviewProcessing::available();
    Page page(DocumentEnvironment(), inputs, f.factory());
    page.show();
    // Visibility alone is not enough, because the same notice also carries the ordinary live-notes
    // message. The warning counts when the notice shows and its text matches exactly.
    const auto warns = [&] {
        return shows(page, "document.live-notes-notice")
            && page.findChild<QLabel*>(QStringLiteral("document.live-notes-notice.text"))->text()
                   == QStringLiteral("The finalized output couldn\u2019t be loaded. Your live notes are saved.");
    };
    ASSERT_TRUE(warns()) << "offline, the output cannot be refreshed";

    // Back online, with nothing else about the output changing.
    KestraneTestSupport::runTask(f.output->connectivity(true, true));
    // The page has to react to the controller's change by itself: no setInputs call comes between
    // the connection's change and this check.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !warns(); }, 10000));
    KestraneTestSupport::runTask(f.output->connectivity(false, true));
    EXPECT_TRUE(QTest::qWaitFor(warns, 10000));
}

namespace {

// A poller whose requests wait until it is stopped.
std::unique_ptr<KestraneDocuments::CaptureTaskActivity> heldPoller(const QUuid& capture)
{
    // The two intervals play no part here. Both callbacks, the sleep and the fetch, hold on until
    // their stop token is set and then throw, so no snapshot arrives and polling ends when it is
    // stopped.
    return std::make_unique<KestraneDocuments::CaptureTaskActivity>(
        capture, std::chrono::seconds(1), std::chrono::seconds(5), KestraneFoundation::systemClock(),
        [](std::chrono::milliseconds, std::stop_token stop) -> QCoro::Task<void> {
            // The token is looked at about once a millisecond, so the coroutine gives way to the
            // event loop between looks and still ends soon after a stop.
            while (!stop.stop_requested())
                co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
            throw KestraneFoundation::CancellationError();
        },
        [](std::stop_token stop) -> QCoro::Task<KestraneDocuments::CaptureTaskSnapshot> {
            while (!stop.stop_requested())
                co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
            throw KestraneFoundation::CancellationError();
        });
}

// True when both controllers have been asked for foreground work.
bool requested(const PageFixture& f)
{
    return f.output->isForegroundWorkRequested() && f.liveNotes->isForegroundWorkRequested();
}

// Not the opposite of requested(): with one controller on and the other off, both functions are
// false. A wait for either therefore cannot pass halfway through a change.
bool released(const PageFixture& f)
{
    return !f.output->isForegroundWorkRequested() && !f.liveNotes->isForegroundWorkRequested();
}

} // namespace

TEST(LivingArtifactDocumentsView, ForegroundWorkRunsWhileShownInAnActiveScene)
{
    PageFixture f;
    // Both controllers start from a released state, so a request seen later comes from the page
    // and was not left over from the fixture.
    f.output->cancelForegroundWork();
    f.liveNotes->cancelForegroundWork();
    Page page(DocumentEnvironment(), f.inputs(), f.factory());
    // Building the page must start nothing; showing it does.
    EXPECT_FALSE(page.isObservingForeground());
    EXPECT_TRUE(released(f));

    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return requested(f); }, 10000));
    EXPECT_TRUE(page.isObservingForeground());

    // The scene leaves the active phase and comes back.
    page.showMinimized();
    // Minimizing is used here as the scene going inactive. The change arrives through window
    // events, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return released(f); }, 10000));
    EXPECT_FALSE(page.isObservingForeground());
    page.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requested(f); }, 10000));

    // The page goes away.
    page.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return released(f); }, 10000));
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requested(f); }, 10000));
}

TEST(LivingArtifactDocumentsView, DrivesThePollerWhileTheCaptureIsActive)
{
    PageFixture f;
    const QUuid capture = QUuid::createUuid();
    // The test owns the poller and the page gets a bare pointer, which makes it possible to
    // destroy a poller further down while the page is still driving it.
    auto first = heldPoller(capture);
    Page::Inputs inputs = f.inputs();
    inputs.activity = first.get();
    inputs.active = true;
    inputs.recording = true;
    Page page(DocumentEnvironment(), inputs, f.factory());
    // The capture is active already, but the page has not been shown, and polling needs both.
    EXPECT_FALSE(first->isPolling());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_TRUE(first->isPolling());
    EXPECT_EQ(page.foregroundActivity(), first.get());

    inputs.active = false;
    page.setInputs(inputs);
    // Changing the input stops and starts polling within setInputs, so no wait is needed here,
    // unlike after the window changes below.
    EXPECT_FALSE(first->isPolling());
    inputs.active = true;
    page.setInputs(inputs);
    EXPECT_TRUE(first->isPolling());

    page.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isPolling(); }, 10000));
    page.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isPolling(); }, 10000));

    // A new poller of the same capture is no hand-over.
    auto same = heldPoller(capture);
    inputs.activity = same.get();
    page.setInputs(inputs);
    // The page compares captures, not pointers: a different object for the same capture leaves the
    // running poller in charge and the new one idle.
    EXPECT_TRUE(first->isPolling());
    EXPECT_FALSE(same->isPolling());
    EXPECT_EQ(page.foregroundActivity(), first.get());

    // Once the driven poller is gone, one of the same capture takes over.
    first.reset();
    // The inputs are unchanged and still name the second poller. This call is what makes the page
    // notice that the driven one no longer exists and start the other.
    page.setInputs(inputs);
    EXPECT_TRUE(same->isPolling());
    EXPECT_EQ(page.foregroundActivity(), same.get());

    // Another capture's poller replaces it.
    auto other = heldPoller(QUuid::createUuid());
    inputs.activity = other.get();
    page.setInputs(inputs);
    // The replaced poller is still alive and would go on polling if the page did not stop it at
    // the hand-over.
    EXPECT_FALSE(same->isPolling());
    EXPECT_TRUE(other->isPolling());

    page.hide();
    EXPECT_FALSE(other->isPolling());
    // Off screen, the capture turning active again starts nothing.
    inputs.active = false;
    // Going off and on again makes the second call a real change to active, the same step that
    // started polling earlier. With the page hidden it must have no effect.
    page.setInputs(inputs);
    inputs.active = true;
    page.setInputs(inputs);
    EXPECT_FALSE(other->isPolling());
}
