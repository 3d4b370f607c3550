/*
 * Runs a background thread that sleeps until a deadline, which each test start and end pushes
 * forward. When the deadline passes unmoved, that thread prints every stack through gdb and ends
 * the process itself, since the main thread may be stuck. The mutex guards the deadline, the
 * test's name and the stop flag, which are shared between the two threads.
 */
#include <KestraneTestSupport/TestWatchdog.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace KestraneTestSupport {

namespace {

// gdb prints every thread's stack of this process on standard error. Its own
// run is bounded too: a gdb that cannot attach must not become the next hang.
void testWatchdogPrintStacks()
{
#if defined(PR_SET_PTRACER)
    // Where the kernel lets only ancestors trace a process, the debugger started here may still attach.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
    const std::string pid = std::to_string(getpid());
    const char* arguments[] = {"gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "set pagination off",
                               "-ex", "thread apply all bt 40", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A batch gdb prints its stacks on standard output; sending that to standard error keeps them
    // beside the watchdog's own lines.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t debugger = 0;
    const int spawned =
        posix_spawnp(&debugger, "gdb", &actions, nullptr, const_cast<char* const*>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "No stacks: gdb did not start (%s)\n", std::strerror(spawned));
        return;
    }
    // 1200 turns of 100 ms make the two minutes named in the message below.
    for (int waited = 0; waited < 1200; ++waited) {
        int status = 0;
        const pid_t ended = waitpid(debugger, &status, WNOHANG);
        // An error other than an interrupted call means there is no child left to wait for, so
        // polling on would be pointless.
        if (ended == debugger || (ended < 0 && errno != EINTR))
            return;
        usleep(100'000);
    }
    kill(debugger, SIGKILL);
    waitpid(debugger, nullptr, 0);
    std::fprintf(stderr, "No stacks: gdb did not finish within two minutes\n");
}

} // namespace

std::optional<std::chrono::seconds> TestWatchdog::limitFromEnvironment(const char* value)
{
    if (!value || !*value)
        return defaultLimit;
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(value, &end, 10);
    // The whole text must be a number: "120" gives 120 seconds, while "30s" stops at the "s" and
    // "-5" is negative, so both fall back to the default.
    if (errno != 0 || *end != '\0' || seconds < 0)
        return defaultLimit;
    if (seconds == 0)
        return std::nullopt;
    return std::chrono::seconds(seconds);
}

TestWatchdog::TestWatchdog(std::chrono::seconds limit)
    : m_limit(limit), m_deadline(std::chrono::steady_clock::now() + limit), m_test("(before the first test)")
{
    // The thread starts in the body, once every member it reads has been initialized.
    m_thread = std::thread([this] { watch(); });
}

TestWatchdog::~TestWatchdog()
{
    {
        // Setting the flag under the mutex keeps it from slipping in between the watcher's check
        // and its wait, where the wake-up would be lost.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void TestWatchdog::OnTestStart(const ::testing::TestInfo& test)
{
    restart(std::string(test.test_suite_name()) + "." + test.name());
}

void TestWatchdog::OnTestEnd(const ::testing::TestInfo& test)
{
    // The time between tests is limited as well, so a hang in a suite's teardown is reported as
    // coming after this test.
    restart(std::string("(after ") + test.test_suite_name() + "." + test.name() + ")");
}

void TestWatchdog::restart(std::string test)
{
    {
        std::lock_guard lock(m_mutex);
        m_test = std::move(test);
        m_deadline = std::chrono::steady_clock::now() + m_limit;
    }
    m_changed.notify_all();
}

void TestWatchdog::watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The deadline is compared again because restart() may have moved it just as the wait
        // timed out. With a limit of 300 s, a test starting at 100 s moves the deadline to 400 s,
        // and the loop waits anew.
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && !m_stopping &&
            std::chrono::steady_clock::now() >= m_deadline) {
            // The name is copied while the lock is held; the lock is then released so that a test
            // thread calling restart() does not block on it while the stacks are taken.
            const std::string test = m_test;
            lock.unlock();
            expire(test);
        }
    }
}

void TestWatchdog::expire(const std::string& test)
{
    std::fprintf(stderr, "\n=== %s made no progress for %lld s in %s: the stack of every thread follows\n",
                 program_invocation_short_name, static_cast<long long>(m_limit.count()), test.c_str());
    std::fflush(stderr);
    testWatchdogPrintStacks();
    std::fprintf(stderr, "=== %s failed: %s ran past the limit of %lld s (KESTRANE_TEST_TIME_LIMIT)\n",
                 program_invocation_short_name, test.c_str(), static_cast<long long>(m_limit.count()));
    // _Exit neither flushes streams nor runs exit handlers or static destructors, which could
    // themselves wait on the hung thread, so buffered output is written out first.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

} // namespace KestraneTestSupport
