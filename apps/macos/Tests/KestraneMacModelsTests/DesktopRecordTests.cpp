/*
 * Exercises the calendar, meeting, user profile and task records against JSON text. Each record is
 * decoded, checked field by field or encoded again, and then given input with a missing or
 * mistyped field that must fail as a whole. Calendar events also feed two conversions, into a
 * capture context and into a meeting candidate. Dates stay as text inside an event and are parsed
 * on request, so an unreadable date does not stop the event from decoding.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/MeetingCandidate.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Models/UserProfile.h>

#include <QTimeZone>

using namespace KestraneMac;
using namespace KestraneMacTests;

namespace {

// Shared by the calendar and meeting tests. The three attendees differ on purpose: one has a name
// and a response, one is a room marked as a resource, and one is the user, with no display name.
const char* eventJSON = R"({"eventId":"ev1","title":"Standup","startAt":"2024-05-01T09:00:00.500Z","endAt":"2024-05-01T09:15:00Z",
    "allDay":false,"attendeeCount":5,"organizerEmail":"o@x.test","joinUrl":"https://meet.google.com/abc-defg-hij",
    "recurringEventId":"r1","calendarConnectionId":"cc1","calendarId":"primary",
    "attendees":[{"email":"a@x.test","displayName":"Ana","responseStatus":"accepted","isOrganizer":true,"isSelf":false,"isResource":false},
                 {"email":"room@x.test","displayName":"Room 1","isOrganizer":false,"isSelf":false,"isResource":true},
                 {"email":"b@x.test","isOrganizer":false,"isSelf":true,"isResource":false}]})";

// Holds just the fields a task needs, in the order the encoder writes them, because one test
// compares the encoded text with it byte for byte.
const char* desktopRecordTaskJSON = R"({"taskId":"t1","title":"Call","completed":false,"createdAt":"2024-05-01T09:00:00Z","updatedAt":"2024-05-01T09:00:00Z"})";

} // namespace

TEST(CalendarRecords, EventRoundTripsAndBuildsTheCaptureContext)
{
    const auto event = decodeText<CalendarEvent>(eventJSON);
    EXPECT_EQ(decodeJSON<CalendarEvent>(encodeValue(event)), event);
    EXPECT_EQ(event.startDate(), QDateTime(QDate(2024, 5, 1), QTime(9, 0, 0, 500), QTimeZone::utc()));

    const auto context = event.captureContext();
    EXPECT_EQ(context.calendarEventId, QStringLiteral("ev1"));
    // The context carries the original text of the start time, fraction included, not a date
    // formatted again.
    EXPECT_EQ(context.scheduledStartAt, QStringLiteral("2024-05-01T09:00:00.500Z"));
    EXPECT_EQ(context.meetingUrl, QStringLiteral("https://meet.google.com/abc-defg-hij"));
    EXPECT_EQ(context.calendarConnectionId, QStringLiteral("cc1"));
    // The event says five attendees, yet no speaker count is derived from it.
    EXPECT_FALSE(context.expectedSpeakerCount);
    EXPECT_FALSE(context.captureKind);
    // Three attendees become two participants because the room is left out. This is an ASSERT
    // since the lines below index into the list.
    ASSERT_EQ(context.participants.size(), 2u);
    EXPECT_EQ(context.participants[0].name, QStringLiteral("Ana"));
    // A missing display name stays empty; the email address is not put in its place.
    EXPECT_FALSE(context.participants[1].name);
    EXPECT_EQ(context.participants[1].email, QStringLiteral("b@x.test"));
    EXPECT_TRUE(context.participants[1].isSelf);
    for (const auto& p : context.participants)
        EXPECT_EQ(p.source, QStringLiteral("calendar"));
    EXPECT_TRUE(context.speakerEvents.empty());
}

TEST(CalendarRecords, MinimalEventsAndFailures)
{
    // The start has no time and the end is not a date at all, yet both are accepted as plain text.
    const std::string minimal = R"({"eventId":"e","title":"T","startAt":"2024-05-01","endAt":"x","allDay":true,"attendeeCount":0})";
    const auto event = decodeText<CalendarEvent>(minimal);
    // Absent optional fields are left out when encoding, not written as null, so the text comes
    // back unchanged.
    EXPECT_EQ(encodeText(event), minimal);
    EXPECT_FALSE(event.startDate());
    // The context still receives the start text even though startDate() could not parse it.
    EXPECT_EQ(event.captureContext().scheduledStartAt, QStringLiteral("2024-05-01"));
    EXPECT_TRUE(event.captureContext().participants.empty());
    EXPECT_FALSE(event.captureContext().meetingUrl);
    // An explicit null for attendees is accepted, just like a missing key.
    EXPECT_TRUE(decodes<CalendarEvent>(R"({"eventId":"e","title":"T","startAt":"s","endAt":"e","allDay":true,"attendeeCount":0,"attendees":null})"));

    // In turn: no attendee count, a join URL that does not parse, and an attendee without
    // isResource. An optional field may be absent, but once present it must be valid.
    const std::vector<const char*> failing{
        R"({"eventId":"e","title":"T","startAt":"s","endAt":"e","allDay":true})",
        R"({"eventId":"e","title":"T","startAt":"s","endAt":"e","allDay":true,"attendeeCount":0,"joinUrl":"not a url"})",
        R"({"eventId":"e","title":"T","startAt":"s","endAt":"e","allDay":true,"attendeeCount":0,"attendees":[{"isOrganizer":false,"isSelf":false}]})",
    };
    for (const char* text : failing)
        EXPECT_FALSE(decodes<CalendarEvent>(text)) << text;
    // syncedAt is required even when the events themselves decode.
    EXPECT_FALSE(decodes<CalendarEventsResponse>(std::string(R"({"events":[)") + minimal + "]}"));
    EXPECT_TRUE(decodes<CalendarEventsResponse>(std::string(R"({"syncedAt":"now","events":[)") + minimal + "]}"));
    // One incomplete event fails the whole response; it is not skipped to keep the good one.
    EXPECT_FALSE(decodes<CalendarEventsResponse>(std::string(R"({"syncedAt":"now","events":[)") + minimal + R"(,{"eventId":"x"}]})"));
}

TEST(CalendarRecords, ConnectionAndOAuthStart)
{
    const auto connection = decodeText<CalendarConnection>(R"({"connected":true,"provider":"google","email":"a@x.test","status":"connected"})");
    EXPECT_NE(connection, CalendarConnection::loading());
    EXPECT_EQ(CalendarConnection::notConnected().status, QStringLiteral("not_connected"));
    EXPECT_FALSE(decodes<CalendarConnection>(R"({"connected":true,"provider":"google"})"));
    EXPECT_EQ(decodeText<CalendarOAuthStartResponse>(R"({"authorizationUrl":"https://accounts.test/o?x=1"})").authorizationUrl,
              QUrl(QStringLiteral("https://accounts.test/o?x=1")));
    // An empty authorization URL is a decoding failure, not an empty QUrl.
    EXPECT_FALSE(decodes<CalendarOAuthStartResponse>(R"({"authorizationUrl":""})"));
}

TEST(MeetingCandidate, SignaturesAndMatching)
{
    const auto zoom = MeetingCandidate::detected(QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom Meeting"),
                                                 QStringLiteral("Zoom"), QStringLiteral("Meeting"));
    // The signature joins the first two arguments with a bar and in lower case, so the same window
    // gives the same signature however its text is capitalised.
    EXPECT_EQ(zoom.signature, QStringLiteral("us.zoom.xos|zoom meeting"));
    EXPECT_EQ(zoom.signature, MeetingCandidate::detected(QStringLiteral("US.ZOOM.XOS"), QStringLiteral("ZOOM meeting"),
                                                         QStringLiteral("Zoom"), QStringLiteral("Meeting")).signature);
    EXPECT_NE(zoom.signature, MeetingCandidate::detected(QStringLiteral("us.zoom.xos"), QStringLiteral("Other call"),
                                                         QStringLiteral("Zoom"), QStringLiteral("Other")).signature);

    const auto event = decodeText<CalendarEvent>(eventJSON);
    // Matching takes the title, event ID, join URL and start from the event but keeps the detected
    // application and signature. The result still does not count as scheduled.
    const auto matched = zoom.matched(event);
    EXPECT_FALSE(matched.isScheduled);
    EXPECT_EQ(matched.signature, zoom.signature);
    EXPECT_EQ(matched.applicationName, QStringLiteral("Zoom"));
    EXPECT_EQ(matched.title, QStringLiteral("Standup"));
    EXPECT_EQ(matched.calendarEventID, QStringLiteral("ev1"));
    EXPECT_EQ(matched.joinURL, event.joinUrl);
    EXPECT_EQ(matched.startAt, event.startDate());

    // A candidate can be built from an event whose start cannot be parsed: its start is left empty
    // and the rest is filled in.
    auto unreadable = event;
    unreadable.startAt = QStringLiteral("tomorrow");
    const auto scheduled = MeetingCandidate::scheduled(unreadable);
    // A scheduled candidate has no window, so its signature is built from a fixed prefix and the
    // event ID.
    EXPECT_EQ(scheduled.signature, QStringLiteral("google-calendar|ev1"));
    EXPECT_EQ(scheduled.applicationName, QStringLiteral("Google Calendar"));
    EXPECT_TRUE(scheduled.isScheduled);
    EXPECT_FALSE(scheduled.startAt);
    auto other = scheduled;
    other.joinURL.reset();
    EXPECT_NE(other, scheduled);
}

TEST(UserProfileRecords, ProfileAndDirectory)
{
    const auto response = decodeText<UserProfileResponse>(R"({"user":{"userId":"u","email":"e@x.test","name":"N","devicePhoneValidated":null}})");
    // The operands are optionals, so this tests presence, not value: the null in the JSON must
    // read as absent, whereas a stored false would count as present.
    EXPECT_FALSE(response.user.avatar || response.user.phoneNumber || response.user.devicePhoneValidated);
    // The null that was read is not written back; the key disappears.
    EXPECT_EQ(encodeText(response.user), R"({"userId":"u","email":"e@x.test","name":"N"})");
    EXPECT_FALSE(decodes<UserProfileResponse>(R"({"user":{"userId":"u","email":"e@x.test"}})"));
    auto changed = response.user;
    changed.phoneNumberMode = QStringLiteral("kestrane_number");
    EXPECT_NE(changed, response.user);

    EXPECT_TRUE(decodeText<OrgDirectoryResponse>(R"({"users":[],"totalCount":0})").users.empty());
    EXPECT_FALSE(decodes<OrgDirectoryResponse>(R"({"users":[]})"));
    // The entry has just an ID and a name, which is too little for a directory user, and that
    // fails the whole directory.
    EXPECT_FALSE(decodes<OrgDirectoryResponse>(R"({"users":[{"userId":"u","name":"n"}],"totalCount":1})"));
}

TEST(TaskRecords, MinimalTaskAndStrictness)
{
    const auto task = decodeText<KestraneTask>(desktopRecordTaskJSON);
    EXPECT_EQ(encodeText(task), desktopRecordTaskJSON);
    Json json = Json::parse(desktopRecordTaskJSON);
    // Nulls for optional fields must read as absent and vanish on encoding, while urgency keeps
    // its number.
    json["completedAt"] = nullptr;
    json["artifact"] = nullptr;
    json["urgency"] = 3;
    const auto withNulls = decodeJSON<KestraneTask>(json);
    EXPECT_FALSE(withNulls.completedAt || withNulls.artifact);
    EXPECT_EQ(encodeValue(withNulls)["urgency"], 3);
    EXPECT_FALSE(encodeValue(withNulls).contains("completedAt"));

    // Each change breaks a valid task in one way: a required date removed, a boolean given as
    // text, and a linked artifact without its timestamp. Text is not coerced to a boolean.
    const std::vector<std::function<void(Json&)>> failing{
        [](Json& j) { j.erase("createdAt"); },
        [](Json& j) { j["completed"] = "true"; },
        [](Json& j) { j["artifact"] = Json::parse(R"({"artifactId":"a","title":"t","type":"note","source":"s","status":"ready"})"); },
    };
    for (const auto& change : failing) {
        Json bad = Json::parse(desktopRecordTaskJSON);
        change(bad);
        EXPECT_THROW(decodeJSON<KestraneTask>(bad), KestraneFoundation::JSONDecodingError);
        Json page = Json::parse(R"({"totalCount":1,"hasMore":false})");
        // A good task followed by the bad one: the page must throw, not return the one that
        // decoded.
        page["tasks"] = Json::array({Json::parse(desktopRecordTaskJSON), bad});
        EXPECT_THROW(decodeJSON<TaskListResponse>(page), KestraneFoundation::JSONDecodingError);
    }
}

TEST(TaskRecords, SourceArtifactAndLinkEquality)
{
    Json json = Json::parse(desktopRecordTaskJSON);
    json["artifact"] = Json::parse(R"({"artifactId":"a1","title":"t","type":"note","source":"s","status":"ready","timestamp":"x"})");
    const auto linked = decodeJSON<KestraneTask>(json);
    EXPECT_EQ(linked.sourceArtifactID(), QStringLiteral("a1"));
    auto retitled = linked;
    retitled.artifact->title = QStringLiteral("other");
    // Equality reaches into the linked artifact, so a new title there makes the tasks differ.
    EXPECT_NE(retitled, linked);
    // The task's own artifactId wins over the embedded artifact, which still says a1. With neither
    // of them set there is no source ID.
    retitled.artifactId = QStringLiteral("a2");
    EXPECT_EQ(retitled.sourceArtifactID(), QStringLiteral("a2"));
    EXPECT_FALSE(decodeText<KestraneTask>(desktopRecordTaskJSON).sourceArtifactID());
}

TEST(TaskRecords, UpdateBodies)
{
    // The zone is 7200 seconds ahead of UTC, so 11:30:00.750 is written as 09:30:00Z: converted to
    // UTC and without the fraction.
    const QDateTime now(QDate(2024, 5, 1), QTime(11, 30, 0, 750), QTimeZone(7200));
    EXPECT_EQ(encodeText(TaskUpdateRequest::marking(true, now)), R"({"completed":true,"completedAt":"2024-05-01T09:30:00Z"})");
    // Marking a task as not completed ignores the time and sends no completedAt key.
    EXPECT_EQ(encodeText(TaskUpdateRequest::marking(false, now)), R"({"completed":false})");
    EXPECT_EQ(encodeText(TaskAssigneeUpdateRequest{QStringLiteral("p1")}), R"({"assigneePersonId":"p1"})");
    // Here an empty optional must be written as an explicit null, unlike the other records, which
    // drop the key. A null QString inside the optional is still a value and is sent as empty text.
    EXPECT_EQ(encodeText(TaskAssigneeUpdateRequest{std::nullopt}), R"({"assigneePersonId":null})");
    EXPECT_EQ(encodeText(TaskAssigneeUpdateRequest{QString()}), R"({"assigneePersonId":""})");
}
