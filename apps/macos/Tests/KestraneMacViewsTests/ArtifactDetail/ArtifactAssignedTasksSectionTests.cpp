// The assigned tasks section driven by object name: groups and their order,
// ticking, reassigning and sharing a person's task list.
#include <KestraneMac/Views/ArtifactDetail/ArtifactAssignedTasksSection.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <gtest/gtest.h>
#include <KestraneTestSupport/LocalPicture.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/ShownToolTip.h>

namespace ArtifactAssignedTasksSectionTests {

using namespace KestraneMac;

// Name and id are read as Latin-1, so a name that needs more than that has to be set on the result
// afterwards.
ArtifactPerson person(const char* id, const char* name)
{
    ArtifactPerson p;
    p.personId = QString::fromLatin1(id);
    p.name = QString::fromLatin1(name);
    return p;
}

// The title is made from the id, so "t1" is shown as "Task t1"; the Reassign label and the shared
// text below contain titles of this form. No due date is set.
KestraneTask task(const char* id, std::optional<QString> assignee, bool completed = false)
{
    KestraneTask t;
    t.taskId = QString::fromLatin1(id);
    t.title = QStringLiteral("Task ") + t.taskId;
    t.assigneePersonId = std::move(assignee);
    t.completed = completed;
    return t;
}

// Notes what the section asks for without carrying it out, so a click changes no task by itself.
// The operations point into this object, which therefore has to outlive the section and stay where
// it is.
struct Recorder {
    QStringList calls;
    QList<QUrl> opened;
    QStringList copied;
    // Whether the mail program opens.
    bool mailOpens = true;
    // Writes into the recorder's list through a pointer, because the section shares ownership of
    // the clipboard object while the test reads the recorder.
    struct Clipboard final : CaptureGuideClipboard {
        QStringList* copied;
        void setText(const QString& text) override { *copied << text; }
    };
    ArtifactAssignedTasksSection::Operations operations()
    {
        ArtifactAssignedTasksSection::Operations o;
        o.toggleTask = [this](KestraneTask t) -> QCoro::Task<void> {
            // Notes the task's state as it was handed over, which shows whether the section passes
            // the old state or one it has already flipped.
            calls << QStringLiteral("toggle:") + t.taskId + (t.completed ? QStringLiteral(":done") : QStringLiteral(":open"));
            co_return;
        };
        o.assignTask = [this](KestraneTask t, std::optional<ArtifactPerson> p) -> QCoro::Task<void> {
            calls << QStringLiteral("assign:") + t.taskId + QLatin1Char(':') + (p ? p->personId : QStringLiteral("none"));
            co_return;
        };
        o.openURL = [this](const QUrl& url) {
            opened << url;
            // Read when a link is opened and not when the operations are built, so a test can make
            // the mail program fail halfway through.
            return mailOpens;
        };
        // Kept under its own type until the target list is set; the operations then hold it as a
        // general clipboard.
        auto clipboard = std::make_shared<Clipboard>();
        clipboard->copied = &copied;
        o.clipboard = clipboard;
        // Formats in UTC, so the expected day is the same in whatever time zone the test runs.
        o.formatDate = [](const QDateTime& d) { return d.toUTC().toString(QStringLiteral("yyyy-MM-dd")); };
        return o;
    }
};

QStringList groupNames(QWidget& section)
{
    QStringList names;
    // Direct children only. Widgets deeper inside a group, such as its count and share button,
    // have names with the same beginning and would otherwise be listed as groups.
    for (auto* child : section.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The prefix is 20 characters long, so mid(20) leaves the person's id:
        // "assignedTasks.group.ana" gives "ana".
        if (child->objectName().startsWith(QStringLiteral("assignedTasks.group.")))
            names << child->objectName().mid(20);
    }
    return names;
}

TEST(ArtifactAssignedTasksSection, GroupsTickReassignAndShare)
{
    Recorder recorder;
    Artifact artifact;
    artifact.title = QStringLiteral("Weekly");
    auto due = task("t3", QStringLiteral("ana"));
    due.dueAt = QStringLiteral("2025-01-05T10:00:00Z");
    ArtifactAssignedTasksSection section(artifact, {task("t1", std::nullopt), task("t2", QStringLiteral("bo"), true), due},
                                         {person("ana", "Ana"), person("bo", "Bo"), person("cy", "Cy")}, {},
                                         recorder.operations());
    section.show();
    // The tasks go in as unassigned, Bo, Ana, but the groups follow the order of the people, with
    // the unassigned ones last. Cy has no task and so gets no group.
    EXPECT_EQ(groupNames(section), (QStringList{"ana", "bo", "unassigned"}));
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("assignedTasks.group.ana.count"))->text(), QStringLiteral("1"));
    // There is no person whose list could be shared, so the group has no share button.
    EXPECT_FALSE(section.findChild<QToolButton*>(QStringLiteral("assignedTasks.group.unassigned.share")));
    // Dividers stand between groups, so three groups have two.
    EXPECT_EQ(section.findChildren<QWidget*>(QStringLiteral("assignedTasks.groupDivider")).size(), 2);
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("assignedTasks.task.t3.due"))->text(), QStringLiteral("2025-01-05"));
    EXPECT_FALSE(section.findChild<QLabel*>(QStringLiteral("assignedTasks.task.t1.due")));

    auto* done = section.findChild<QPushButton*>(QStringLiteral("assignedTasks.task.t2.toggle"));
    EXPECT_EQ(done->accessibleName(), QStringLiteral("Mark incomplete"));
    EXPECT_TRUE(section.findChild<QWidget*>(QStringLiteral("assignedTasks.task.t2.title"))->property("struckThrough").toBool());
    QTest::mouseClick(done, Qt::LeftButton);
    QTest::mouseClick(section.findChild<QPushButton*>(QStringLiteral("assignedTasks.task.t1.toggle")), Qt::LeftButton);
    // t2 is passed as done and t1 as open, the states they had before the click. Turning the state
    // over is left to whoever carries out the operation.
    EXPECT_EQ(recorder.calls, (QStringList{"toggle:t2:done", "toggle:t1:open"}));

    auto* reassign = section.findChild<QToolButton*>(QStringLiteral("assignedTasks.task.t1.reassign"));
    EXPECT_EQ(reassign->accessibleName(), QStringLiteral("Reassign Task t1"));
    QStringList items;
    // Separators have no text of their own, so a dash marks their place and the order of the whole
    // menu can be compared at once.
    for (QAction* action : reassign->menu()->actions())
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(items, (QStringList{"Unassigned", "—", "Ana", "Bo", "Cy"}));
    // Positions count the separator: 0 is "Unassigned", 1 the separator, 2 Ana, and so 3 is Bo.
    // Position 0 then has to arrive as no person at all.
    reassign->menu()->actions().at(3)->trigger();
    reassign->menu()->actions().at(0)->trigger();
    // The first two calls are the ticks from above and are skipped.
    EXPECT_EQ(recorder.calls.mid(2), (QStringList{"assign:t1:bo", "assign:t1:none"}));

    // The page hands the model's new tasks down: the task moves to its person's group.
    section.setContent(artifact, {task("t1", QStringLiteral("cy")), task("t2", QStringLiteral("bo"), true)},
                       {person("ana", "Ana"), person("bo", "Bo"), person("cy", "Cy")});
    // A widget given up with deleteLater stays a child until its DeferredDelete event is
    // delivered, and no event loop runs here to do that. Old groups would otherwise still be
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // t1 now belongs to Cy, and Ana's only task is no longer in the list, so the groups for Ana
    // and for unassigned tasks are gone and Cy's is new.
    EXPECT_EQ(groupNames(section), (QStringList{"bo", "cy"}));

    // Sharing a person's list: copied, or handed to the mail program as the body.
    auto* share = section.findChild<QToolButton*>(QStringLiteral("assignedTasks.group.bo.share"));
    EXPECT_EQ(share->toolTip(), QStringLiteral("Share Bo's task list"));
    // Person, note title, one line for each task with "[x]" for a completed one, and a closing
    // line. Copying and mailing must both give exactly this text.
    const QString expected = QStringLiteral("Tasks for Bo\nFrom Weekly\n\n[x] Task t2\n\nShared from Kestrane");
    share->menu()->actions().at(0)->trigger();
    EXPECT_EQ(recorder.copied, QStringList{expected});
    share->menu()->actions().at(1)->trigger();
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0].scheme(), QStringLiteral("mailto"));
    // The line breaks and spaces are percent-encoded in the link, so the body has to be fully
    // decoded before it can be compared.
    EXPECT_EQ(QUrlQuery(recorder.opened[0]).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), expected);
    EXPECT_FALSE(section.window()->findChild<QDialog*>(QStringLiteral("assignedTasks.share.noMail")));

    // Where no mail program opens, the text is copied and the user is told so.
    recorder.mailOpens = false;
    section.show();
    share->menu()->actions().at(1)->trigger();
    // The mail program is tried first here too, so the list of opened links grows although the
    // opening fails; the text is copied after that.
    EXPECT_EQ(recorder.opened.size(), 2);
    EXPECT_EQ(recorder.copied, (QStringList{expected, expected}));
    auto* told = section.window()->findChild<KestraneAlert*>(QStringLiteral("assignedTasks.share.noMail"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->isVisible());
    EXPECT_EQ(told->text(), QStringLiteral("No mail app could be opened"));
    EXPECT_EQ(told->informativeText(), QStringLiteral("Kestrane copied the text instead, so you can paste it into a message."));
    QTest::mouseClick(told->findChild<QPushButton*>(QStringLiteral("assignedTasks.share.noMail.ok")), Qt::LeftButton);
    EXPECT_FALSE(told->isVisible());
}

