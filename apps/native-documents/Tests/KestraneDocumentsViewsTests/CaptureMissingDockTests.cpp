/*
 * Tests the dock that walks a user through missing or unsent fields, the canvas shown while
 * listening, and the two containers that pin a dock to the bottom of a page. The dock tests go
 * through a rig that owns the selection: the dock reads and writes it through a binding, and the
 * rig records the writes, navigations and edits that come back. The container tests instead
 * publish a presentation through the content environment and compare the reserved height with the
 * real geometry. Widgets are found by object name, so those names are part of what is tested.
 */
#include "CaptureStatusTestSupport.h"

#include <KestraneDocumentsViews/CaptureStatus/CaptureListeningCanvas.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureMissingDock.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/CaptureStatus/DocumentArtifactMissingFieldNavigator.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>

using namespace KestraneDocumentsViews;
using KestraneDocuments::CaptureMissingField;
using KestraneDocuments::CaptureMissingSelection;
using KestraneDocuments::NotSentNoun;

namespace {

// Pads n with zeros to the twelve digits of the last UUID group, so 7 ends in 000000000007. Equal
// numbers give equal IDs, which lets a test name an entry by its position.
QUuid missingDockID(int n)
{
    return QUuid(QStringLiteral("0c000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Entry i gets ID i, "Label i" and "Context i". Unsent entries also carry a second ID, 100 + i,
// which stays clear of the first range for lists of up to 100 entries.
std::vector<CaptureMissingField> missingDockFields(int count, bool notSent = false)
{
    std::vector<CaptureMissingField> fields;
    for (int i = 0; i < count; ++i) {
        fields.push_back({missingDockID(i), notSent ? std::optional(missingDockID(100 + i)) : std::nullopt, std::nullopt,
                          QStringLiteral("Label %1").arg(i), QStringLiteral("Context %1").arg(i), notSent,
                          notSent ? NotSentNoun::observation : NotSentNoun::item});
    }
    return fields;
}

// A host holding the selection and counting what the dock asks of it.
struct MissingDockRig {
    // Everything below is reached by lambdas that capture the rig's address, so a rig must not be
    // copied or moved once make() has run.
    SheetKitTestSupport::ActiveHost host;
    CaptureMissingSelection selection;
    // Counts calls of the binding's setter, so a test can tell one combined update from several
    // partial ones.
    int writes = 0;
    std::vector<QUuid> navigated;
    std::vector<QUuid> edited;
    CaptureMissingDock* dock = nullptr;

    // Builds and shows the dock. Set the selection before calling this: the rig has no way to tell
    // the dock about a later direct change, as the binding is only a getter and a setter.
    CaptureMissingDock* make(std::vector<CaptureMissingField> fields, bool withEdit = true)
    {
        CaptureMissingSelectionBinding binding{[this] { return selection; },
                                               [this](const CaptureMissingSelection& s) {
                                                   selection = s;
                                                   ++writes;
                                               }};
        // Stays an empty function when withEdit is false, which is how a dock without an edit
        // action is made.
        CaptureMissingDock::Action edit;
        if (withEdit)
            edit = [this](const CaptureMissingField& f) { edited.push_back(f.id()); };
        dock = host.hold(new CaptureMissingDock(SheetKitTestSupport::distinctEnvironment(), std::move(fields), binding,
                                                [this](const CaptureMissingField& f) { navigated.push_back(f.id()); },
                                                edit));
        EXPECT_TRUE(host.showActive());
        return dock;
    }
    // The shown widget of that name (a face just replaced may linger hidden).
    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        for (W* widget : host.findChildren<W*>(name)) {
            // Tests visibility relative to the host, so a widget hidden itself or through a parent
            // is skipped, whatever the state of the host's own window.
            if (widget->isVisibleTo(&host))
                return widget;
        }
        return nullptr;
    }
    // Looks the button up anew on each call, since a press may replace the face that held the
    // previous one. A failed assertion here leaves only this helper; the calling test runs on.
    void click(const QString& name)
    {
        auto* button = find<QAbstractButton>(name);
        ASSERT_TRUE(button) << name.toStdString();
        // A click without a position lands on the centre of the widget, so the layout must have
        // given the button a width first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->width() > 0; }, 5000));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Returns null unless the expanded island is really on screen, so it serves both to fetch the
    // island and to check that there is none.
    QWidget* island() const
    {
        for (QWidget* w : host.findChildren<QWidget*>(QStringLiteral("capture.missing-dock"))) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
};

} // namespace

TEST(CaptureMissingDockTests, CollapsedPillCountsTheEntriesOfEitherKind)
{
    const struct {
        std::vector<CaptureMissingField> fields;
        const char* identifier;
        const char* text;
        const char* hint;
    } cases[] = {
        {missingDockFields(1), "capture.missing-fields", "1 missing field", "Expand missing fields"},
        {missingDockFields(2), "capture.missing-fields", "2 missing fields", "Expand missing fields"},
        {missingDockFields(3, true), "capture.not-sent", "3 observations not sent",
         "Shows why each of these observations wasn't sent"},
    };
    // A fresh rig per case keeps the selection and the recorded calls of one case out of the next.
    for (const auto& c : cases) {
        MissingDockRig rig;
        rig.make(c.fields);
        EXPECT_EQ(rig.dock->face(), CaptureMissingDock::Face::collapsed);
        auto* pill = rig.find<QAbstractButton>(QString::fromLatin1(c.identifier));
        ASSERT_TRUE(pill) << c.identifier;
        EXPECT_EQ(pill->accessibleName(), QString::fromLatin1(c.text));
        EXPECT_EQ(pill->accessibleDescription(), QString::fromLatin1(c.hint));
        EXPECT_EQ(rig.find<QLabel>(QStringLiteral("capture.missing-summary"))->text(), QString::fromLatin1(c.text));
        auto* cross = rig.find<CaptureStatusParts::SymbolView>(QStringLiteral("symbol.xmark.circle"));
        // Checks both directions: unsent entries must show the cross, and missing fields must not.
        EXPECT_EQ(cross != nullptr, c.fields.front().notSent);
        if (cross) {
            EXPECT_EQ(cross->color(), SheetKitTestSupport::distinctTheme().error);
        }
        EXPECT_GE(pill->height(), 44);
    }
    // The wording is tested without a dock. One entry takes its own noun in the singular, and two
    // observations take the plural; changing the noun in this list leaves the separately built
    // list of two untouched.
    std::vector<CaptureMissingField> single = missingDockFields(1, true);
    single.front().notSentNoun = NotSentNoun::item;
    EXPECT_EQ(CaptureMissingDock::pillText(single), QStringLiteral("1 item not sent"));
    single.front().notSentNoun = NotSentNoun::entry;
    EXPECT_EQ(CaptureMissingDock::pillText(missingDockFields(2, true)), QStringLiteral("2 observations not sent"));
    EXPECT_EQ(CaptureMissingDock::pillText(single), QStringLiteral("1 entry not sent"));

    MissingDockRig empty;
    // Expanded is set on purpose: with no entries the dock must stay hidden even when the
    // selection asks for the island.
    empty.selection.expanded = true;
    empty.make({});
    EXPECT_EQ(empty.dock->face(), CaptureMissingDock::Face::hidden);
    EXPECT_FALSE(empty.dock->isVisible());
    EXPECT_FALSE(empty.island());
}

TEST(CaptureMissingDockTests, PillOpensOnTheKeptPlaceAndBringsItIntoView)
{
    MissingDockRig rig;
    // The selected entry has gone; the kept place lies beyond the list.
    rig.selection = {missingDockID(99), false, 7};
    rig.make(missingDockFields(3));
    rig.click(QStringLiteral("capture.missing-fields"));
    EXPECT_EQ(rig.writes, 1);
    // With three entries the last place is 2, so the kept place 7 is cut back to 2 and the
    // selection takes that entry's ID. The single write shows that ID, expansion and place change
    // together.
    EXPECT_EQ(rig.selection, (CaptureMissingSelection{missingDockID(2), true, 2}));
    // Opening also navigates, once, to the entry actually chosen and not to the stale ID 99.
    EXPECT_EQ(rig.navigated, std::vector<QUuid>{missingDockID(2)});
    EXPECT_EQ(rig.dock->face(), CaptureMissingDock::Face::expanded);
    ASSERT_TRUE(rig.island());
}

TEST(CaptureMissingDockTests, IslandStepsWithoutWrappingAndEditsTheCurrentField)
{
    MissingDockRig rig;
    // Starts expanded at the first place, where previous has nowhere to go and next does.
    rig.selection = {missingDockID(0), true, 0};
    rig.make(missingDockFields(3));
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("capture.missing-counter"))->text(), QStringLiteral("1 / 3"));
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("capture.missing-counter"))->accessibleName(), QStringLiteral("1 of 3"));
    EXPECT_FALSE(rig.find<QAbstractButton>(QStringLiteral("capture.missing-previous"))->isEnabled());
    EXPECT_TRUE(rig.find<QAbstractButton>(QStringLiteral("capture.missing-next"))->isEnabled());
    EXPECT_EQ(rig.find<QAbstractButton>(QStringLiteral("capture.missing-previous"))->accessibleName(), QStringLiteral("Previous"));
    const QColor dimmed = rig.find<QWidget>(QStringLiteral("capture.missing-previous"))
                              ->findChild<CaptureStatusParts::SymbolView*>()
                              ->color();
    // The disabled arrow is dimmed through its colour's alpha. A tolerance is used because QColor
    // stores alpha as an integer, so 0.38 need not come back exactly.
    EXPECT_NEAR(dimmed.alphaF(), 0.38, 0.01);

