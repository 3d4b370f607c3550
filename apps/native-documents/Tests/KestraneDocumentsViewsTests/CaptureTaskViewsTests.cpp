/*
 * Checks the small pieces that report background capture tasks, from the drawn outline up to the
 * disclosure that opens the tasks sheet. A mark reads its angle from one process-wide timeline, a
 * status label puts a mark or a symbol beside its lines of text, and the disclosure wraps such a
 * label either as a plain row or as a button. The tests hold the clock and feed snapshots by hand,
 * so angles, opacity and forms come out the same on each run. The timeline and the reduce-motion
 * setting are shared state, so a mark left showing or a setting left on would change what later
 * checks see.
 */
#include "CaptureStatusTestSupport.h"

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskDisclosure.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTasksSheet.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainterPath>
#include <QSignalSpy>

using namespace KestraneDocumentsViews;
using CaptureStatusTestSupport::HeldTimeline;
using CaptureStatusTestSupport::ScriptedActivity;
using KestraneDocuments::CaptureTask;
using KestraneDocuments::CaptureTaskStatusPresentation;
using Status = KestraneDocuments::CaptureTask::Status;
using State = CaptureTaskStatusPresentation::State;

namespace {

// The search is recursive, so the same helper reads a bare status label and a disclosure that has
// a label somewhere inside it. A widget without such lines gives an empty list.
QStringList taskViewsLines(const QWidget* widget)
{
    QStringList lines;
    for (const QLabel* label : widget->findChildren<QLabel*>(QStringLiteral("capture.task-status.line")))
        lines.append(label->text());
    return lines;
}

// A mark is recognised by a checked cast. Any other icon is taken to be a SymbolView without a
// check, so a third kind of icon would need its own branch here.
QString taskViewsIconName(const CaptureTaskStatusLabel* label)
{
    if (auto* mark = qobject_cast<CaptureTaskMark*>(label->icon()))
        return mark->animating() ? QStringLiteral("mark.spinning") : QStringLiteral("mark.still");
    return static_cast<CaptureStatusParts::SymbolView*>(label->icon())->name();
}

} // namespace

TEST(CaptureTaskViewsTests, TaskShapeFillsItsOutlineAroundAHoleAtAnySize)
{
    // The points are in a 1024 by 1024 design square and are scaled to each rectangle. In the 72
    // by 72 one, x 250 lands at 250 * 72 / 1024, about 17.6.
    const struct {
        QPointF designPoint;
        bool filled;
    } points[] = {
        {{250, 512}, true},  {{512, 250}, true},  {{780, 512}, true},  {{300, 300}, true},
        {{512, 512}, false}, {{600, 512}, false}, {{512, 420}, false}, // the hole
        {{512, 180}, false}, {{100, 512}, false}, {{190, 190}, false}, {{900, 900}, false}, // outside
    };
    // The second rectangle has an offset origin and unequal sides, so a path that ignored the
    // origin or used one scale for both axes would put points on the wrong side of the outline.
    for (const QRectF rect : {QRectF(0, 0, 72, 72), QRectF(10, 20, 200, 100)}) {
        const QPainterPath path = KestraneTaskShape::path(rect);
        // With the odd-even rule a point inside both outlines counts as outside, which leaves the
        // hole empty whichever way the inner outline is drawn.
        EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
        for (const auto& p : points) {
            const QPointF at(rect.x() + p.designPoint.x() * rect.width() / 1024,
                             rect.y() + p.designPoint.y() * rect.height() / 1024);
            EXPECT_EQ(path.contains(at), p.filled) << rect.width() << "x" << rect.height() << " at " << p.designPoint.x()
                                                   << "," << p.designPoint.y();
        }
        // The edges may be off by one percent of the side: at 72 wide, the left edge must be
        // within 0.72 of about 11.05.
        EXPECT_NEAR(path.boundingRect().left(), rect.x() + 157.2 * rect.width() / 1024, rect.width() * 0.01);
        EXPECT_NEAR(path.boundingRect().bottom(), rect.y() + 866.8 * rect.height() / 1024, rect.height() * 0.01);
    }
}