// A task's row lines its parts up on the title's line: the tick circle's centre
// on the title's first line, and the Reassign menu's arrow after its label,
// not hanging under it.
TEST(ArtifactAssignedTasksSection, TheTickAndTheMenuArrowStandOnTheTitlesLine)
{
    Recorder recorder;
    Artifact artifact;
    ArtifactAssignedTasksSection section(artifact, {task("t1", std::nullopt)}, {person("ana", "Ana")}, {},
                                         recorder.operations());
    // Wide enough for the short title and the Reassign button to stand side by side in the row.
    section.resize(640, 120);
    section.show();
    QCoreApplication::processEvents();
    auto* row = section.findChild<QWidget*>(QStringLiteral("assignedTasks.task.t1"));
    auto* toggle = section.findChild<QPushButton*>(QStringLiteral("assignedTasks.task.t1.toggle"));
    auto* title = section.findChild<QWidget*>(QStringLiteral("assignedTasks.task.t1.title"));
    ASSERT_TRUE(row && toggle && title);
    // The circle and the title are different widgets, so both heights are translated into the
    // row's coordinates before they are compared.
    const int tickCentre = toggle->mapTo(row, toggle->rect().center()).y();
    // Half a line below the title's top, and not the middle of the widget, which would sink for a
    // title of several lines. The three pixels allowed below cover rounding and font differences.
    const int firstLineCentre = title->mapTo(row, QPoint(0, 0)).y() + QFontMetrics(title->font()).height() / 2;
    EXPECT_NEAR(tickCentre, firstLineCentre, 3) << "the tick sits off the title's first line";

    auto* reassign = section.findChild<QToolButton*>(QStringLiteral("assignedTasks.task.t1.reassign"));
    const QImage drawn = reassign->grab().toImage();
    // The corner pixel is taken as the button's background, so the test does not depend on a
    // particular colour.
    const QRgb background = drawn.pixel(0, 0);
    int lowestInk = -1;
    // Looks for the lowest row with ink, meaning a pixel over 60 grey levels darker than the
    // background. On a background of 240 that is anything below 180, so faint edges are left out.
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (qGray(drawn.pixel(x, y)) < qGray(background) - 60)
                lowestInk = std::max(lowestInk, y);
    // The lower edge of one text line centred in the button: a height of 30 and a line of 16 give
    // 23. An arrow drawn beneath the label would reach past that.
    const int lineBottom = (reassign->height() + QFontMetrics(reassign->font()).height()) / 2;
    EXPECT_LE(lowestInk, lineBottom + 1) << "something of the button is drawn under its label";
    KestraneTestSupport::saveScreenImage(section, QStringLiteral("assigned-tasks-row.png"));
}

