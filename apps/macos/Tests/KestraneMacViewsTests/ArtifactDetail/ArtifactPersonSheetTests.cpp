// The sheet of one meeting person, driven by object name over operations
// whose answers wait until the test hands them out.
#include <KestraneMac/Views/ArtifactDetail/ArtifactPersonSheet.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <KestraneTestSupport/ControllableSleeper.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

namespace ArtifactPersonSheetTests {

using namespace KestraneMac;

// An answer the test gives later: a value, or none for a thrown failure.
template <class T>
QCoro::Task<T> heldAnswer(std::deque<std::optional<T>>& answers)
{
    // Looks into the queue every millisecond and gives control back to the event loop in between,
    // so a request stays pending until the test queues an answer. That leaves time to check the
    // working state. An answer queued beforehand is taken without any wait.
    while (answers.empty())
        co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
    // Taken off before the outcome is looked at, so a failure is used up too and the next request
    // needs an answer of its own.
    auto answer = answers.front();
    answers.pop_front();
    if (!answer)
        throw std::runtime_error("service unavailable");
    co_return *answer;
}

// Stands for what the sheet reaches outside itself: it logs the calls and keeps a queue of answers
// for each kind of request. The operations capture its address, so it must outlive the sheet and
// stay where it is; each test declares it before the sheet.
struct Held {
    // These have three outcomes: true, false for a request that was answered but not done, and
    // nullopt for one that throws.
    std::deque<std::optional<bool>> renames, links;
    std::deque<std::optional<ArtifactPersonActionResponse>> memberships;
    std::deque<std::optional<ArtifactPersonMeetingShareResponse>> created, emailed;
    // calls lists the requests in the order they were made, whatever their kind. The other three
    // hold effects that need no answer.
    QStringList calls, alerts, copied, opened;
    std::vector<ArtifactPerson> replaced;
    // Controls the sheet's own timed waits, which a test ends by hand; the polling in heldAnswer
    // uses real time instead.
    KestraneTestSupport::ControllableSleeper sleeps;

    struct Clipboard final : CaptureGuideClipboard {
        // Points into Held and must be set before the first setText, which operations() does right
        // after creating the object.
        QStringList* copied;
        void setText(const QString& text) override { *copied << text; }
    };

