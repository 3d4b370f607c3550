/*
 * Drives the tasks sheet as a user would: a page with a disclosure is shown, tasks are fed in by a
 * scripted poll, and the sheet is opened with a mouse click. The sheet has a half-height summary,
 * a full-height list and a details page, and the tests move between them by clicking widgets found
 * by object name. Later polls replace the tasks under the open sheet, and a poll without a
 * snapshot makes it stale. Two clocks matter, the held one that elapsed times run on and the
 * scripted one that is compared with the service's time, and both must be set before the poll that
 * uses them. Page changes replace widgets, so pointers to rows and buttons are good only until the
 * next one.
 */
#include "CaptureStatusTestSupport.h"

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskDisclosure.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTasksSheet.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

using namespace KestraneDocumentsViews;
using CaptureStatusTestSupport::HeldTimeline;
using CaptureStatusTestSupport::ScriptedActivity;
using CaptureStatusTestSupport::task;
using KestraneDocuments::CaptureTask;
using KestraneDocuments::CaptureTaskSource;
using Status = KestraneDocuments::CaptureTask::Status;

namespace {

// A page with the disclosure, its tasks sheet opened on the given tasks.
struct TasksSheetRig {
    // Declared first so that it is destroyed last: the clock stays held for as long as the host
    // and its widgets exist.
    HeldTimeline held;
    SheetKitTestSupport::ActiveHost host;
    ScriptedActivity scripted;
    // Null until open() has run, so frame() may be called only after that. The rig never deletes
    // it.
    CaptureTaskDisclosure* disclosure = nullptr;

    // Returns null when the disclosure offers no button or the click opens no sheet, so callers
    // assert on the result before using it. The list should hold at least one task, since a
    // disclosure with nothing to report shows no button.
    CaptureTasksSheet* open(std::vector<CaptureTask> tasks)
    {
        held.clock.set(QDateTime(QDate(2026, 1, 1), QTime(12, 0, 10), Qt::UTC));
        disclosure = host.hold(new CaptureTaskDisclosure(SheetKitTestSupport::distinctEnvironment(),
                                                         scripted.activity.get(), true));
        // These are EXPECT checks because the ASSERT macros return without a value and can't be
        // used in a function that returns a pointer.
        EXPECT_TRUE(host.showActive());
        EXPECT_TRUE(scripted.poll(CaptureStatusTestSupport::snapshot(std::move(tasks))));
        auto* button = host.find<QAbstractButton>(QStringLiteral("capture.tasks"));
        if (!button)
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        if (!disclosure->tasksSheet())
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(disclosure->tasksSheet()));
        return qobject_cast<CaptureTasksSheet*>(disclosure->tasksSheet()->content());
    }
    KestraneSheetFrame* frame() const { return disclosure->tasksSheet(); }
};

// Without a group the whole sheet is searched. A group that isn't shown gives an empty list, the
// same as a group without rows.
QStringList tasksSheetRows(const QWidget* sheet, const QString& group = {})
{
    const QWidget* scope = group.isEmpty() ? sheet : sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.group.") + group);
    QStringList rows;
    if (!scope)
        return rows;
    for (const QAbstractButton* row : scope->findChildren<QAbstractButton*>()) {
        // The prefix is 18 characters long, so "capture.tasks.row.r1" yields the task id "r1".
        // Buttons with other names, such as the one that shows all tasks, are skipped.
        if (row->objectName().startsWith(QStringLiteral("capture.tasks.row.")))
            rows.append(row->objectName().mid(18));
    }
    return rows;
}

QStringList tasksSheetGroups(const QWidget* sheet)
{
    QStringList groups;
    for (const QWidget* section : sheet->findChildren<QWidget*>()) {
        // This prefix is 20 characters long, so "capture.tasks.group.Running" yields "Running".
        // Changing a prefix means changing the matching number.
        if (section->objectName().startsWith(QStringLiteral("capture.tasks.group.")))
            groups.append(section->objectName().mid(20));
    }
    return groups;
}

