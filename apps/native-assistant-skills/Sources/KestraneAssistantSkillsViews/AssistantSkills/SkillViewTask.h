#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace KestraneAssistantSkillsViews {

// A view's keyed piece of work: restarting it cancels the run before, and the
// owner going away cancels the last one. The body is called at once; what it
// throws is dropped, as the store reports its own failures.
class SkillViewTask {
public:
    using Body = std::function<QCoro::Task<void>(KestraneFoundation::RequestContext)>;

    SkillViewTask() = default;
    SkillViewTask(const SkillViewTask&) = delete;
    SkillViewTask& operator=(const SkillViewTask&) = delete;
    ~SkillViewTask() { cancel(); }

    void restart(const Body& body);
    void cancel();

private:
    std::shared_ptr<std::stop_source> m_stop;
};

} // namespace KestraneAssistantSkillsViews
