// The add person sheet: which colleagues it offers, when it can add, and the
// sheet driven by object name over an add that answers when the test says.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAddPersonSheet.h>
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>
#include <KestraneMacTestSupport/NotePageTestSupport.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <KestraneDesignSystem/KestraneColor.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace ArtifactAddPersonSheetTests {

using namespace KestraneMac;

// The name is left unset, since the rules tested here compare people with the directory by e-mail.
// An e-mail of nullopt stands for a person without an address.
ArtifactPerson person(const char* id, std::optional<QString> email)
{
    ArtifactPerson p;
    p.personId = QString::fromLatin1(id);
    p.email = std::move(email);
    return p;
}

// Ana's address has a capital letter on purpose, so that comparisons which ignore case can be told
// from exact ones.
const std::vector<OrgDirectoryUser> directory{{QStringLiteral("u1"), QStringLiteral("Ana Lima"), QStringLiteral("Ana@x.test")},
                                              {QStringLiteral("u2"), QStringLiteral("Bo Chen"), QStringLiteral("bo@x.test")}};

// Keeps the order of the users, so the comparisons below check the order of the offer as well as
// its members.
QStringList userIDs(const std::vector<OrgDirectoryUser>& users)
{
    QStringList ids;
    for (const auto& user : users)
        ids << user.userId;
    return ids;
}

TEST(ArtifactAddPersonSheet, OfferedUsersAndAddRule)
{
    EXPECT_EQ(userIDs(ArtifactAddPersonSheet::offeredUsers(directory, {person("p", QStringLiteral("ana@X.TEST"))})),
              QStringList{"u2"});
    // A person without an address matches nobody, so both colleagues stay on offer.
    EXPECT_EQ(userIDs(ArtifactAddPersonSheet::offeredUsers(directory, {person("p", std::nullopt)})), (QStringList{"u1", "u2"}));
    EXPECT_EQ(userIDs(ArtifactAddPersonSheet::offeredUsers(directory, {})), (QStringList{"u1", "u2"}));
    // Nothing is trimmed in this comparison.
    EXPECT_EQ(userIDs(ArtifactAddPersonSheet::offeredUsers(directory, {person("p", QStringLiteral(" bo@x.test"))})),
              (QStringList{"u1", "u2"}));

    // Spaces and line breaks do not count as text, so two blank fields cannot be added. The third
    // argument says that an add is already running.
    EXPECT_FALSE(ArtifactAddPersonSheet::canAdd(QStringLiteral("  "), QStringLiteral("\n"), false));
    // One filled field is enough, and the address is not held to a strict form: "a@x" will do.
    EXPECT_TRUE(ArtifactAddPersonSheet::canAdd(QString(), QStringLiteral("a@x"), false));
    EXPECT_TRUE(ArtifactAddPersonSheet::canAdd(QStringLiteral("Ana"), QString(), false));
    // The same name that was accepted above is refused while an add is running, which keeps a
    // second click from adding twice.
    EXPECT_FALSE(ArtifactAddPersonSheet::canAdd(QStringLiteral("Ana"), QString(), true));
}

// Stands in for the page behind the sheet. Its operations capture this object's address, so it
// must stay in place and outlive the sheet; the tests declare it first for that reason.
struct HeldAdd {
    QStringList added;
    // Empty while the add has no answer yet. A test sets it to let the waiting add finish with
    // that result.
    std::optional<bool> answer;
    int directoryLoads = 0;
    std::vector<OrgDirectoryUser> users;
    std::vector<ArtifactPerson> people;
    ArtifactAddPersonSheet::Operations operations()
    {
        ArtifactAddPersonSheet::Operations o;
        // Reads the list at the time of the call and returns a copy, so a test can change users or
        // people and then have the sheet refresh.
        o.directoryUsers = [this] { return users; };
        o.people = [this] { return people; };
        o.loadDirectory = [this]() -> QCoro::Task<void> {
            ++directoryLoads;
            co_return;
        };
        // The arguments are taken by value because the coroutine outlives the call that started
        // it. The try is noted before the wait, so refused adds are in the list too.
        o.addPerson = [this](Artifact, QString name, QString email) -> QCoro::Task<bool> {
            added << name + QLatin1Char('|') + email;
            // Looks for an answer every millisecond. The sleep goes on only while events are being
            // processed, so the add cannot finish between two plain statements of a test.
            while (!answer)
                co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
            // Takes the answer and leaves the slot empty. Without that, the second try would find
            // the first try's false still there and fail at once.
            co_return *std::exchange(answer, std::nullopt);
        };
        return o;
    }
};