// The marker text tells a label that doesn't exist, or a null scope, from a label that is there
// but empty. Tests also compare with it to show that a text is absent.
QString tasksSheetText(const QWidget* scope, const QString& name)
{
    const auto* label = scope ? scope->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

void tasksSheetClick(QWidget* sheet, const QString& name)
{
    // The search starts at the window because some buttons, such as the back button, sit in the
    // frame around the sheet and not in its content.
    auto* button = sheet->window()->findChild<QAbstractButton*>(name);
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on and
    // reports its own failures too.
    ASSERT_TRUE(button) << name.toStdString();
    // A page just built is laid out on the next turn of the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->width() > 0 && button->height() > 0; }, 5000));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

TEST(CaptureTasksSheetTests, HalfHeightShowsTheFirstGroupWithTasksAndFullHeightEveryGroup)
{
    TasksSheetRig rig;
    // Four running tasks are mixed in with the others, so the checks show both that rows are
    // grouped by status and that each group keeps the order of the snapshot.
    CaptureTasksSheet* sheet = rig.open({task("r1", Status::running), task("w1", Status::waiting), task("r2", Status::running),
                                         task("f1", Status::failed), task("r3", Status::running), task("r4", Status::running),
                                         task("u1", Status::unknown)});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->detent(), CaptureTasksSheet::Detent::medium);
    EXPECT_EQ(rig.frame()->height(), rig.host.height() / 2);
    EXPECT_EQ(sheet->title(), QStringLiteral("Tasks"));
    EXPECT_EQ(tasksSheetGroups(sheet), QStringList{QStringLiteral("Running")});
    // The summary stops at three rows, so r4 is left out here although the count still includes
    // it.
    EXPECT_EQ(tasksSheetRows(sheet), (QStringList{QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")}));
    // The pill counts the whole group; rows are parted by dividers.
    EXPECT_EQ(tasksSheetText(sheet, QStringLiteral("capture.tasks.count.text")), QStringLiteral("4"));
    // Three rows have two gaps between them, and no divider follows the last row.
    EXPECT_EQ(sheet->findChildren<QFrame*>(QStringLiteral("capture.tasks.divider")).size(), 2);

    tasksSheetClick(sheet, QStringLiteral("capture.tasks.all"));
    EXPECT_EQ(sheet->detent(), CaptureTasksSheet::Detent::large);
    EXPECT_EQ(rig.frame()->height(), rig.host.height());
    EXPECT_EQ(tasksSheetGroups(sheet), (QStringList{QStringLiteral("Running"), QStringLiteral("Waiting"), QStringLiteral("Failed")}));
    EXPECT_EQ(tasksSheetRows(sheet, QStringLiteral("Running")).size(), 4);
    // A task of unknown status is listed under Waiting, after w1, and doesn't get a group of its
    // own.
    EXPECT_EQ(tasksSheetRows(sheet, QStringLiteral("Waiting")), (QStringList{QStringLiteral("w1"), QStringLiteral("u1")}));
    // The button that leads to the full list has no use once the full list is shown.
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>(QStringLiteral("capture.tasks.all")));
    EXPECT_FALSE(sheet->findChild<QLabel*>(QStringLiteral("capture.tasks.empty")));

    // Shrinking the sheet by hand goes back to the summary.
    rig.frame()->resize(rig.frame()->width(), rig.host.height() / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasksSheetGroups(sheet).size() == 1; }, 5000));
    EXPECT_EQ(sheet->detent(), CaptureTasksSheet::Detent::medium);
}

TEST(CaptureTasksSheetTests, SummaryPicksFailedWhenOnlyFailuresAndSaysWhenThereIsNothing)
{
    TasksSheetRig rig;
    // An expired task counts as a failure, so both end up in one group.
    CaptureTasksSheet* sheet = rig.open({task("f1", Status::failed), task("x1", Status::expired)});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(tasksSheetGroups(sheet), QStringList{QStringLiteral("Failed")});
    EXPECT_EQ(tasksSheetRows(sheet), (QStringList{QStringLiteral("f1"), QStringLiteral("x1")}));
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.row.f1"))
                  ->findChild<CaptureStatusParts::SymbolView*>(QStringLiteral("symbol.exclamationmark.circle"))
                  ->color(),
              SheetKitTestSupport::distinctTheme().error);

    // The sheet stays open and refreshes in place when its last task goes. The poll succeeded, so
    // the empty text appears without the stale notice.
    ASSERT_TRUE(rig.scripted.poll(CaptureStatusTestSupport::snapshot({}, 2)));
    EXPECT_TRUE(tasksSheetGroups(sheet).isEmpty());
    EXPECT_EQ(tasksSheetText(sheet, QStringLiteral("capture.tasks.empty")), QStringLiteral("No background tasks yet."));
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.stale")));
}