// A person's name comes from the meeting: the tool tip of the button that
// shares their list shows it as typed, and draws no picture it names.
TEST(ArtifactAssignedTasksSection, TheShareToolTipShowsThePersonsNameAsTypedAndDrawsNoPictureItNames)
{
    const KestraneTestSupport::LocalPicture picture;
    ASSERT_TRUE(picture.isValid());
    // The same picture is named in different kinds of address, because a text view may load one
    // kind and ignore another.
    for (const auto& [kind, address] : picture.addresses()) {
        SCOPED_TRACE(kind);
        // Qt tool tips turn to rich text by themselves when a text looks like markup, so a name
        // with an image tag would be drawn as a picture unless it is shown as plain text.
        const QString name = QStringLiteral("Ana <img src=\"%1\"> Lee").arg(address);
        ArtifactPerson ana = person("ana", "");
        ana.name = name;
        Recorder recorder;
        ArtifactAssignedTasksSection section(Artifact{}, {task("t1", QStringLiteral("ana"))}, {ana}, {},
                                             recorder.operations());
        section.show();
        auto* share = section.findChild<QToolButton*>(QStringLiteral("assignedTasks.group.ana.share"));
        ASSERT_TRUE(share);
        const KestraneTestSupport::ShownToolTip tip(*share);
        ASSERT_TRUE(tip.label());
        // The tag must be readable in the tip, letter by letter; leaving it out would also keep
        // the picture away but would not show the name as typed.
        EXPECT_EQ(tip.reads().toStdString(), (QStringLiteral("Share ") + name + QStringLiteral("'s task list")).toStdString());
        EXPECT_EQ(picture.pixelsDrawnIn(*tip.label()), 0) << "nothing of the picture is drawn";
    }
}

TEST(ArtifactAssignedTasksSection, WithoutPeopleEverythingIsUnassigned)
{
    Recorder recorder;
    // One task names a person who is not among the people, the other names nobody. Both have to
    // end up in the unassigned group, so that no task is lost from view.
    ArtifactAssignedTasksSection section(Artifact{}, {task("t1", QStringLiteral("ghost")), task("t2", std::nullopt)}, {}, {},
                                         recorder.operations());
    EXPECT_EQ(groupNames(section), QStringList{"unassigned"});
    EXPECT_TRUE(section.findChildren<QWidget*>(QStringLiteral("assignedTasks.groupDivider")).isEmpty());
    auto* reassign = section.findChild<QToolButton*>(QStringLiteral("assignedTasks.task.t1.reassign"));
    // With nobody to choose from the menu has two entries, against five for the three people
    // further up.
    EXPECT_EQ(reassign->menu()->actions().size(), 2);
}

} // namespace ArtifactAssignedTasksSectionTests
