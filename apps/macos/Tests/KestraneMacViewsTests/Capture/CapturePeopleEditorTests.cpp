/*
 * Checks the people editor of the capture screen at two levels. The first tests call its static
 * helpers with plain values, to pin down the calendar window, row texts, counts and directory
 * filtering. The later ones show a real editor through PeopleEditorFixture, drive it with clicks,
 * key presses and model changes, and then read both the visible labels and the context stored in
 * the capture coordinator. Widgets are looked up by object name, so those names are part of what
 * the tests rely on. All event times hang on one fixed instant, which the editor also receives as
 * its clock.
 */
#include "CaptureScreenTestSupport.h"

#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Models/CapturePeopleSelection.h>
#include <KestraneMac/Views/Capture/CapturePeopleEditor.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using KestraneMac::ArtifactCaptureContext;
using KestraneMac::ArtifactMeetingParticipant;
using KestraneMac::CalendarAttendee;
using KestraneMac::CalendarEvent;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePeopleEditor;
using KestraneMac::OrgDirectoryUser;
using CaptureScreenTestSupport::captureScreenChild;

// Both the static suggestion checks and the editor's injected clock use this instant, so an offset
// of 300 always means five minutes ahead, whatever the real time is.
const QDateTime peopleEditorNow = QDateTime::fromString("2026-03-02T10:00:00Z", Qt::ISODate);

// Builds a half-hour event relative to the fixed instant. An offset of 300 starts at 10:05:00Z and
// ends at 10:35:00Z. Leaving out attendees gives an event with no list at all, which is distinct
// from one with an empty list.
CalendarEvent peopleEditorEvent(QString id, qint64 offsetSeconds, bool allDay = false,
                                std::optional<std::vector<CalendarAttendee>> attendees = std::nullopt)
{
    CalendarEvent event;
    event.eventId = id;
    event.title = "Event " + id;
    event.startAt = peopleEditorNow.addSecs(offsetSeconds).toString(Qt::ISODate);
    event.endAt = peopleEditorNow.addSecs(offsetSeconds + 1800).toString(Qt::ISODate);
    event.allDay = allDay;
    event.attendees = std::move(attendees);
    return event;
}

// The defaults match what the editor stores for typed people and for directory chips, so the
// result serves directly as the expected value in whole-participant comparisons.
ArtifactMeetingParticipant peopleEditorPerson(std::optional<QString> name, std::optional<QString> email,
                                              QString source = "manual", bool isSelf = false)
{
    ArtifactMeetingParticipant participant;
    participant.name = std::move(name);
    participant.email = std::move(email);
    participant.source = source;
    participant.isSelf = isSelf;
    return participant;
}

QStringList peopleEditorRowTitles(QWidget& editor)
{
    QStringList titles;
    // isVisibleTo asks whether a label would show whenever the editor does, so the result doesn't
    // depend on the window's own state, while rows hidden inside the editor are left out.
    for (QLabel* label : editor.findChildren<QLabel*>("capture.people.person.title"))
        if (label->isVisibleTo(&editor))
            titles << label->text();
    return titles;
}