TEST(ArtifactAddPersonSheet, AddsWithoutPresentPeople)
{
    HeldAdd held;
    held.users = directory;
    held.people = {person("p", QStringLiteral("bo@x.test"))};
    ArtifactAddPersonSheet sheet(Artifact{}, held.operations());
    sheet.show();
    // Checked directly after show(), so the sheet has to ask for the directory as it opens, and
    // ask once.
    EXPECT_EQ(held.directoryLoads, 1);
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("addPerson.user.u1")));
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("addPerson.user.u2")));
    auto* add = sheet.findChild<QPushButton*>(QStringLiteral("addPerson.add"));
    auto* name = sheet.findChild<QLineEdit*>(QStringLiteral("addPerson.name"));
    auto* email = sheet.findChild<QLineEdit*>(QStringLiteral("addPerson.email"));
    // Both fields are still empty, so there is nothing to add yet.
    EXPECT_FALSE(add->isEnabled());

    // A row fills both fields and is marked; another address unmarks it, the same in capitals marks it again.
    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("addPerson.user.u1")), Qt::LeftButton);
    EXPECT_EQ(name->text(), QStringLiteral("Ana Lima"));
    EXPECT_EQ(email->text(), QStringLiteral("Ana@x.test"));
    auto* mark = sheet.findChild<QLabel*>(QStringLiteral("addPerson.user.u1.mark"));
    EXPECT_TRUE(mark->property("chosen").toBool());
    email->setText(QStringLiteral("other@x.test"));
    EXPECT_FALSE(mark->property("chosen").toBool());
    email->setText(QStringLiteral("ANA@X.TEST"));
    EXPECT_TRUE(mark->property("chosen").toBool());

    // A failed add keeps the sheet open with the texts; a second try that works closes it.
    QTest::mouseClick(add, Qt::LeftButton);
    // No answer is set yet, so the add is still waiting and the button can be seen in its busy
    // state.
    EXPECT_EQ(add->text(), QStringLiteral("Adding…"));
    EXPECT_FALSE(add->isEnabled());
    // The answer takes effect inside the wait that follows, which processes events; the button
    // becoming enabled again shows that the add has ended.
    held.answer = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return add->isEnabled(); }, 5000));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(name->text(), QStringLiteral("Ana Lima"));
    // The first answer was used up, so this add waits as well until true is set on the next line.
    QTest::mouseClick(add, Qt::LeftButton);
    held.answer = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.isVisible(); }, 5000));
    // Both tries carry the address as it stood in the field, in capitals, and not the directory's
    // spelling of it.
    EXPECT_EQ(held.added, (QStringList{QStringLiteral("Ana Lima|ANA@X.TEST"), QStringLiteral("Ana Lima|ANA@X.TEST")}));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