    // Requests write their line to calls before they await an answer. A QCoro task runs at once up
    // to its first suspension, so a test can read the line directly after a click. Sheets built
    // from the same Held share its log and its queues.
    ArtifactPersonSheet::Operations operations()
    {
        ArtifactPersonSheet::Operations o;
        // Logged by speaker id, while linking below goes by person id. The name is written as the
        // sheet hands it over, so its spacing can be checked.
        o.renameSpeaker = [this](Artifact, QString speaker, QString name) -> QCoro::Task<bool> {
            calls << QStringLiteral("rename ") + speaker + QLatin1Char('=') + name;
            co_return co_await heldAnswer(renames);
        };
        o.linkEmail = [this](Artifact, QString person, QString email) -> QCoro::Task<bool> {
            calls << QStringLiteral("link ") + person + QLatin1Char('=') + email;
            co_return co_await heldAnswer(links);
        };
        o.inviteOrAdd = [this](QString artifact, QString person) -> QCoro::Task<ArtifactPersonActionResponse> {
            calls << QStringLiteral("member ") + artifact + QLatin1Char('/') + person;
            co_return co_await heldAnswer(memberships);
        };
        o.replacePerson = [this](const ArtifactPerson& person) { replaced.push_back(person); };
        o.createMeetingLink = [this](QString artifact) -> QCoro::Task<ArtifactPersonMeetingShareResponse> {
            calls << QStringLiteral("create ") + artifact;
            co_return co_await heldAnswer(created);
        };
        o.emailMeetingLink = [this](QString artifact, QString person,
                                    QString token) -> QCoro::Task<ArtifactPersonMeetingShareResponse> {
            calls << QStringLiteral("email ") + artifact + QLatin1Char('/') + person + QLatin1Char('/') + token;
            co_return co_await heldAnswer(emailed);
        };
        o.showAlert = [this](const QString& text) { alerts << text; };
        auto clipboard = std::make_shared<Clipboard>();
        clipboard->copied = &copied;
        o.share.clipboard = clipboard;
        // Logs the address instead of opening it, so no mail program starts during a test.
        o.share.openURL = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        // The ISO form does not change with the locale of the machine.
        o.share.formatDate = [](const QDateTime& date) { return date.toString(Qt::ISODate); };
        o.sleeper = sleeps.sleeper();
        return o;
    }
};

ArtifactPerson person(const QString& id, std::optional<QString> name, std::optional<QString> email, QString state,
                      std::optional<QString> speaker = std::nullopt, bool self = false)
{
    ArtifactPerson p;
    p.personId = id;
    p.name = std::move(name);
    p.email = std::move(email);
    p.state = std::move(state);
    p.speakerId = std::move(speaker);
    p.isSelf = self;
    return p;
}

// A ready meeting that may be shared, with two invitees to name speakers from.
Artifact meeting()
{
    Artifact artifact;
    artifact.artifactId = QStringLiteral("art1");
    artifact.status = QStringLiteral("ready");
    ArtifactCaptureContext context;
    // Together with the ready status this kind makes the meeting shareable, so a sheet for another
    // person with an address asks for a link by itself.
    context.captureKind = QStringLiteral("online_meeting");
    ArtifactMeetingParticipant ana;
    ana.name = QStringLiteral("Ana Lima");
    ana.email = QStringLiteral("ana@x.test");
    ArtifactMeetingParticipant bo;
    bo.name = QStringLiteral("Bo Chen");
    context.participants = {ana, bo};
    artifact.captureContext = context;
    return artifact;
}

// Only the address carries the token, as its last part. The sheet has to take it from there when
// it e-mails the link.
ArtifactPersonMeetingShareResponse share(const QString& token, bool sent = false)
{
    ArtifactPersonMeetingShareResponse response;
    response.shareUrl = QStringLiteral("https://kestrane.test/m/") + token;
    response.emailSent = sent;
    return response;
}

// Gives null when there is no such child or when it is not a W. A hidden child is still found, so
// a result says nothing about visibility.
template <class W = QWidget>
W* child(QWidget& root, const QString& name)
{
    return root.findChild<W*>(name);
}

// False for a missing widget as well as for a hidden one. A widget is visible only if its parents
// are, so the sheet must be shown before this can be true.
bool shown(QWidget& root, const QString& name)
{
    auto* widget = child(root, name);
    return widget && widget->isVisible();
}

TEST(ArtifactPersonSheet, NamesTheSpeakerFromTheMeetingOrTyped)
{
    Held held;
    // No name but an address and a speaker id, which the rename needs. The first flag lets the
    // user edit this person, the second lets them use the membership button.
    ArtifactPersonSheet sheet(meeting(), person("p1", std::nullopt, QStringLiteral("p@x.test"), "organization_member",
                                                QStringLiteral("spk1")),
                              true, true, {}, held.operations());
    // The meeting is shareable, so the sheet also asks for a link, and this answers it. The log
    // therefore holds more than renames, and the checks below look at its last entry.
    held.created.push_back(share(QStringLiteral("tok")));
    sheet.show();
    // The e-mail makes the display name; "Identify" is only for an unknown person.
    EXPECT_EQ(child<QLabel>(sheet, "personSheet.displayName")->text(), QStringLiteral("p@x.test"));
    EXPECT_EQ(child<QLabel>(sheet, "personSheet.status")->text(), QStringLiteral("Already in your organization"));
    EXPECT_EQ(child<QPushButton>(sheet, "personSheet.editName")->text(), QStringLiteral("Edit"));
    EXPECT_FALSE(shown(sheet, "personSheet.action")); // a member with an e-mail: nothing to do
    EXPECT_FALSE(shown(sheet, "personSheet.nameEditor"));

    QTest::mouseClick(child<QPushButton>(sheet, "personSheet.editName"), Qt::LeftButton);
    ASSERT_TRUE(shown(sheet, "personSheet.nameEditor"));
    auto* field = child<QLineEdit>(sheet, "personSheet.nameField");
    // One button serves the different steps of the sheet. Its text and state change with what is
    // open, so this pointer stays in use to the end of the test.
    auto* action = child<QPushButton>(sheet, "personSheet.action");
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(action->text(), QStringLiteral("Save name"));
    EXPECT_FALSE(action->isEnabled());
    // Blanks alone are no name, so the button stays off.
    QTest::keyClicks(field, QStringLiteral("   "));
    EXPECT_FALSE(action->isEnabled());

    // Choosing an invitee fills the field and saves nothing.
    auto* choose = child<QToolButton>(sheet, "personSheet.chooseName");
    ASSERT_TRUE(choose);
    const auto items = choose->menu()->actions();
    // Must hold before items[1] is used; both invitees are offered.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1]->text(), QStringLiteral("Bo Chen"));
    items[1]->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("Bo Chen"));
    EXPECT_FALSE(held.calls.contains(QStringLiteral("rename spk1=Bo Chen")));

