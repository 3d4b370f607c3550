#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace KestraneTestSupport {

// Ends a test program that stops making progress: when no test has started or
// ended for the limit, it prints which test was running and the stack of every
// thread (gdb attached to the process), then exits with a failure. CTest's own
// limit would only kill the program, saying nothing of where it hung.
class TestWatchdog final : public ::testing::EmptyTestEventListener {
public:
    static constexpr int exitCode = 124;
    static constexpr std::chrono::seconds defaultLimit{300};

    // KESTRANE_TEST_TIME_LIMIT in whole seconds; "0" turns the watchdog off,
    // anything else that is not a count leaves the default.
    static std::optional<std::chrono::seconds> limitFromEnvironment(const char* value);

    explicit TestWatchdog(std::chrono::seconds limit);
    ~TestWatchdog() override;
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    void watch();
    void expire(const std::string& test);
    void restart(std::string test);

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_test;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace KestraneTestSupport
