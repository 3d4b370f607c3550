#pragma once

#include <KestraneMac/Models/AgentThreads.h>

#include <KestraneFoundation/Injectables.h>

#include <QAbstractButton>
#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace KestraneMac {

class AssistantModel;
class KestraneAlert;
class KestraneTextLabel;

// What the chat list's day groups and time labels read: the wall clock, the
// user's locale and zone; the system's when left empty.
struct AssistantDateSeams {
    KestraneFoundation::Clock clock;
    std::optional<QLocale> locale;
    std::optional<QTimeZone> timeZone;

    QDateTime now() const;
    QLocale currentLocale() const;
    QTimeZone currentZone() const;
};

// One thread of the chat list: its title, time and preview on a card that
// opens the thread, and a delete button. The open thread wears the accent
// border and ring. It reads nothing from the model; the list gives it new
// values in place, so its focus and open menu stay.
class AssistantThreadRow final : public QWidget {
    Q_OBJECT

public:
    struct Values {
        AgentThreadSummary thread;
        QString timeLabel;
        QString preview;
        bool selected = false;
        bool enabled = true;
        bool deleting = false;
    };

    AssistantThreadRow(Values values, std::function<void()> onDelete, std::function<void()> action,
                       QWidget* parent = nullptr);

    const Values& values() const { return m_values; }
    // Shows other values of the same thread.
    void setValues(Values values);
    QAbstractButton* openButton() const { return m_open; }
    QToolButton* deleteButton() const { return m_delete; }
    // The row's context menu, with its one "Delete chat" item.
    QMenu* makeContextMenu(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    Values m_values;
    std::function<void()> m_onDelete;
    QAbstractButton* m_open = nullptr;
    QToolButton* m_delete = nullptr;
    KestraneTextLabel* m_title = nullptr;
    QLabel* m_time = nullptr;
    KestraneTextLabel* m_preview = nullptr;
    QWidget* m_deleting = nullptr;
};

// The chats of one assistant surface: "Chats" with "New chat", the search
// field, and the threads grouped into Today and Earlier, or the loading or
// empty state. Deleting a chat asks first. The list keeps only the thread
// waiting for that confirmation; everything else follows the model.
class AssistantChatList final : public QWidget {
    Q_OBJECT

public:
    AssistantChatList(AssistantModel& model, std::function<void()> onNewChat, AssistantDateSeams seams = {},
                      QWidget* parent = nullptr);

    QString searchQuery() const;
    void setSearchQuery(const QString& query);
    const std::optional<AgentThreadSummary>& threadPendingDeletion() const { return m_threadPendingDeletion; }
    KestraneAlert* deleteConfirmation() const { return m_confirmation; }
    // Asks to delete a thread: the confirmation opens for it.
    void requestDeletion(const AgentThreadSummary& thread);
    // What shows: "loading", "empty" or "list".
    QString shownContent() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void renderRows();
    void presentConfirmation();
    // The row of a thread, made the first time the thread shows.
    AssistantThreadRow* rowFor(const QString& threadID, AssistantThreadRow::Values values);

    QPointer<AssistantModel> m_model;
    std::function<void()> m_onNewChat;
    AssistantDateSeams m_seams;
    std::optional<AgentThreadSummary> m_threadPendingDeletion;
    QPointer<KestraneAlert> m_confirmation;

    QPushButton* m_newChat = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clearSearch = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    // Rows are kept by thread and updated in place; a section header shows
    // only while its section has rows.
    std::map<QString, AssistantThreadRow*> m_rowsByThreadID;
    QLabel* m_todayHeader = nullptr;
    QLabel* m_earlierHeader = nullptr;
};

} // namespace KestraneMac