    // A failed save keeps the editor; a working one closes it and renames.
    field->setText(QStringLiteral("  Bo  Chen "));
    QTest::mouseClick(action, Qt::LeftButton);
    // No answer is queued yet, so the rename is still pending and the busy state can be seen.
    EXPECT_TRUE(sheet.isWorking());
    EXPECT_FALSE(action->isEnabled());
    EXPECT_TRUE(shown(sheet, "personSheet.working"));
    // The ends are trimmed and the inner spaces kept: "  Bo  Chen " is sent as "Bo  Chen".
    EXPECT_EQ(held.calls.last(), QStringLiteral("rename spk1=Bo  Chen"));
    held.renames.push_back(false);
    // The answer is picked up only while qWaitFor runs the event loop. The 5000 ms are an upper
    // limit; the wait ends as soon as the condition holds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isWorking(); }, 5000));
    EXPECT_TRUE(shown(sheet, "personSheet.nameEditor"));
    // Nothing is typed again: the editor kept its text after the failed save, so the same name
    // goes out a second time.
    QTest::mouseClick(action, Qt::LeftButton);
    held.renames.push_back(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isWorking(); }, 5000));
    EXPECT_FALSE(shown(sheet, "personSheet.nameEditor"));
    EXPECT_EQ(child<QLabel>(sheet, "personSheet.nameValue")->text(), QStringLiteral("Bo  Chen"));
    EXPECT_EQ(child<QLabel>(sheet, "personSheet.displayName")->text(), QStringLiteral("Bo  Chen"));
    // Saving a name leaves the sheet open, unlike linking an e-mail or changing the membership.
    EXPECT_TRUE(sheet.isVisible());
}

