// The people section of a meeting note: its row texts as tables, and the
// list of person and speaker rows driven by object name.
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeopleSection.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ArtifactPeopleSectionTests {

using namespace KestraneMac;
using Section = ArtifactPeopleSection;

// Checks the texts of the people section as static calls, then builds one section and reads such
// texts back from its rows. Each text falls back from a better source to a weaker one, and blank
// values count as missing. In the built section a person's speakerId joins an attribution to their
// row, and a task's assigneePersonId adds to their count. An attribution that no person claims
// gets its own row, with a menu of invitee names.
ArtifactPerson person(const char* id, std::optional<QString> name, std::optional<QString> email = std::nullopt,
                      bool self = false, QString state = QStringLiteral("external"))
{
    ArtifactPerson p;
    p.personId = QString::fromLatin1(id);
    p.name = std::move(name);
    p.email = std::move(email);
    p.isSelf = self;
    p.state = std::move(state);
    return p;
}

// The label is the same for each attribution, so a name made from it reads "Speaker 3".
ArtifactSpeakerAttribution attribution(const char* speaker, std::optional<QString> name, const char* method, const char* source)
{
    ArtifactSpeakerAttribution a;
    a.speakerId = QString::fromLatin1(speaker);
    a.speakerLabel = QStringLiteral("3");
    a.name = std::move(name);
    a.method = QString::fromLatin1(method);
    a.source = QString::fromLatin1(source);
    return a;
}

TEST(ArtifactPeopleSection, RowTexts)
{
    const auto named = attribution("s1", QStringLiteral(" Ana "), "browser_context", "system");
    const auto unnamed = attribution("s1", std::nullopt, "channel", "microphone");
    // The person's own name wins over the one on the attribution, then comes the speaker label.
    // Without an attribution the user reads "You" and anybody else "Unknown person". Names are
    // trimmed, and a name of one space falls through to "Speaker 3".
    EXPECT_EQ(Section::rowName(person("p", QStringLiteral(" Bo ")), named), QStringLiteral("Bo"));
    EXPECT_EQ(Section::rowName(person("p", std::nullopt), named), QStringLiteral("Ana"));
    EXPECT_EQ(Section::rowName(person("p", QStringLiteral(" ")), unnamed), QStringLiteral("Speaker 3"));
    EXPECT_EQ(Section::rowName(person("p", std::nullopt, {}, true), std::nullopt), QStringLiteral("You"));
    EXPECT_EQ(Section::rowName(person("p", std::nullopt), std::nullopt), QStringLiteral("Unknown person"));

    struct Case {
        const char* method;
        const char* source;
        QString text;
    };
    // The source matters for the channel method, and it is compared with case: "microphone" is the
    // user's own, "Microphone" only some audio channel. An empty method reads as not identified.
    const std::vector<Case> methods{{"channel", "microphone", "Your microphone"},
                                    {"channel", "Microphone", "Audio channel"},
                                    {"calendar_context", "system", "Suggested from calendar"},
                                    {"browser_context", "system", "Identified by Google Meet"},
                                    {"user_confirmed", "system", "Confirmed by you"},
                                    {"", "system", "Speaker not identified"}};
    for (const auto& c : methods)
        EXPECT_EQ(Section::attributionDescription(attribution("s", {}, c.method, c.source)), c.text) << c.method;

    // The blank e-mail makes way for the phone number, which is trimmed from " +1 555 " to "+1
    // 555".
    auto phoned = person("p", QStringLiteral("Bo"), QStringLiteral("  "));
    phoned.phoneNumber = QStringLiteral(" +1 555 ");
    // Up to three parts are joined: contact, how the speaker was identified, and the number of
    // tasks. A missing part leaves no separator behind, zero tasks are not mentioned, and one task
    // is written in the singular.
    EXPECT_EQ(Section::detail(person("p", QStringLiteral("Ana"), QStringLiteral("a@x")), named, 2),
              QStringLiteral("a@x · Identified by Google Meet · 2 tasks"));
    EXPECT_EQ(Section::detail(phoned, std::nullopt, 1), QStringLiteral("+1 555 · 1 task"));
    // The hint appears only when there is no other part; below, an attribution alone is enough to
    // replace it.
    EXPECT_EQ(Section::detail(person("p", {}), std::nullopt, 0), QStringLiteral("Link an email to identify this person"));
    EXPECT_EQ(Section::detail(person("p", {}), unnamed, 0), QStringLiteral("Your microphone"));

    // The self flag is tested before the state: the same organization_member reads "You" here and
    // "In your org" in the next check.
    EXPECT_EQ(Section::statusLabel(person("p", {}, {}, true, QStringLiteral("organization_member"))), QStringLiteral("You"));
    EXPECT_EQ(Section::statusLabel(person("p", {}, {}, false, QStringLiteral("organization_member"))), QStringLiteral("In your org"));
    EXPECT_EQ(Section::statusLabel(person("p", {}, {}, false, QStringLiteral("kestrane"))), QStringLiteral("On Kestrane"));
    EXPECT_EQ(Section::statusLabel(person("p", {}, {}, false, QStringLiteral("anonymous"))), QStringLiteral("Anonymous"));
    // States are compared with case, so "Kestrane" is not "kestrane" and falls to the default.
    EXPECT_EQ(Section::statusLabel(person("p", {}, {}, false, QStringLiteral("Kestrane"))), QStringLiteral("External"));
    EXPECT_EQ(Section::initialsText(person("p", std::nullopt, {}, true)), QStringLiteral("YOU"));
    EXPECT_EQ(Section::initialsText(person("p", QStringLiteral("  "))), QStringLiteral("?"));
}

TEST(ArtifactPeopleSection, PersonAndSpeakerRows)
{
    auto ana = person("ana", QStringLiteral("Ana"), QStringLiteral("a@x"), false, QStringLiteral("organization_member"));
    // Ties ana to the attribution s1, which therefore gets no row of its own.
    ana.speakerId = QStringLiteral("s1");
    const auto bo = person("bo", QStringLiteral("Bo"));
    KestraneTask task;
    task.taskId = QStringLiteral("t1");
    // Counts for ana by person id and gives the "1 task" at the end of her detail line.
    task.assigneePersonId = QStringLiteral("ana");
    Artifact artifact;
    ArtifactCaptureContext context;
    ArtifactMeetingParticipant invitee;
    // This name must turn up in the menu of the unclaimed speaker row.
    invitee.name = QStringLiteral("Cy Dee");
    context.participants = {invitee};
    artifact.captureContext = context;
    // Held by reference in the section's callback, so it is declared before the section and
    // outlives it.
    QStringList opened;
    Section section(artifact, {ana, bo},
                    {attribution("s1", {}, "channel", "microphone"), attribution("s9", {}, "calendar_context", "system")},
                    {task}, [&](const ArtifactPerson& p) { opened << p.personId; },
                    [](Artifact, QString, QString) -> QCoro::Task<bool> { co_return true; });
    section.show();
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("peopleSection.person.ana.detail"))->text(),
              QStringLiteral("a@x · Your microphone · 1 task"));
    EXPECT_TRUE(section.findChild<QLabel*>(QStringLiteral("peopleSection.person.ana.status"))->property("success").toBool());
    // Ana's speaker comes from the microphone channel, so her icon is a symbol. Bo has no speaker
    // and shows an initial instead.
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("peopleSection.person.ana.icon"))->property("symbol").toString(),
              QStringLiteral("mic.fill"));
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("peopleSection.person.bo.icon"))->text(), QStringLiteral("B"));
    auto* speaker = section.findChild<SpeakerAttributionRow*>(QStringLiteral("speakerRow.s9"));
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->menu()->actions().first()->text(), QStringLiteral("Cy Dee"));
    // Three rows, ana, bo and the speaker s9, have two separators: they stand between rows, with
    // none after the last.
    EXPECT_EQ(section.findChildren<QWidget*>(QStringLiteral("peopleSection.separator")).size(), 2);
    QTest::mouseClick(section.findChild<QPushButton*>(QStringLiteral("peopleSection.person.bo")), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{QStringLiteral("bo")});
}

} // namespace ArtifactPeopleSectionTests
