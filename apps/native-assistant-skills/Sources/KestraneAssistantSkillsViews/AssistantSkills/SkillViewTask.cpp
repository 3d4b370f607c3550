/*
 * Runs one coroutine at a time for its owner, sharing a stop source between the object and the
 * detached run. Cancelling only requests a stop; the run ends when its body does.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillViewTask.h>

#include <KestraneFoundation/DetachedTask.h>

#include <utility>

namespace KestraneAssistantSkillsViews {

namespace {

// Owns the running task and its stop source until it ends.
KestraneFoundation::DetachedTask skillViewTaskRun(QCoro::Task<void> task, std::shared_ptr<std::stop_source>)
{
    try {
        co_await task;
    } catch (...) {
    }
}

} // namespace

void SkillViewTask::restart(const Body& body)
{
    cancel();
    auto stop = std::make_shared<std::stop_source>();
    m_stop = stop;
    skillViewTaskRun(body(KestraneFoundation::RequestContext{stop->get_token(), std::nullopt}), stop);
}

void SkillViewTask::cancel()
{
    // Emptying m_stop first makes a second cancel do nothing.
    if (auto stop = std::exchange(m_stop, nullptr))
        stop->request_stop();
}

} // namespace KestraneAssistantSkillsViews
