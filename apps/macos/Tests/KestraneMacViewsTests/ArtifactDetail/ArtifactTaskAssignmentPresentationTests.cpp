// Tables of the task rules of a meeting note: whose a task is, the groups by
// person, and the shared task list of one person.
#include <KestraneMac/Views/ArtifactDetail/ArtifactTaskAssignmentPresentation.h>

#include <QLocale>

#include <gtest/gtest.h>

namespace ArtifactTaskAssignmentPresentationTests {

using namespace KestraneMac;
using P = ArtifactTaskAssignmentPresentation;

// Only the id is required, and the name has no default, so a caller must choose between no name
// (`{}`) and a blank one. The e-mail comes before the phone number, and `self` comes last, so
// marking someone as self means passing both of those, if only as `{}`.
ArtifactPerson person(const char* id, std::optional<QString> name, std::optional<QString> email = std::nullopt,
                      std::optional<QString> phone = std::nullopt, bool self = false)
{
    ArtifactPerson p;
    p.personId = QString::fromLatin1(id);
    p.name = std::move(name);
    p.email = std::move(email);
    p.phoneNumber = std::move(phone);
    p.isSelf = self;
    return p;
}

// The title doubles as the task id, so tasks compared within one test need distinct titles. The
// lookup table below can reuse "t" because each row is looked up alone.
KestraneTask task(const char* title, std::optional<QString> assigneeID = std::nullopt,
                  std::optional<QString> assignedTo = std::nullopt)
{
    KestraneTask t;
    t.taskId = QString::fromLatin1(title);
    t.title = QString::fromLatin1(title);
    t.assigneePersonId = std::move(assigneeID);
    t.assignedTo = std::move(assignedTo);
    return t;
}

TEST(ArtifactTaskAssignmentPresentation, PersonOfATask)
{
    const std::vector<ArtifactPerson> people{
        person("ana", QStringLiteral("Ana Lima"), QStringLiteral("ana@x.test")),
        person("ana2", QStringLiteral("A. Lima"), QStringLiteral(" ANA@x.test"), {}, true),
        person("bo", QStringLiteral("Bo Chen"), QStringLiteral("bo@x.test"), QStringLiteral("+1 555 0100")),
        person("bo2", QStringLiteral("Bo Chen"), QStringLiteral("bo.chen@y.test")),
        person("cy", QStringLiteral("Cy")),
    };
    struct Case {
        const char* name;
        KestraneTask task;
        std::optional<QString> expected;
    };
    // An id settles the matter: "zz" is unknown, so the row finds no one although its text "Cy"
    // would match. Without an id, the text is compared with name, e-mail and phone, ignoring case
    // and folding runs of white space: "A.   lima" becomes "a. lima" and finds "ana2". Text that
    // fits two people gives no one, while text that fits two records of one person gives the
    // canonical record.
    const std::vector<Case> cases{
        {"by id", task("t", QStringLiteral("cy")), QStringLiteral("cy")},
        {"by id of a duplicate: the canonical record", task("t", QStringLiteral("ana")), QStringLiteral("ana2")},
        {"an unknown id ignores the text", task("t", QStringLiteral("zz"), QStringLiteral("Cy")), std::nullopt},
        {"name ignoring case and spacing", task("t", {}, QStringLiteral("  cy ")), QStringLiteral("cy")},
        {"inner spaces", task("t", {}, QStringLiteral("A.   lima")), QStringLiteral("ana2")},
        {"no-break spaces", task("t", {}, QString::fromUtf8("+1\u00A0555\u00A00100")), QStringLiteral("bo")},
        {"an em space", task("t", {}, QString::fromUtf8("A.\u2003Lima")), QStringLiteral("ana2")},
        {"e-mail", task("t", {}, QStringLiteral("BO@X.TEST")), QStringLiteral("bo")},
        {"phone", task("t", {}, QStringLiteral("+1 555 0100")), QStringLiteral("bo")},
        {"two different people", task("t", {}, QStringLiteral("bo chen")), std::nullopt},
        {"two records of one person", task("t", {}, QStringLiteral("ana@x.test")), QStringLiteral("ana2")},
        {"blank text", task("t", {}, QStringLiteral("  ")), std::nullopt},
        {"no one", task("t"), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = P::personFor(c.task, people);
        // Only ids are compared. Mapping the result to an optional id first lets "no one found"
        // equal the table's nullopt without reading an empty result.
        EXPECT_EQ(found ? std::optional<QString>(found->personId) : std::nullopt, c.expected) << c.name;
    }
    EXPECT_EQ(P::personFor(task("t", {}, QStringLiteral("Cy")), {}), std::nullopt);
}

TEST(ArtifactTaskAssignmentPresentation, Groups)
{
    // "ana" and "ana2" share an e-mail apart from case, so tasks given to either id must land in
    // one group. "cy" gets no task below.
    const std::vector<ArtifactPerson> people{person("bo", QStringLiteral("Bo")), person("ana", QStringLiteral("Ana"), QStringLiteral("a@x")),
                                             person("ana2", QStringLiteral("Ana L"), QStringLiteral("A@x"), {}, true),
                                             person("cy", QStringLiteral("Cy"))};
    const auto t1 = task("t1", QStringLiteral("ana"));
    const auto t2 = task("t2", {}, QStringLiteral("nobody"));
    const auto t3 = task("t3", {}, QStringLiteral("bo"));
    const auto t4 = task("t4", QStringLiteral("ana2"));
    // The order of the tasks differs from that of the people: t1 belongs to Ana and comes first,
    // yet Bo's group is expected first. Tasks without a match go last, and Cy, who has none, gets
    // no group.
    const auto groups = P::groups({t1, t2, t3, t4}, people);
    const std::vector<P> expected{{QStringLiteral("bo"), people[0], {t3}},
                                  {QStringLiteral("ana2"), people[2], {t1, t4}},
                                  {QStringLiteral("unassigned"), std::nullopt, {t2}}};
    EXPECT_EQ(groups, expected);
    EXPECT_TRUE(P::groups({}, people).empty());
    // With no people, even t1, which carries an id, falls into the unassigned group, and the tasks
    // keep their order.
    EXPECT_EQ(P::groups({t1, t3}, {}), (std::vector<P>{{QStringLiteral("unassigned"), std::nullopt, {t1, t3}}}));
}

TEST(ArtifactTaskAssignmentPresentation, SharedText)
{
    Artifact artifact;
    artifact.title = QStringLiteral("Design review");
    auto done = task("Send the deck");
    done.completed = true;
    auto due = task("Book the room");
    due.dueAt = QStringLiteral("2025-01-05T10:00:00Z");
    auto badDue = task("Call Lin");
    // This text does not parse as a date, so the line is expected to end after the title instead
    // of showing the raw value.
    badDue.dueAt = QStringLiteral("soon");
    // The C locale and UTC make the text independent of the machine: 10:00 UTC on 5 January reads
    // "Jan 5, 2025" in any time zone.
    const auto format = [](const QDateTime& date) { return QLocale::c().toString(date.toUTC(), QStringLiteral("MMM d, yyyy")); };
    EXPECT_EQ(TaskListShareText::content(artifact, person("ana", QStringLiteral(" Ana ")), {done, due, badDue}, format),
              QStringLiteral("Tasks for Ana\nFrom Design review\n\n[x] Send the deck\n[ ] Book the room — due Jan 5, 2025\n"
                             "[ ] Call Lin\n\nShared from Kestrane"));
    // A person without a name who is marked as self is called "You". With no tasks, the blank line
    // after the heading and the one before the closing line meet, which gives three line breaks in
    // a row.
    EXPECT_EQ(TaskListShareText::content(artifact, person("me", {}, {}, {}, true), {}, format),
              QStringLiteral("Tasks for You\nFrom Design review\n\n\nShared from Kestrane"));
}

} // namespace ArtifactTaskAssignmentPresentationTests
