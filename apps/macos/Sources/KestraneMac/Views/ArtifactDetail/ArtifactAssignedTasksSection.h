#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/TaskRecords.h>

#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QVBoxLayout;

class QToolButton;

namespace KestraneMac {

class CaptureGuideClipboard;
class MacAppModel;

// A note's tasks grouped by the person each belongs to, the unassigned ones
// last. Each row ticks its task and reassigns it; each person's group shares
// that person's task list ("Copy", or "Email…" as a new message). Shows what
// it is given; the model applies changes and reports failures.
//
// Object names: groups "assignedTasks.group.<id>" with ".name", ".count" and
// ".share" (its menu items "assignedTasks.share.copy", "assignedTasks.share.email");
// rows "assignedTasks.task.<taskId>" with ".toggle", ".title", ".due" and
// ".reassign" (items "assignedTasks.assign.unassigned", "assignedTasks.assign.<personId>").
class ArtifactAssignedTasksSection final : public QWidget {
    Q_OBJECT

public:
    struct Operations {
        std::function<QCoro::Task<void>(KestraneTask)> toggleTask;
        std::function<QCoro::Task<void>(KestraneTask, std::optional<ArtifactPerson>)> assignTask;
        // Opens a mailto: address in the mail program; false when no program
        // could be started for it.
        std::function<bool(const QUrl&)> openURL;
        std::shared_ptr<CaptureGuideClipboard> clipboard;
        std::function<QString(const QDateTime&)> formatDate;
        // The model's verbs and opener, and the system clipboard.
        static Operations of(MacAppModel& model);
    };

    ArtifactAssignedTasksSection(Artifact artifact, std::vector<KestraneTask> tasks, std::vector<ArtifactPerson> people,
                                 std::function<void(const ArtifactPerson&)> openPerson, Operations operations,
                                 QWidget* parent = nullptr);

    // New tasks, people or note from the page. The rows stay: only a row
    // whose task changed is made again, and the others follow a change of
    // the people (their names, the Reassign menu's choices) in place, so a
    // menu open on one of them stays open.
    void setContent(Artifact artifact, std::vector<KestraneTask> tasks, std::vector<ArtifactPerson> people);

    // The share menu's e-mail: an empty message whose body is the text.
    static QUrl mailURL(const QString& body);
    // The share menu of a text: "Copy" puts it on the clipboard, "Email…"
    // opens a new message with it; its items are named actionPrefix + ".copy"
    // and ".email". Where no mail program opens, "Email…" copies the text and
    // says so in an alert named actionPrefix + ".noMail" over the parent's window.
    static QMenu* shareMenu(const QString& text, const QString& actionPrefix, const Operations& operations,
                            QWidget* parent);
    // "Share tasks": a menu that copies the text or opens an e-mail with it;
    // its items are named actionPrefix + ".copy" and ".email".
    static QToolButton* shareTasksButton(const QString& text, const QString& actionPrefix, const Operations& operations,
                                         QWidget* parent);

private:
    struct TaskRow {
        QPointer<QWidget> widget;
        KestraneTask task;
        QPointer<QWidget> title;
        QPointer<QMenu> menu;
        QPointer<QPushButton> toggle;
        // The people the title's links were made with.
        std::vector<ArtifactPerson> linked;
    };
    struct Group {
        QPointer<QWidget> block;
        QVBoxLayout* column = nullptr;
        QHBoxLayout* header = nullptr;
        QPointer<QLabel> name;
        QPointer<QLabel> count;
        QPointer<QToolButton> share;
        QString shareText;
        bool assigned = false;
        // The hairlines between its rows, in order.
        std::vector<QPointer<QWidget>> hairlines;
    };

    void render();
    Group makeGroup(const QString& id, bool assigned);
    TaskRow taskRow(const KestraneTask& task, QWidget* parent);
    QWidget* taskTitle(const KestraneTask& task, QWidget* parent);
    // The tick and the title's strike-through follow the task's completion.
    void showCompletion(TaskRow& row, const KestraneTask& task);
    // The people's choices of a row's Reassign menu, kept in place: an open
    // menu keeps its items, and the keyboard's highlight on them.
    void fillReassignMenu(QMenu* menu, const QString& taskID);
    // Assigns the task as the section shows it now, to the person of that
    // id (or nobody): a kept row's own copy may be older.
    void assign(const QString& taskID, const std::optional<QString>& personID);
    static void retire(QWidget* widget);

    Artifact m_artifact;
    std::vector<KestraneTask> m_tasks;
    std::vector<ArtifactPerson> m_people;
    std::function<void(const ArtifactPerson&)> m_openPerson;
    Operations m_operations;
    QVBoxLayout* m_layout = nullptr;
    std::map<QString, Group> m_groups;
    std::map<QString, TaskRow> m_rows;
    // The hairlines between the groups, in order.
    std::vector<QPointer<QWidget>> m_dividers;
    KestraneFoundation::TaskSet m_running;
};

} // namespace KestraneMac
