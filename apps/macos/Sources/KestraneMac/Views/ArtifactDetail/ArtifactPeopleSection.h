#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/ArtifactTranscript.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Views/ArtifactDetail/SpeakerAttributionRow.h>

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace KestraneMac {

// The people of a meeting note: a row per listed person (joined with its
// transcript speaker) that opens the person, and a naming row per speaker
// no person claims.
//
// Object names: person rows "peopleSection.person.<personId>" with ".name",
// ".detail", ".status" and ".icon"; speaker rows as SpeakerAttributionRow names them;
// separators "peopleSection.separator".
class ArtifactPeopleSection final : public QWidget {
    Q_OBJECT

public:
    ArtifactPeopleSection(Artifact artifact, std::vector<ArtifactPerson> people,
                          std::vector<ArtifactSpeakerAttribution> attributions, std::vector<KestraneTask> tasks,
                          std::function<void(const ArtifactPerson&)> openPerson, SpeakerAttributionRow::Update renameSpeaker,
                          QWidget* parent = nullptr);

    // New tasks: only the rows' task counts change, in place.
    void setTasks(std::vector<KestraneTask> tasks);
    // The note again, newer: the rows follow, and a speaker still unclaimed
    // keeps its row (with a menu or naming dialog open in it).
    void setContent(Artifact artifact, std::vector<ArtifactPerson> people,
                    std::vector<ArtifactSpeakerAttribution> attributions, std::vector<KestraneTask> tasks);

    // The texts of a person row.
    static QString rowName(const ArtifactPerson& person, const std::optional<ArtifactSpeakerAttribution>& attribution);
    static QString detail(const ArtifactPerson& person, const std::optional<ArtifactSpeakerAttribution>& attribution,
                          int taskCount);
    static QString attributionDescription(const ArtifactSpeakerAttribution& attribution);
    static QString statusLabel(const ArtifactPerson& person);
    // The avatar's text of a row without a speaker.
    static QString initialsText(const ArtifactPerson& person);

private:
    void render();
    QWidget* personRow(const ArtifactPerson& person, const std::optional<ArtifactSpeakerAttribution>& attribution);
    QStringList candidates() const;
    int taskCount(const ArtifactPerson& person) const;

    Artifact m_artifact;
    std::vector<ArtifactPerson> m_people;
    std::vector<ArtifactSpeakerAttribution> m_attributions;
    std::vector<KestraneTask> m_tasks;
    std::function<void(const ArtifactPerson&)> m_openPerson;
    SpeakerAttributionRow::Update m_renameSpeaker;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace KestraneMac
