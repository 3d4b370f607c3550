#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QUndoStack;
class QWidget;

namespace KestraneMac {

class CaptureGuideCoordinator;

// The state flags and actions a live-notes block offers the menu commands.
struct CaptureGuideCommandActions {
    bool canEdit = false;
    bool hasFocusedItem = false;
    bool focusedItemHasSource = false;
    bool hasHiddenItems = false;
    bool hasFailedChanges = false;
    std::function<void()> hideFocused;
    std::function<void()> showSourceFocused;
    std::function<void()> copyFocused;
    std::function<void()> restoreHidden;
    std::function<void()> retrySync;
    std::function<void()> toggleInspector;
    std::function<void()> addNote;
};

// The live-notes menu commands, in menu order.
enum class CaptureGuideCommand { copyText, hideItem, restoreHidden, showSource, toggleInspector, addNote, retrySync };

// Per window: the records its live-notes blocks publish (the focused, else
// last focused, block's record is the window's) and the window's undo stack.
// The menu bar reads the record of its window when it refreshes and again
// when a command is chosen.
class CaptureGuideCommandRegistry final : public QObject {
    Q_OBJECT
public:
    static CaptureGuideCommandRegistry& shared();

    // Publishes or replaces a block's record in a window; `focused` puts it first.
    void publish(QWidget* window, const QObject* block, CaptureGuideCommandActions actions, bool focused);
    void withdraw(const QObject* block);
    // The record of the window's focused, else last focused, block.
    std::optional<CaptureGuideCommandActions> actions(const QWidget* window) const;

    void setUndoStack(QWidget* window, QUndoStack* stack);
    QUndoStack* undoStack(const QWidget* window) const;

    // Puts the undo of a hide on the window's stack. Once the item is
    // restored some other way (the hidden list, "Restore all", the footer's
    // undo, another client) or leaves the guide, its undo leaves the stack,
    // so the window's next undo is the change before it.
    void registerHide(QWidget* window, CaptureGuideCoordinator* coordinator, const QString& captureID,
                      const QString& itemID);
    // Undoes the item's hide through the window's stack when it is the
    // newest entry there; false when it is not.
    bool undoNewestHide(QWidget* window, const QString& captureID, const QString& itemID);

    static bool isEnabled(CaptureGuideCommand command, const std::optional<CaptureGuideCommandActions>& actions);
    // Runs the command's action of the record, when there is one.
    static void perform(CaptureGuideCommand command, const std::optional<CaptureGuideCommandActions>& actions);

signals:
    void changed();

private:
    CaptureGuideCommandRegistry() = default;
    void withdrawHides(const QString& captureID, const QStringList& itemIDs);
    // Drops the withdrawn entries that have come to the top of a stack.
    void dropWithdrawn(QUndoStack* stack);

    struct Entry {
        QPointer<QWidget> window;
        const QObject* block;
        CaptureGuideCommandActions actions;
    };
    struct Undo {
        QPointer<QWidget> window;
        QPointer<QUndoStack> stack;
    };
    // Most recently focused first.
    std::vector<Entry> m_entries;
    std::vector<Undo> m_undoStacks;
    bool m_dropping = false;
};

} // namespace KestraneMac