    rig.click(QStringLiteral("capture.missing-next"));
    rig.click(QStringLiteral("capture.missing-next"));
    // Two presses go from place 0 to 1 to 2. At the last place next is disabled, so the island
    // cannot wrap round to the first entry.
    EXPECT_EQ(rig.selection, (CaptureMissingSelection{missingDockID(2), true, 2}));
    EXPECT_EQ(rig.find<QLabel>(QStringLiteral("capture.missing-counter"))->text(), QStringLiteral("3 / 3"));
    EXPECT_FALSE(rig.find<QAbstractButton>(QStringLiteral("capture.missing-next"))->isEnabled());
    // Place 0 is absent: building a dock that is already expanded must not navigate, only the
    // steps do.
    EXPECT_EQ(rig.navigated, (std::vector<QUuid>{missingDockID(1), missingDockID(2)}));

    auto* current = rig.find<QAbstractButton>(QStringLiteral("capture.missing-current"));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->accessibleName(), QStringLiteral("Label 2, Context 2"));
    EXPECT_EQ(current->accessibleDescription(), QStringLiteral("Open current field"));
    rig.click(QStringLiteral("capture.missing-current"));
    // The edit action must receive the entry reached by stepping, not the one the dock was built
    // with.
    EXPECT_EQ(rig.edited, std::vector<QUuid>{missingDockID(2)});
    rig.click(QStringLiteral("capture.missing-previous"));
    EXPECT_EQ(rig.selection.selectedID, missingDockID(1));

    // One entry: the field alone; without an edit action it cannot be pressed.
    MissingDockRig single;
    // Only expanded is set, with no entry chosen, and the first entry is still expected to be
    // shown.
    single.selection.expanded = true;
    single.make(missingDockFields(1), false);
    // With a single entry there is nothing to step through, so neither the counter nor the next
    // button may be found.
    EXPECT_FALSE(single.find<QLabel>(QStringLiteral("capture.missing-counter")));
    EXPECT_FALSE(single.find<QAbstractButton>(QStringLiteral("capture.missing-next")));
    auto* disabled = single.find<QAbstractButton>(QStringLiteral("capture.missing-current"));
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_EQ(disabled->accessibleName(), QStringLiteral("Label 0, Context 0"));

    // A not-sent entry shows its context over its label and is no button.
    MissingDockRig notSent;
    notSent.selection.expanded = true;
    notSent.make(missingDockFields(2, true));
    QWidget* entry = notSent.find<QWidget>(QStringLiteral("capture.missing-current"));
    ASSERT_TRUE(entry);
    // The lookup by QWidget succeeds for either kind of entry, so the cast is what tells a plain
    // widget from a button.
    EXPECT_FALSE(qobject_cast<QAbstractButton*>(entry));
    const auto lines = entry->findChildren<QLabel*>();
    // Fatal on a wrong count, as the two lines are then read by index.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->text(), QStringLiteral("Context 0"));
    EXPECT_EQ(lines[1]->text(), QStringLiteral("Label 0"));
}

