#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace KestraneAssistantSkillsViews {

// A view's keyed piece of work: restarting it cancels the run before, and the
// owner going away cancels the last one. What the body throws is dropped, as
// the store reports its own failures.
class SkillViewTask {
public:
    using Body = std::function<QCoro::Task<void>(KestraneFoundation::RequestContext)>;

    SkillViewTask() = default;
    SkillViewTask(const SkillViewTask&) = delete;
    SkillViewTask& operator=(const SkillViewTask&) = delete;
    ~SkillViewTask() { cancel(); }

    // Calls the body at once.
    void restart(const Body& body);
    // Calls the body on the next turn of the event loop unless cancelled
    // first, as work keyed on a value does: whoever changed the key finishes
    // what it was doing before the work starts.
    void restartOnNextTurn(const Body& body);
    void cancel();

private:
    std::shared_ptr<std::stop_source> m_stop;
};

} // namespace KestraneAssistantSkillsViews