TEST(CaptureTasksSheetTests, ARowOpensItsDetailsAndBackReturnsToTheFullList)
{
    TasksSheetRig rig;
    // The task fills in the fields that the details page can show, so each one can be looked up
    // below.
    CaptureTask detailed = task("a", Status::complete, QStringLiteral("Find related RFIs"));
    detailed.objective = QStringLiteral("Look for open RFIs");
    detailed.requestedProviders = {QStringLiteral("procore"), QStringLiteral("google_gmail")};
    detailed.resultSummary = QStringLiteral("Found two RFIs");
    detailed.resultDetail = QStringLiteral("Only this project");
    detailed.consumption = QStringLiteral("accepted");
    detailed.error = QStringLiteral("One inbox was unreachable");
    // The three sources differ in what decides a link: one https address, one http address and one
    // without an address.
    detailed.sources = {CaptureTaskSource{QStringLiteral("s1"), QStringLiteral("RFI 12"), QStringLiteral("procore"),
                                          QUrl(QStringLiteral("https://example.test/rfi/12"))},
                        CaptureTaskSource{QStringLiteral("s2"), QStringLiteral("Plain page"), QStringLiteral("web"),
                                          QUrl(QStringLiteral("http://example.test/page"))},
                        CaptureTaskSource{QStringLiteral("s3"), QStringLiteral("No link"), QStringLiteral("web"), std::nullopt}};
    CaptureTasksSheet* sheet = rig.open({detailed, task("b", Status::waiting)});
    ASSERT_TRUE(sheet);
    std::vector<QUrl> opened;
    // The opener records addresses instead of handing them to the desktop, so the click below can
    // be checked without starting a browser.
    sheet->setURLOpener([&](const QUrl& url) { opened.push_back(url); });

    // At half height only the waiting task is listed.
    EXPECT_EQ(tasksSheetRows(sheet), QStringList{QStringLiteral("b")});
    tasksSheetClick(sheet, QStringLiteral("capture.tasks.all"));
    tasksSheetClick(sheet, QStringLiteral("capture.tasks.row.a"));
    EXPECT_EQ(sheet->selectedID(), QStringLiteral("a"));
    EXPECT_EQ(sheet->detent(), CaptureTasksSheet::Detent::large);
    EXPECT_EQ(rig.frame()->windowTitle(), QStringLiteral("Task details"));
    EXPECT_TRUE(rig.frame()->findChild<QAbstractButton*>(QStringLiteral("capture.tasks.back")));
    // The back button takes the place of the close button here. isVisibleTo asks whether the
    // button itself was hidden, whatever the state of the frame.
    EXPECT_FALSE(rig.frame()->closeButton()->isVisibleTo(rig.frame()));
    const QWidget* detail = sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.detail"));
    ASSERT_TRUE(detail);
    const struct {
        const char* field;
        const char* value;
    } fields[] = {
        {"Request", "Look for open RFIs"},      {"Task type", "related_records"},
        {"Requested sources", "Procore, Email"}, {"What happened", "One inbox was unreachable"},
        {"Result", "Found two RFIs"},           {"Coverage and limitations", "Only this project"},
    };
    // Each field widget has its visible heading in its object name, so changing a heading breaks
    // the lookup as well as the text. The error is shown even though the task is complete.
    for (const auto& f : fields) {
        const QWidget* field = detail->findChild<QWidget*>(QStringLiteral("capture.tasks.field.") + QString::fromLatin1(f.field));
        EXPECT_EQ(tasksSheetText(field, QStringLiteral("capture.tasks.field-value")), QString::fromLatin1(f.value)) << f.field;
    }
    EXPECT_EQ(tasksSheetText(detail, QStringLiteral("capture.tasks.consumption")), QStringLiteral("Retrieved"));
    // The consumption value "accepted" gives two texts: the short "Retrieved" and this sentence.
    EXPECT_EQ(tasksSheetText(detail, QStringLiteral("capture.tasks.accepted")), QStringLiteral("Accepted for report processing."));
    EXPECT_EQ(tasksSheetText(detail, QStringLiteral("capture.tasks.detail.status")), QStringLiteral("Complete"));
    // Only the https source is a link, and it opens through the opener.
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(detail->findChild<QWidget*>(QStringLiteral("capture.tasks.source.s1"))));
    EXPECT_TRUE(qobject_cast<QLabel*>(detail->findChild<QWidget*>(QStringLiteral("capture.tasks.source.s2"))));
    EXPECT_TRUE(qobject_cast<QLabel*>(detail->findChild<QWidget*>(QStringLiteral("capture.tasks.source.s3"))));
    tasksSheetClick(sheet, QStringLiteral("capture.tasks.source.s1"));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://example.test/rfi/12"))});

    // The selected task leaving the snapshot shows the list, still titled as details.
    ASSERT_TRUE(rig.scripted.poll(CaptureStatusTestSupport::snapshot({task("b", Status::waiting)}, 2)));
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.detail")));
    EXPECT_EQ(tasksSheetRows(sheet), QStringList{QStringLiteral("b")});
    EXPECT_EQ(rig.frame()->windowTitle(), QStringLiteral("Task details"));
    // The list that replaces the details is the full one, since the sheet is still at full height,
    // so there is no button for showing all.
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>(QStringLiteral("capture.tasks.all")));

    tasksSheetClick(sheet, QStringLiteral("capture.tasks.back"));
    EXPECT_FALSE(sheet->selectedID());
    EXPECT_EQ(rig.frame()->windowTitle(), QStringLiteral("Tasks"));
    // Going back clears the selection but leaves the height alone: the sheet had to grow for the
    // details and doesn't shrink again.
    EXPECT_EQ(sheet->detent(), CaptureTasksSheet::Detent::large);
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>(QStringLiteral("capture.tasks.all")));
    EXPECT_TRUE(rig.frame()->closeButton()->isVisibleTo(rig.frame()));
}

