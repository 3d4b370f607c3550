// Tables of the people rules of a meeting note: who is listed, which record
// stands for a person, the rows with their speakers, and speaker names.
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeoplePresentation.h>

#include <gtest/gtest.h>

namespace ArtifactPeoplePresentationTests {

using namespace KestraneMac;

// Checks the functions that decide who is listed for a meeting note, without any widget. The
// normalized e-mail address is the key: visiblePeople keeps one record for each address,
// canonicalPerson finds the record that stands for a given one, and rows joins the people left
// with the speakers by speaker id. The last two tests turn an address into a name and the invitees
// into a list of names for a speaker. The builder sets only the fields these rules are tested on.
ArtifactPerson person(const char* id, std::optional<QString> email, bool self = false,
                      std::optional<QString> speaker = std::nullopt)
{
    ArtifactPerson p;
    p.personId = QString::fromLatin1(id);
    p.email = std::move(email);
    p.isSelf = self;
    p.speakerId = std::move(speaker);
    return p;
}

// Keeps the order of the list, so one comparison checks both which record won and in which place
// it stands.
QStringList ids(const std::vector<ArtifactPerson>& people)
{
    QStringList out;
    for (const auto& p : people)
        out << p.personId;
    return out;
}

TEST(ArtifactPeoplePresentation, NormalizedText)
{
    // The double space and the tab each become one space, the space at the end goes, and the
    // letters are lowered.
    EXPECT_EQ(caseInsensitiveNormalized(QStringLiteral("Ann  Marie\tSMITH ")), QStringLiteral("ann marie smith"));
    // Only case and spacing are folded. The hyphen does not separate words here, and below ë is
    // not reduced to e.
    EXPECT_EQ(caseInsensitiveNormalized(QStringLiteral("Jean-Luc")), QStringLiteral("jean-luc"));
    EXPECT_EQ(caseInsensitiveNormalized(QStringLiteral("Zoë")), QStringLiteral("zoë"));
    // Any Unicode space separates words: a no-break space, an em space, a line separator.
    for (const char16_t space : {u'\u00A0', u'\u2003', u'\u2028', u'\u3000'})
        EXPECT_EQ(caseInsensitiveNormalized(QStringLiteral(" Ann") + QChar(space) + QStringLiteral("Smith") + QChar(space)),
                  QStringLiteral("ann smith"))
            << int(space);
}

TEST(ArtifactPeoplePresentation, VisiblePeople)
{
    const QString x = QStringLiteral("x@a.test");
    struct Case {
        const char* name;
        std::vector<ArtifactPerson> people;
        QStringList expected;
    };
    // Among records with one address the user beats a speaker and a speaker beats the rest; of two
    // speakers the first stays. The winner takes the place of the first record: in the second row
    // B replaces A at the front and C follows, and in the row with the later user C takes A's
    // place before B. A missing or blank address is no key, so such people are not merged with
    // each other.
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"a speaker wins in the first one's place",
         {person("A", x), person("B", QStringLiteral("  X@A.test "), false, QStringLiteral("s1")), person("C", {})},
         {"B", "C"}},
        {"the user stays", {person("A", x, true), person("B", x, false, QStringLiteral("s1"))}, {"A"}},
        {"the first speaker stays", {person("A", x, false, QStringLiteral("s1")), person("B", x, false, QStringLiteral("s2"))}, {"A"}},
        {"people without an address are all kept", {person("A", {}), person("B", QStringLiteral("  ")), person("C", QStringLiteral("y@a"))},
         {"A", "B", "C"}},
        {"a later user replaces an earlier speaker",
         {person("A", x, false, QStringLiteral("s1")), person("B", QStringLiteral("y@a")), person("C", x, true)}, {"C", "B"}},
        {"accents make two addresses", {person("A", QStringLiteral("zoe@a")), person("B", QStringLiteral("zoë@a"))}, {"A", "B"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(ArtifactPersonPresentation::visiblePeople(c.people)), c.expected) << c.name;
}

TEST(ArtifactPeoplePresentation, CanonicalPerson)
{
    const std::vector<ArtifactPerson> people{person("A", QStringLiteral("x@a"), false), person("B", QStringLiteral("X@a"), true)};
    // The record returned can differ from the one asked for: A and B share an address once case is
    // ignored, and B is the user, so asking for A gives B.
    EXPECT_EQ(ArtifactPersonPresentation::canonicalPerson(person("A", QStringLiteral("x@a")), people).personId, QStringLiteral("B"));
    // Without a record at that address the person passed in comes back, although Z is not in the
    // list.
    EXPECT_EQ(ArtifactPersonPresentation::canonicalPerson(person("Z", QStringLiteral("z@a")), people).personId, QStringLiteral("Z"));
    // An address of one space counts as none, so nothing can be matched by it and the same person
    // is returned, compared here as a whole record.
    const ArtifactPerson blank = person("C", QStringLiteral(" "));
    EXPECT_EQ(ArtifactPersonPresentation::canonicalPerson(blank, {blank}), blank);
}

TEST(ArtifactPeoplePresentation, Rows)
{
    auto attribution = [](const char* speaker, const char* label) {
        ArtifactSpeakerAttribution a;
        a.speakerId = QString::fromLatin1(speaker);
        a.speakerLabel = QString::fromLatin1(label);
        return a;
    };
    const auto s1 = attribution("s1", "1");
    // Same speaker id as s1 with another label, which lets the checks tell which of the two a row
    // took.
    const auto s1b = attribution("s1", "1b");
    const auto s2 = attribution("s2", "2");
    const auto s3 = attribution("s3", "3");
    using Row = ArtifactParticipantPresentation;
    const ArtifactPerson ana = person("A", QStringLiteral("x@a"), false, QStringLiteral("s1"));
    const ArtifactPerson dropped = person("B", QStringLiteral("x@a"), false, QStringLiteral("s2"));
    const ArtifactPerson noSpeaker = person("C", {}, false, QStringLiteral("s9"));
    // B shares its address with ana and gets no row, yet its speaker s2 does not come back as a
    // row of its own. C keeps its row although s9 matches no attribution. The second record of s1
    // is left out because ana already claims that id, so only s3 is left to stand alone.
    EXPECT_EQ(Row::rows({ana, dropped, noSpeaker}, {s1, s1b, s2, s3}),
              (std::vector<Row>{{QStringLiteral("A"), ana, s1}, {QStringLiteral("C"), noSpeaker, std::nullopt},
                                {QStringLiteral("speaker-s3"), std::nullopt, s3}}));
    // Unclaimed attributions are not merged with each other: s1 and s1b give two rows with the
    // same row id, so that id alone does not tell rows apart.
    EXPECT_EQ(Row::rows({}, {s1, s1b}), (std::vector<Row>{{QStringLiteral("speaker-s1"), std::nullopt, s1},
                                                          {QStringLiteral("speaker-s1"), std::nullopt, s1b}}));
    EXPECT_EQ(Row::rows({noSpeaker}, {}), (std::vector<Row>{{QStringLiteral("C"), noSpeaker, std::nullopt}}));
}

TEST(ArtifactPeoplePresentation, NameFromEmail)
{
    using SpeakerCandidatePresentation::nameFromEmail;
    struct Case {
        std::optional<QString> email;
        std::optional<QString> name;
    };
    // Marks the length limit: 30 letters still give a name, one more gives none.
    const QString thirty(30, QLatin1Char('a'));
    const std::vector<Case> cases{
        {QStringLiteral("jane.doe@x.test"), QStringLiteral("Jane Doe")},
        {QStringLiteral(" JOHN_SMITH+zoom@x.test "), QStringLiteral("John Smith")},
        {QStringLiteral("anna-maria.lopez@x"), QStringLiteral("Anna Maria Lopez")},
        {QStringLiteral("ab.cd.ef.gh@x"), QStringLiteral("Ab Cd Ef Gh")},
        {QStringLiteral("ab.cd.ef.gh.ij@x"), std::nullopt},
        {QStringLiteral("info@x"), std::nullopt},
        {QStringLiteral("Sales.Team@x"), std::nullopt},
        {QStringLiteral("noreply@x"), std::nullopt},
        {QStringLiteral("no-reply@x"), std::nullopt},
        {QStringLiteral("no.reply@x"), QStringLiteral("No Reply")},
        {QStringLiteral("j.doe@x"), std::nullopt},
        {QStringLiteral("jd2024@x"), std::nullopt},
        {QStringLiteral("o'neil@x"), std::nullopt},
        {QStringLiteral("@lena.berg"), QStringLiteral("Lena Berg")},
        {QStringLiteral("zoë.ålund"), QStringLiteral("Zoë Ålund")},
        {thirty + QStringLiteral("@x"), thirty.left(1).toUpper() + thirty.mid(1)},
        {thirty + QStringLiteral("a@x"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameFromEmail(c.email), c.name) << c.email.value_or(QStringLiteral("<none>")).toStdString();
    // Fixes the size of the set, so adding or removing a mailbox name means changing this number
    // too.
    EXPECT_EQ(SpeakerCandidatePresentation::genericMailboxNames().size(), 16);
}

TEST(ArtifactPeoplePresentation, CandidateNames)
{
    auto participant = [](std::optional<QString> name, std::optional<QString> email, std::optional<QString> status, bool self) {
        ArtifactMeetingParticipant p;
        p.name = std::move(name);
        p.email = std::move(email);
        p.responseStatus = std::move(status);
        p.isSelf = self;
        return p;
    };
    // Me is left out as the user and Zed for declining, whatever the case of the status. " walt "
    // and "walt" become one name after trimming, but "Walt" stays apart because case counts here.
    // A blank name falls back to the address: support@x gives no name, ana.lima@x gives Ana Lima.
    // Three names remain.
    const std::vector<ArtifactMeetingParticipant> participants{
        participant(QStringLiteral("Me"), {}, {}, true),
        participant(QStringLiteral("Zed"), {}, QStringLiteral("DeClined"), false),
        participant(QStringLiteral(" walt "), {}, {}, false),
        participant(QStringLiteral("Walt"), {}, {}, false),
        participant(QStringLiteral("walt"), {}, QStringLiteral("accepted"), false),
        participant(QStringLiteral("  "), QStringLiteral("support@x"), {}, false),
        participant({}, QStringLiteral("ana.lima@x"), QStringLiteral("tentative"), false),
    };
    const QStringList names = SpeakerCandidatePresentation::names(participants);
    // Must hold before first() is called, which needs a list that is not empty.
    ASSERT_EQ(names.size(), 3);
    // Her participant comes last in the input, so the list is sorted. The order of walt and Walt
    // is left open by the two checks below.
    EXPECT_EQ(names.first(), QStringLiteral("Ana Lima"));
    EXPECT_TRUE(names.contains(QStringLiteral("walt")));
    EXPECT_TRUE(names.contains(QStringLiteral("Walt")));
}

} // namespace ArtifactPeoplePresentationTests
