#pragma once

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace KestraneDocumentsTests {

// A request operation that records every call and answers from a script:
// queued answer bytes or a queued failure, after an optional pause on the
// event loop so that calls really suspend; a stop of the call's context ends
// that pause with CancellationError.
class LifecycleRequestRecorder {
public:
    struct Call {
        QString accountID;
        QString path;
        QString method;
        std::optional<QByteArray> body;
        KestraneFoundation::RequestContext context;
    };

    void answer(QByteArray bytes) { m_state->script.emplace_back(std::move(bytes)); }
    template <class E>
    void fail(E error)
    {
        m_state->script.emplace_back(std::make_exception_ptr(std::move(error)));
    }
    void setDelay(std::chrono::milliseconds delay) { m_state->delay = delay; }

    const std::vector<Call>& calls() const { return m_state->calls; }

    KestraneDocuments::DocumentRequestOperation operation() const
    {
        auto state = m_state;
        return [state](QString accountID, QString path, QString method, std::optional<QByteArray> body,
                       KestraneFoundation::RequestContext context) {
            return respond(state, Call{std::move(accountID), std::move(path), std::move(method), std::move(body),
                                       std::move(context)});
        };
    }

private:
    struct State {
        std::vector<Call> calls;
        std::deque<std::variant<QByteArray, std::exception_ptr>> script;
        std::chrono::milliseconds delay{0};
    };

    // A free coroutine holding its own share of the state, so nothing it uses
    // can go away while it is suspended.
    static QCoro::Task<QByteArray> respond(std::shared_ptr<State> state, Call call)
    {
        state->calls.push_back(std::move(call));
        if (state->script.empty())
            throw std::logic_error("no scripted answer left");
        auto next = std::move(state->script.front());
        state->script.pop_front();
        // A stop ends the wait, as the application's transport aborts its reply.
        if (state->delay.count() > 0)
            co_await KestraneFoundation::sleepFor(state->delay, state->calls.back().context.stopToken);
        if (auto* error = std::get_if<std::exception_ptr>(&next))
            std::rethrow_exception(*error);
        co_return std::get<QByteArray>(std::move(next));
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Runs a task to its end and returns its result or rethrows its failure. QCoro's
// waitFor (behind runTask) never returns when the task throws, and cannot hold
// a result without a default value (a receipt), so the task is wrapped first.
template <class T>
T runLifecycleTask(QCoro::Task<T>&& task)
{
    using Outcome = std::variant<std::monostate, T, std::exception_ptr>;
    auto held = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
        try {
            co_return Outcome(std::in_place_index<1>, co_await std::move(inner));
        } catch (...) {
            co_return Outcome(std::in_place_index<2>, std::current_exception());
        }
    };
    Outcome outcome = QCoro::waitFor(held(std::move(task)));
    if (auto* error = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*error);
    return std::get<T>(std::move(outcome));
}

inline void runLifecycleTask(QCoro::Task<void>&& task)
{
    struct Outcome {
        std::exception_ptr error;
    };
    auto held = [](QCoro::Task<void> inner) -> QCoro::Task<Outcome> {
        try {
            co_await std::move(inner);
        } catch (...) {
            co_return Outcome{std::current_exception()};
        }
        co_return Outcome{};
    };
    if (const Outcome outcome = QCoro::waitFor(held(std::move(task))); outcome.error)
        std::rethrow_exception(outcome.error);
}

} // namespace KestraneDocumentsTests
