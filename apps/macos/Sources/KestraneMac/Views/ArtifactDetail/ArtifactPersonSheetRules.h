#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/TaskRecords.h>

#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

// What the sheet of one meeting person says and offers.
namespace ArtifactPersonSheetRules {

// How the person stands towards the user's organization.
QString statusDescription(const ArtifactPerson& person);
// The membership action the person allows, or none.
std::optional<QString> actionLabel(const ArtifactPerson& person);
// An at sign, and a dot in the last non-empty piece after splitting at at signs.
bool emailLooksValid(const QString& email);
// The tasks assigned to this person, asking with the person alone.
std::vector<KestraneTask> personTasks(const ArtifactPerson& person, const std::vector<KestraneTask>& tasks);
// Whether the private meeting link can be made for the person.
bool showsMeetingLink(const ArtifactPerson& person, const Artifact& artifact);

} // namespace ArtifactPersonSheetRules

} // namespace KestraneMac