// The page's sheet where everyone of the organization is on the note
// already: no "YOUR ORGANIZATION" heading over an empty list, whatever is
// typed; a colleague who joins the directory brings it back.
TEST(ArtifactAddPersonSheet, EveryoneAlreadyPresentShowsNoDirectory)
{
    // Here the real page and model are used, with the directory coming from a local server, so the
    // path from the answer to the sheet is covered too.
    KestraneTestSupport::LoopbackHTTPServer server;
    server.on("GET", QStringLiteral("/api/v3/users/directory"),
              KestraneTestSupport::ScriptedResponse::json(
                  200, R"({"users": [{"userId": "u2", "name": "Bo Chen", "email": "bo@x.test"}], "totalCount": 1})"));
    ArtifactDetailResponse detail;
    detail.artifact.artifactId = QStringLiteral("n1");
    // Bo is on the note under another spelling of the same address, so the one colleague the
    // server returns is not to be offered.
    detail.people = {person("p", QStringLiteral("BO@x.test"))};
    NotePageTestSupport::NotePage note(server.baseURL(), detail);
    RemoteArtifactDetail& page = *note.page;
    // The page opens the sheet itself when this state is set; openSheet() then gives the dialog
    // that belongs to it.
    page.setAddingPerson(true);
    QDialog* sheet = page.openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(server.waitForRequests(1, 30000));
    // The model must hold the directory before the absence of Bo's row means anything: until then
    // the row would be missing simply because no answer had come.
    ASSERT_TRUE(note.harness.waitUntil([&] { return !note.harness.model->directoryUsers().empty(); }));
    QApplication::processEvents();
    auto* directoryBlock = sheet->findChild<QWidget*>(QStringLiteral("addPerson.directory"));
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("addPerson.user.u2")));
    EXPECT_FALSE(directoryBlock->isVisible());
    // Typing changes the sheet's state, and the heading must not come back with it while there is
    // still nobody to offer.
    KestraneTestSupport::typeIntoWindow(*sheet, QStringLiteral("Zed"));
    EXPECT_FALSE(directoryBlock->isVisible());
    // Only a name is enough.
    EXPECT_TRUE(sheet->findChild<QPushButton*>(QStringLiteral("addPerson.add"))->isEnabled());
}

TEST(ArtifactAddPersonSheet, TheDirectoryShowsWhileItOffersSomeone)
{
    HeldAdd held;
    // Starts with Bo alone in the directory and on the note, so nobody is left to offer and the
    // block is hidden.
    held.users = {directory[1]};
    held.people = {person("p", QStringLiteral("BO@x.test"))};
    ArtifactAddPersonSheet sheet(Artifact{}, held.operations());
    sheet.show();
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("addPerson.directory"))->isVisible());
    held.users = directory;
    // The lists are plain members of the test's object and announce no change, so the sheet has to
    // be told to read them again.
    sheet.refresh();
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("addPerson.directory"))->isVisible());
    EXPECT_TRUE(sheet.findChild<QWidget*>(QStringLiteral("addPerson.user.u1")));
    // The other way to have nobody on offer: the directory itself is empty, not filtered down to
    // nothing.
    held.users.clear();
    sheet.refresh();
    EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("addPerson.directory"))->isVisible());
    // Only an e-mail is enough.
    sheet.findChild<QLineEdit*>(QStringLiteral("addPerson.email"))->setText(QStringLiteral("cy@x.test"));
    EXPECT_TRUE(sheet.findChild<QPushButton*>(QStringLiteral("addPerson.add"))->isEnabled());
}

