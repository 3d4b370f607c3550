#include <KestraneMac/App/ListOrdering.h>

#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <iterator>
#include <set>

namespace KestraneMac::ListOrdering {

namespace {

QCollator listOrderingNameCollator()
{
    // The C locale collates by code point, with neither case folding nor
    // numbers by value: the neutral root order stands in for it.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

} // namespace

int compareNames(const QString& a, const QString& b)
{
    const int order = listOrderingNameCollator().compare(a, b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::vector<KestraneProject> projectsByName(std::vector<KestraneProject> projects)
{
    const QCollator collator = listOrderingNameCollator();
    std::stable_sort(projects.begin(), projects.end(), [&](const KestraneProject& a, const KestraneProject& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return projects;
}

std::map<LiveMeetingAudioSource, std::int64_t>
liveAudioStartOffsets(CaptureMode mode, const std::function<std::int64_t(LiveMeetingAudioSource)>& startMilliseconds)
{
    std::map<LiveMeetingAudioSource, std::int64_t> offsets;
    offsets[LiveMeetingAudioSource::microphone] = startMilliseconds(LiveMeetingAudioSource::microphone);
    if (mode != CaptureMode::microphone)
        offsets[LiveMeetingAudioSource::system] = startMilliseconds(LiveMeetingAudioSource::system);
    return offsets;
}

std::vector<KestraneTask> syncedTasksInShownOrder(const std::vector<KestraneTask>& shown,
                                                  const std::map<QString, KestraneTask>& synced)
{
    std::set<QString> listed;
    for (const KestraneTask& task : shown)
        listed.insert(task.taskId);
    std::vector<KestraneTask> added;
    for (const auto& [id, task] : synced) {
        if (!listed.contains(id))
            added.push_back(task);
    }
    // The service lists newest first, tasks made at the same moment by id:
    // ordered and placed alike here, a list read after this pass moves
    // nothing. ISO-8601 texts of one format sort by time.
    const auto listsBefore = [](const KestraneTask& a, const KestraneTask& b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.taskId < b.taskId;
    };
    std::sort(added.begin(), added.end(), listsBefore);
    std::vector<KestraneTask> kept;
    std::set<QString> placed;
    for (const KestraneTask& task : shown) {
        const auto found = synced.find(task.taskId);
        if (found != synced.end() && placed.insert(task.taskId).second)
            kept.push_back(found->second);
    }
    // A new task goes just before the first listed one it lists before; the
    // listed ones keep their order among themselves.
    std::vector<KestraneTask> ordered;
    ordered.reserve(added.size() + kept.size());
    std::merge(added.begin(), added.end(), kept.begin(), kept.end(), std::back_inserter(ordered), listsBefore);
    return ordered;
}

} // namespace KestraneMac::ListOrdering
