/*
 * Connects live-notes blocks to their window's menu commands and lets a hidden item be brought
 * back through that window's undo stack. Blocks publish records of flags and callbacks, kept in
 * focus order; a menu looks up its window's first record, tests a command against it and runs the
 * matching callback. Hides become undo commands once a stack has been set for the window. When a
 * coordinator reports items as restored, their commands are marked obsolete and removed as they
 * reach the top of the stack.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideCommandRegistry.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>

#include <QTimer>
#include <QUndoStack>
#include <QWidget>

#include <algorithm>

namespace KestraneMac {

namespace {

// The undo of a hide: restores the item once, then leaves the stack, so an
// undone hide has nothing to redo. A hide restored some other way is
// withdrawn: it does nothing and leaves the stack once it is on top.
class CaptureGuideHideUndo final : public QUndoCommand {
public:
    CaptureGuideHideUndo(QPointer<CaptureGuideCoordinator> coordinator, QString captureID, QString itemID)
        : QUndoCommand(QStringLiteral("Hide Item"))
        , m_coordinator(std::move(coordinator))
        , m_captureID(std::move(captureID))
        , m_itemID(std::move(itemID))
    {
    }
    // Capture ids match regardless of case, item ids exactly.
    bool hides(const QString& captureID, const QString& itemID) const
    {
        return captureID.compare(m_captureID, Qt::CaseInsensitive) == 0 && itemID == m_itemID;
    }
    // QUndoStack::push calls redo at once, and by then the hide is already done, so there is
    // nothing to do.
    void redo() override {}
    void undo() override
    {
        // Set before the coordinator check so the entry leaves the stack even if the coordinator
        // is gone. QUndoStack deletes a command that is obsolete after its undo.
        setObsolete(true);
        if (!m_coordinator)
            return;
        // Waits for the next event loop turn, so that a restore reaching withdrawHides does not
        // touch the stack in the middle of its own undo. The lambda holds copies because this
        // command is deleted by then.
        QTimer::singleShot(0, m_coordinator.data(), [coordinator = m_coordinator, captureID = m_captureID, itemID = m_itemID] {
            if (coordinator)
                coordinator->restore(captureID, itemID);
        });
    }

private:
    QPointer<CaptureGuideCoordinator> m_coordinator;
    QString m_captureID;
    QString m_itemID;
};

} // namespace

CaptureGuideCommandRegistry& CaptureGuideCommandRegistry::shared()
{
    static CaptureGuideCommandRegistry registry;
    return registry;
}

// Updates an unfocused block in place when its window is unchanged; otherwise takes it out and
// inserts it again. With [A, B], publishing B focused gives [B, A], and a new unfocused C then
// goes last: [B, A, C].
void CaptureGuideCommandRegistry::publish(QWidget* window, const QObject* block, CaptureGuideCommandActions actions,
                                          bool focused)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.block == block; });
    if (found != m_entries.end() && !focused && found->window == window) {
        found->actions = std::move(actions);
    } else {
        // Must be read before the erase, which invalidates the iterator.
        const bool wasFirst = found == m_entries.begin();
        if (found != m_entries.end())
            m_entries.erase(found);
        Entry entry{window, block, std::move(actions)};
        // A block that had the lead keeps it until another block takes focus.
        if (focused || wasFirst)
            m_entries.insert(m_entries.begin(), std::move(entry));
        else
            m_entries.push_back(std::move(entry));
    }
    emit changed();
}

// The block pointer is compared but never dereferenced, and changed is emitted only if a record
// was removed.
void CaptureGuideCommandRegistry::withdraw(const QObject* block)
{
    const auto before = m_entries.size();
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.block == block; });
    if (m_entries.size() != before)
        emit changed();
}

std::optional<CaptureGuideCommandActions> CaptureGuideCommandRegistry::actions(const QWidget* window) const
{
    // The first match is the window's most recently focused block. The null check keeps a null
    // argument from matching a record whose window has been destroyed.
    for (const Entry& entry : m_entries)
        if (entry.window && entry.window == window)
            return entry.actions;
    return std::nullopt;
}

void CaptureGuideCommandRegistry::setUndoStack(QWidget* window, QUndoStack* stack)
{
    // Drops the window's previous stack and also entries of destroyed windows; a null stack just
    // unregisters.
    std::erase_if(m_undoStacks, [&](const Undo& undo) { return !undo.window || undo.window == window; });
    if (!stack)
        return;
    m_undoStacks.push_back({window, stack});
    // Undoing the change above a withdrawn hide brings that hide to the top.
    disconnect(stack, &QUndoStack::indexChanged, this, nullptr);
    // A lambda can't be connected with Qt::UniqueConnection, so the disconnect above prevents
    // duplicates when the same stack is set again.
    connect(stack, &QUndoStack::indexChanged, this, [this, stack] { dropWithdrawn(stack); });
}

void CaptureGuideCommandRegistry::registerHide(QWidget* window, CaptureGuideCoordinator* coordinator, const QString& captureID,
                                               const QString& itemID)
{
    QUndoStack* stack = undoStack(window);
    if (!stack || !coordinator)
        return;
    // Runs for each hide, so the unique connection keeps one restore from calling withdrawHides
    // several times.
    connect(coordinator, &CaptureGuideCoordinator::itemsRestored, this, &CaptureGuideCommandRegistry::withdrawHides,
            Qt::UniqueConnection);
    // The stack takes ownership of the command.
    stack->push(new CaptureGuideHideUndo(coordinator, captureID, itemID));
}

bool CaptureGuideCommandRegistry::undoNewestHide(QWidget* window, const QString& captureID, const QString& itemID)
{
    QUndoStack* stack = undoStack(window);
    if (!stack || stack->index() == 0)
        return false;
    // index() counts the applied commands, so the newest is one below it: at index 3 it is command
    // 2. Entries from index() upwards have already been undone.
    const auto* newest = dynamic_cast<const CaptureGuideHideUndo*>(stack->command(stack->index() - 1));
    if (!newest || !newest->hides(captureID, itemID))
        return false;
    // True means the undo was started; the restore itself follows on the next event loop turn.
    stack->undo();
    return true;
}

// Marks matching hides at any depth in each registered stack, then removes those on top. Removal
// waits until the scan ends because it shifts the stack's indexes.
void CaptureGuideCommandRegistry::withdrawHides(const QString& captureID, const QStringList& itemIDs)
{
    for (const Undo& undo : m_undoStacks) {
        if (!undo.stack)
            continue;
        for (int i = 0; i < undo.stack->count(); ++i) {
            // The stack hands out its commands as const; withdrawing one marks it.
            auto* hide = dynamic_cast<CaptureGuideHideUndo*>(const_cast<QUndoCommand*>(undo.stack->command(i)));
            if (hide && std::any_of(itemIDs.begin(), itemIDs.end(), [&](const QString& id) { return hide->hides(captureID, id); }))
                hide->setObsolete(true);
        }
        dropWithdrawn(undo.stack);
    }
}

// With edit, hide A, hide B on the stack and A withdrawn, nothing goes while B is on top. Undoing
// B emits indexChanged, which leads here again and drops A, leaving edit as the next undo.
void CaptureGuideCommandRegistry::dropWithdrawn(QUndoStack* stack)
{
    // Each undo below emits indexChanged and so calls this method again; the flag makes that
    // nested call return and leaves the work to the outer loop.
    if (m_dropping)
        return;
    m_dropping = true;
    // Undoing an obsolete entry only takes it off the stack.
    while (stack->index() > 0 && stack->command(stack->index() - 1)->isObsolete())
        stack->undo();
    m_dropping = false;
}

QUndoStack* CaptureGuideCommandRegistry::undoStack(const QWidget* window) const
{
    for (const Undo& undo : m_undoStacks)
        if (undo.window && undo.window == window)
            return undo.stack;
    return nullptr;
}

// No record disables everything, while toggling the inspector needs nothing more than a record.
// Changes to the guide also need canEdit: a focused item in a read-only block can be copied but
// not hidden.
bool CaptureGuideCommandRegistry::isEnabled(CaptureGuideCommand command, const std::optional<CaptureGuideCommandActions>& actions)
{
    if (!actions)
        return false;
    switch (command) {
    case CaptureGuideCommand::copyText:
        return actions->hasFocusedItem;
    case CaptureGuideCommand::hideItem:
        return actions->hasFocusedItem && actions->canEdit;
    case CaptureGuideCommand::restoreHidden:
        return actions->hasHiddenItems && actions->canEdit;
    case CaptureGuideCommand::showSource:
        return actions->focusedItemHasSource;
    case CaptureGuideCommand::toggleInspector:
        return true;
    case CaptureGuideCommand::addNote:
        return actions->canEdit;
    case CaptureGuideCommand::retrySync:
        return actions->hasFailedChanges;
    }
    return false;
}

// Does not consult isEnabled; a missing record or an unset callback simply does nothing. A record
// obtained from actions() is a copy, so a callback that publishes again does not replace the
// function being run.
void CaptureGuideCommandRegistry::perform(CaptureGuideCommand command, const std::optional<CaptureGuideCommandActions>& actions)
{
    if (!actions)
        return;
    const std::function<void()>* action = nullptr;
    switch (command) {
    case CaptureGuideCommand::copyText:
        action = &actions->copyFocused;
        break;
    case CaptureGuideCommand::hideItem:
        action = &actions->hideFocused;
        break;
    case CaptureGuideCommand::restoreHidden:
        action = &actions->restoreHidden;
        break;
    case CaptureGuideCommand::showSource:
        action = &actions->showSourceFocused;
        break;
    case CaptureGuideCommand::toggleInspector:
        action = &actions->toggleInspector;
        break;
    case CaptureGuideCommand::addNote:
        action = &actions->addNote;
        break;
    case CaptureGuideCommand::retrySync:
        action = &actions->retrySync;
        break;
    }
    if (action && *action)
        (*action)();
}

} // namespace KestraneMac
