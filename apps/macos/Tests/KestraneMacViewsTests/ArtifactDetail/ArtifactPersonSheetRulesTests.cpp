// Tables of what the sheet of one meeting person says and offers.
#include <KestraneMac/Views/ArtifactDetail/ArtifactPersonSheetRules.h>

#include <gtest/gtest.h>

namespace ArtifactPersonSheetRulesTests {

using namespace KestraneMac;
namespace R = ArtifactPersonSheetRules;

// Checks the rules behind the sheet of one person as free functions, without a widget: the status
// sentence, the label of the membership button, the address check, the person's tasks and whether
// a meeting link is offered. The builder takes the three values these rules vary, state, self flag
// and e-mail. It fixes the id to p1, on which the task test relies.
ArtifactPerson person(const char* state, bool self, std::optional<QString> email)
{
    ArtifactPerson p;
    p.personId = QStringLiteral("p1");
    p.state = QString::fromLatin1(state);
    p.isSelf = self;
    p.email = std::move(email);
    return p;
}

TEST(ArtifactPersonSheetRules, StatusAndAction)
{
    struct Case {
        const char* state;
        bool self;
        std::optional<QString> email;
        QString status;
        std::optional<QString> action;
    };
    const std::optional<QString> mail = QStringLiteral("a@x.test");
    // Status and action are decided separately. An external person without an e-mail gets another
    // sentence but keeps the invite label. "Kestrane" with a capital reads like an external person
    // yet offers no action, because states are compared with case.
    const std::vector<Case> cases{
        {"kestrane", true, mail, "Your Kestrane account", std::nullopt},
        {"organization_member", false, mail, "Already in your organization", std::nullopt},
        {"kestrane", false, mail, "Has a Kestrane account and can be added to your organization", QStringLiteral("Add to organization")},
        {"anonymous", false, mail, "No identity is known yet", std::nullopt},
        {"external", false, mail, "Not on Kestrane yet", QStringLiteral("Invite to Kestrane")},
        {"external", false, std::nullopt, "Known person without a linked email", QStringLiteral("Invite to Kestrane")},
        {"Kestrane", false, mail, "Not on Kestrane yet", std::nullopt},
        {"other", false, std::nullopt, "Known person without a linked email", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto p = person(c.state, c.self, c.email);
        EXPECT_EQ(R::statusDescription(p), c.status) << c.state;
        EXPECT_EQ(R::actionLabel(p), c.action) << c.state;
    }
}

TEST(ArtifactPersonSheetRules, EmailLooksValid)
{
    struct Case {
        const char* email;
        bool valid;
    };
    const std::vector<Case> cases{
        {"ana@x.test", true},   {"@x.test", true},      {"ana.lima@x", false}, {"ana.lima@", true},
        {"a@b@c.d", true},      {"a@b.c@d", false},     {"a@b.c@", true},      {"ana", false},
        {"ana.x", false},       {"", false},            {" a@x.y ", true},     {"@", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::emailLooksValid(QString::fromLatin1(c.email)), c.valid) << c.email;
}

TEST(ArtifactPersonSheetRules, PersonTasks)
{
    ArtifactPerson ana = person("external", false, QStringLiteral("Ana@X.test"));
    ana.name = QStringLiteral("Ana Lima");
    auto task = [](const char* id, std::optional<QString> assigneeID, std::optional<QString> assignedTo) {
        KestraneTask t;
        t.taskId = QString::fromLatin1(id);
        t.assigneePersonId = std::move(assigneeID);
        t.assignedTo = std::move(assignedTo);
        return t;
    };
    // An assignee id decides alone when there is one: t1 has ana's, while t2 belongs to p2
    // although its text is her name. Without an id the text is compared with her name or e-mail,
    // ignoring case and extra spaces, which finds t3 and t4.
    const auto tasks = R::personTasks(ana, {task("t1", QStringLiteral("p1"), {}), task("t2", QStringLiteral("p2"), QStringLiteral("Ana Lima")),
                                            task("t3", {}, QStringLiteral(" ana   LIMA ")), task("t4", {}, QStringLiteral("ana@x.test")),
                                            task("t5", {}, QStringLiteral("Bo"))});
    QStringList ids;
    for (const auto& t : tasks)
        ids << t.taskId;
    EXPECT_EQ(ids, (QStringList{"t1", "t3", "t4"}));
}

TEST(ArtifactPersonSheetRules, MeetingLinkNeedsAShareableMeetingAnAddressAndSomeoneElse)
{
    // This meeting passes together with an external person who has an address. The other checks
    // change one condition each, so a failure points to its rule.
    Artifact meeting;
    meeting.status = QStringLiteral("ready");
    ArtifactCaptureContext context;
    context.captureKind = QStringLiteral("online_meeting");
    meeting.captureContext = context;
    // The copy keeps the context, so only the status differs from the meeting that passes.
    Artifact unprocessed = meeting;
    unprocessed.status = QStringLiteral("processing");
    EXPECT_TRUE(R::showsMeetingLink(person("external", false, QStringLiteral("a@x.test")), meeting));
    EXPECT_FALSE(R::showsMeetingLink(person("external", false, QStringLiteral("a@x.test")), unprocessed));
    EXPECT_FALSE(R::showsMeetingLink(person("external", true, QStringLiteral("a@x.test")), meeting));
    // A blank address counts as a missing one, with the same result as nullopt below.
    EXPECT_FALSE(R::showsMeetingLink(person("external", false, QStringLiteral("  ")), meeting));
    EXPECT_FALSE(R::showsMeetingLink(person("external", false, std::nullopt), meeting));
}

} // namespace ArtifactPersonSheetRulesTests