TEST(CaptureTaskViewsTests, SharedTimelineRunsOnlyWhileAShownMarkSpinsInAnActiveApplication)
{
    HeldTimeline held(1000.5);
    CaptureTaskTimeline& timeline = CaptureTaskTimeline::shared();
    // A mark that doesn't spin must not start the timeline even when shown, and it stays at angle
    // zero although the held time would turn a spinning one.
    auto still = std::make_unique<CaptureTaskMark>(false);
    still->show();
    EXPECT_FALSE(timeline.isRunning());
    EXPECT_EQ(still->angle(), 0.0);

    auto first = std::make_unique<CaptureTaskMark>(true);
    auto second = std::make_unique<CaptureTaskMark>(true);
    EXPECT_FALSE(timeline.isRunning()) << "nothing turning is on screen yet";
    first->show();
    second->show();
    EXPECT_TRUE(timeline.isRunning());
    // Half past an even second: a quarter turn, the same for every mark.
    EXPECT_DOUBLE_EQ(first->angle(), 90.0);
    EXPECT_DOUBLE_EQ(second->angle(), 90.0);
    // A full turn takes two seconds. At 1001.5 the mark is 1.5 seconds into its turn, and 1.5 / 2
    // * 360 is 270.
    held.clock.advance(std::chrono::milliseconds(1000));
    EXPECT_DOUBLE_EQ(first->angle(), 270.0);

    timeline.setApplicationActive(false);
    EXPECT_FALSE(timeline.isRunning());
    // A stopped timeline puts the mark back upright; it doesn't freeze at the 270 degrees it had
    // reached.
    EXPECT_EQ(first->angle(), 0.0);
    timeline.setApplicationActive(true);
    EXPECT_TRUE(timeline.isRunning());

    KestraneMac::KestraneAccessibilitySettings::shared().setReduceMotion(true);
    EXPECT_FALSE(timeline.isRunning());
    EXPECT_EQ(first->angle(), 0.0);
    // The setting belongs to the whole process, and the checks below need the timeline running
    // again, so it is turned back off first.
    KestraneMac::KestraneAccessibilitySettings::shared().setReduceMotion(false);

    // The second mark still spins on screen, so the timeline must go on. It stops only when that
    // last one is hidden, which shows that marks are counted separately.
    first->setAnimating(false);
    EXPECT_TRUE(timeline.isRunning());
    second->hide();
    EXPECT_FALSE(timeline.isRunning());
    second->show();
    EXPECT_TRUE(timeline.isRunning());
    // Destroying a mark that is still shown must release the timeline just as hiding it does, or
    // it would run on for a widget that is gone.
    second.reset();
    EXPECT_FALSE(timeline.isRunning());

    // Frames come while it runs.
    first->setAnimating(true);
    // The spy is connected before waiting so that no tick is missed; the wait ends at the first
    // tick and fails after five seconds.
    QSignalSpy ticks(&timeline, &CaptureTaskTimeline::tick);
    EXPECT_TRUE(ticks.wait(5000));
}

TEST(CaptureTaskViewsTests, StatusLabelShowsTheStateIconAndPulsesOnlyWhileRunning)
{
    // The pulse depends on the time, so the clock is held at an instant where the running text has
    // an opacity of 0.72.
    HeldTimeline held(1001.5);
    const auto environment = SheetKitTestSupport::distinctEnvironment();
    const QString ellipsis(QChar(0x2026));
    const struct {
        CaptureTaskStatusPresentation status;
        QString icon;
        QStringList lines;
        double opacity;
    } cases[] = {
        {{State::idle, {}}, QStringLiteral("mark.still"), {QStringLiteral("View tasks")}, 1.0},
        {{State::running, {QStringLiteral("Reading") + ellipsis, QStringLiteral("Checking") + ellipsis}},
         QStringLiteral("mark.spinning"), {QStringLiteral("Reading") + ellipsis, QStringLiteral("Checking") + ellipsis}, 0.72},
        {{State::waiting, {QStringLiteral("Waiting to continue") + ellipsis}}, QStringLiteral("clock"),
         {QStringLiteral("Waiting to continue") + ellipsis}, 1.0},
        {{State::unavailable, {QStringLiteral("Activity status unavailable")}}, QStringLiteral("wifi.slash"),
         {QStringLiteral("Activity status unavailable")}, 1.0},
    };
    for (const auto& c : cases) {
        // Each label gets the same idle text, but it shows up only in the idle case, whose status
        // has no lines of its own.
        CaptureTaskStatusLabel label(environment, c.status, QStringLiteral("View tasks"));
        EXPECT_EQ(taskViewsIconName(&label), c.icon);
        EXPECT_EQ(taskViewsLines(&label), c.lines);
        EXPECT_NEAR(label.textOpacity(), c.opacity, 1e-9) << c.icon.toStdString();
        // Only the unavailable state is dimmed to the secondary colour; the other three use the
        // normal text colour.
        const QColor expected = c.status.state == State::unavailable ? environment.documentTheme.secondary
                                                                      : environment.documentTheme.text;
        EXPECT_EQ(label.findChild<QLabel*>(QStringLiteral("capture.task-status.line"))->palette().color(QPalette::WindowText),
                  expected);
        // Frames only while running tasks are on screen.
        EXPECT_FALSE(CaptureTaskTimeline::shared().isRunning()) << c.icon.toStdString();
        label.show();
        EXPECT_EQ(CaptureTaskTimeline::shared().isRunning(), c.status.state == State::running) << c.icon.toStdString();
        label.hide();
        EXPECT_FALSE(CaptureTaskTimeline::shared().isRunning()) << c.icon.toStdString();
    }
    KestraneMac::KestraneAccessibilitySettings::shared().setReduceMotion(true);
    CaptureTaskStatusLabel reduced(environment, cases[1].status, {});
    // The running status that gave 0.72 above is fully opaque at the same held instant once motion
    // is reduced.
    EXPECT_EQ(reduced.textOpacity(), 1.0);
    EXPECT_FALSE(CaptureTaskTimeline::shared().isRunning());
}

