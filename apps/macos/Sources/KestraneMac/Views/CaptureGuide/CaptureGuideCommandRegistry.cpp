#include <KestraneMac/Views/CaptureGuide/CaptureGuideCommandRegistry.h>

#include <QUndoStack>
#include <QWidget>

#include <algorithm>

namespace KestraneMac {

CaptureGuideCommandRegistry& CaptureGuideCommandRegistry::shared()
{
    static CaptureGuideCommandRegistry registry;
    return registry;
}

void CaptureGuideCommandRegistry::publish(QWidget* window, const QObject* block, CaptureGuideCommandActions actions,
                                          bool focused)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.block == block; });
    if (found != m_entries.end() && !focused && found->window == window) {
        found->actions = std::move(actions);
    } else {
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

void CaptureGuideCommandRegistry::withdraw(const QObject* block)
{
    const auto before = m_entries.size();
    std::erase_if(m_entries, [&](const Entry& entry) { return entry.block == block; });
    if (m_entries.size() != before)
        emit changed();
}

std::optional<CaptureGuideCommandActions> CaptureGuideCommandRegistry::actions(const QWidget* window) const
{
    for (const Entry& entry : m_entries)
        if (entry.window && entry.window == window)
            return entry.actions;
    return std::nullopt;
}

void CaptureGuideCommandRegistry::setUndoStack(QWidget* window, QUndoStack* stack)
{
    std::erase_if(m_undoStacks, [&](const Undo& undo) { return !undo.window || undo.window == window; });
    if (stack)
        m_undoStacks.push_back({window, stack});
}

QUndoStack* CaptureGuideCommandRegistry::undoStack(const QWidget* window) const
{
    for (const Undo& undo : m_undoStacks)
        if (undo.window && undo.window == window)
            return undo.stack;
    return nullptr;
}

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