TEST(CaptureMissingDockTests, ADownwardSwipeOrTheAccessibilityActionClosesTheIsland)
{
    // Each row is a drag in pixels with the expected result. A drop of 25 closes while 24 does
    // not; 40 across and 30 down is more sideways than downward, and -30 goes up. A sideways drift
    // is tolerated when the drop outweighs it, as in -20 across and 60 down.
    const struct {
        int dx;
        int dy;
        bool closes;
    } drags[] = {{10, 25, true}, {0, 24, false}, {40, 30, false}, {0, -30, false}, {-20, 60, true}};
    for (const auto& d : drags) {
        MissingDockRig rig;
        rig.selection = {missingDockID(1), true, 1};
        rig.make(missingDockFields(3));
        QWidget* island = rig.island();
        ASSERT_TRUE(island);
        // The drag starts on the counter, a child of the island, so this also covers a swipe that
        // begins over the island's contents.
        QWidget* counter = rig.find<QWidget>(QStringLiteral("capture.missing-counter"));
        const QPoint start = counter->rect().center();
        QTest::mousePress(counter, Qt::LeftButton, {}, start);
        // Moves in four steps, as a real drag would, instead of one jump. For 10 across and 25
        // down, integer division gives 2,6 then 5,12 then 7,18 and finally the full 10,25.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(counter, start + QPoint(d.dx * step / 4, d.dy * step / 4));
        QTest::mouseRelease(counter, Qt::LeftButton, {}, start + QPoint(d.dx, d.dy));
        QTest::qWait(20);
        EXPECT_EQ(!rig.selection.expanded, d.closes) << d.dx << "," << d.dy;
        // Closed or not, the swipe must keep the selected entry and must not count as a press that
        // edits it.
        EXPECT_EQ(rig.selection.selectedID, missingDockID(1));
        EXPECT_TRUE(rig.edited.empty());
    }

    MissingDockRig rig;
    rig.selection = {missingDockID(2), true, 2};
    rig.make(missingDockFields(3));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(rig.island());
    // Guards both pointers before use: a widget may have no accessible interface, and an interface
    // need not offer actions.
    ASSERT_TRUE(accessible && accessible->actionInterface());
    ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QStringLiteral("Minimize missing fields")));
    accessible->actionInterface()->doAction(QStringLiteral("Minimize missing fields"));
    // The action changes expanded alone. The ID and place survive, so the pill can reopen on the
    // same entry.
    EXPECT_EQ(rig.selection, (CaptureMissingSelection{missingDockID(2), false, 2}));
    EXPECT_EQ(rig.dock->face(), CaptureMissingDock::Face::collapsed);
}

