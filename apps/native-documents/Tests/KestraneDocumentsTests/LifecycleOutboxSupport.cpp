/*
 * Polls the condition between short rounds of event processing, testing it before the clock, so a
 * condition that already holds succeeds even with no time left.
 */
#include "LifecycleOutboxSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace KestraneDocumentsTests {

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace KestraneDocumentsTests
