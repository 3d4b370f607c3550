// The row of an unclaimed transcript speaker: its texts as a table, and its
// naming menu and dialog over an update that answers when the test says.
#include <KestraneMac/Views/ArtifactDetail/SpeakerAttributionRow.h>

#include <KestraneFoundation/AsyncSleep.h>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace SpeakerAttributionRowTests {

using namespace KestraneMac;

// The fixed id "s1" returns in the widgets' object names and in the sent updates, and the label
// "2" gives the fallback name "Speaker 2".
ArtifactSpeakerAttribution attribution(std::optional<QString> name, const QString& method, const QString& source)
{
    ArtifactSpeakerAttribution a;
    a.speakerId = QStringLiteral("s1");
    a.speakerLabel = QStringLiteral("2");
    a.name = std::move(name);
    a.method = method;
    a.source = source;
    return a;
}

TEST(SpeakerAttributionRow, Texts)
{
    struct Case {
        std::optional<QString> name;
        QString method;
        QString displayName;
        QString methodText;
        QString menuTitle;
    };
    // A name of spaces counts as no name, so the label is used, while " Ana " is trimmed. The
    // method is matched exactly: "User_Confirmed" falls through to the text for an unknown method,
    // as an empty one does. The menu title follows the method alone, so a row with a name can
    // still say "Identify".
    const std::vector<Case> cases{
        {std::nullopt, QStringLiteral("channel"), "Speaker 2", "Known from your microphone", "Identify"},
        {QStringLiteral("   "), QStringLiteral("calendar_context"), "Speaker 2", "Suggested from calendar context", "Identify"},
        {QStringLiteral(" Ana "), QStringLiteral("browser_context"), "Ana", "Identified by Google Meet", "Identify"},
        {QStringLiteral("Ana"), QStringLiteral("user_confirmed"), "Ana", "Confirmed by you", "Confirmed"},
        {QStringLiteral("Ana"), QStringLiteral("User_Confirmed"), "Ana", "Not identified yet", "Identify"},
        {QStringLiteral("Ana"), QString(), "Ana", "Not identified yet", "Identify"},
    };
    for (const auto& c : cases) {
        const auto a = attribution(c.name, c.method, QStringLiteral("system"));
        EXPECT_EQ(SpeakerAttributionRow::displayName(a), c.displayName);
        EXPECT_EQ(SpeakerAttributionRow::methodText(c.method), c.methodText);
        EXPECT_EQ(SpeakerAttributionRow::menuTitle(c.method), c.menuTitle);
    }
}

// Stands in for the service and holds each answer until the test lets it go. Calls are numbered
// from 1 in the order they arrive, and call n returns once `released` is at least n. The callback
// keeps a pointer to this object, so the object must outlive the row and any call still waiting.
struct HeldUpdates {
    QStringList sent;
    int released = 0;
    SpeakerAttributionRow::Update update()
    {
        // The arguments are taken by value because the coroutine outlives the call that started
        // it, and references could dangle after the first wait.
        return [this](Artifact, QString speakerID, QString name) -> QCoro::Task<bool> {
            // This runs before the first wait, and a QCoro task starts at once, so a test can
            // check `sent` right after triggering an action.
            sent << speakerID + QLatin1Char(':') + name;
            // The number is fixed before waiting, since `sent` may grow in the meantime.
            const int mine = sent.size();
            while (released < mine)
                co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
            co_return true;
        };
    }
};

