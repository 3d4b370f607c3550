#include <KestraneMac/Views/LivingCapture/KeyedViewTask.h>

#include <KestraneMac/App/MacAppModel.h>

#include <KestraneFoundation/DetachedTask.h>
#include <KestraneFoundation/WakeList.h>

#include <QPointer>

#include <set>

#include <utility>

namespace KestraneMac {

namespace {

// Keeps the run's stop source and its body alive until the run ends, then
// notes its end. The body is most often a lambda coroutine, whose captures
// live in the lambda, not in the coroutine's frame: the caller's copy of it
// goes when run() returns, while the run may still read them.
KestraneFoundation::DetachedTask keyedViewTaskRun(std::shared_ptr<const KeyedViewTask::Body> body,
                                                  std::shared_ptr<std::stop_source> stop,
                                                  std::shared_ptr<std::uint64_t> ended, std::uint64_t generation)
{
    try {
        QCoro::Task<void> task = (*body)(stop->get_token(), generation);
        co_await task;
    } catch (...) {
    }
    if (*ended < generation)
        *ended = generation;
}

} // namespace

bool KeyedViewTask::run(const QString& key, const Body& body)
{
    if (m_key == key)
        return false;
    cancel();
    m_key = key;
    auto stop = std::make_shared<std::stop_source>();
    m_stop = stop;
    const std::uint64_t generation = ++m_generation;
    keyedViewTaskRun(std::make_shared<const Body>(body), stop, m_ended, generation);
    return true;
}

void KeyedViewTask::cancel()
{
    m_key.reset();
    if (auto stop = std::exchange(m_stop, nullptr))
        stop->request_stop();
    if (auto letGo = std::exchange(m_onCancel, nullptr))
        letGo();
}

namespace {

// What the notes feeds' columns of one model have loaded of its selection:
// the key of the last load one of them started while they stayed on screen,
// and whether it still runs. A child of the model, found by its name.
class FeedSelectionLoad : public QObject {
public:
    explicit FeedSelectionLoad(QObject* model) : QObject(model) { setObjectName(objectNameOfLoad()); }
    static QString objectNameOfLoad() { return QStringLiteral("feedSelectionLoad"); }

    static FeedSelectionLoad& of(MacAppModel& model)
    {
        auto* found = dynamic_cast<FeedSelectionLoad*>(model.findChild<QObject*>(objectNameOfLoad(), Qt::FindDirectChildrenOnly));
        return found ? *found : *new FeedSelectionLoad(&model);
    }

    // The columns that asked for the key and are still on screen.
    void hold(const KeyedViewTask* column) { holders.insert(column); }
    void letGo(const KeyedViewTask* column)
    {
        holders.erase(column);
        if (!holders.empty())
            return;
        // Nobody on screen has it: the next to ask loads it again, once the
        // load on its way has ended.
        if (running)
            forgetOnEnd = true;
        else
            key.reset();
    }
    void ended()
    {
        running = false;
        if (std::exchange(forgetOnEnd, false) && holders.empty())
            key.reset();
    }

    std::optional<QString> key;
    bool running = false;
    bool forgetOnEnd = false;
    std::set<const KeyedViewTask*> holders;
    KestraneFoundation::WakeList waiting;
};

} // namespace

void loadSelectedDetail(KeyedViewTask& task, MacAppModel& model)
{
    const std::optional<QString> selected = model.selectedItemID();
    // A key that no id can be, for "nothing selected".
    const QString key = selected ? QStringLiteral("id:") + *selected : QStringLiteral("none");
    QPointer<FeedSelectionLoad> sharing(&FeedSelectionLoad::of(model));
    const bool started = task.run(key, [model = &model, key](std::stop_token, std::uint64_t) -> QCoro::Task<void> {
        // Both feeds' columns follow the selection: the second to ask for a
        // note another has loaded, or is loading, waits for that load
        // instead of sending the same requests again.
        QPointer<FeedSelectionLoad> shared(&FeedSelectionLoad::of(*model));
        if (shared->key == key) {
            if (shared->running) {
                auto waited = shared->waiting.wait();
                co_await waited;
            }
            co_return;
        }
        shared->key = key;
        shared->running = true;
        shared->forgetOnEnd = false;
        auto loading = model->loadSelectedDetail();
        co_await std::move(loading);
        if (!shared || shared->key != key)
            co_return;
        shared->ended();
        shared->waiting.wakeAll(shared);
    });
    if (!started || !sharing)
        return;
    sharing->hold(&task);
    task.setOnCancel([sharing, column = &task] {
        if (sharing)
            sharing->letGo(column);
    });
}

void stopSelectedDetailLoad(KeyedViewTask& task)
{
    // Back on screen, a column loads the selection afresh.
    task.cancel();
}

} // namespace KestraneMac
