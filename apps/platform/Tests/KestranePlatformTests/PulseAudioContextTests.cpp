#include <KestranePlatform/PulseAudioContext.h>
#include <KestranePlatform/PulseAudioServerObserver.h>

#include <KestraneTestSupport/PulseAudioTestSound.h>

#include <QTest>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace {

using KestranePlatform::PulseAudioContext;

// A server that stops answering, with the connection still open, must not hold
// a lookup (and the start or stop waiting on it) for ever.
TEST(PulseAudioContextTests, ALookupGivesUpOnAServerThatStopsAnswering)
{
    if (!KestraneTestSupport::PulseAudioTestSound::serverAvailable())
        GTEST_SKIP() << "no sound server";
    KestraneTestSupport::PulseAudioPrivateServer server;
    ASSERT_TRUE(server.isRunning());
    const KestraneTestSupport::PulseAudioServerAddress address(server.address());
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

namespace {

bool pulseSourcesHold(const QList<KestranePlatform::PulseAudioSource>& sources,
                      const KestranePlatform::PulseAudioSource& wanted)
{
    return sources.contains(wanted);
}

bool pulseSourcesName(const QList<KestranePlatform::PulseAudioSource>& sources, const QString& name)
{
    return std::any_of(sources.begin(), sources.end(),
                       [&](const KestranePlatform::PulseAudioSource& source) { return source.name == name; });
}

// The server's inputs as the microphone list reads them: a microphone with the
// name people see, an output's monitor marked as such; the observer follows
// one coming and going and says so.
TEST(PulseAudioContextTests, TheInputsAreListedWithTheirNamesAndFollowedAsTheyComeAndGo)
{
    if (!KestraneTestSupport::PulseAudioTestSound::serverAvailable())
        GTEST_SKIP() << "no sound server";
    auto& observer = KestranePlatform::PulseAudioServerObserver::shared();
    int changes = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&observer, &KestranePlatform::PulseAudioServerObserver::changed, [&] { ++changes; });

    KestraneTestSupport::PulseAudioNullSink sink(QStringLiteral("sources"));
    ASSERT_TRUE(sink.isLoaded());
    const QString microphone = sink.addMicrophone(QStringLiteral("Kestrane Sources Mic"));
    ASSERT_FALSE(microphone.isEmpty());

    PulseAudioContext context("Kestrane sources test");
    const QList<KestranePlatform::PulseAudioSource> listed = context.sources();
    EXPECT_TRUE(pulseSourcesHold(listed, {microphone, QStringLiteral("Kestrane Sources Mic"), false}));
    const auto monitor = std::find_if(listed.begin(), listed.end(), [&](const KestranePlatform::PulseAudioSource& source) {
        return source.name == sink.monitorName();
    });
    ASSERT_NE(monitor, listed.end());
    EXPECT_TRUE(monitor->isMonitor);

    EXPECT_TRUE(pulseSourcesName(observer.sources(), microphone)) << "the observer's list is the server's own";
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 30000)) << "the observer never said a microphone came";
    const int before = changes;
    sink.removeMicrophone();
    EXPECT_FALSE(pulseSourcesName(observer.sources(), microphone));
    EXPECT_FALSE(pulseSourcesName(context.sources(), microphone));
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > before; }, 30000)) << "the observer never said it went";
    QObject::disconnect(counting);
}

} // namespace