TEST(ArtifactPersonSheet, LinksAnEmailOnlyWhenItLooksValid)
{
    Held held;
    // Without a name or an address the sheet offers to identify the person and to link an e-mail.
    // With no address there is no meeting link, so no answer for one has to be queued.
    const auto unknown = person("p2", std::nullopt, std::nullopt, "external", QStringLiteral("spk2"));
    {
        // Without the owner's right the field shows but the button stays off.
        ArtifactPersonSheet sheet(meeting(), unknown, false, false, {}, held.operations());
        sheet.show();
        // Without that right the edit button is not created at all, while the e-mail field below
        // is there and can be typed in.
        EXPECT_FALSE(child(sheet, "personSheet.editName"));
        EXPECT_TRUE(shown(sheet, "personSheet.emailEditor"));
        QTest::keyClicks(child<QLineEdit>(sheet, "personSheet.emailField"), QStringLiteral("a@b.c"));
        // The typed address is valid, so only the missing right keeps the button off.
        EXPECT_FALSE(child<QPushButton>(sheet, "personSheet.action")->isEnabled());
        EXPECT_TRUE(shown(sheet, "personSheet.ownerNote"));
        // The region must not even exist; a hidden one would fail too.
        EXPECT_FALSE(shown(sheet, "personSheet.linkRegion") || child(sheet, "personSheet.linkRegion"));
    }
    // Now the user may edit but not manage members, which is why the admin note shows below.
    ArtifactPersonSheet sheet(meeting(), unknown, true, false, {}, held.operations());
    sheet.show();
    EXPECT_EQ(child<QLabel>(sheet, "personSheet.status")->text(), QStringLiteral("Known person without a linked email"));
    EXPECT_EQ(child<QPushButton>(sheet, "personSheet.editName")->text(), QStringLiteral("Identify"));
    auto* action = child<QPushButton>(sheet, "personSheet.action");
    auto* field = child<QLineEdit>(sheet, "personSheet.emailField");
    EXPECT_EQ(action->text(), QStringLiteral("Link email"));
    EXPECT_FALSE(shown(sheet, "personSheet.ownerNote"));
    // The membership action waits for a linked e-mail, the admin note does not.
    EXPECT_TRUE(shown(sheet, "personSheet.adminNote"));

    // While the name editor is open only "Save name" is offered.
    QTest::mouseClick(child<QPushButton>(sheet, "personSheet.editName"), Qt::LeftButton);
    EXPECT_EQ(action->text(), QStringLiteral("Save name"));
    QTest::keyClicks(child<QLineEdit>(sheet, "personSheet.nameField"), QStringLiteral("Cy"));
    QTest::mouseClick(action, Qt::LeftButton);
    held.renames.push_back(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isWorking(); }, 5000));
    // With the name editor closed, the same button goes back to its former task.
    EXPECT_EQ(action->text(), QStringLiteral("Link email"));

    // The outcomes follow the address rule of emailLooksValid. The order counts: the loop leaves
    // its last text in the field, and that one has to be valid because the click after the loop
    // sends it.
    const struct {
        const char* typed;
        bool enabled;
    } cases[] = {{"cy.example.com", false}, {"cy.d@example", false}, {"cy@example.com@", true}, {"  cy@example.com ", true}};
    for (const auto& c : cases) {
        field->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(action->isEnabled(), c.enabled) << c.typed;
    }
    QTest::mouseClick(action, Qt::LeftButton);
    // The address is handed over as typed, spaces included, while a name is trimmed first.
    EXPECT_EQ(held.calls.last(), QStringLiteral("link p2=  cy@example.com "));
    // A refused link keeps the sheet open with the address still in the field, so the next click
    // can repeat the request.
    held.links.push_back(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isWorking(); }, 5000));
    EXPECT_TRUE(sheet.isVisible());
    QTest::mouseClick(action, Qt::LeftButton);
    held.links.push_back(true);
    // A successful link closes the sheet, so the wait is for visibility and not for the end of the
    // work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 5000));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(ArtifactPersonSheet, MembershipActionByState)
{
    struct Case {
        const char* name;
        ArtifactPerson person;
        bool canManage;
        QString status;
        QString action; // empty: no button
        bool adminNote;
    };
    // Two ways of not being able to act: with nothing to do, as for an anonymous person or the
    // user, the button is hidden and there is no note. With something to do but no right to
    // manage, it shows, is switched off, and the admin note explains why.
    const std::vector<Case> cases{
        {"account, admin", person("k", QStringLiteral("Kim"), QStringLiteral("k@x.test"), "kestrane"), true,
         "Has a Kestrane account and can be added to your organization", "Add to organization", false},
        {"external, not admin", person("e", QStringLiteral("Eve"), QStringLiteral("e@x.test"), "external"), false,
         "Not on Kestrane yet", "Invite to Kestrane", true},
        {"anonymous", person("n", QStringLiteral("Ned"), QStringLiteral("n@x.test"), "anonymous"), true,
         "No identity is known yet", "", false},
        {"self", person("me", QStringLiteral("Me"), QStringLiteral("me@x.test"), "kestrane", std::nullopt, true), true,
         "Your Kestrane account", "", false},
    };
    for (const auto& c : cases) {
        // A new one for each case, so no queued answer or logged call reaches the next sheet.
        Held held;
        ArtifactPersonSheet sheet(Artifact{}, c.person, true, c.canManage, {}, held.operations());
        sheet.show();
        EXPECT_EQ(child<QLabel>(sheet, "personSheet.status")->text(), c.status) << c.name;
        auto* action = child<QPushButton>(sheet, "personSheet.action");
        // The button exists in each case and is only hidden, so it can be dereferenced here
        // without a null check.
        EXPECT_EQ(action->isVisible(), !c.action.isEmpty()) << c.name;
        if (!c.action.isEmpty()) {
            EXPECT_EQ(action->text(), c.action) << c.name;
            EXPECT_EQ(action->isEnabled(), c.canManage) << c.name;
        }
        EXPECT_EQ(shown(sheet, "personSheet.adminNote"), c.adminNote) << c.name;
    }

    // The request fails (alert, sheet stays), then succeeds (person replaced, sheet closes).
    Held held;
    // An empty artifact is no shareable meeting, so no link is requested and the log holds
    // membership requests alone.
    ArtifactPersonSheet sheet(Artifact{}, cases[0].person, true, true, {}, held.operations());
    sheet.show();
    auto* action = child<QPushButton>(sheet, "personSheet.action");
    QTest::mouseClick(action, Qt::LeftButton);
    // A request that throws, which must lead to one alert and leave the sheet usable.
    held.memberships.push_back(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isWorking(); }, 5000));
    EXPECT_EQ(held.alerts.size(), 1);
    EXPECT_TRUE(sheet.isVisible());
    QTest::mouseClick(action, Qt::LeftButton);
    ArtifactPersonActionResponse answer;
    answer.person = cases[0].person;
    // The answer differs from the person the sheet was opened with. The check on replaced can thus
    // tell that the sheet passes on the person from the answer.
    answer.person.state = QStringLiteral("organization_member");
    held.memberships.push_back(answer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 5000));
    ASSERT_EQ(held.replaced.size(), 1u);
    EXPECT_EQ(held.replaced[0].state, QStringLiteral("organization_member"));
    // The artifact has no id, so nothing stands before the slash. The second entry is the repeated
    // click after the failure.
    EXPECT_EQ(held.calls, (QStringList{"member /k", "member /k"}));
}