TEST(CapturePeopleEditorTests, SuggestsTheClosestTimedEventWithinTwoHours)
{
    // The window is open at its edge: 7200 seconds away is out, 7199 is in, and past starts count
    // like future ones. In the tie both events are 600 seconds away, so the first listed wins; in
    // the last case 100 seconds beats 3000.
    const struct {
        const char* name;
        std::vector<CalendarEvent> events;
        std::optional<QString> suggested;
    } cases[] = {
        {"exactly two hours ahead", {peopleEditorEvent("a", 7200)}, std::nullopt},
        {"started 7199 s ago", {peopleEditorEvent("a", -7199)}, QString("a")},
        {"all day", {peopleEditorEvent("a", 0, true)}, std::nullopt},
        {"tie keeps list order", {peopleEditorEvent("before", -600), peopleEditorEvent("after", 600)},
         QString("before")},
        {"closest wins", {peopleEditorEvent("far", 3000), peopleEditorEvent("near", -100)}, QString("near")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = CapturePeopleEditor::suggestedEvent(c.events, peopleEditorNow);
        EXPECT_EQ(event ? std::optional<QString>(event->eventId) : std::nullopt, c.suggested);
    }
    // With offset 0 this event would be the best possible match, so only the unreadable start time
    // can explain the empty result.
    CalendarEvent unparsable = peopleEditorEvent("x", 0);
    unparsable.startAt = "soon";
    EXPECT_FALSE(CapturePeopleEditor::suggestedEvent({unparsable}, peopleEditorNow));
}

TEST(CapturePeopleEditorTests, RowTextsCountAndDirectoryRules)
{
    // The title uses the trimmed name, then the address, then a fixed text. The subtitle is
    // dropped when the address equals the name ignoring case, as with Ada and ADA, but stays when
    // the address itself became the title. The remove label takes the raw name or address
    // untrimmed, so a blank name still wins over the address there.
    const struct {
        ArtifactMeetingParticipant person;
        const char* title;
        std::optional<QString> subtitle;
        const char* remove;
    } rows[] = {
        {peopleEditorPerson("Ada", "ADA"), "Ada", std::nullopt, "Remove Ada"},
        {peopleEditorPerson(" Ada ", "ada@example.com"), "Ada", QString("ada@example.com"), "Remove  Ada "},
        {peopleEditorPerson(std::nullopt, "x@example.com"), "x@example.com", QString("x@example.com"),
         "Remove x@example.com"},
        {peopleEditorPerson(" ", "x@example.com"), "x@example.com", QString("x@example.com"), "Remove  "},
        {peopleEditorPerson(std::nullopt, std::nullopt), "Unknown person", std::nullopt, "Remove person"},
        {peopleEditorPerson(std::nullopt, ""), "Unknown person", std::nullopt, "Remove "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        EXPECT_EQ(CapturePeopleEditor::participantTitle(r.person), r.title);
        EXPECT_EQ(CapturePeopleEditor::participantSubtitle(r.person), r.subtitle);
        EXPECT_EQ(CapturePeopleEditor::removeLabel(r.person), r.remove);
    }

    // The two A entries share one address once trimmed and lowercased, and the third entry is the
    // user. The count is therefore one for the user plus one for A, giving 2 rather than 4.
    // Without a context only the user is left, and microphone mode ignores the context entirely.
    ArtifactCaptureContext context;
    context.participants = {peopleEditorPerson("A", "a@example.com"), peopleEditorPerson("A", " A@EXAMPLE.com "),
                            peopleEditorPerson("Me", "me@example.com", "calendar", true)};
    EXPECT_EQ(CapturePeopleEditor::countText(CaptureMode::meeting, std::nullopt), "1 expected");
    EXPECT_EQ(CapturePeopleEditor::countText(CaptureMode::inPerson, context), "2 expected");
    EXPECT_EQ(CapturePeopleEditor::countText(CaptureMode::microphone, context), "You");

    KestraneMac::UserProfile profile;
    profile.email = "Me@Example.com";
    profile.name = "Me";
    // User 1 matches the profile ignoring case and user 2 is already a participant, so 3 and 4
    // remain. An empty address doesn't exclude user 4 as long as the profile has an address of its
    // own.
    const std::vector<OrgDirectoryUser> directory = {
        {"1", "Me", "me@example.com"}, {"2", "A", "a@example.com"}, {"3", "B", "b@example.com"}, {"4", "E", ""}};
    const auto available = CapturePeopleEditor::availableDirectoryUsers(directory, profile, context);
    ASSERT_EQ(available.size(), 2u);
    EXPECT_EQ(available[0].userId, "3");
    EXPECT_EQ(available[1].userId, "4");
    // Without a profile the empty address is the user's.
    const auto noProfile = CapturePeopleEditor::availableDirectoryUsers(directory, std::nullopt, std::nullopt);
    ASSERT_EQ(noProfile.size(), 3u);
    EXPECT_EQ(noProfile.back().userId, "3");

    // Whitespace counts as blank in both fields, and one filled field is enough.
    EXPECT_FALSE(CapturePeopleEditor::canAddManualPerson(" ", "\n"));
    EXPECT_TRUE(CapturePeopleEditor::canAddManualPerson("", "x"));

    // Of the three attendees, the first has the fifth field set and the second the sixth. Neither
    // is counted, which leaves only B for the title.
    CalendarEvent event = peopleEditorEvent("e", 0, false,
                                            std::vector<CalendarAttendee>{{"me@example.com", "Me", {}, false, true, false},
                                                                          {"room@example.com", "Room", {}, false, false, true},
                                                                          {"b@example.com", "B", {}, false, false, false}});
    EXPECT_EQ(CapturePeopleEditor::suggestionTitle(event), "Use 1 people from Event e");
}

// Members are destroyed in reverse order, so the editor goes before the model and coordinator it
// was built on. Keep the harness declared first.
struct PeopleEditorFixture {
    CaptureScreenTestSupport::CaptureScreenHarness harness;
    std::unique_ptr<CapturePeopleEditor> editor;

    bool setUp(CaptureMode mode)
    {
        if (!harness.setUp())
            return false;
        // The mode is set before the editor exists, so the directory load count reflects the mode
        // it opens in: none for microphone, one for meeting.
        harness.capture().setMode(mode);
        editor = std::make_unique<CapturePeopleEditor>(*harness.model, harness.capture(),
                                                       [] { return peopleEditorNow; });
        editor->resize(640, 500);
        editor->show();
        // Keyboard focus is only reported inside the active window, and the manual entry test
        // checks hasFocus.
        QApplication::setActiveWindow(editor.get());
        return true;
    }
    // Gives null when no such child exists, which the tests use to assert that a row is absent.
    // Look a child up again after a change that may rebuild it.
    template <class W>
    W* child(const char* name)
    {
        return captureScreenChild<W>(*editor, name);
    }
};

TEST(CapturePeopleEditorTests, VoiceNotesShowOnlyTheUserAndKeepTheContext)
{
    PeopleEditorFixture f;
    ASSERT_TRUE(f.setUp(CaptureMode::microphone));
    ArtifactCaptureContext context;
    context.participants = {peopleEditorPerson("Ada", "ada@example.com")};
    f.harness.capture().setCaptureContext(context);
    // Voice notes take no other people, so opening in this mode must not ask for the directory.
    EXPECT_EQ(f.harness.model->directoryLoads, 0);
    EXPECT_EQ(f.child<QLabel>("capture.people.subtitle")->text(), "Voice notes are always attributed to you.");
    EXPECT_EQ(f.child<QLabel>("capture.people.count")->text(), "You");
    EXPECT_EQ(f.child<QLabel>("capture.people.you.title")->text(), "You");
    // With no profile there is no address to show, and the title falls back to a plain You.
    EXPECT_FALSE(f.child<QLabel>("capture.people.you.subtitle")->isVisible());
    EXPECT_TRUE(peopleEditorRowTitles(*f.editor).isEmpty());
    EXPECT_FALSE(f.child<QLineEdit>("capture.people.manualName")->isVisible());

    KestraneMac::UserProfile profile;
    profile.name = "Grace";
    profile.email = "grace@example.com";
    // The model's change signal alone must refresh the labels; nothing here touches the editor.
    f.harness.model->setProfile(profile);
    EXPECT_EQ(f.child<QLabel>("capture.people.you.title")->text(), "Grace");
    EXPECT_EQ(f.child<QLabel>("capture.people.you.subtitle")->text(), "grace@example.com");

    // Leaving microphone mode triggers the first directory load and brings back Ada, who was
    // hidden but never removed. The count of 2 is the user plus Ada.
    f.harness.capture().setMode(CaptureMode::inPerson);
    EXPECT_EQ(f.harness.model->directoryLoads, 1);
    EXPECT_EQ(f.child<QLabel>("capture.people.subtitle")->text(), "Add who is here so each voice can be identified.");
    EXPECT_EQ(f.child<QLabel>("capture.people.count")->text(), "2 expected");
    EXPECT_EQ(peopleEditorRowTitles(*f.editor), QStringList({"Ada"}));
    EXPECT_EQ(f.harness.capture().captureContext(), context);
}

TEST(CapturePeopleEditorTests, ManualEntryAddsTrimmedPeopleOnce)
{
    PeopleEditorFixture f;
    ASSERT_TRUE(f.setUp(CaptureMode::meeting));
    EXPECT_EQ(f.harness.model->directoryLoads, 1);
    f.harness.capture().setTitle("  Kickoff ");
    // These three pointers are used until the end of the test, so the entry fields and the button
    // must survive each refresh of the rows.
    auto* name = f.child<QLineEdit>("capture.people.manualName");
    auto* email = f.child<QLineEdit>("capture.people.manualEmail");
    auto* add = f.child<QPushButton>("capture.people.add");
    EXPECT_EQ(name->placeholderText(), "Name");
    EXPECT_EQ(email->placeholderText(), "Email (optional)");
    EXPECT_FALSE(add->isEnabled());

    // Return in the name field moves on, even when blank; in the blank e-mail field it does nothing.
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(email->hasFocus());
    QTest::keyClick(email, Qt::Key_Return);
    EXPECT_FALSE(f.harness.capture().captureContext());

    QTest::keyClicks(name, "  Ada Lovelace ");
    QTest::keyClicks(email, "ADA@Example.com");
    EXPECT_TRUE(add->isEnabled());
    // Return in a filled e-mail field submits just like the button.
    QTest::keyClick(email, Qt::Key_Return);
    auto context = f.harness.capture().captureContext();
    ASSERT_TRUE(context);
    // The title typed with surrounding spaces is trimmed when the first person creates the
    // context.
    EXPECT_EQ(context->meetingTitle, "Kickoff");
    EXPECT_EQ(context->captureKind, "online_meeting");
    ASSERT_EQ(context->participants.size(), 1u);
    // The name loses its outer spaces and keeps its case, while the address is stored in
    // lowercase. That normal form is what later duplicate checks can match.
    EXPECT_EQ(context->participants[0], peopleEditorPerson("Ada Lovelace", "ada@example.com"));
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(email->text().isEmpty());
    // Focus returns to the name field, ready for the next person.
    EXPECT_TRUE(name->hasFocus());
    EXPECT_EQ(peopleEditorRowTitles(*f.editor), QStringList({"Ada Lovelace"}));
    EXPECT_EQ(f.child<QLabel>("capture.people.count")->text(), "2 expected");

    // The same address again adds nothing but still clears the fields.
    QTest::keyClicks(name, "Someone");
    // The trailing space is trimmed before comparing, so the address matches Ada even though the
    // name differs.
    QTest::keyClicks(email, "ada@example.com ");
    add->click();
    EXPECT_EQ(f.harness.capture().captureContext()->participants.size(), 1u);
    EXPECT_TRUE(name->text().isEmpty());

    // A name alone is a person; typed twice it is one.
    QTest::keyClicks(name, "Bob");
    add->click();
    // Without an address the trimmed name is compared ignoring case, and the first spelling, Bob,
    // is the one kept.
    QTest::keyClicks(name, " bob");
    add->click();
    context = f.harness.capture().captureContext();
    ASSERT_EQ(context->participants.size(), 2u);
    EXPECT_EQ(context->participants[1], peopleEditorPerson("Bob", std::nullopt));

    // Removing goes by identity.
    auto removes = f.editor->findChildren<QAbstractButton*>("capture.people.person.remove");
    ASSERT_EQ(removes.size(), 2);
    EXPECT_EQ(removes[0]->toolTip(), "Remove person");
    EXPECT_EQ(removes[0]->accessibleName(), "Remove Ada Lovelace");
    removes[0]->click();
    // Lets pending events run before the rows are read again. The earlier button list is not
    // reused after this; the next removal looks its button up afresh.
    QApplication::processEvents();
    EXPECT_EQ(peopleEditorRowTitles(*f.editor), QStringList({"Bob"}));
    f.editor->findChildren<QAbstractButton*>("capture.people.person.remove").value(0)->click();
    context = f.harness.capture().captureContext();
    // Removing the last person leaves a context with an empty list rather than no context.
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->participants.empty());
}

TEST(CapturePeopleEditorTests, DirectoryChipsAddPeopleAndDisappear)
{
    PeopleEditorFixture f;
    ASSERT_TRUE(f.setUp(CaptureMode::inPerson));
    // The loading row appears only while the directory is still empty, so the flag is set before
    // any users are.
    f.harness.model->setLoadingDirectory(true);
    EXPECT_TRUE(f.child<QWidget>("capture.people.organization.loading"));
    EXPECT_EQ(f.child<QLabel>("capture.people.organization.loadingText")->text(), "Loading your organization\u2026");

    KestraneMac::UserProfile profile;
    profile.name = "Me";
    profile.email = "me@example.com";
    f.harness.model->setProfile(profile);
    // Loading is still on here. The user's own entry is dropped despite its different case, which
    // leaves two chips out of three users.
    f.harness.model->setDirectory({{"1", "Me", "ME@example.com"}, {"2", "Ada", "ada@example.com"},
                                   {"3", "Bob", "bob@example.com"}});
    // A reload with a directory at hand keeps showing the chips.
    EXPECT_FALSE(f.child<QWidget>("capture.people.organization.loading"));
    EXPECT_EQ(f.child<QLabel>("capture.people.organization.caption")->text(), "ADD FROM YOUR ORGANIZATION");
    auto chips = f.editor->findChildren<QPushButton*>("capture.people.organization.user");
    ASSERT_EQ(chips.size(), 2);
    EXPECT_EQ(chips[0]->text(), "Ada");
    EXPECT_EQ(chips[0]->accessibleDescription(), "Adds ada@example.com to this capture");
    chips[0]->click();
    QApplication::processEvents();
    const auto context = f.harness.capture().captureContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->captureKind, "in_person_meeting");
    // A person added from a chip equals one typed by hand, including the source value.
    EXPECT_EQ(context->participants, std::vector<ArtifactMeetingParticipant>{peopleEditorPerson("Ada", "ada@example.com")});
    // Chips have to be fetched again, since adding Ada changed the set on offer.
    chips = f.editor->findChildren<QPushButton*>("capture.people.organization.user");
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->property("email").toString(), "bob@example.com");
}