TEST(SpeakerAttributionRow, NamesOneRenameAtATime)
{
    HeldUpdates updates;
    SpeakerAttributionRow row(Artifact{}, attribution(QStringLiteral(" Old "), QStringLiteral("channel"), QStringLiteral("Microphone")),
                              {QStringLiteral("Ana Lima"), QStringLiteral("Bo")}, updates.update());
    row.show();
    // The source here is "Microphone" with a capital, which does not count as the microphone. The
    // last test uses "microphone" and gets the other symbol.
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("speakerRow.s1.badge"))->property("symbol").toString(),
              QStringLiteral("waveform"));
    // The accessible name uses the bare label "2", not the stored name or "Speaker 2".
    EXPECT_EQ(row.menuButton()->accessibleName(), QStringLiteral("Identify 2"));
    QStringList items;
    for (QAction* action : row.menu()->actions())
        items << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Ana Lima"), QStringLiteral("Bo"), QStringLiteral("—"),
                                  QStringLiteral("Enter another name…")}));

    // A choice is sent as is; while it runs the menu takes no other.
    row.menu()->actions().at(0)->trigger();
    EXPECT_EQ(updates.sent, QStringList{QStringLiteral("s1:Ana Lima")});
    EXPECT_FALSE(row.menuButton()->isEnabled());
    // Triggering the action directly goes round the disabled button, so this checks that a second
    // choice is refused as well.
    row.menu()->actions().at(1)->trigger();
    EXPECT_EQ(updates.sent.size(), 1);
    updates.released = 1;
    // The held call resumes from a timer, so the button comes back only after events have run.
    // Going on earlier would meet a row that is still busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.menuButton()->isEnabled(); }, 5000));

    // By hand: pre-filled with the stored name; Cancel sends nothing, Save sends the text.
    row.menu()->actions().last()->trigger();
    QDialog* naming = row.namingDialog();
    ASSERT_TRUE(naming);
    auto* field = naming->findChild<QLineEdit*>(QStringLiteral("speakerRow.naming.field"));
    // The spaces are kept, unlike in the shown name. The earlier successful update does not change
    // this text either: the row still works from the attribution it was built with.
    EXPECT_EQ(field->text(), QStringLiteral(" Old "));
    QTest::mouseClick(naming->findChild<QPushButton*>(QStringLiteral("speakerRow.naming.cancel")), Qt::LeftButton);
    EXPECT_EQ(updates.sent.size(), 1);
    // The dialog goes away through the event loop. Waiting for that ensures that the next lookup
    // finds a new dialog and not the cancelled one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row.namingDialog(); }, 5000));
    row.enterAnotherName();
    naming = row.namingDialog();
    ASSERT_TRUE(naming);
    field = naming->findChild<QLineEdit*>(QStringLiteral("speakerRow.naming.field"));
    field->setText(QStringLiteral("  Cy Dee "));
    QTest::mouseClick(naming->findChild<QPushButton*>(QStringLiteral("speakerRow.naming.save")), Qt::LeftButton);
    // The text is passed on with its spaces, so any trimming is left to the receiver of the
    // update.
    EXPECT_EQ(updates.sent.last(), QStringLiteral("s1:  Cy Dee "));
    // This is the second call, so a count of 1 would leave it waiting. The wait that follows lets
    // it finish before `updates` and the row go out of scope.
    updates.released = 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return row.menuButton()->isEnabled(); }, 5000));
}

TEST(SpeakerAttributionRow, MicrophoneBadgeAndNoCandidates)
{
    HeldUpdates updates;
    // There is no name at all, yet the button says "Confirmed", because its title depends only on
    // the method.
    SpeakerAttributionRow row(Artifact{}, attribution(std::nullopt, QStringLiteral("user_confirmed"), QStringLiteral("microphone")),
                              {}, updates.update());
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("speakerRow.s1.badge"))->property("symbol").toString(),
              QStringLiteral("mic.fill"));
    EXPECT_EQ(row.menuButton()->text(), QStringLiteral("Confirmed"));
    // Without candidates there is no separator either. The size is asserted because the next line
    // reads the first action.
    ASSERT_EQ(row.menu()->actions().size(), 1);
    EXPECT_EQ(row.menu()->actions().first()->text(), QStringLiteral("Enter another name…"));
}

} // namespace SpeakerAttributionRowTests
