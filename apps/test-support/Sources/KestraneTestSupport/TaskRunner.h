#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace KestraneTestSupport {

namespace detail {

// QCoro::waitFor never leaves its event loop when the task throws, so the
// task's outcome is caught inside a coroutine that always finishes normally.
template <class T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> captureOutcome(QCoro::Task<T> task)
{
    try {
        co_return std::pair<std::optional<T>, std::exception_ptr>{co_await std::move(task), nullptr};
    } catch (...) {
        co_return std::pair<std::optional<T>, std::exception_ptr>{std::nullopt, std::current_exception()};
    }
}

// A task's result cannot itself be an exception_ptr, so it travels wrapped.
struct VoidOutcome {
    std::exception_ptr error;
};

inline QCoro::Task<VoidOutcome> captureOutcome(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return VoidOutcome{std::current_exception()};
    }
    co_return VoidOutcome{};
}

} // namespace detail

// Runs the event loop until the task finishes and returns its result (or
// rethrows its exception).
template <class T>
T runTask(QCoro::Task<T>&& task)
{
    auto outcome = QCoro::waitFor(detail::captureOutcome(std::move(task)));
    if (outcome.second)
        std::rethrow_exception(outcome.second);
    return std::move(*outcome.first);
}

inline void runTask(QCoro::Task<void>&& task)
{
    if (const auto outcome = QCoro::waitFor(detail::captureOutcome(std::move(task))); outcome.error)
        std::rethrow_exception(outcome.error);
}

} // namespace KestraneTestSupport
