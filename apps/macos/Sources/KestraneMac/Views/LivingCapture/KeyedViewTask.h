#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace KestraneMac {

// A view's piece of work tied to a key: starting it for another key stops the
// run before, and cancel() (the view leaving the screen, or the view going)
// stops the last. Each run gets its own stop token and a generation; a run
// checks both after every wait, so a superseded run writes nothing. What a
// body throws is dropped: it reports its own failures.
class KeyedViewTask {
public:
    using Body = std::function<QCoro::Task<void>(std::stop_token stop, std::uint64_t generation)>;

    KeyedViewTask() = default;
    KeyedViewTask(const KeyedViewTask&) = delete;
    KeyedViewTask& operator=(const KeyedViewTask&) = delete;
    ~KeyedViewTask() { cancel(); }

    // Starts a run for `key` unless one already runs (or ran) for it since the
    // last cancel(). Returns whether it started.
    bool run(const QString& key, const Body& body);
    // Stops the current run; the next run() starts whatever its key.
    void cancel();
    // Called once when the run started last is cancelled (or the task goes),
    // for what it shares with other views to let go of it.
    void setOnCancel(std::function<void()> letGo) { m_onCancel = std::move(letGo); }

    bool isCurrent(std::uint64_t generation) const { return m_key && generation == m_generation; }
    const std::optional<QString>& key() const { return m_key; }
    // Counts the runs started since the task was made.
    std::uint64_t generation() const { return m_generation; }
    // The latest run has ended (or none was started).
    bool isIdle() const { return *m_ended >= m_generation; }

private:
    std::optional<QString> m_key;
    std::uint64_t m_generation = 0;
    std::shared_ptr<std::stop_source> m_stop;
    std::function<void()> m_onCancel;
    // The generation of the latest run that ended; shared with the runs, which
    // may outlive the task.
    std::shared_ptr<std::uint64_t> m_ended = std::make_shared<std::uint64_t>(0);
};

class MacAppModel;

// Loads the detail of the model's selection, once per selected id, each new
// selection stopping the load before (the notes feeds' columns). The columns
// of one model share it: a note one of them loaded while on screen, or is
// loading, is not loaded again for another. Once no column that asked for it
// is on screen (each left, or went), the next column to ask loads it afresh,
// even if the load was still running when the last one left.
void loadSelectedDetail(KeyedViewTask& task, MacAppModel& model);
// A column leaves the screen: its load stops, and the next one is made afresh.
void stopSelectedDetailLoad(KeyedViewTask& task);

} // namespace KestraneMac
