#include <KestraneFoundation/SerialWorkQueue.h>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

namespace KestraneFoundation {

SerialWorkQueue::SerialWorkQueue()
    : m_pool(std::make_unique<QThreadPool>())
{
    // One worker: work runs one piece at a time, in the order it was given.
    m_pool->setMaxThreadCount(1);
    m_pool->setExpiryTimeout(30000);
}

SerialWorkQueue::~SerialWorkQueue()
{
    m_pool->waitForDone();
}

QCoro::Task<void> SerialWorkQueue::run(std::function<void()> work)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    m_pool->start([promise, work = std::move(work)] {
        try {
            work();
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_await future;
    // A failed piece of work rethrows here.
    future.waitForFinished();
}

} // namespace KestraneFoundation
