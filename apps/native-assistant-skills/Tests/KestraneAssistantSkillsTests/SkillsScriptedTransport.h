#pragma once

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsTransport.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <QByteArray>
#include <QString>

#include <deque>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <variant>
#include <vector>

namespace KestraneAssistantSkillsTests {

// A transport that records every call and answers from a script: queued
// answer bytes or a queued failure. A hook runs as each call arrives, before
// it answers, so a test can stop the caller while "the service" works.
class SkillsScriptedTransport {
public:
    struct Call {
        QString accountID;
        QString path;
        QString method;
        std::optional<QByteArray> body;
    };

    void answer(QByteArray bytes) { m_state->script.emplace_back(std::move(bytes)); }
    template <class E>
    void fail(E error)
    {
        m_state->script.emplace_back(std::make_exception_ptr(std::move(error)));
    }
    void onCall(std::function<void()> hook) { m_state->hook = std::move(hook); }
    const std::vector<Call>& calls() const { return m_state->calls; }
    // Calls made from now on wait, after being recorded, until the returned
    // source is stopped; then they answer from the script as usual.
    std::shared_ptr<std::stop_source> hold()
    {
        m_state->gate = std::make_shared<std::stop_source>();
        return m_state->gate;
    }
    void stopHolding() { m_state->gate.reset(); }

    KestraneAssistantSkills::AssistantSkillsTransport transport() const
    {
        auto state = m_state;
        return [state](QString accountID, QString path, QString method, std::optional<QByteArray> body,
                       KestraneFoundation::RequestContext) {
            return respond(state, Call{std::move(accountID), std::move(path), std::move(method), std::move(body)});
        };
    }

private:
    struct State {
        std::vector<Call> calls;
        std::deque<std::variant<QByteArray, std::exception_ptr>> script;
        std::function<void()> hook;
        std::shared_ptr<std::stop_source> gate;
    };

    // A free coroutine with its own share of the state.
    static QCoro::Task<QByteArray> respond(std::shared_ptr<State> state, Call call)
    {
        state->calls.push_back(std::move(call));
        if (state->hook)
            state->hook();
        if (state->script.empty())
            throw std::logic_error("no scripted answer left");
        auto next = std::move(state->script.front());
        state->script.pop_front();
        if (const auto gate = state->gate) {
            try {
                co_await KestraneFoundation::sleepFor(std::chrono::hours(24), gate->get_token());
            } catch (const KestraneFoundation::CancellationError&) {
                // Released.
            }
        }
        if (auto* error = std::get_if<std::exception_ptr>(&next))
            std::rethrow_exception(*error);
        co_return std::get<QByteArray>(std::move(next));
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace KestraneAssistantSkillsTests
