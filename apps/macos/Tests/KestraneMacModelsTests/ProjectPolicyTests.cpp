/*
 * Checks three small display rules for projects and meetings: which symbol an artifact gets, which
 * of its projects counts as assigned, and which meeting stays selected when the list changes. Each
 * rule is called with plain values and has its own table of cases. The string comparisons behind
 * the rules are case-sensitive, and each table has rows where only the case differs.
 */
#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ProjectPolicies.h>

#include <gtest/gtest.h>

namespace {

using KestraneMac::Artifact;
using KestraneMac::ArtifactProjectReference;

// Two situations without a capture kind can be built: no context at all, and with withContext a
// context whose kind is unset. A given kind creates the context by itself.
Artifact projectPolicyArtifact(const QString& id, const QString& type, std::optional<QString> captureKind = std::nullopt,
                               bool withContext = false)
{
    Artifact artifact;
    artifact.artifactId = id;
    artifact.type = type;
    if (withContext || captureKind) {
        artifact.captureContext.emplace();
        artifact.captureContext->captureKind = std::move(captureKind);
    }
    return artifact;
}

// The name is derived from the id, "p1" giving "Project p1", so a test can work out the expected
// name from the expected id.
ArtifactProjectReference projectPolicyReference(const QString& id, const QString& status)
{
    return ArtifactProjectReference{std::nullopt, id, QStringLiteral("Project ") + id, status};
}

} // namespace

TEST(ProjectArtifactPolicyTests, TheTypeDecidesTheSymbolBeforeTheCaptureContext)
{
    // The type is looked at first: call_recording and note win even when the context says
    // online_meeting. For other types an online_meeting context gives video.fill, and everything
    // else falls back to waveform. "CALL_RECORDING" is not recognised as a call, so its context
    // decides and it gets video.fill.
    const struct {
        Artifact artifact;
        const char* symbol;
    } cases[] = {
        {projectPolicyArtifact("a", "call_recording", QStringLiteral("online_meeting")), "phone"},
        {projectPolicyArtifact("a", "note", QStringLiteral("online_meeting")), "note.text"},
        {projectPolicyArtifact("a", "audio_recording", QStringLiteral("online_meeting")), "video.fill"},
        {projectPolicyArtifact("a", "audio_recording"), "waveform"},
        {projectPolicyArtifact("a", "audio_recording", std::nullopt, true), "waveform"},
        {projectPolicyArtifact("a", "audio_recording", QStringLiteral("in_person_meeting")), "waveform"},
        {projectPolicyArtifact("a", "audio_recording", QStringLiteral("Online_Meeting")), "waveform"},
        {projectPolicyArtifact("a", "Note"), "waveform"},
        {projectPolicyArtifact("a", "CALL_RECORDING", QStringLiteral("online_meeting")), "video.fill"},
        {projectPolicyArtifact("a", "document"), "waveform"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KestraneMac::ProjectArtifactPolicy::systemImage(c.artifact), QString::fromLatin1(c.symbol))
            << c.artifact.type.toStdString();
}

TEST(ProjectArtifactPolicyTests, TheFirstActiveProjectElseTheFirstIsAssignedByIdAndName)
{
    // The first project whose status is exactly "active" wins, wherever it stands in the list. If
    // there is none, the first project is taken whatever its status, so "Active" at p2 loses to a
    // paused p1. An absent and an empty list both give no project.
    const struct {
        const char* name;
        std::optional<std::vector<ArtifactProjectReference>> projects;
        std::optional<QString> assigned;
    } cases[] = {
        {"absent", std::nullopt, std::nullopt},
        {"empty", std::vector<ArtifactProjectReference>{}, std::nullopt},
        {"archived then active",
         std::vector{projectPolicyReference("p1", "archived"), projectPolicyReference("p2", "active")}, "p2"},
        {"neither active", std::vector{projectPolicyReference("p1", "archived"), projectPolicyReference("p2", "paused")}, "p1"},
        {"active in another case",
         std::vector{projectPolicyReference("p1", "paused"), projectPolicyReference("p2", "Active")}, "p1"},
        {"two active", std::vector{projectPolicyReference("p1", "active"), projectPolicyReference("p2", "active")}, "p1"},
    };
    for (const auto& c : cases) {
        Artifact artifact = projectPolicyArtifact("a", "note");
        artifact.projects = c.projects;
        // Names a project that is in none of the lists. No case expects p9, which shows that the
        // choice comes from the list and not from this member.
        artifact.primaryProjectId = QStringLiteral("p9");
        EXPECT_EQ(KestraneMac::ProjectArtifactPolicy::selectedProjectID(artifact), c.assigned) << c.name;
        // Id and name must come from the same project, and both are unset when nothing is
        // assigned.
        EXPECT_EQ(KestraneMac::ProjectArtifactPolicy::selectedProjectName(artifact),
                  c.assigned ? std::optional(QStringLiteral("Project ") + *c.assigned) : std::nullopt)
            << c.name;
    }
}

TEST(ProjectSelectionPolicyTests, TheSelectionStaysWhileListedElseMovesToTheFirstMeeting)
{
    using KestraneMac::ProjectSelectionPolicy::reconciledMeetingID;
    const std::vector<Artifact> meetings{projectPolicyArtifact("m1", "note"), projectPolicyArtifact("m2", "note")};
    // A selection is kept only if its id is found in the list exactly; otherwise the first meeting
    // takes over, also when nothing was selected before. With an empty list the result is unset,
    // so a stale "m1" is dropped and not kept.
    const struct {
        const char* name;
        std::optional<QString> current;
        std::vector<Artifact> meetings;
        std::optional<QString> selected;
    } cases[] = {
        {"listed second", QStringLiteral("m2"), meetings, QStringLiteral("m2")},
        {"no longer listed", QStringLiteral("gone"), meetings, QStringLiteral("m1")},
        {"listed in another case", QStringLiteral("M2"), meetings, QStringLiteral("m1")},
        {"none selected", std::nullopt, meetings, QStringLiteral("m1")},
        {"empty list, a selection", QStringLiteral("m1"), {}, std::nullopt},
        {"empty list, none", std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reconciledMeetingID(c.current, c.meetings), c.selected) << c.name;
}
