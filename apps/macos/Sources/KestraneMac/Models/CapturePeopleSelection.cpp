/*
 * Identifies, lists and adds the people of a capture. One identity key decides both which rows are
 * shown and whether an added person is already there, so changing the key affects both. The
 * functions keep no state, and adding returns a new context.
 */
#include <KestraneMac/Models/CapturePeopleSelection.h>

#include <set>

namespace KestraneMac {

// An email wins over a name and ignores the source. A name counts only within its source: "Ann"
// from "calendar" gives "name:ann|source:calendar".
QString CapturePeopleSelection::identity(const ArtifactMeetingParticipant& participant)
{
    const QString source = participant.source.value_or(QStringLiteral("unknown"));
    if (const auto email = trimmedNonEmpty(participant.email))
        return QStringLiteral("email:") + email->toLower();
    if (const auto name = trimmedNonEmpty(participant.name))
        return QStringLiteral("name:") + name->toLower() + QStringLiteral("|source:") + source;
    // People with neither email nor name share a key, and so a single row, when source and
    // organizer flag match.
    return QStringLiteral("unknown|organizer:") + (participant.isOrganizer ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral("|source:") + source;
}

std::vector<CapturePeopleSelection::Row> CapturePeopleSelection::rows(const std::optional<ArtifactCaptureContext>& context)
{
    std::vector<Row> out;
    if (!context)
        return out;
    std::set<QString> seen;
    for (const auto& participant : context->participants) {
        // Skipped before the key is recorded, so a self entry cannot hide a later participant with
        // the same key.
        if (participant.isSelf)
            continue;
        QString key = identity(participant);
        if (seen.insert(key).second)
            out.push_back({std::move(key), participant});
    }
    return out;
}

bool CapturePeopleSelection::contains(const QString& email, const std::optional<ArtifactCaptureContext>& context)
{
    if (!context)
        return false;
    const QString wanted = email.trimmed().toLower();
    for (const auto& participant : context->participants) {
        if (participant.email && participant.email->trimmed().toLower() == wanted)
            return true;
    }
    return false;
}

QString CapturePeopleSelection::captureKind(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::meeting:
        return QStringLiteral("online_meeting");
    case CaptureMode::inPerson:
        return QStringLiteral("in_person_meeting");
    case CaptureMode::microphone:
        return QStringLiteral("voice_note");
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // about an unhandled mode.
    return {};
}

ArtifactCaptureContext CapturePeopleSelection::adding(const ArtifactMeetingParticipant& participant,
                                                      const std::optional<ArtifactCaptureContext>& context,
                                                      CaptureMode mode, const QString& title)
{
    ArtifactCaptureContext result;
    if (context)
        result = *context;
    else
        result.meetingTitle = trimmedNonEmpty(title);
    // Set before the duplicate check, so the kind is updated even when nobody is added.
    result.captureKind = captureKind(mode);
    const QString key = identity(participant);
    for (const auto& existing : result.participants) {
        if (identity(existing) == key)
            return result;
    }
    result.participants.push_back(participant);
    return result;
}

} // namespace KestraneMac
