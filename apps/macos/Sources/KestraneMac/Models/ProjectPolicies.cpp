/*
 * Answers small questions about artifacts for project screens: symbol, assigned project and
 * meeting to keep selected. Project id and name both come from one shared lookup, so they always
 * describe the same project.
 */
#include <KestraneMac/Models/ProjectPolicies.h>

#include <KestraneMac/Models/Artifact.h>

#include <algorithm>

namespace KestraneMac {

namespace ProjectArtifactPolicy {

namespace {

// The result points into the artifact's own list, so it is valid only while that list lives
// unchanged; null means no projects.
const ArtifactProjectReference* assignedProjectReference(const Artifact& artifact)
{
    if (!artifact.projects || artifact.projects->empty())
        return nullptr;
    const auto& projects = *artifact.projects;
    const auto active = std::find_if(projects.begin(), projects.end(), [](const ArtifactProjectReference& reference) {
        return reference.status == QLatin1String("active");
    });
    // With projects A "archived" and B "active" this gives B; with none active, it gives A, the
    // first.
    return active != projects.end() ? &*active : &projects.front();
}

} // namespace

QString systemImage(const Artifact& artifact)
{
    if (artifact.type == QLatin1String("call_recording"))
        return QStringLiteral("phone");
    if (artifact.type == QLatin1String("note"))
        return QStringLiteral("note.text");
    // Reached only for other types, so a note captured in an online meeting still gets
    // "note.text".
    if (artifact.captureContext && artifact.captureContext->captureKind == QStringLiteral("online_meeting"))
        return QStringLiteral("video.fill");
    return QStringLiteral("waveform");
}

std::optional<QString> selectedProjectID(const Artifact& artifact)
{
    const ArtifactProjectReference* reference = assignedProjectReference(artifact);
    return reference ? std::optional(reference->projectId) : std::nullopt;
}

std::optional<QString> selectedProjectName(const Artifact& artifact)
{
    const ArtifactProjectReference* reference = assignedProjectReference(artifact);
    return reference ? std::optional(reference->name) : std::nullopt;
}

} // namespace ProjectArtifactPolicy

namespace ProjectSelectionPolicy {

std::optional<QString> reconciledMeetingID(const std::optional<QString>& current, const std::vector<Artifact>& meetings)
{
    // With "m2" selected and m1, m2 listed, "m2" stays; once it leaves the list, "m1" takes over.
    if (current && std::any_of(meetings.begin(), meetings.end(),
                               [&](const Artifact& meeting) { return meeting.artifactId == *current; }))
        return current;
    if (!meetings.empty())
        return meetings.front().artifactId;
    return std::nullopt;
}

} // namespace ProjectSelectionPolicy

} // namespace KestraneMac
