/*
 * Checks how ProcessActivity takes, holds and gives back a sleep inhibitor, with the manager's
 * side played by an object in the same process. begin returns a token at once, while the manager's
 * answer comes later through the event loop, so the tests wait before they rely on isHeld. The
 * pipe behind each inhibitor lets them see from the manager's side whether the token has really
 * closed its descriptor.
 */
#include <KestraneTestSupport/EventTimeout.h>
#include <KestranePlatform/ProcessActivity.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// A stand-in for the login manager on the test bus: hands out the write end of
// a pipe per inhibitor and keeps the read end, which reports a hang-up once
// every copy of the write end is closed.
class ProcessActivityLoginManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // Inhibit fills the fields by position, so their order has to match its list of values.
    struct Inhibitor {
        QString what, who, why, mode;
        int readEnd = -1;
    };
    std::vector<Inhibitor> inhibitors;

    // The read ends belong to the manager and stay open until here, so released can be asked at
    // any time before.
    ~ProcessActivityLoginManager() override
    {
        for (const Inhibitor& inhibitor : inhibitors)
            ::close(inhibitor.readEnd);
    }

    bool released(std::size_t index) const
    {
        // A timeout of zero looks without waiting. Nothing is ever written to the pipe, so the
        // hang-up is the only event to expect, and poll reports POLLHUP without being asked for
        // it.
        pollfd descriptor{inhibitors.at(index).readEnd, POLLIN, 0};
        return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLHUP);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        int ends[2];
        // Close-on-exec keeps a program started meanwhile from inheriting a write end and so
        // delaying the hang-up.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        inhibitors.push_back({what, who, why, mode, ends[0]});
        // The constructor duplicates the descriptor, so the original has to be closed too, or
        // released would never turn true.
        QDBusUnixFileDescriptor handed(ends[1]); // a duplicate goes out with the reply
        ::close(ends[1]);
        return handed;
    }

signals:
    void PrepareForSleep(bool start);
};

namespace {

using KestranePlatform::ProcessActivity;

struct ProcessActivityStandIn {
    ProcessActivityLoginManager manager;
    ProcessActivity::Endpoint endpoint{QDBusConnection::sessionBus(), {}, {}};

    ProcessActivityStandIn()
    {
        // A name of this process's own, so parallel test processes never meet.
        endpoint.service = QStringLiteral("com.kestrane.test.login1.p%1").arg(QCoreApplication::applicationPid());
        endpoint.path = QStringLiteral("/org/freedesktop/login1");
        EXPECT_TRUE(endpoint.connection.registerObject(endpoint.path, &manager,
                                                       QDBusConnection::ExportAllSlots |
                                                           QDBusConnection::ExportAllSignals));
        EXPECT_TRUE(endpoint.connection.registerService(endpoint.service));
    }
    ~ProcessActivityStandIn()
    {
        endpoint.connection.unregisterService(endpoint.service);
        endpoint.connection.unregisterObject(endpoint.path);
    }
};

TEST(ProcessActivityTests, HoldsABlockingSleepAndIdleInhibitorUntilTheTokenEnds)
{
    ProcessActivityStandIn standIn;
    ProcessActivity activity(standIn.endpoint);
    auto token = activity.begin(QStringLiteral("Kestrane is recording audio"));
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return token->isHeld(); }));
    ASSERT_EQ(standIn.manager.inhibitors.size(), 1u);
    const auto& inhibitor = standIn.manager.inhibitors.front();
    EXPECT_EQ(inhibitor.what, QStringLiteral("sleep:idle"));
    EXPECT_EQ(inhibitor.who, QStringLiteral("Kestrane"));
    EXPECT_EQ(inhibitor.why, QStringLiteral("Kestrane is recording audio"));
    EXPECT_EQ(inhibitor.mode, QStringLiteral("block"));
    EXPECT_FALSE(standIn.manager.released(0));

    // No waiting follows: end closes the descriptor before it returns.
    token->end();
    EXPECT_TRUE(standIn.manager.released(0));
    EXPECT_FALSE(token->isHeld());
}

TEST(ProcessActivityTests, AnAnswerAfterTheEndIsClosedAtOnceAndReleaseEndsToo)
{
    ProcessActivityStandIn standIn;
    ProcessActivity activity(standIn.endpoint);
    auto ended = activity.begin(QStringLiteral("one"));
    ended->end(); // before the manager answered
    auto released = activity.begin(QStringLiteral("two"));
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return released->isHeld(); }));
    // The first call had already gone out when its token ended, so the manager made an inhibitor
    // for it all the same. Calls on one connection arrive in order, so once the second is held,
    // the first has been dealt with.
    ASSERT_EQ(standIn.manager.inhibitors.size(), 2u);
    EXPECT_TRUE(standIn.manager.released(0));
    EXPECT_FALSE(standIn.manager.released(1));
    // Destroying the token without calling end must release the inhibitor as well.
    released.reset();
    EXPECT_TRUE(standIn.manager.released(1));
}

TEST(ProcessActivityTests, NoManagerOrNoBusLeavesAnEmptyTokenAndRelaysSleepSignals)
{
    ProcessActivity::Endpoint missing{QDBusConnection::sessionBus(), {}, QStringLiteral("/org/freedesktop/login1")};
    missing.service = QStringLiteral("com.kestrane.test.nobody.p%1").arg(QCoreApplication::applicationPid());
    ProcessActivity nobody(missing);
    auto token = nobody.begin(QStringLiteral("Kestrane is recording audio"));
    // The bus answers the call with an error; its watcher goes once that answer is handled.
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return nobody.findChildren<QDBusPendingCallWatcher*>().isEmpty(); }));
    EXPECT_FALSE(token->isHeld());

    // No connection was ever opened under this name, so Qt gives a disconnected one. begin must
    // still return a token that can be asked.
    ProcessActivity::Endpoint noBus{QDBusConnection(QStringLiteral("kestrane-test-not-connected")),
                                    QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1")};
    ProcessActivity offline(noBus);
    EXPECT_FALSE(offline.begin(QStringLiteral("x"))->isHeld());

    ProcessActivityStandIn standIn;
    ProcessActivity activity(standIn.endpoint);
    QSignalSpy spy(&activity, &ProcessActivity::prepareForSleep);
    emit standIn.manager.PrepareForSleep(true);
    emit standIn.manager.PrepareForSleep(false);
    // The signals travel over the bus and arrive through the event loop, so both are awaited
    // before their order, true and then false, is checked.
    ASSERT_TRUE(KestraneTestSupport::waitFor([&] { return spy.count() == 2; }));
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());
}

} // namespace

#include "ProcessActivityTests.moc"