// Every row shows its name and e-mail whole, one under the other, however
// many colleagues the list holds.
TEST(ArtifactAddPersonSheet, DirectoryRowsStandAtTheirNaturalHeight)
{
    // Four colleagues, so that there are more rows than the list can show at once and squeezing
    // them would be the easy way out.
    HeldAdd held;
    held.users = {{QStringLiteral("u1"), QStringLiteral("Ana Lima"), QStringLiteral("ana@x.test")},
                  {QStringLiteral("u2"), QStringLiteral("Bo Chen"), QStringLiteral("bo@x.test")},
                  {QStringLiteral("u3"), QStringLiteral("Cy Dee"), QStringLiteral("cy@x.test")},
                  {QStringLiteral("u4"), QStringLiteral("Dana Reyes"), QStringLiteral("dana@x.test")}};
    QWidget host;
    host.resize(640, 600);
    host.show();
    // The host owns the sheet and deletes it. It is declared after held, so the sheet is gone
    // before the operations' object is.
    auto* sheet = new ArtifactAddPersonSheet(Artifact{}, held.operations(), &host);
    sheet->open();
    // Sizes are final only once the window is on screen and the pending layout work is done, hence
    // this wait and the event round after it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QApplication::processEvents();
    for (const auto& user : held.users) {
        SCOPED_TRACE(user.userId.toStdString());
        const QString base = QStringLiteral("addPerson.user.") + user.userId;
        auto* row = sheet->findChild<QWidget*>(base);
        auto* name = sheet->findChild<QLabel*>(base + QStringLiteral(".name"));
        auto* email = sheet->findChild<QLabel*>(base + QStringLiteral(".email"));
        ASSERT_TRUE(row && name && email);
        // A row needs the natural height of both labels plus 16 pixels around and between them.
        // With two labels of 15 pixels each, that is 46.
        EXPECT_GE(row->height(), name->sizeHint().height() + email->sizeHint().height() + 16);
        EXPECT_GE(name->height(), name->sizeHint().height());
        EXPECT_GE(email->height(), email->sizeHint().height());
        // QRect::bottom() is top plus height minus one. A name that fills y 4 to 19 and an e-mail
        // that starts at 20 give 19 <= 20, while labels drawn over each other fail.
        EXPECT_LE(name->geometry().bottom(), email->geometry().top()) << "the e-mail sits under the name";
    }
    // The list takes its room up to its limit before the sheet's blank space does.
    auto* list = sheet->findChild<QWidget*>(QStringLiteral("addPerson.directory.list"));
    ASSERT_TRUE(list);
    // An exact height on purpose: a smaller one would mean that the sheet gave its spare room to
    // empty space while rows were still hidden.
    EXPECT_EQ(list->height(), 170);
    // The sheet is drawn on the background colour, not the window's grey.
    EXPECT_EQ(sheet->grab().toImage().pixelColor(2, sheet->height() - 3), KestraneColor::background());
    // Matches Bo's address, so the saved picture shows a row that is marked as chosen.
    sheet->findChild<QLineEdit*>(QStringLiteral("addPerson.email"))->setText(QStringLiteral("bo@x.test"));
    KestraneTestSupport::saveScreenImage(*sheet, "artifact-sheet-add-person.png");
}