TEST(CaptureTaskViewsTests, DisclosureTakesOneOfThreeFormsAndOpensTheTasksSheet)
{
    HeldTimeline held;
    SheetKitTestSupport::ActiveHost host;
    ScriptedActivity scripted;
    auto* disclosure = host.hold(new CaptureTaskDisclosure(SheetKitTestSupport::distinctEnvironment(),
                                                           scripted.activity.get(), true));
    ASSERT_TRUE(host.showActive());

    // Nothing yet: nothing shown.
    EXPECT_EQ(disclosure->form(), CaptureTaskDisclosure::Form::none);
    EXPECT_FALSE(disclosure->isVisible());

    // Finished tasks only: idle, but details may open.
    ASSERT_TRUE(scripted.poll(CaptureStatusTestSupport::snapshot({CaptureStatusTestSupport::task(QStringLiteral("a"), Status::complete)})));
    EXPECT_EQ(disclosure->form(), CaptureTaskDisclosure::Form::button);
    EXPECT_EQ(taskViewsLines(disclosure), QStringList{QStringLiteral("View tasks")});
    EXPECT_EQ(taskViewsIconName(disclosure->statusLabel()), QStringLiteral("mark.still"));
    // An idle status is worth showing only as a way into the details, so without them the whole
    // disclosure goes, although a finished task is known.
    disclosure->setShowsDetails(false);
    EXPECT_EQ(disclosure->form(), CaptureTaskDisclosure::Form::none);

    // Running work without details: the plain row.
    ASSERT_TRUE(scripted.poll(CaptureStatusTestSupport::snapshot(
        {CaptureStatusTestSupport::task(QStringLiteral("a"), Status::running, QStringLiteral("Reading notes"))}, 2)));
    EXPECT_EQ(disclosure->form(), CaptureTaskDisclosure::Form::plain);
    ASSERT_TRUE(host.find(QStringLiteral("capture.task-status")));
    EXPECT_FALSE(host.find(QStringLiteral("capture.tasks")));
    EXPECT_EQ(taskViewsLines(disclosure), QStringList{QStringLiteral("Reading notes") + QChar(0x2026)});

    // Stale: unavailable, in either form.
    ASSERT_TRUE(scripted.poll(std::nullopt));
    EXPECT_EQ(disclosure->form(), CaptureTaskDisclosure::Form::plain);
    EXPECT_EQ(taskViewsIconName(disclosure->statusLabel()), QStringLiteral("wifi.slash"));
    disclosure->setShowsDetails(true);
    EXPECT_EQ(disclosure->form(), CaptureTaskDisclosure::Form::button);
    EXPECT_EQ(taskViewsIconName(disclosure->statusLabel()), QStringLiteral("wifi.slash"));

    auto* button = host.find<QAbstractButton>(QStringLiteral("capture.tasks"));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // The sheet exists as soon as the click returns, but its window is exposed only after events
    // have run, hence the separate wait.
    ASSERT_TRUE(disclosure->showsTasks());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(disclosure->tasksSheet()));
    EXPECT_TRUE(qobject_cast<CaptureTasksSheet*>(disclosure->tasksSheet()->content()));

    // Turning details off closes the sheet.
    disclosure->setShowsDetails(false);
    // Closing may finish after the call returns, so the result is polled for instead of checked at
    // once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !disclosure->showsTasks(); }, 5000));

    // The sheet's own close button closes it too.
    disclosure->setShowsDetails(true);
    // The button is looked up again because the disclosure went through another form in between,
    // and the earlier pointer may no longer be valid.
    QTest::mouseClick(host.find<QAbstractButton>(QStringLiteral("capture.tasks")), Qt::LeftButton);
    ASSERT_TRUE(disclosure->showsTasks());
    auto* close = disclosure->tasksSheet()->findChild<QAbstractButton*>(QStringLiteral("capture.tasks.close"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !disclosure->showsTasks(); }, 5000));
}
