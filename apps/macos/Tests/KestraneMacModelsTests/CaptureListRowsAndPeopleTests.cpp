/*
 * Exercises the model rules behind the capture list and the people picker. Small builders make
 * artifacts, pending captures and participants. The tests pass these to the list builder, the
 * duplicate lookup rule and the people selection functions, then compare row ids, texts or whole
 * values. Results depend only on the arguments given, so each test builds its own records and none
 * relies on another having run.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Models/CapturePeopleSelection.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <stdexcept>

using KestraneMac::Artifact;
using KestraneMac::ArtifactCaptureContext;
using KestraneMac::ArtifactListItem;
using KestraneMac::ArtifactMeetingParticipant;
using KestraneMac::CaptureMode;
using KestraneMac::KestraneAPIError;
using KestraneMac::PendingCapture;
using KestraneMac::PendingCaptureStatus;
namespace People = KestraneMac::CapturePeopleSelection;

namespace {

// Goes through the JSON decoder instead of setting fields, so a timestamp stays plain text and may
// be unparseable, which the undated row needs. createdAt gets the same value, so a result can't
// hinge on which of the two dates is used.
Artifact captureListArtifact(const std::string& id, const std::string& timestamp, const std::string& status = "ready")
{
    auto json = KestraneMacTests::minimalArtifactJSON();
    json["artifactId"] = id;
    json["timestamp"] = timestamp;
    json["createdAt"] = timestamp;
    json["status"] = status;
    return KestraneFoundation::decodeJSON<Artifact>(json);
}

// iso must be valid, because the parse result is dereferenced unchecked. Every call draws a random
// id, so two captures with the same date still count as different rows.
PendingCapture captureListPending(const QString& iso, std::optional<QString> serverArtifactID = std::nullopt)
{
    PendingCapture capture;
    capture.id = QUuid::createUuid();
    capture.title = QStringLiteral("Capture");
    capture.createdAt = KestraneMac::CaptureQueueDate::from(*KestraneFoundation::parseISO8601(iso));
    capture.updatedAt = capture.createdAt;
    capture.serverArtifactID = std::move(serverArtifactID);
    return capture;
}

// Keeps list order, so one vector comparison checks which rows exist and where they stand.
std::vector<QString> captureListIDs(const std::vector<ArtifactListItem>& items)
{
    std::vector<QString> ids;
    for (const auto& item : items)
        ids.push_back(item.id());
    return ids;
}

// Stores name, email and source exactly as given; spaces and capitals must survive to here for the
// key tests to show any normalising.
ArtifactMeetingParticipant captureListPerson(std::optional<QString> name, std::optional<QString> email,
                                             std::optional<QString> source = std::nullopt, bool organizer = false,
                                             bool self = false)
{
    ArtifactMeetingParticipant p;
    p.name = std::move(name);
    p.email = std::move(email);
    p.source = std::move(source);
    p.isOrganizer = organizer;
    p.isSelf = self;
    return p;
}

} // namespace

TEST(NotesListRows, MergesNewestFirstAndHidesArtifactsAPendingCaptureNames)
{
    const auto older = captureListArtifact("a-old", "2026-05-01T10:00:00Z");
    const auto newer = captureListArtifact("a-new", "2026-05-03T10:00:00Z");
    const auto same = captureListArtifact("a-same", "2026-05-02T10:00:00Z");
    const auto twin = captureListArtifact("a-twin", "2026-05-02T10:00:00Z");
    auto undated = captureListArtifact("a-undated", "not a date");
    // An unreadable timestamp sorts as 1 January of year 1, UTC. The row therefore sinks to the
    // bottom instead of being dropped.
    EXPECT_EQ(ArtifactListItem::remote(undated).sortDate(),
              KestraneFoundation::secondsSinceReferenceDate(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)));

    EXPECT_EQ(captureListIDs(KestraneMac::ArtifactListBuilder::make({undated, older, newer}, {})),
              (std::vector<QString>{"a-new", "a-old", "a-undated"}));

    // Shares its exact instant with a-same and a-twin to force a tie. The pending row comes first,
    // and the two remote rows keep their input order.
    const auto onSameDay = captureListPending("2026-05-02T10:00:00Z");
    // Names a-new as its server artifact, so the remote a-new row disappears and this capture
    // stands in for it. It keeps its own April date and so lands below a-old, not at the top where
    // a-new was.
    const auto naming = captureListPending("2026-04-01T00:00:00Z", QStringLiteral("a-new"));
    const auto unnamed = captureListPending("2026-06-01T00:00:00Z");
    const auto items =
        KestraneMac::ArtifactListBuilder::make({undated, same, older, newer, twin}, {onSameDay, naming, unnamed});
    const auto local = [](const PendingCapture& c) { return "local-" + KestraneFoundation::upperUUIDString(c.id); };
    // Eight inputs give seven rows, since a-new is hidden: 1 June, 2 May three times, 1 May, 1
    // April, then the undated one.
    EXPECT_EQ(captureListIDs(items),
              (std::vector<QString>{local(unnamed), local(onSameDay), "a-same", "a-twin", "a-old", local(naming),
                                    "a-undated"}));
    EXPECT_EQ(items[5], ArtifactListItem::pending(naming));
    EXPECT_TRUE(local(unnamed).startsWith("local-") && local(unnamed).mid(6) == local(unnamed).mid(6).toUpper());
}

TEST(NotesListRows, StatusTexts)
{
    const std::pair<PendingCaptureStatus, const char*> pending[] = {
        {PendingCaptureStatus::finalizing, "Saving capture"}, {PendingCaptureStatus::queued, "Queued"},
        {PendingCaptureStatus::creatingArtifact, "Creating note"}, {PendingCaptureStatus::uploading, "Uploading"},
        {PendingCaptureStatus::processing, "Generating notes"}, {PendingCaptureStatus::failed, "Needs attention"},
    };
    for (const auto& [status, text] : pending) {
        auto capture = captureListPending("2026-01-01T00:00:00Z");
        capture.status = status;
        EXPECT_EQ(ArtifactListItem::pending(capture).status(), text);
    }
    // Remote text is capitalised word by word with the remaining letters lowered. Spaces part
    // words but underscores don't, hence "In_progress".
    const std::pair<const char*, const char*> remote[] = {
        {"ready", "Ready"}, {"failed", "Failed"}, {"PROCESSING now", "Processing Now"}, {"in_progress", "In_progress"}};
    for (const auto& [status, text] : remote)
        EXPECT_EQ(ArtifactListItem::remote(captureListArtifact("a", "2026-01-01T00:00:00Z", status)).status(), text);
}

TEST(NotesListRows, DuplicateLookupMayCreateOnlyAfterServerErrors)
{
    // The rule takes an exception_ptr; a generic lambda lets API errors and foreign exceptions go
    // through the same call.
    const auto allows = [](auto error) {
        return KestraneMac::CaptureDuplicateLookup::canCreateAfterListFailure(std::make_exception_ptr(error));
    };
    // The permitted range is 500 to 599 with both ends included; 499 and 600 sit just outside it.
    EXPECT_TRUE(allows(KestraneAPIError::httpError(500, "x")));
    EXPECT_TRUE(allows(KestraneAPIError::httpError(599, "x")));
    EXPECT_FALSE(allows(KestraneAPIError::httpError(499, "x")));
    EXPECT_FALSE(allows(KestraneAPIError::httpError(600, "x")));
    EXPECT_FALSE(allows(KestraneAPIError::httpError(404, "x")));
    // Timeouts and a lost network refuse creation. So does the text "500" in a message or in
    // another exception type, because it isn't an HTTP status.
    EXPECT_FALSE(allows(KestraneAPIError::requestTimedOut()));
    EXPECT_FALSE(allows(KestraneAPIError::networkUnavailable()));
    EXPECT_FALSE(allows(KestraneAPIError::serverMessage("500")));
    EXPECT_FALSE(allows(std::runtime_error("500")));
    // A null exception pointer is valid input and means no.
    EXPECT_FALSE(KestraneMac::CaptureDuplicateLookup::canCreateAfterListFailure(nullptr));
}

TEST(CapturePeopleSelection, IdentityKeys)
{
    // A trimmed, lower-cased email wins over everything else. A blank email counts as absent, and
    // the key falls back to the normalised name plus source, then to the organizer flag plus
    // source. The source is copied untouched, so " Calendar" keeps its space and capital; a
    // missing one reads "unknown".
    const std::pair<ArtifactMeetingParticipant, const char*> cases[] = {
        {captureListPerson("Ann", QStringLiteral("  Ann@Example.COM \n"), "calendar"), "email:ann@example.com"},
        {captureListPerson("  Ann Lee ", std::nullopt, "manual"), "name:ann lee|source:manual"},
        {captureListPerson("Ann", QStringLiteral("   "), " Calendar"), "name:ann|source: Calendar"},
        {captureListPerson("Ann", std::nullopt), "name:ann|source:unknown"},
        {captureListPerson(QStringLiteral("   "), std::nullopt, "manual", true), "unknown|organizer:true|source:manual"},
        {captureListPerson(std::nullopt, std::nullopt), "unknown|organizer:false|source:unknown"},
    };
    for (const auto& [participant, key] : cases)
        EXPECT_EQ(People::identity(participant), key);
}

TEST(CapturePeopleSelection, RowsContainsAndAdding)
{
    EXPECT_TRUE(People::rows(std::nullopt).empty());
    ArtifactCaptureContext context;
    context.meetingTitle = "Review";
    context.captureKind = "online_meeting";
    // The user's own entry is left out of the rows, yet contains still finds it by email. An empty
    // row list therefore doesn't mean the context has no participants.
    context.participants = {captureListPerson("Me", QStringLiteral("me@x.com"), "calendar", false, true)};
    EXPECT_TRUE(People::rows(context).empty());
    EXPECT_TRUE(People::contains(QStringLiteral(" ME@x.com "), context));
    EXPECT_FALSE(People::contains(QStringLiteral("ann@x.com"), std::nullopt));

    // Ann's two entries share an email key despite different names and sources. Bob has no email,
    // so his source splits him into a manual and a calendar row, while "BOB " folds into the
    // manual one. The guest with a blank name folds into the nameless guest.
    const auto ann = captureListPerson("Ann", QStringLiteral("Ann@X.com"), "calendar");
    const auto annAgain = captureListPerson("Ann L", QStringLiteral(" ann@x.COM "), "manual");
    const auto bobManual = captureListPerson("Bob", std::nullopt, "manual");
    const auto bobCalendar = captureListPerson(" bob ", std::nullopt, "calendar");
    const auto bobManualAgain = captureListPerson("BOB ", std::nullopt, "manual");
    const auto organiser = captureListPerson(std::nullopt, std::nullopt, "calendar", true);
    const auto guest = captureListPerson(std::nullopt, std::nullopt, "calendar", false);
    const auto guestAgain = captureListPerson(QStringLiteral(" "), std::nullopt, "calendar", false);
    context.participants.insert(context.participants.end(),
                                {ann, annAgain, bobManual, bobCalendar, bobManualAgain, organiser, guest, guestAgain});
    const auto rows = People::rows(context);
    std::vector<QString> keys;
    for (const auto& row : rows)
        keys.push_back(row.id);
    // Nine participants shrink to five rows, in order of first appearance.
    EXPECT_EQ(keys, (std::vector<QString>{"email:ann@x.com", "name:bob|source:manual", "name:bob|source:calendar",
                                          "unknown|organizer:true|source:calendar",
                                          "unknown|organizer:false|source:calendar"}));
    // The first entry of a duplicate pair is kept whole; nothing is merged in from annAgain.
    EXPECT_EQ(rows[0].participant, ann);

    // Adding someone already there only sets the kind.
    const auto same = People::adding(annAgain, context, CaptureMode::inPerson, "ignored");
    // The stored list stays as it was, duplicates and self entry included, and the existing title
    // beats the one passed in.
    EXPECT_EQ(same.participants, context.participants);
    EXPECT_EQ(same.captureKind, "in_person_meeting");
    EXPECT_EQ(same.meetingTitle, "Review");
    const auto added = People::adding(captureListPerson("Cy", QStringLiteral("cy@x.com")), context, CaptureMode::microphone, "");
    EXPECT_EQ(added.participants.size(), context.participants.size() + 1);
    EXPECT_EQ(added.participants.back().email, "cy@x.com");
    EXPECT_EQ(added.captureKind, "voice_note");

    // With no context yet, one is created and the title is trimmed. Comparing whole values also
    // proves that the other fields keep their defaults.
    const auto fresh = People::adding(ann, std::nullopt, CaptureMode::meeting, QStringLiteral("  Weekly sync \n"));
    ArtifactCaptureContext expected;
    expected.meetingTitle = "Weekly sync";
    expected.captureKind = "online_meeting";
    expected.participants = {ann};
    EXPECT_EQ(fresh, expected);
    // A blank title becomes absent, not an empty string.
    EXPECT_EQ(People::adding(ann, std::nullopt, CaptureMode::meeting, QStringLiteral("   ")).meetingTitle, std::nullopt);
}