// The first opening after launch: the page's sheet asks the model for the
// directory, and shows it when the service answers.
TEST(ArtifactAddPersonSheet, TheDirectoryThatArrivesWhileOpenShows)
{
    KestraneTestSupport::LoopbackHTTPServer server;
    // The answer is held back, which gives the test a moment when the sheet is open and the
    // directory is still on its way.
    server.on("GET", QStringLiteral("/api/v3/users/directory"),
              KestraneTestSupport::ScriptedResponse::json(
                  200, R"({"users": [{"userId": "u1", "name": "Ana Lima", "email": "ana@x.test"},
                                     {"userId": "u2", "name": "Bo Chen", "email": "bo@x.test"}], "totalCount": 2})")
                  .heldUntilReleased());
    ArtifactDetailResponse detail;
    detail.artifact.artifactId = QStringLiteral("n1");
    detail.people = {person("p", QStringLiteral("bo@x.test"))};
    NotePageTestSupport::NotePage note(server.baseURL(), detail);
    MacAppModelTestSupport::ModelHarness& harness = note.harness;
    RemoteArtifactDetail& page = *note.page;

    // The first round opens the sheet before the directory has arrived. The second opens it with
    // the directory already in the model, and the same must hold without another release.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        page.setAddingPerson(true);
        ASSERT_TRUE(page.openSheet());
        QDialog* sheet = page.openSheet();
        ASSERT_EQ(sheet->objectName(), QStringLiteral("addPerson"));
        // A name typed the moment it opens lands in the name field.
        KestraneTestSupport::typeIntoWindow(*sheet, QStringLiteral("Lee"));
        // The name field was not clicked first, so the letters arrive there only if the sheet
        // gives it the focus on opening.
        EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("addPerson.name"))->text(), QStringLiteral("Lee"));
        auto* directoryList = sheet->findChild<QWidget*>(QStringLiteral("addPerson.directory"));
        if (opening == 0) {
            // Once the request has arrived the answer is known to be outstanding, so the hidden
            // directory is the waiting state and not an empty result. The answer is then let go,
            // once.
            ASSERT_TRUE(server.waitForRequests(1, 30000));
            EXPECT_FALSE(directoryList->isVisible());
            server.releaseHeld();
        }
        // The row appears through the model's change while the sheet stays open; nothing here
        // calls for a refresh.
        ASSERT_TRUE(harness.waitUntil([&] { return sheet->findChild<QWidget*>(QStringLiteral("addPerson.user.u1")); }));
        EXPECT_TRUE(directoryList->isVisible());
        // The colleague's row shows under the heading, whole.
        QApplication::processEvents();
        auto* row = sheet->findChild<QWidget*>(QStringLiteral("addPerson.user.u1"));
        auto* list = sheet->findChild<QWidget*>(QStringLiteral("addPerson.directory.list"));
        EXPECT_TRUE(row->isVisible());
        // The heading can be visible above a list that was given no height, so the list must be at
        // least as tall as one row.
        EXPECT_GE(list->height(), row->sizeHint().height()) << "the heading stands over an empty list";
        EXPECT_GE(row->height(), row->sizeHint().height());
        EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("addPerson.user.u2"))) << "already on the note";
        // Escape with a name typed asks; Return, or Escape, in the prompt
        // keeps the sheet and the name; only "Discard" ends it.
        const Qt::Key keeps = opening == 0 ? Qt::Key_Return : Qt::Key_Escape;
        // The typed name would be lost by closing, so Escape has to bring up the prompt and not
        // end the sheet.
        KestraneTestSupport::pressInWindow(*sheet, Qt::Key_Escape);
        // A QPointer, because the prompt may be deleted when it is dismissed. It then becomes
        // null, and the check further down accepts either that or a hidden prompt.
        QPointer<QDialog> prompt = sheet->findChild<QDialog*>(QStringLiteral("sheet.discard-confirmation"));
        ASSERT_TRUE(prompt) << "Escape dropped the typed name";
        // The key press below goes to the prompt's window, so that has to be on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
        if (opening == 0)
            KestraneTestSupport::saveScreenImage(*prompt, "sheet-discard-prompt.png");
        KestraneTestSupport::pressInWindow(*prompt, keeps);
        EXPECT_TRUE(!prompt || !prompt->isVisible());
        EXPECT_TRUE(page.isAddingPerson());
        // The same dialog as before, so the sheet was kept and not closed and opened again with
        // the old text.
        ASSERT_EQ(page.openSheet(), sheet);
        EXPECT_EQ(sheet->findChild<QLineEdit*>(QStringLiteral("addPerson.name"))->text(), QStringLiteral("Lee"));
        KestraneTestSupport::pressInWindow(*sheet, Qt::Key_Escape);
        // Looked up afresh, since the earlier prompt may no longer exist.
        prompt = sheet->findChild<QDialog*>(QStringLiteral("sheet.discard-confirmation"));
        ASSERT_TRUE(prompt);
        QTest::mouseClick(prompt->findChild<QPushButton*>(QStringLiteral("sheet.discard")), Qt::LeftButton);
        // Waits for both the page's state and the dialog to be gone, so that the next round starts
        // with a new sheet.
        ASSERT_TRUE(harness.waitUntil([&] { return !page.isAddingPerson() && !page.openSheet(); }));
    }
}

} // namespace ArtifactAddPersonSheetTests
