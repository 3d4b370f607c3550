#include <KestraneFoundation/WorkerQueue.h>

#include <QThreadPool>

namespace KestraneFoundation {

WorkerQueue::WorkerQueue() : m_pool(std::make_unique<QThreadPool>())
{
    // One thread: jobs run one at a time, in order.
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(30000);
}

WorkerQueue::~WorkerQueue()
{
    m_pool->waitForDone();
}

void WorkerQueue::start(std::function<void()> job)
{
    m_pool->start(std::move(job));
}

} // namespace KestraneFoundation
