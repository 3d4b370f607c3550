#include <KestraneDocuments/Support/LifecycleTask.h>

#include <KestraneDocuments/Support/DocumentsLog.h>

#include <QCoreApplication>

namespace KestraneDocuments {

namespace {

QCoro::Task<void> runBody(LifecycleTask::Body body, std::stop_token stop, std::function<void()> finish)
{
    try {
        co_await body(stop);
    } catch (const std::exception& e) {
        qCWarning(documentsLog()).noquote() << "Lifecycle task failed; error=" << e.what();
    } catch (...) {
        qCWarning(documentsLog()) << "Lifecycle task failed";
    }
    finish();
}

} // namespace

void LifecycleTask::start(Body body)
{
    auto self = shared_from_this();
    // The coroutine keeps running after its Task handle is dropped.
    runBody(std::move(body), m_stop.get_token(), [self] { self->finish(); });
}

void LifecycleTask::finish()
{
    m_finished = true;
    auto waiters = std::move(m_waiters);
    m_waiters.clear();
    // Waiters resume on a later turn of the event loop, never inside the
    // ending body.
    for (auto handle : waiters)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

QCoro::Task<void> LifecycleTask::finished()
{
    auto keepAlive = shared_from_this();
    const EndAwaiter awaiter{this};
    co_await awaiter;
}

} // namespace KestraneDocuments
