// The machine's sleep and wake as logind announces them, on a private bus.
#include <KestranePlatform/SystemSleepMonitor.h>

#include <KestraneTestSupport/PrivateSessionBus.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QStringList>

namespace {

// Checks that PrepareForSleep signals sent on a private bus reach the monitor's two callbacks,
// true as sleep and false as wake. The helper sends one such signal, and its interface argument
// lets the test send one the monitor must ignore. The test then runs the event loop until both
// callbacks have been heard.
void sleepMonitorAnnounce(QDBusConnection& bus, bool sleeping, const char* interface = KestranePlatform::SystemSleepMonitor::interface)
{
    QDBusMessage message = QDBusMessage::createSignal(QString::fromLatin1(KestranePlatform::SystemSleepMonitor::path),
                                                      QString::fromLatin1(interface), QStringLiteral("PrepareForSleep"));
    message << sleeping;
    ASSERT_TRUE(bus.send(message));
}

} // namespace

TEST(SystemSleepMonitor, ReportsSleepAndWakeFromLogindsSignal)
{
    KestraneTestSupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    QStringList heard;
    {
        KestranePlatform::SystemSleepMonitor monitor(bus.connection(QStringLiteral("monitor")));
        ASSERT_TRUE(monitor.isListening());
        monitor.willSleep = [&] { heard << QStringLiteral("sleep"); };
        monitor.didWake = [&] { heard << QStringLiteral("wake"); };
        QDBusConnection logind = bus.connection(QStringLiteral("logind"));
        // Sent first, since one sender's messages arrive in order: if it were taken for logind's,
        // the list would begin "sleep", "sleep" and the comparison would fail.
        sleepMonitorAnnounce(logind, true, "org.example.Other");
        sleepMonitorAnnounce(logind, true);
        sleepMonitorAnnounce(logind, false);
        // The loop ends at the second entry; the five seconds only bound a failing run.
        QDeadlineTimer deadline(5000);
        while (heard.size() < 2 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(heard, (QStringList{QStringLiteral("sleep"), QStringLiteral("wake")}));
    }
    // Without a bus nothing is heard and nothing fails.
    KestranePlatform::SystemSleepMonitor deaf{QDBusConnection(QStringLiteral("kestrane-no-such-bus"))};
    EXPECT_FALSE(deaf.isListening());
}
