#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

// The background tasks a main-thread object runs: each handle is kept until
// its body ends, and whatever still runs is cancelled when the list goes.
class OwnedTasks {
public:
    using Handle = std::shared_ptr<KestraneDocuments::LifecycleTask>;

    OwnedTasks();
    ~OwnedTasks();
    OwnedTasks(const OwnedTasks&) = delete;
    OwnedTasks& operator=(const OwnedTasks&) = delete;

    Handle start(std::function<QCoro::Task<void>(std::stop_token)> body);

private:
    std::shared_ptr<std::vector<Handle>> m_tasks;
};

} // namespace KestraneMac
