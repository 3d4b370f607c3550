// A note's People block: when it shows, its tool texts as tables, and which
// tools an editor gets and what each asks the page for, driven by object name.
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDocumentSection.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeopleBlock.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace ArtifactPeopleBlockTests {

using namespace KestraneMac;
using Block = ArtifactPeopleBlock;

// Checks the People block of a note in two ways: static functions of Block are called over tables
// of inputs, and whole blocks are built and searched by object name. The small builders below make
// a note, a capture context, a person and a speaker, which the tables combine. A tool that is not
// offered must be absent from the widget tree, because the tests compare findChild with nullptr
// and not visibility. Clicks on the tools are observed as signals of the block, a click on a
// person row through the callback given to the constructor.
Artifact note(const char* status, const char* source, std::optional<ArtifactCaptureContext> context)
{
    Artifact artifact;
    artifact.artifactId = QStringLiteral("a1");
    artifact.status = QString::fromLatin1(status);
    artifact.source = QString::fromLatin1(source);
    artifact.captureContext = std::move(context);
    return artifact;
}

// Kind, event and title are independent, so a case can give a kind without an event, an event
// without a kind, or a title alone. An argument left out stays nullopt, which is a different input
// from a blank text.
ArtifactCaptureContext context(std::optional<QString> kind, std::optional<QString> event = std::nullopt,
                               std::optional<QString> title = std::nullopt)
{
    ArtifactCaptureContext c;
    c.captureKind = std::move(kind);
    c.calendarEventId = std::move(event);
    c.meetingTitle = std::move(title);
    return c;
}

ArtifactPerson person(const char* id, const char* name)
{
    ArtifactPerson p;
    p.personId = QString::fromLatin1(id);
    p.name = QString::fromLatin1(name);
    p.state = QStringLiteral("external");
    return p;
}

ArtifactSpeakerAttribution speaker(const char* id)
{
    ArtifactSpeakerAttribution a;
    a.speakerId = QString::fromLatin1(id);
    a.speakerLabel = QStringLiteral("2");
    a.method = QStringLiteral("unattributed");
    a.source = QStringLiteral("system");
    return a;
}

TEST(ArtifactPeopleBlock, WhenItShowsAndItsTexts)
{
    struct Shown {
        bool canEdit;
        bool hasPeople;
        bool hasSpeakers;
        bool shown;
    };
    // One true input is enough to show the block, whichever it is, and with none it stays hidden.
    // So an editor sees it on a note without people or speakers, while a reader needs something to
    // read.
    for (const Shown& c : std::vector<Shown>{{false, false, false, false},
                                             {true, false, false, true},
                                             {false, true, false, true},
                                             {false, false, true, true}}) {
        // Both branches of the conditional must have one type, so the empty list is spelled out
        // instead of written as {}.
        const std::vector<ArtifactPerson> people = c.hasPeople ? std::vector{person("p1", "Ana")} : std::vector<ArtifactPerson>{};
        const std::vector<ArtifactSpeakerAttribution> speakers =
            c.hasSpeakers ? std::vector{speaker("s1")} : std::vector<ArtifactSpeakerAttribution>{};
        EXPECT_EQ(Block::isShown(c.canEdit, people, speakers), c.shown) << c.canEdit << c.hasPeople << c.hasSpeakers;
    }

    struct Linked {
        std::optional<ArtifactCaptureContext> context;
        QString button;
        std::optional<QString> line;
    };
    // The button follows the event id alone; the line also needs a title that is not blank. With
    // "evt" and "  Pour planning " the button says Change and the line has the trimmed title. With
    // "evt" and two spaces the button still says Change, but there is no line.
    const std::vector<Linked> linked{
        {std::nullopt, QStringLiteral("Link Google Calendar meeting"), std::nullopt},
        {context(QStringLiteral("online_meeting")), QStringLiteral("Link Google Calendar meeting"), std::nullopt},
        {context(std::nullopt, QStringLiteral("evt"), QStringLiteral("  Pour planning ")),
         QStringLiteral("Change linked calendar meeting"), QStringLiteral("Linked to Pour planning")},
        {context(std::nullopt, QStringLiteral("evt"), QStringLiteral("  ")), QStringLiteral("Change linked calendar meeting"),
         std::nullopt},
        // A title without a linked event is not a link.
        {context(std::nullopt, std::nullopt, QStringLiteral("Standup")), QStringLiteral("Link Google Calendar meeting"),
         std::nullopt},
    };
    for (const Linked& c : linked) {
        // Status and source are the same for each row, so different results can only come from the
        // context.
        const Artifact artifact = note("ready", "desktop_capture", c.context);
        EXPECT_EQ(Block::calendarButtonTitle(artifact), c.button);
        // Two optionals are compared, so an empty text would fail where nullopt is expected: no
        // line means no value.
        EXPECT_EQ(Block::linkedMeetingText(artifact), c.line);
    }

    // The list must come back empty both when the note has no processing record and when it has
    // one into which no speakers were put. Only after these two steps are s1 and s2 set, and both
    // must be returned.
    Artifact processed = note("ready", "desktop_capture", std::nullopt);
    EXPECT_TRUE(Block::attributions(processed).empty());
    processed.processing = ArtifactProcessing{};
    EXPECT_TRUE(Block::attributions(processed).empty());
    processed.processing->speakerAttributions = std::vector{speaker("s1"), speaker("s2")};
    EXPECT_EQ(Block::attributions(processed).size(), 2u);
}

TEST(ArtifactPeopleBlock, AnEditorGetsTheToolsTheNoteAllows)
{
    // The first four fields are the input, the last four say which tools must then exist. The rows
    // below are filled by position, so a field added in the middle shifts the flags after it.
    struct Tools {
        const char* status;
        const char* source;
        std::optional<ArtifactCaptureContext> context;
        bool canEdit;
        bool add;
        bool calendar;
        bool linkedLine;
        bool share;
    };
    // Adding people follows canEdit in each row, while calendar and share need more. They part in
    // the last row: an uploaded in-person meeting can be shared but not linked, so sharing does
    // not depend on desktop_capture.
    const std::vector<Tools> cases{
        // A reader gets the list alone.
        {"ready", "desktop_capture", context(QStringLiteral("online_meeting")), false, false, false, false, false},
        // A processed meeting capture: every tool.
        {"ready", "desktop_capture", context(QStringLiteral("online_meeting")), true, true, true, false, true},
        // Linked to a meeting: the line too, and the e-mail because of the event.
        {"ready", "desktop_capture", context(std::nullopt, QStringLiteral("evt"), QStringLiteral("Standup")), true, true, true,
         true, true},
        // Not processed yet: only adding people.
        {"processing", "desktop_capture", context(QStringLiteral("online_meeting")), true, true, false, false, false},
        // A voice note is never a calendar meeting, nor shared as one.
        {"ready", "desktop_capture", context(QStringLiteral("voice_note")), true, true, false, false, false},
        // Another source cannot link a calendar meeting.
        {"ready", "upload", context(QStringLiteral("in_person_meeting")), true, true, false, false, true},
    };
    for (const Tools& c : cases) {
        // The trace lasts to the end of this pass, so each check below prints its case. Rows that
        // differ only in their context print the same text.
        SCOPED_TRACE(std::string(c.status) + " " + c.source + (c.canEdit ? " editor" : " reader"));
        // The block is not shown: findChild also finds hidden children, and this test asks only
        // whether they exist.
        Block block(note(c.status, c.source, c.context), {person("p1", "Ana")}, c.canEdit, {}, {}, {});
        // Framed and headed as every other block of the page.
        auto* section = block.findChild<ArtifactDocumentSection*>(QStringLiteral("peopleBlock.section"));
        // Ends the whole test, later cases included, because the next lines dereference section.
        ASSERT_TRUE(section);
        EXPECT_EQ(section->heading(), QStringLiteral("PEOPLE"));
        EXPECT_TRUE(section->findChild<KestraneCard*>());
        EXPECT_TRUE(section->findChild<QWidget*>(QStringLiteral("peopleSection")));
        // Comparing presence with the flag checks both directions: a missing tool fails where one
        // is expected, and an extra one fails where none is.
        EXPECT_EQ(block.findChild<QLabel*>(QStringLiteral("peopleBlock.hint")) != nullptr, c.add);
        EXPECT_EQ(block.findChild<QPushButton*>(QStringLiteral("peopleBlock.addPerson")) != nullptr, c.add);
        EXPECT_EQ(block.findChild<QPushButton*>(QStringLiteral("peopleBlock.linkCalendar")) != nullptr, c.calendar);
        EXPECT_EQ(block.findChild<QLabel*>(QStringLiteral("peopleBlock.linkedMeeting")) != nullptr, c.linkedLine);
        EXPECT_EQ(block.findChild<QPushButton*>(QStringLiteral("peopleBlock.shareMeeting")) != nullptr, c.share);
        // The list follows the tools either way.
        EXPECT_TRUE(block.findChild<QPushButton*>(QStringLiteral("peopleSection.person.p1")));
    }
}

TEST(ArtifactPeopleBlock, EachToolAsksThePageForItsSheetAndTheListOpensPeople)
{
    // The callback holds a reference to this list, so it is declared before the block and outlives
    // it.
    QStringList opened;
    // An editor and a processed note with an event: the combination for which the table above
    // expects all tools and the line.
    Block block(note("ready", "desktop_capture", context(std::nullopt, QStringLiteral("evt"), QStringLiteral("Standup"))),
                {person("p1", "Ana")}, true, {}, [&](const ArtifactPerson& p) { opened << p.personId; }, {});
    // Shown so that the layout gives the buttons their geometry before the clicks, which go to the
    // middle of a button.
    block.show();
    // A spy counts only what is emitted after it is made, so all three stand before the first
    // click.
    QSignalSpy add(&block, &Block::addPersonRequested);
    QSignalSpy calendar(&block, &Block::linkCalendarRequested);
    QSignalSpy share(&block, &Block::shareMeetingRequested);

    QTest::mouseClick(block.findChild<QPushButton*>(QStringLiteral("peopleBlock.addPerson")), Qt::LeftButton);
    QTest::mouseClick(block.findChild<QPushButton*>(QStringLiteral("peopleBlock.shareMeeting")), Qt::LeftButton);
    EXPECT_EQ(add.count(), 1);
    // Still zero before its own button is clicked, which shows that the other two buttons do not
    // raise the calendar request.
    EXPECT_EQ(calendar.count(), 0);
    EXPECT_EQ(share.count(), 1);
    auto* link = block.findChild<QPushButton*>(QStringLiteral("peopleBlock.linkCalendar"));
    EXPECT_EQ(link->text(), QStringLiteral("Change linked calendar meeting"));
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(calendar.count(), 1);
    EXPECT_EQ(block.findChild<QLabel*>(QStringLiteral("peopleBlock.linkedMeeting"))->text(), QStringLiteral("Linked to Standup"));
    EXPECT_EQ(block.findChild<QLabel*>(QStringLiteral("peopleBlock.hint"))->text(),
              QStringLiteral("Add anyone who was present so names and tasks can be linked."));

    // A person row reports through the callback with the whole person, not through a signal of the
    // block; the id is kept to show which row was opened.
    QTest::mouseClick(block.findChild<QPushButton*>(QStringLiteral("peopleSection.person.p1")), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("p1")});
}

} // namespace ArtifactPeopleBlockTests