TEST(ArtifactPersonSheet, ListsAndSharesOnlyThePersonsTasks)
{
    Held held;
    const auto ana = person("ana", QStringLiteral("Ana Lima"), QStringLiteral("ana@x.test"), "organization_member");
    auto task = [](const char* id, const char* title, std::optional<QString> personID, std::optional<QString> text,
                   bool done = false) {
        KestraneTask t;
        t.taskId = QString::fromUtf8(id);
        t.title = QString::fromUtf8(title);
        t.assigneePersonId = std::move(personID);
        t.assignedTo = std::move(text);
        t.completed = done;
        return t;
    };
    // t1 is ana's by id. t2 has another person's id, so her name in its text does not count. t3
    // has no id and matches by name once case and extra spaces are ignored. That makes the 2 in
    // the title.
    const std::vector<KestraneTask> tasks{
        task("t1", "Send notes", QStringLiteral("ana"), std::nullopt, true),
        task("t2", "Someone else's", QStringLiteral("bo"), QStringLiteral("Ana Lima")),
        task("t3", "Book room", std::nullopt, QStringLiteral("  ANA   lima ")),
    };
    ArtifactPersonSheet sheet(Artifact{}, ana, true, true, tasks, held.operations());
    sheet.show();
    EXPECT_EQ(child<QLabel>(sheet, "personSheet.tasksTitle")->text(), QStringLiteral("Tasks (2)"));
    // A completed task is struck out but stays in the list and in the count.
    EXPECT_TRUE(child<QLabel>(sheet, "personSheet.task.t1")->font().strikeOut());
    EXPECT_FALSE(child<QLabel>(sheet, "personSheet.task.t2"));
    EXPECT_FALSE(child<QLabel>(sheet, "personSheet.task.t3")->font().strikeOut());
    auto* shareButton = child<QToolButton>(sheet, "personSheet.shareTasks");
    ASSERT_TRUE(shareButton);
    // Triggering the action has the effect of choosing it, without opening the menu.
    sheet.findChild<QAction*>(QStringLiteral("personSheet.shareTasks.copy"))->trigger();
    ASSERT_EQ(held.copied.size(), 1);
    // This task is completed, and it is still part of the shared text.
    EXPECT_TRUE(held.copied[0].contains(QStringLiteral("Send notes")));
    EXPECT_TRUE(held.copied[0].contains(QStringLiteral("Book room")));
    EXPECT_FALSE(held.copied[0].contains(QStringLiteral("Someone else's")));
    sheet.findChild<QAction*>(QStringLiteral("personSheet.shareTasks.email"))->trigger();
    ASSERT_EQ(held.opened.size(), 1);
    // Nothing stands between "mailto:" and the question mark, so the message has a body but no
    // recipient yet.
    EXPECT_TRUE(held.opened[0].startsWith(QStringLiteral("mailto:?body=")));
    // No tasks, no section.
    ArtifactPersonSheet empty(Artifact{}, ana, true, true, {tasks[1]}, held.operations());
    // The only task given here is t2, which belongs to somebody else: the input is not empty, but
    // her share of it is.
    EXPECT_FALSE(child(empty, "personSheet.tasksTitle"));
}

