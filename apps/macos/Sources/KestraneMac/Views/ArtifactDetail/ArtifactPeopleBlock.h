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

namespace KestraneMac {

class ArtifactPeopleSection;

// A note's People block: its header, the tools of someone who may edit the
// note's people (add a person, link the note to a calendar meeting, e-mail
// the meeting notes) and the list of people and speakers. The tools only ask:
// the page that hosts the block presents the sheet each one asks for.
//
// The block is framed like the page's other blocks: an ArtifactDocumentSection
// "peopleBlock.section" headed "PEOPLE" ("peopleBlock.section.heading").
//
// Object names: "peopleBlock.hint", "peopleBlock.addPerson",
// "peopleBlock.linkCalendar", "peopleBlock.linkedMeeting", "peopleBlock.shareMeeting";
// the list is "peopleSection".
class ArtifactPeopleBlock final : public QWidget {
    Q_OBJECT

public:
    ArtifactPeopleBlock(Artifact artifact, std::vector<ArtifactPerson> people, bool canEditPeople,
                        std::vector<KestraneTask> tasks, std::function<void(const ArtifactPerson&)> openPerson,
                        SpeakerAttributionRow::Update renameSpeaker, QWidget* parent = nullptr);

    // The note's speaker attributions, none without a processing result.
    static std::vector<ArtifactSpeakerAttribution> attributions(const Artifact& artifact);
    // The note again, newer: the tools and the list follow in place, so a
    // speaker being named stays while the speaker does.
    void setContent(Artifact artifact, std::vector<ArtifactPerson> people, bool canEditPeople,
                    std::vector<KestraneTask> tasks);

    // Whether the page shows the block at all.
    static bool isShown(bool canEditPeople, const std::vector<ArtifactPerson>& people,
                        const std::vector<ArtifactSpeakerAttribution>& attributions);
    static QString calendarButtonTitle(const Artifact& artifact);
    // "Linked to …" while the note is linked to a meeting with a title.
    static std::optional<QString> linkedMeetingText(const Artifact& artifact);

signals:
    void addPersonRequested();
    void linkCalendarRequested();
    void shareMeetingRequested();

private:
    // What the tools show of the note.
    struct Tools {
        bool shown = false;
        bool linksCalendar = false;
        QString calendarTitle;
        std::optional<QString> linkedMeeting;
        bool sharesMeeting = false;
        bool operator==(const Tools&) const = default;
        static Tools of(const Artifact& artifact, bool canEditPeople);
    };
    void setTools(const Tools& tools);

    QWidget* m_content = nullptr;
    QWidget* m_tools = nullptr;
    Tools m_shownTools;
    ArtifactPeopleSection* m_list = nullptr;
};

} // namespace KestraneMac