TEST(CaptureTasksSheetTests, AButtonThatChangesThePageOutlivesItsOwnClick)
{
    // Each button gets a fresh rig, because the first click already replaces the page that holds
    // the other one.
    for (const char* name : {"capture.tasks.all", "capture.tasks.row.r1"}) {
        SCOPED_TRACE(name);
        TasksSheetRig rig;
        CaptureTasksSheet* sheet = rig.open({task("r1", Status::running), task("w1", Status::waiting)});
        ASSERT_TRUE(sheet);
        auto* button = sheet->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible() && button->width() > 0; }, 5000));
        // A QPointer turns null when its object is deleted, which lets the test see whether the
        // button is still there after the click.
        QPointer<QAbstractButton> clicked(button);
        // The click is delivered before this returns. A button deleted by its own handler would
        // still be in use by the mouse event that called it.
        QTest::mouseClick(button, Qt::LeftButton);
        // The page it lived on is retired, not deleted under its click.
        EXPECT_TRUE(clicked);
        EXPECT_FALSE(clicked && clicked->isVisible());
        // The retired button must no longer be found by name under the sheet, or later lookups
        // would get a widget from the old page.
        EXPECT_NE(sheet->findChild<QAbstractButton*>(QString::fromLatin1(name)), clicked.data());
        // The retired page must still go in the end; the event loop deletes it once the click is
        // over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !clicked; }, 5000));
    }
}

TEST(CaptureTasksSheetTests, ConsumptionAndSummaryTextsFollowTheResult)
{
    // The detail text is always set and only the summary varies, so the last case shows that a
    // detail without a summary is not enough for the coverage field to appear.
    const auto consumed = [](const char* consumption, bool summary) {
        CaptureTask t = task("a", Status::complete);
        t.consumption = QString::fromLatin1(consumption);
        t.resultDetail = QStringLiteral("Detail");
        if (summary)
            t.resultSummary = QStringLiteral("Summary");
        return t;
    };
    const struct {
        CaptureTask task;
        QString consumption;
        bool coverage;
    } cases[] = {
        {consumed("incorporated", true), QStringLiteral("Added to report"), true},
        {consumed("none", true), QStringLiteral("<none>"), true},
        {consumed("accepted", false), QStringLiteral("<none>"), false},
    };
    for (const auto& c : cases) {
        TasksSheetRig rig;
        CaptureTasksSheet* sheet = rig.open({c.task});
        ASSERT_TRUE(sheet);
        // The only task is complete, so its group is the first with tasks and its row can be
        // clicked at half height.
        tasksSheetClick(sheet, QStringLiteral("capture.tasks.row.a"));
        const QWidget* detail = sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.detail"));
        ASSERT_TRUE(detail);
        EXPECT_EQ(tasksSheetText(detail, QStringLiteral("capture.tasks.consumption")), c.consumption);
        EXPECT_EQ(bool(detail->findChild<QWidget*>(QStringLiteral("capture.tasks.field.Coverage and limitations"))), c.coverage);
        // The acceptance sentence needs both "accepted" and a summary; each case here lacks one of
        // the two.
        EXPECT_FALSE(detail->findChild<QWidget*>(QStringLiteral("capture.tasks.accepted")));
    }
}

