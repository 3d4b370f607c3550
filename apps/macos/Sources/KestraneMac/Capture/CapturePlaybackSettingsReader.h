#pragma once

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneMac {

// Reads the signed-in account's recording settings and hands each result to
// its owner. Reads may overlap and finish after the account changed: a read of
// an earlier binding is dropped, and a read never overwrites the result of a
// read started after it. Lives on the main thread.
//
// `Settings` is the settings answer the request yields (the account settings
// record of GET /api/v3/users/me/settings in the application).
template <class Settings>
class CapturePlaybackSettingsReader {
public:
    using Request = std::function<QCoro::Task<Settings>(QString accountID)>;
    using Apply = std::function<void(const QString& accountID, const Settings& settings)>;

    explicit CapturePlaybackSettingsReader(Request request) : m_state(std::make_shared<State>())
    {
        m_state->request = std::move(request);
    }
    ~CapturePlaybackSettingsReader() { m_state->alive = false; }
    CapturePlaybackSettingsReader(const CapturePlaybackSettingsReader&) = delete;
    CapturePlaybackSettingsReader& operator=(const CapturePlaybackSettingsReader&) = delete;

    // The owner's handler; it does nothing until set.
    void setApply(Apply apply) { m_state->apply = std::move(apply); }

    // Binds the reader to an account (or to none) and starts a new generation.
    // It reads nothing: callers follow it with refresh().
    void activate(std::optional<QString> accountID)
    {
        ++m_state->generation;
        m_state->accountID = std::move(accountID);
        m_state->nextRead = 0;
        m_state->appliedRead = 0;
    }

    // Sign-out: reads in flight are dropped, the counters stay as they are.
    void deactivate()
    {
        ++m_state->generation;
        m_state->accountID.reset();
    }

    // One read for the bound account; its result is applied if still wanted.
    // Never fails: a failed read leaves the previous settings in force.
    QCoro::Task<void> refresh(std::stop_token stop = {})
    {
        const std::shared_ptr<State> state = m_state;
        if (!state->accountID)
            co_return;
        const QString accountID = *state->accountID;
        const quint64 generation = state->generation;
        const quint64 read = state->nextRead++;
        std::optional<Settings> settings;
        try {
            settings = co_await state->request(accountID);
        } catch (...) {
            co_return;
        }
        if (!state->alive || stop.stop_requested() || state->generation != generation || state->accountID != accountID
            || read + 1 < state->appliedRead)
            co_return;
        state->appliedRead = read + 1;
        if (state->apply)
            state->apply(accountID, *settings);
    }

    const std::optional<QString>& accountID() const { return m_state->accountID; }
    quint64 generation() const { return m_state->generation; }
    quint64 nextRead() const { return m_state->nextRead; }
    quint64 appliedRead() const { return m_state->appliedRead; }

private:
    // Shared with reads in flight, which may outlive the reader.
    struct State {
        Request request;
        Apply apply;
        std::optional<QString> accountID;
        quint64 generation = 0;
        quint64 nextRead = 0;
        quint64 appliedRead = 0;
        bool alive = true;
    };
    std::shared_ptr<State> m_state;
};

} // namespace KestraneMac
