#include <KestranePlatform/PulseAudioContext.h>

#include <KestraneTestSupport/PulseAudioTestSound.h>

#include <QtGlobal>

#include <gtest/gtest.h>

#include <future>

namespace {

using KestranePlatform::PulseAudioContext;

// Points this process's sound-server clients at another server while it lives.
class PulseAudioContextServerAddress {
public:
    explicit PulseAudioContextServerAddress(const QString& address)
        : m_had(qEnvironmentVariableIsSet("PULSE_SERVER")), m_previous(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", address.toUtf8());
    }
    ~PulseAudioContextServerAddress()
    {
        if (m_had)
            qputenv("PULSE_SERVER", m_previous);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    bool m_had;
    QByteArray m_previous;
};

// A server that stops answering, with the connection still open, must not hold
// a lookup (and the start or stop waiting on it) for ever.
TEST(PulseAudioContextTests, ALookupGivesUpOnAServerThatStopsAnswering)
{
    if (!KestraneTestSupport::PulseAudioTestSound::serverAvailable())
        GTEST_SKIP() << "no sound server";
    KestraneTestSupport::PulseAudioPrivateServer server;
    ASSERT_TRUE(server.isRunning());
    const PulseAudioContextServerAddress address(server.address());
    PulseAudioContext context("Kestrane context test");
    EXPECT_EQ(context.defaultSinkMonitor(), QStringLiteral("private.monitor"));

    server.freeze();
    auto lookup = std::async(std::launch::async, [&context] { return context.defaultSinkMonitor(); });
    // Bounds only a failing run; the lookup gives up after its own timeout.
    const bool returned = lookup.wait_for(std::chrono::seconds(90)) == std::future_status::ready;
    server.thaw();
    EXPECT_TRUE(returned) << "the lookup waited on the silent server";
    EXPECT_EQ(lookup.get(), QString()) << "nothing was answered while it waited";

    // The connection still serves once the server answers again.
    EXPECT_EQ(context.defaultSinkMonitor(), QStringLiteral("private.monitor"));
}

} // namespace