TEST(CaptureTasksSheetTests, ElapsedTimesTickOnTheServiceClockAndFreezeWhileStale)
{
    TasksSheetRig rig;
    // Our clock reads 30 seconds behind the service's.
    rig.scripted.clock.set(QDateTime(QDate(2026, 1, 1), QTime(11, 59, 30), Qt::UTC));
    CaptureTask running = task("a", Status::running, QStringLiteral("Reading notes"));
    running.startedAt = QDateTime(QDate(2026, 1, 1), QTime(11, 59, 0), Qt::UTC);
    running.requestedProviders = {QStringLiteral("procore")};
    CaptureTask waiting = task("b", Status::waiting);
    CaptureTasksSheet* sheet = rig.open({running, waiting});
    ASSERT_TRUE(sheet);
    const QString dot = QStringLiteral(" \u00b7 ");
    const QWidget* row = sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.row.a"));
    // 12:00:10 here is 12:00:40 at the service: 100 seconds in.
    EXPECT_EQ(tasksSheetText(row, QStringLiteral("capture.tasks.status")),
              QStringLiteral("Procore") + dot + QStringLiteral("Running") + dot + QStringLiteral("1m 40s"));
    EXPECT_TRUE(row->findChild<CaptureTaskMark*>()->animating());

    // Only the held clock moves. The text changes at the row's next refresh, so the check waits
    // for it: 102 seconds is 1m 42s.
    rig.held.clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return tasksSheetText(row, QStringLiteral("capture.tasks.status")).endsWith(QStringLiteral("1m 42s"));
    }, 5000));

    tasksSheetClick(sheet, QStringLiteral("capture.tasks.all"));
    // With no providers set and no time to show, the line is the status alone, without stray dots.
    EXPECT_EQ(tasksSheetText(sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.row.b")), QStringLiteral("capture.tasks.status")),
              QStringLiteral("Waiting"));

    // Stale: the last update's time, a still mark, "Last seen running".
    ASSERT_TRUE(rig.scripted.poll(std::nullopt));
    ASSERT_TRUE(sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.stale")));
    EXPECT_EQ(tasksSheetText(sheet, QStringLiteral("capture.tasks.stale.text")),
              QStringLiteral("Task status unavailable. Showing the last update."));
    // Showing all tasks and going stale have both replaced the page since the row was last looked
    // up, so the old pointer can't be used.
    row = sheet->findChild<QWidget*>(QStringLiteral("capture.tasks.row.a"));
    // Stale time stops at the last update: 12:00:00 at the service less the 11:59:00 start is 60
    // seconds, shown as 1m 0s.
    EXPECT_EQ(tasksSheetText(row, QStringLiteral("capture.tasks.status")),
              QStringLiteral("Procore") + dot + QStringLiteral("Last seen running") + dot + QStringLiteral("1m 0s"));
    EXPECT_FALSE(row->findChild<CaptureTaskMark*>()->animating());
    rig.held.clock.advance(std::chrono::seconds(2));
    // Real time has to pass here. Moving the held clock alone wouldn't show whether a refresh
    // still changes the text.
    QTest::qWait(1300);
    EXPECT_TRUE(tasksSheetText(row, QStringLiteral("capture.tasks.status")).endsWith(QStringLiteral("1m 0s")));

    tasksSheetClick(sheet, QStringLiteral("capture.tasks.row.a"));
    // The details page leaves out the provider and says plain "Running", but its elapsed time is
    // frozen at the same value as the row's.
    EXPECT_EQ(tasksSheetText(sheet, QStringLiteral("capture.tasks.detail.status")), QStringLiteral("Running") + dot + QStringLiteral("1m 0s"));
}

TEST(CaptureTasksSheetTests, StaleWithoutASnapshotSaysItChecksAgain)
{
    HeldTimeline held;
    ScriptedActivity scripted;
    ASSERT_TRUE(scripted.poll(std::nullopt));
    // The sheet is built directly, without a disclosure or a frame, since its texts can be read
    // without being shown. With no earlier snapshot to fall back on, the stale notice and the
    // empty text appear together.
    CaptureTasksSheet sheet(SheetKitTestSupport::distinctEnvironment(), scripted.activity.get());
    EXPECT_EQ(tasksSheetText(&sheet, QStringLiteral("capture.tasks.stale.text")),
              QStringLiteral("Task status unavailable. Checking again shortly."));
    EXPECT_EQ(tasksSheetText(&sheet, QStringLiteral("capture.tasks.empty")), QStringLiteral("No background tasks yet."));
    EXPECT_TRUE(sheet.visibleGroups().isEmpty());
}