TEST(CaptureListeningCanvasTests, SaysWhetherItListensAndRevealsOnEveryPress)
{
    // Declared before the host and so destroyed after it, which keeps the timeline held for as
    // long as the host exists.
    CaptureStatusTestSupport::HeldTimeline held;
    SheetKitTestSupport::ActiveHost host;
    int reveals = 0;
    auto* canvas = host.hold(new CaptureListeningCanvas(SheetKitTestSupport::distinctEnvironment(), true, [&] { ++reveals; }));
    ASSERT_TRUE(host.showActive());
    EXPECT_EQ(canvas->title()->text(), QStringLiteral("Start talking. We\u2019re listening."));
    EXPECT_TRUE(canvas->mark()->spinning());
    EXPECT_EQ(canvas->mark()->size(), QSize(72, 72));
    EXPECT_EQ(canvas->line()->text(), QStringLiteral("Your document will take shape here."));
    EXPECT_EQ(canvas->line()->palette().color(QPalette::WindowText), SheetKitTestSupport::distinctTheme().secondary);

    // Switches the existing canvas instead of building another, so the title and the mark must
    // both follow the change.
    canvas->setRecording(false);
    EXPECT_EQ(canvas->title()->text(), QStringLiteral("Ready when you are."));
    EXPECT_FALSE(canvas->mark()->spinning());
    auto* view = host.find<QAbstractButton>(QStringLiteral("capture.view-document"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->text(), QStringLiteral("View document"));
    QTest::mouseClick(view, Qt::LeftButton);
    QTest::mouseClick(view, Qt::LeftButton);
    // Two presses give two calls, and the canvas stays visible: it reports the wish to reveal and
    // leaves the hiding to its owner.
    EXPECT_EQ(reveals, 2);
    EXPECT_TRUE(canvas->isVisible());

    // A narrow window wraps the texts and keeps the spaces.
    host.resize(200, 560);
    // Gives the layout time to react to the new size before the geometry is read.
    QTest::qWait(20);
    EXPECT_TRUE(canvas->title()->wordWrap());
    EXPECT_GE(canvas->mark()->y(), 24 + 24);

    // The call returns a changed environment and must leave the one it was called on as it was, so
    // the capture flag does not leak to the surroundings.
    const DocumentEnvironment outside;
    const DocumentEnvironment inside = outside.captureDocumentPresentation();
    EXPECT_TRUE(inside.documentCaptureActive);
    EXPECT_FALSE(outside.documentCaptureActive);
}

namespace {

// A page body that publishes the dock's inputs while it lives.
std::shared_ptr<DocumentArtifactMissingDockPresentation> missingDockPresentation(
    std::vector<CaptureMissingField> fields, CaptureMissingSelection* selection, std::vector<int>* heights)
{
    // The callbacks hold the raw selection and heights pointers, so both must outlive the
    // presentation. No edit action is set.
    auto presentation = std::make_shared<DocumentArtifactMissingDockPresentation>();
    presentation->fields = std::move(fields);
    presentation->selection = {[selection] { return *selection; },
                               [selection](const CaptureMissingSelection& s) { *selection = s; }};
    presentation->theme = SheetKitTestSupport::distinctTheme();
    presentation->navigate = [](const CaptureMissingField&) {};
    // Appends instead of overwriting, so a test can check how often a height was reported as well
    // as the last value.
    presentation->measuredHeight = [heights](int height) { heights->push_back(height); };
    return presentation;
}

} // namespace

TEST(DocumentArtifactMissingFieldNavigatorTests, PinsThePublishedDockAndReservesItsHeight)
{
    SheetKitTestSupport::ActiveHost host;
    auto* navigator = host.hold(new DocumentArtifactMissingFieldNavigator(SheetKitTestSupport::distinctEnvironment()));
    auto* content = new QLabel(QStringLiteral("Document"));
    navigator->setContent(content);
    ASSERT_TRUE(host.showActive());
    // Without a published dock nothing is built and no space is taken from the content.
    EXPECT_EQ(navigator->dockHeight(), 0);
    EXPECT_FALSE(navigator->dock());

    CaptureMissingSelection selection;
    std::vector<int> heights;
    // These two objects serve only as publisher keys; their addresses tell the publications apart.
    QObject first;
    QObject second;
    navigator->contentEnvironment().publish<DocumentArtifactMissingDockPreference>(
        &first, missingDockPresentation(missingDockFields(2), &selection, &heights));
    ASSERT_TRUE(navigator->dock());
    EXPECT_EQ(navigator->dock()->face(), CaptureMissingDock::Face::collapsed);
    // The reserved height is the dock plus a gap of 8 below it. The next check expects exactly one
    // report, so publishing must not announce an interim height.
    EXPECT_EQ(navigator->dockHeight(), navigator->dock()->height() + 8);
    EXPECT_EQ(heights, std::vector<int>{navigator->dockHeight()});
    // QRect::bottom() is the last row inside the rectangle, hence the added 1. A dock at y 100
    // that is 44 high has bottom() 143, so its edge is at 144 and, with the gap, the navigator
    // would end at 152.
    EXPECT_EQ(navigator->dock()->geometry().bottom() + 1 + 8, navigator->height());
    EXPECT_LE(content->geometry().bottom() + 1, navigator->height() - navigator->dockHeight());

    // The later publisher wins.
    navigator->contentEnvironment().publish<DocumentArtifactMissingDockPreference>(
        &second, missingDockPresentation(missingDockFields(3, true), &selection, &heights));
    // The first publisher offered missing fields, so finding the unsent pill proves that the
    // second one's entries are on show.
    ASSERT_TRUE(host.find<QAbstractButton>(QStringLiteral("capture.not-sent")));

    // Opening the island through the dock resizes what is reserved.
    QTest::mouseClick(host.find<QAbstractButton>(QStringLiteral("capture.not-sent")), Qt::LeftButton);
    EXPECT_TRUE(selection.expanded);
    // The click only stores the new selection through the binding. Publishing again under the same
    // key plays the part of a page body that refreshes after the change.
    navigator->contentEnvironment().publish<DocumentArtifactMissingDockPreference>(
        &second, missingDockPresentation(missingDockFields(3, true), &selection, &heights));
    EXPECT_EQ(navigator->dock()->face(), CaptureMissingDock::Face::expanded);
    EXPECT_EQ(navigator->dockHeight(), navigator->dock()->height() + 8);
    EXPECT_LE(navigator->dock()->width(), 400);

    // Both publishers must withdraw before the dock goes, since either one alone still offers
    // entries.
    navigator->contentEnvironment().preferences->retract<DocumentArtifactMissingDockPreference>(&second);
    navigator->contentEnvironment().preferences->retract<DocumentArtifactMissingDockPreference>(&first);
    EXPECT_FALSE(navigator->dock());
    EXPECT_EQ(navigator->dockHeight(), 0);
}

TEST(DocumentArtifactMissingFieldNavigatorTests, BottomBarPlacesTheAccessoryBesideOrBelowTheDock)
{
    SheetKitTestSupport::ActiveHost host;
    std::vector<bool> built;
    // Logs the flag of each build, so the test can see whether the bar asked for the expanded or
    // the collapsed accessory. The fixed height of 30 makes the sums below exact.
    auto* bar = host.hold(new DocumentArtifactBottomBar(SheetKitTestSupport::distinctEnvironment(), 16, 10, [&](bool expanded) {
        built.push_back(expanded);
        auto* accessory = new QLabel(expanded ? QStringLiteral("Expanded accessory") : QStringLiteral("Accessory"));
        accessory->setObjectName(QStringLiteral("accessory"));
        accessory->setFixedHeight(30);
        return accessory;
    }));
    bar->setContent(new QLabel(QStringLiteral("Document")));
    ASSERT_TRUE(host.showActive());
    // Without a dock: the accessory alone, built collapsed, and its height reserved.
    EXPECT_EQ(built, std::vector<bool>{false});
    // The accessory's 30 plus the 10 passed to the constructor reserve 40.
    EXPECT_EQ(bar->barHeight(), 30 + 10);
    EXPECT_FALSE(bar->dock());

    CaptureMissingSelection selection;
    std::vector<int> heights;
    QObject workspace;
    // Uses one key throughout, so each call updates the same publication instead of competing with
    // it.
    const auto publish = [&](std::vector<CaptureMissingField> fields) {
        bar->contentEnvironment().publish<DocumentArtifactMissingDockPreference>(
            &workspace, missingDockPresentation(std::move(fields), &selection, &heights));
    };
    publish(missingDockFields(2));
    EXPECT_FALSE(bar->stacked());
    EXPECT_FALSE(bar->accessoryExpanded());
    ASSERT_TRUE(bar->dock());
    // Side by side, the dock keeps its preferred width and shares the accessory's vertical centre.
    // The height reported to the publisher must be that of the whole bar, not of the dock alone.
    EXPECT_EQ(bar->dock()->width(), bar->dock()->sizeHint().width());
    EXPECT_EQ(bar->barHeight(), bar->bar()->height());
    EXPECT_EQ(heights.back(), bar->barHeight());
    EXPECT_EQ(bar->dock()->geometry().center().y(), bar->accessory()->geometry().center().y());

    // Changing the variable alone notifies nobody, so the presentation is published again for the
    // bar to read it.
    selection.expanded = true;
    publish(missingDockFields(2));
    EXPECT_TRUE(bar->accessoryExpanded());
    EXPECT_EQ(built.back(), true);

    // Undelivered rows stack the dock over the accessory, built collapsed.
    publish(missingDockFields(2, true));
    EXPECT_TRUE(bar->stacked());
    // The selection is still expanded here, so stacking, not the selection, decides that the
    // accessory is built collapsed.
    EXPECT_EQ(built.back(), false);
    EXPECT_LT(bar->dock()->geometry().bottom(), bar->accessory()->geometry().top());
    // From top to bottom: the dock, a gap of 8, the accessory's 30 and the 10 below. A dock 44
    // high would give 92.
    EXPECT_EQ(bar->barHeight(), bar->dock()->height() + 8 + 30 + 10);

    bar->setKeyboardVisible(true);
    // A visible keyboard drops the reserved height to nothing although the dock is still
    // published. It is switched off again so that the last check sees the normal height.
    EXPECT_EQ(bar->barHeight(), 0);
    bar->setKeyboardVisible(false);

    bar->contentEnvironment().preferences->retract<DocumentArtifactMissingDockPreference>(&workspace);
    EXPECT_FALSE(bar->dock());
    // Withdrawing the dock must bring back the 40 of the accessory alone, with nothing left over
    // from the stacked layout.
    EXPECT_EQ(bar->barHeight(), 30 + 10);
}
