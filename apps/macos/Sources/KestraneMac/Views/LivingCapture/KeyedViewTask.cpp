#include <KestraneMac/Views/LivingCapture/KeyedViewTask.h>

#include <KestraneMac/App/MacAppModel.h>

#include <KestraneFoundation/DetachedTask.h>

#include <utility>

namespace KestraneMac {

namespace {

// Keeps the run's stop source alive until the run ends, then notes its end.
KestraneFoundation::DetachedTask keyedViewTaskRun(QCoro::Task<void> task, std::shared_ptr<std::stop_source>,
                                                  std::shared_ptr<std::uint64_t> ended, std::uint64_t generation)
{
    try {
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
    keyedViewTaskRun(body(stop->get_token(), generation), stop, m_ended, generation);
    return true;
}

void KeyedViewTask::cancel()
{
    m_key.reset();
    if (auto stop = std::exchange(m_stop, nullptr))
        stop->request_stop();
}

void loadSelectedDetail(KeyedViewTask& task, MacAppModel& model)
{
    const std::optional<QString> selected = model.selectedItemID();
    // A key that no id can be, for "nothing selected".
    const QString key = selected ? QStringLiteral("id:") + *selected : QStringLiteral("none");
    task.run(key, [model = &model](std::stop_token, std::uint64_t) -> QCoro::Task<void> {
        auto loading = model->loadSelectedDetail();
        co_await std::move(loading);
    });
}

} // namespace KestraneMac
