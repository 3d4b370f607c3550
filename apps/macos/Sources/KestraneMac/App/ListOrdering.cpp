#include <KestraneMac/App/ListOrdering.h>

#include <KestraneMac/Capture/LiveMeetingAudioRouter.h>

#include <QCollator>
#include <QLocale>

#include <algorithm>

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

bool isNewerArtifact(const Artifact& a, const Artifact& b)
{
    const QDateTime dateA = a.displayDate();
    const QDateTime dateB = b.displayDate();
    if (dateA != dateB)
        return dateA > dateB;
    return a.artifactId < b.artifactId;
}

std::vector<Artifact> artifactsNewestFirst(std::vector<Artifact> artifacts)
{
    // Parsing once per note, not once per comparison.
    std::vector<std::pair<QDateTime, std::size_t>> keys;
    keys.reserve(artifacts.size());
    for (std::size_t i = 0; i < artifacts.size(); ++i)
        keys.emplace_back(artifacts[i].displayDate(), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return artifacts[a.second].artifactId < artifacts[b.second].artifactId;
    });
    std::vector<Artifact> sorted;
    sorted.reserve(artifacts.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(artifacts[key.second]));
    return sorted;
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

} // namespace KestraneMac::ListOrdering
