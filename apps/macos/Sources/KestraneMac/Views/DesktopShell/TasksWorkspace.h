#pragma once

#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Models/UserProfile.h>
#include <KestraneMac/Views/Shared/ScreenPresence.h>

#include <KestraneFoundation/Injectables.h>

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;

namespace KestraneMac {

class KestraneFilterChip;
class KestraneLazyColumn;
class MacAppModel;
class TaskRow;

enum class TaskFilter { open, done, all };
enum class TaskOwnerFilter { mine, unassigned, everyone };

// The text without leading and trailing white space and line breaks; none
// when that leaves nothing.
std::optional<QString> trimmedTaskValue(const std::optional<QString>& text);

// The account's tasks, narrowed by state and owner and grouped into "Today",
// "This week" and "Completed". Each time it is shown it reloads the whole
// list from the service; its only state is the two filters, which start as
// Open and Everyone. The page is one column whose rows are made as they come
// into view: a change keeps the rows in view where they are and the focused
// control with its task.
class TasksWorkspace final : public QWidget {
    Q_OBJECT

public:
    struct Seams {
        // The current instant and day; the system's when empty.
        KestraneFoundation::Clock clock;
        // The user's locale and zone when absent.
        std::optional<QLocale> locale;
        std::optional<QTimeZone> timeZone;
    };

    struct Sections {
        std::vector<KestraneTask> today;
        std::vector<KestraneTask> thisWeek;
        std::vector<KestraneTask> completed;
    };

    explicit TasksWorkspace(MacAppModel& model, Seams seams = {}, QWidget* parent = nullptr);
    ~TasksWorkspace() override;

    TaskFilter filter() const { return m_filter; }
    TaskOwnerFilter ownerFilter() const { return m_ownerFilter; }
    void setFilter(TaskFilter filter);
    void setOwnerFilter(TaskOwnerFilter filter);

    // Titles, which are also the identities: "Open", "Done", "All" and
    // "Mine", "Unassigned", "Everyone". A title naming no case gives none.
    static QString title(TaskFilter filter);
    static QString title(TaskOwnerFilter filter);
    static std::optional<TaskFilter> taskFilter(const QString& title);
    static std::optional<TaskOwnerFilter> taskOwnerFilter(const QString& title);

    static bool matchesOwnerFilter(const KestraneTask& task, TaskOwnerFilter filter,
                                   const std::optional<UserProfile>& profile);
    // The tasks passing both filters, in the model's order.
    static std::vector<KestraneTask> visible(const std::vector<KestraneTask>& tasks, TaskFilter filter,
                                             TaskOwnerFilter ownerFilter, const std::optional<UserProfile>& profile);
    // "Today" holds what is due today or earlier, done or not; "This week"
    // the open rest; "Completed" the done ones unless the filter is Open.
    static Sections sections(const std::vector<KestraneTask>& visible, TaskFilter filter, const QDateTime& now,
                             const QTimeZone& timeZone);
    // "<n> open tasks across your work".
    static QString openCountText(const std::vector<KestraneTask>& tasks);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A row of the page below the header: a section's heading, or one of its
    // tasks.
    struct Listed {
        QString section;
        QString title;
        std::optional<KestraneTask> task;
    };

    void render();
    static QCoro::Task<void> reload(QPointer<MacAppModel> model, std::stop_token stop);
    static QString rowKey(const Listed& listed);
    QWidget* makeRow(const Listed& listed, const QDateTime& current);
    void focusTask(const QString& taskID, const QString& control);
    QDateTime now() const;
    QLocale locale() const;
    QTimeZone timeZone() const;

    QPointer<MacAppModel> m_model;
    Seams m_seams;
    TaskFilter m_filter = TaskFilter::open;
    TaskOwnerFilter m_ownerFilter = TaskOwnerFilter::everyone;
    OnScreenTask m_loading;

    KestraneLazyColumn* m_page = nullptr;
    QWidget* m_header = nullptr;
    QLabel* m_count = nullptr;
    std::vector<KestraneFilterChip*> m_chips;
    QComboBox* m_owners = nullptr;
    std::shared_ptr<const std::vector<Listed>> m_listed;
    // The task rows on the page by row key; those showing what they show
    // still are taken up again while the next rows are made.
    std::map<QString, QPointer<TaskRow>> m_rowsByKey;
    std::map<QString, QPointer<TaskRow>> m_reusableRows;
};

// One task of the tasks workspace as a card: the completion control, the
// title, the note it came from, the assignee and the due date.
class TaskRow final : public QWidget {
    Q_OBJECT

public:
    TaskRow(MacAppModel& model, KestraneTask task, const QDateTime& now, const QLocale& locale,
            const QTimeZone& timeZone, QWidget* parent = nullptr);

    const KestraneTask& task() const { return m_task; }
    // Whether the row shows this task as it is now.
    bool shows(const KestraneTask& task, const QDateTime& now) const
    {
        return m_task == task && m_overdue == isOverdue(task, now);
    }

    // The link's title, or "Kestrane task".
    static QString sourceText(const KestraneTask& task);
    // The trimmed assignee, or none for "Unassigned".
    static std::optional<QString> assignee(const KestraneTask& task);
    // The due date in the abbreviated date style, none when unreadable.
    static std::optional<QString> dueText(const KestraneTask& task, const QLocale& locale, const QTimeZone& timeZone);
    // Open and due before now.
    static bool isOverdue(const KestraneTask& task, const QDateTime& now);

private:
    QPointer<MacAppModel> m_model;
    KestraneTask m_task;
    bool m_overdue = false;
};

} // namespace KestraneMac