TEST(ArtifactPersonSheet, PrivateLinkIsCreatedCopiedAndEmailed)
{
    Held held;
    // The space before the address is kept on purpose for the last status text, which repeats the
    // address as stored.
    const auto eve = person("eve", QStringLiteral("Eve"), QStringLiteral(" Eve@x.test"), "external");
    ArtifactPersonSheet sheet(meeting(), eve, true, true, {}, held.operations());
    sheet.show();
    auto* link = child<QLabel>(sheet, "personSheet.link");
    auto* copy = child<QPushButton>(sheet, "personSheet.copyLink");
    auto* email = child<QPushButton>(sheet, "personSheet.emailLink");
    // The link is requested without a click, and no answer is queued, so the sheet stays in its
    // creating state for the checks below.
    EXPECT_EQ(held.calls, QStringList{"create art1"});
    EXPECT_EQ(link->text(), QStringLiteral("Creating link…"));
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(email->isEnabled());

    // A failed creation alerts; the retry makes the link.
    held.created.push_back(std::nullopt);
    // After a failure the copy button becomes the retry, so its being enabled marks the end of the
    // attempt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return copy->isEnabled(); }, 5000));
    EXPECT_EQ(link->text(), QStringLiteral("Link unavailable"));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Retry creating meeting link"));
    EXPECT_EQ(held.alerts.size(), 1);
    QTest::mouseClick(copy, Qt::LeftButton);
    held.created.push_back(share(QStringLiteral("tok1")));
    // Waits for the e-mail button, because the copy button was already enabled as a retry;
    // e-mailing needs a link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return email->isEnabled(); }, 5000));
    EXPECT_EQ(link->text(), QStringLiteral("https://kestrane.test/m/tok1"));

    // Two copies: the check mark lasts until the second copy's wait ends.
    QTest::mouseClick(copy, Qt::LeftButton);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(held.copied, (QStringList{"https://kestrane.test/m/tok1", "https://kestrane.test/m/tok1"}));
    EXPECT_EQ(sheet.meetingShareStatus(), QStringLiteral("Meeting link copied."));
    // Each copy starts a wait of its own. Both must exist before they are indexed below.
    ASSERT_EQ(held.sleeps.waits.size(), 2u);
    // The test has not released this wait, so the second copy ended it. The check mark must
    // survive that: only the latest wait may clear it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.sleeps.waits[0]->ended; }, 5000));
    EXPECT_TRUE(sheet.didCopyMeetingShare());
    held.sleeps.waits[1]->released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.didCopyMeetingShare(); }, 5000));

    // E-mailing: a failure keeps the link and an empty status; an answer replaces the link.
    QTest::mouseClick(email, Qt::LeftButton);
    // The request is pending, so the button is off and a second e-mail cannot be started.
    EXPECT_FALSE(email->isEnabled());
    // Starting an e-mail clears the text left by the copy, so an old message cannot pass for the
    // new result.
    EXPECT_FALSE(sheet.meetingShareStatus());
    held.emailed.push_back(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return email->isEnabled(); }, 5000));
    EXPECT_FALSE(sheet.meetingShareStatus());
    // The first alert came from the failed creation, the second from this failure.
    EXPECT_EQ(held.alerts.size(), 2);
    QTest::mouseClick(email, Qt::LeftButton);
    // The mail was not delivered, but the answer has a new address. The sheet must take it over
    // anyway, as the check on tok2 shows.
    held.emailed.push_back(share(QStringLiteral("tok2"), false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.meetingShareStatus().has_value(); }, 5000));
    EXPECT_EQ(sheet.meetingShareStatus(), QStringLiteral("Email delivery is unavailable. You can still copy the link."));
    EXPECT_EQ(link->text(), QStringLiteral("https://kestrane.test/m/tok2"));
    QTest::mouseClick(email, Qt::LeftButton);
    held.emailed.push_back(share(QStringLiteral("tok2"), true));
    // Works because the click has already cleared the earlier status; otherwise the old text would
    // end the wait at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.meetingShareStatus().has_value(); }, 5000));
    // Two spaces before the address: one from the sentence and one from the stored e-mail.
    EXPECT_EQ(sheet.meetingShareStatus(), QStringLiteral("Meeting link sent to  Eve@x.test."));
    // Two creations, the failed one and its retry. Two e-mails carry tok1, since a failure keeps
    // the link, and the third carries tok2, taken from the address that the second answer brought.
    EXPECT_EQ(held.calls, (QStringList{"create art1", "create art1", "email art1/eve/tok1", "email art1/eve/tok1",
                                       "email art1/eve/tok2"}));
}

} // namespace ArtifactPersonSheetTests
