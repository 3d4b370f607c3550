/*
 * Checks how TestWatchdog reads its time limit from text and what it does to a program whose test
 * hangs. For the latter, one test starts this same program again with a short limit and a filter
 * for HangingWhenAsked, which skips itself unless the environment asks for it. The parent then
 * judges the child by its exit code and its output.
 */
#include <KestraneTestSupport/TestWatchdog.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

namespace {

using KestraneTestSupport::TestWatchdog;

TEST(TestWatchdogTests, TheLimitComesFromTheEnvironment)
{
    // A null value is an unset variable. Of these cases only "0" turns the limit off; empty,
    // negative, suffixed or overflowing text falls back to the default, so a typing error does not
    // leave a run without a limit.
    const struct {
        const char* value;
        std::optional<std::chrono::seconds> limit;
    } cases[] = {
        {nullptr, TestWatchdog::defaultLimit},
        {"", TestWatchdog::defaultLimit},
        {"90", std::chrono::seconds(90)},
        {"0", std::nullopt},
        {"-5", TestWatchdog::defaultLimit},
        {"5m", TestWatchdog::defaultLimit},
        {"99999999999999999999", TestWatchdog::defaultLimit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestWatchdog::limitFromEnvironment(c.value), c.limit) << (c.value ? c.value : "(unset)");
}

// Stands still until the watchdog ends the process; only ever run by the test below.
TEST(TestWatchdogTests, HangingWhenAsked)
{
    if (qEnvironmentVariable("KESTRANE_TEST_WATCHDOG_HANG") != QStringLiteral("1"))
        GTEST_SKIP() << "run by TestWatchdogTests.AHangingTestNamesItselfWithEveryThreadsStackAndFails";
    // A second thread that stands still, so that the report has more than the test's own stack to
    // show.
    std::thread other([] {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    other.detach();
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

TEST(TestWatchdogTests, AHangingTestNamesItselfWithEveryThreadsStackAndFails)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRANE_TEST_WATCHDOG_HANG"), QStringLiteral("1"));
    environment.insert(QStringLiteral("KESTRANE_TEST_TIME_LIMIT"), QStringLiteral("10"));
    program.setProcessEnvironment(environment);
    // One stream holds both the test output and the watchdog's report, whichever of the two
    // channels each was written to.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=TestWatchdogTests.HangingWhenAsked")});
    // Bounds only a failing run: the watchdog ends the program after ten seconds and gdb's report.
    ASSERT_TRUE(program.waitForFinished(240000)) << "the watchdog never ended the hanging test";
    const QString output = QString::fromLocal8Bit(program.readAll());
    // The watchdog must end the process through an exit with its own code; death by a signal would
    // give CrashExit.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), TestWatchdog::exitCode) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("made no progress for 10 s in TestWatchdogTests.HangingWhenAsked")))
        << output.toStdString();
    // gdb's report of both threads that stood still, the test's own frame among them.
    EXPECT_GE(output.count(QRegularExpression(QStringLiteral("^Thread \\d+ "), QRegularExpression::MultilineOption)), 2)
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("TestWatchdogTests_HangingWhenAsked_Test::TestBody"))) << output.toStdString();
    // GoogleTest prints this line in its closing summary, so its absence shows that the run ended
    // inside the hanging test.
    EXPECT_FALSE(output.contains(QStringLiteral("[  PASSED  ]"))) << output.toStdString();
}

} // namespace
