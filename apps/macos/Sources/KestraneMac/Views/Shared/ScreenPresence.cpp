/*
 * Turns a view's show and hide events into single changes of being on screen and ties a
 * cancellable load to them: a true answer from ScreenPresence starts or cancels the task, and a
 * repeated event does neither.
 */
#include <KestraneMac/Views/Shared/ScreenPresence.h>

#include <KestraneDocuments/Support/LifecycleTask.h>

#include <QHideEvent>

namespace KestraneMac {

bool ScreenPresence::shown()
{
    if (m_onScreen)
        return false;
    m_onScreen = true;
    return true;
}

bool ScreenPresence::hidden(const QHideEvent& event)
{
    if (!m_onScreen || event.spontaneous())
        return false;
    m_onScreen = false;
    return true;
}

OnScreenTask::OnScreenTask(Work work) : m_work(std::move(work)) {}

OnScreenTask::~OnScreenTask() { cancel(); }

void OnScreenTask::shown()
{
    if (m_presence.shown())
        restart();
}

void OnScreenTask::hidden(const QHideEvent& event)
{
    if (m_presence.hidden(event))
        cancel();
}

void OnScreenTask::restart()
{
    cancel();
    // Stored before it starts, so a load that ends at once finds itself held.
    m_task = KestraneDocuments::LifecycleTask::make();
    m_task->start(m_work);
}

void OnScreenTask::cancel()
{
    // Null until the first start; a cancelled task stays held until restart() replaces it.
    if (m_task)
        m_task->cancel();
}

} // namespace KestraneMac