TEST(CapturePeopleEditorTests, CalendarSuggestionReplacesTheContextOrGoesAway)
{
    PeopleEditorFixture f;
    ASSERT_TRUE(f.setUp(CaptureMode::inPerson));
    f.harness.capture().setTitle("My own title");
    auto manual = peopleEditorPerson("Zed", "zed@example.com");
    // Seeds a context with Zed, so that accepting a suggestion can be seen to replace the people
    // rather than add to them.
    f.harness.capture().setCaptureContext(
        KestraneMac::CapturePeopleSelection::adding(manual, std::nullopt, CaptureMode::inPerson, "x"));
    const std::vector<CalendarAttendee> attendees{{"me@example.com", "Me", {}, false, true, false},
                                                  {"ada@example.com", "Ada", {}, true, false, false}};
    // All three start within two hours, and the one 100 seconds away is closest. The closest event
    // is picked first and its attendees are checked afterwards, so there is no fallback to the
    // event at 300 seconds.
    f.harness.model->setEvents({peopleEditorEvent("near", 300, false, attendees),
                                peopleEditorEvent("later", 3000, false, attendees),
                                peopleEditorEvent("empty", 100, false, std::vector<CalendarAttendee>{})});
    // The closest event has no attendees: no row.
    EXPECT_FALSE(f.child<QWidget>("capture.people.suggestion"));
    f.harness.model->setEvents({peopleEditorEvent("near", 300, false, attendees),
                                peopleEditorEvent("later", 3000, false, attendees)});
    auto* accept = f.child<QPushButton>("capture.people.suggestion.accept");
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->text(), "Use 1 people from Event near");
    auto* dismiss = f.child<QAbstractButton>("capture.people.suggestion.dismiss");
    EXPECT_EQ(dismiss->toolTip(), "Dismiss calendar suggestion");
    EXPECT_EQ(dismiss->accessibleName(), "Dismiss Event near calendar suggestion");

    // Dismissed, nothing is offered until another event becomes the closest.
    dismiss->click();
    QApplication::processEvents();
    // The dismissal is remembered by event id. The later event is in range too, but it isn't
    // offered while the dismissed one remains the closest.
    EXPECT_EQ(f.editor->dismissedCalendarSuggestionID(), "near");
    EXPECT_FALSE(f.child<QWidget>("capture.people.suggestion"));
    // Dropping the near event makes the later one the closest, and its id differs from the
    // dismissed one.
    f.harness.model->setEvents({peopleEditorEvent("later", 3000, false, attendees)});
    accept = f.child<QPushButton>("capture.people.suggestion.accept");
    ASSERT_TRUE(accept);
    EXPECT_EQ(accept->text(), "Use 1 people from Event later");
    accept->click();
    QApplication::processEvents();
    // The context now comes from the event: its participants are Me and Ada, and Zed is gone. The
    // title typed by the user stays as it was, and the accepted event is no longer suggested.
    const auto context = f.harness.capture().captureContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->calendarEventId, "later");
    EXPECT_EQ(context->captureKind, "in_person_meeting");
    EXPECT_EQ(context->participants.size(), 2u); // the user's own entry is kept, not shown
    EXPECT_EQ(peopleEditorRowTitles(*f.editor), QStringList({"Ada"}));
    EXPECT_EQ(f.harness.capture().title(), "My own title");
    EXPECT_FALSE(f.child<QWidget>("capture.people.suggestion"));
}

} // namespace
