#pragma once

#include <QCoreApplication>
#include <QTest>

#include <memory>

namespace KestraneTestSupport {

// Queues a marker behind everything already queued for the main thread and
// runs the event loop until the marker has run: whatever was queued before it
// (a wake-up, an answer handed over from another thread) has been delivered.
// A proof that something did not happen, where it could only have happened
// through the queue.
inline bool waitForQueuedEvents(int timeoutMs = 10000)
{
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *ran; }, timeoutMs);
}

} // namespace KestraneTestSupport
