// The chat list of the assistant page over a surface of the local service:
// loading and empty states, search, day sections, the open thread's ring,
// and deletion behind its confirmation.
#include "AssistantViewsTestSupport.h"

#include <KestraneMac/App/AssistantThreadPresentation.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneSelectable.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Views/Assistant/AssistantChatList.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace AssistantChatListTests {

using AssistantViewsTestSupport::click;
using AssistantViewsTestSupport::visibleChildren;
using KestraneMac::AssistantChatList;
using KestraneMac::AssistantModel;
using KestraneMac::AssistantThreadRow;

// The helpers find widgets by object name, so renaming one of those names in the view breaks the
// lookups here even if the screen looks the same.
class AssistantChatListTest : public AssistantViewsTestSupport::AssistantScreenTest {
protected:
    // The host's new chat action is replaced by a counter, so pressing the button leaves the
    // model's selected thread alone. Seams left at their default keep the list's own date
    // handling; a test passes its own to move the clock.
    AssistantChatList& makeList(AssistantModel& model, KestraneMac::AssistantDateSeams seams = {})
    {
        return show(std::make_unique<AssistantChatList>(model, [this] { ++newChats; }, std::move(seams)), {300, 700});
    }
    // New rows show once the event loop turns.
    static std::vector<AssistantThreadRow*> rows(const AssistantChatList& list)
    {
        QApplication::processEvents();
        return visibleChildren<AssistantThreadRow>(list, QStringLiteral("assistantThreadRow"));
    }
    // Only visible headers are collected, so a comparison with an exact list also fails when a
    // section that should be gone is still on screen.
    static QStringList headers(const AssistantChatList& list)
    {
        QApplication::processEvents();
        QStringList texts;
        for (QLabel* label : visibleChildren<QLabel>(list, QStringLiteral("assistantChatsSectionHeader")))
            texts << label->text();
        return texts;
    }
    // The label is found whether or not it is on screen, so this proves the text and not the
    // state. Where the state matters, shownContent() is checked beside it.
    static QString emptyText(const AssistantChatList& list)
    {
        return list.findChild<QLabel*>(QStringLiteral("assistantChatsEmptyText"))->text();
    }
    // Two chats, each started by its message; their ids in that order.
    std::pair<QString, QString> twoChats(AssistantModel& model, const QString& first, const QString& second)
    {
        // The id is read right after each send, when the chat just started is the selected one.
        // Calling startNewChat() in between makes the second message open its own thread instead
        // of continuing the first. The second chat stays open afterwards, which the callers rely
        // on.
        sendThrough(model, first);
        const QString firstID = model.selectedThreadID().value_or(QString());
        model.startNewChat();
        sendThrough(model, second);
        return {firstID, model.selectedThreadID().value_or(QString())};
    }
    // GoogleTest builds a new fixture for each test, so the count starts at zero every time.
    int newChats = 0;
};

TEST_F(AssistantChatListTest, LoadingThenEmptyThenSearchedThreadsInTheirSections)
{
    AssistantModel& model = makeModel();
    AssistantChatList& list = makeList(model);
    // The hold has to be in place before bootstrap() asks for the threads; otherwise the answer
    // could arrive before the loading state is checked.
    hold("GET", QStringLiteral("/api/v4/agent/threads"));
    // The coroutine is started and not awaited, so the test can look at the list while the request
    // is still held. Completion is seen through model.isLoading().
    QCoro::connect(model.bootstrap(), &list, [] {});
    ASSERT_TRUE(waitFor([&] { return model.isLoading(); }));
    EXPECT_EQ(list.shownContent(), QStringLiteral("loading"));
    EXPECT_TRUE(KestraneTestSupport::screenShows(list, QStringLiteral("assistantChatsLoading")));
    release();
    ASSERT_TRUE(waitFor([&] { return !model.isLoading(); }));
    EXPECT_EQ(list.shownContent(), QStringLiteral("empty"));
    EXPECT_EQ(emptyText(list), QStringLiteral("No chats yet"));
    EXPECT_EQ(list.findChild<QLabel*>(QStringLiteral("assistantChatsEmptySymbol"))->property("symbolName").toString(),
              QStringLiteral("bubble.left.and.bubble.right"));

    // Spaces are a search for the clear button, not for the filter.
    QTest::keyClicks(list.findChild<QLineEdit*>(QStringLiteral("assistantChatSearchField")), QStringLiteral("   "));
    // There are no threads yet, so only the three typed spaces can have changed the text from "No
    // chats yet" to "No matching chats".
    EXPECT_EQ(emptyText(list), QStringLiteral("No matching chats"));
    EXPECT_TRUE(KestraneTestSupport::screenShows(list, QStringLiteral("assistantChatSearchClearButton")));
    click(list.findChild<QToolButton*>(QStringLiteral("assistantChatSearchClearButton")));
    EXPECT_TRUE(list.searchQuery().isEmpty());
    EXPECT_FALSE(KestraneTestSupport::screenShows(list, QStringLiteral("assistantChatSearchClearButton")));

    sendThrough(model, QStringLiteral("budget numbers"));
    model.startNewChat();
    sendThrough(model, QStringLiteral("call the plumber"));
    EXPECT_EQ(list.shownContent(), QStringLiteral("list"));
    // Both chats were started just now, so they share one section and one header rather than
    // getting one each.
    EXPECT_EQ(headers(list), QStringList{QStringLiteral("TODAY")});
    ASSERT_EQ(rows(list).size(), 2u);
    // The chat written to last comes first, and its preview is the reply, not the message that was
    // sent.
    EXPECT_EQ(rows(list)[0]->values().preview, QStringLiteral("You said: call the plumber"));

    // The query is trimmed and compared without regard to case: "  PLUMBER " still finds "call the
    // plumber". That chat was sent last, so its id must equal the selected one.
    list.setSearchQuery(QStringLiteral("  PLUMBER "));
    ASSERT_EQ(rows(list).size(), 1u);
    EXPECT_EQ(rows(list)[0]->values().thread.id, *model.selectedThreadID());
    list.setSearchQuery(QStringLiteral("nothing like it"));
    EXPECT_EQ(emptyText(list), QStringLiteral("No matching chats"));
    // The empty state has two symbols: the speech bubbles seen earlier for no chats at all, and
    // the magnifying glass for a search without a match.
    EXPECT_EQ(list.findChild<QLabel*>(QStringLiteral("assistantChatsEmptySymbol"))->property("symbolName").toString(),
              QStringLiteral("magnifyingglass"));

    // Read three days later, both threads are earlier ones.
    KestraneMac::AssistantDateSeams later;
    // Moving the clock forward ages the threads without touching the service's data. A second list
    // over the same model is built because the seams are handed over at construction.
    later.clock = [] { return QDateTime::currentDateTimeUtc().addDays(3); };
    AssistantChatList& lateList = makeList(model, later);
    EXPECT_EQ(headers(lateList), QStringList{QStringLiteral("EARLIER")});
    EXPECT_EQ(rows(lateList).size(), 2u);
    const QLabel* earlier = visibleChildren<QLabel>(lateList, QStringLiteral("assistantChatsSectionHeader")).front();
    EXPECT_EQ(earlier->contentsMargins().top(), 6);
}

TEST_F(AssistantChatListTest, TheRingFollowsTheOpenThreadAndNewChatRunsTheHostsAction)
{
    AssistantModel& model = makeModel();
    const auto [first, second] = twoChats(model, QStringLiteral("first thread"), QStringLiteral("second thread"));
    AssistantChatList& list = makeList(model);

    // Returning a list of ids rather than one id lets the comparison catch two rings at once as
    // well as none. On the way, each row's button must agree with the row's own selected value; a
    // selected row whose button is not a KestraneSelectable fails too.
    const auto selectedIDs = [&] {
        QStringList ids;
        for (AssistantThreadRow* row : rows(list)) {
            const auto* selectable = dynamic_cast<const KestraneMac::KestraneSelectable*>(row->openButton());
            EXPECT_EQ(selectable && selectable->isSelected(), row->values().selected);
            if (row->values().selected)
                ids << row->values().thread.id;
        }
        return ids;
    };
    EXPECT_EQ(selectedIDs(), QStringList{second});
    AssistantThreadRow* firstRow = nullptr;
    // The row is looked up by thread id because its position depends on which chat was used last.
    for (AssistantThreadRow* row : rows(list))
        if (row->values().thread.id == first)
            firstRow = row;
    ASSERT_TRUE(firstRow);
    // The time label is taken from the row itself, since the time at which the test runs is not
    // fixed.
    EXPECT_EQ(firstRow->openButton()->accessibleName(),
              QStringLiteral("first thread, ") + firstRow->values().timeLabel);
    click(firstRow->openButton());
    // Opening a thread finishes asynchronously, so the ring is read only after the model reports
    // the new selection.
    ASSERT_TRUE(waitFor([&] { return model.selectedThreadID() == first; }));
    EXPECT_EQ(selectedIDs(), QStringList{first});

    click(list.findChild<QPushButton*>(QStringLiteral("assistantNewChatButton")));
    EXPECT_EQ(newChats, 1);
}

TEST_F(AssistantChatListTest, DeletingAsksFirstDisablesEveryRowWhileItRunsAndRemovesTheThread)
{
    AssistantModel& model = makeModel();
    const auto [kept, removed] = twoChats(model, QStringLiteral("keep me"), QStringLiteral("remove me"));
    AssistantChatList& list = makeList(model);

    AssistantThreadRow* row = rows(list).front();
    // The front row is the chat written to last. This check stops the test before it deletes the
    // wrong thread if that order ever changes.
    ASSERT_EQ(row->values().thread.id, removed);
    click(row->deleteButton());
    ASSERT_TRUE(list.deleteConfirmation());
    EXPECT_EQ(list.deleteConfirmation()->text(), QStringLiteral("Delete this chat?"));
    EXPECT_EQ(list.deleteConfirmation()->informativeText(),
              QStringLiteral("“remove me” will be removed from your Assistant history."));
    EXPECT_EQ(list.threadPendingDeletion()->id, removed);
    click(list.deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("assistantDeleteChatCancelButton")));
    // Cancelling must both forget the pending thread and leave the model's two threads alone.
    EXPECT_FALSE(list.threadPendingDeletion());
    EXPECT_EQ(model.threads().size(), 2u);

    // The context menu's item asks the same way.
    std::unique_ptr<QMenu> menu(rows(list).front()->makeContextMenu(nullptr));
    // The menu was made with a null parent, so the unique_ptr owns it and it has to outlive the
    // trigger below.
    QAction* item = menu->findChild<QAction*>(QStringLiteral("assistantThreadDeleteAction"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("Delete chat"));
    item->trigger();
    ASSERT_TRUE(list.deleteConfirmation());
    // Holding the request for exactly this thread keeps deletingThreadID() set while the rows are
    // inspected. It must come before the confirming click, which starts the deletion.
    hold("DELETE", QStringLiteral("/api/v4/agent/threads/") + removed);
    click(list.deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("assistantDeleteChatConfirmButton")));
    ASSERT_TRUE(waitFor([&] { return model.deletingThreadID() == removed; }));
    // Every row is locked during a deletion, but only the row being deleted shows the progress
    // mark.
    for (AssistantThreadRow* each : rows(list)) {
        EXPECT_FALSE(each->openButton()->isEnabled());
        EXPECT_FALSE(each->deleteButton()->isEnabled());
        EXPECT_EQ(KestraneTestSupport::screenShows(*each, QStringLiteral("assistantThreadDeleting")),
                  each->values().thread.id == removed);
    }
    EXPECT_TRUE(list.findChild<QPushButton*>(QStringLiteral("assistantNewChatButton"))->isEnabled());
    release();
    // The removed chat was the open one, so the wait covers both ends of the deletion: the
    // deleting id is cleared and the selection has moved to the chat that is left.
    ASSERT_TRUE(waitFor([&] { return !model.deletingThreadID() && model.selectedThreadID() == kept; }));
    ASSERT_EQ(rows(list).size(), 1u);
    EXPECT_EQ(rows(list)[0]->values().thread.id, kept);
    EXPECT_TRUE(rows(list)[0]->values().selected);
    EXPECT_TRUE(rows(list)[0]->openButton()->isEnabled());
}

// A reply arriving in one chat, a selection and the search changing the list
// update the rows in place: the row the user works with keeps its open menu,
// and only the rows of threads that leave the list go.
TEST_F(AssistantChatListTest, RowsAreKeptByThreadSoAnOpenMenuSurvivesEveryChange)
{
    AssistantModel& model = makeModel();
    const auto [budget, plumber] = twoChats(model, QStringLiteral("budget numbers"), QStringLiteral("call the plumber"));
    AssistantChatList& list = makeList(model);
    const auto rowOf = [&](const QString& id) -> AssistantThreadRow* {
        for (AssistantThreadRow* row : rows(list))
            if (row->values().thread.id == id)
                return row;
        return nullptr;
    };
    // A QPointer turns null when its row is destroyed, so the comparisons below cannot mistake a
    // new row at a reused address for the old one.
    QPointer<AssistantThreadRow> budgetRow = rowOf(budget);
    QPointer<AssistantThreadRow> plumberRow = rowOf(plumber);
    ASSERT_TRUE(budgetRow && plumberRow);
    // Emitting the signal opens the menu the way a context click would. The menu is found below as
    // a child of the row, so its survival depends on the row's.
    emit budgetRow->customContextMenuRequested(QPoint(10, 10));
    QPointer<QMenu> menu = budgetRow->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(waitFor([&] { return menu->isVisible(); }));

    // The streamed reply changes the preview, the streaming flag and the order.
    sendThrough(model, QStringLiteral("and the boiler"));
    // twoChats() left the plumber chat open, so this message goes there and not to the budget chat
    // whose menu is open.
    ASSERT_TRUE(waitFor([&] { return plumberRow && plumberRow->values().preview == QStringLiteral("You said: and the boiler"); }));
    ASSERT_EQ(rows(list).size(), 2u);
    EXPECT_EQ(rows(list)[0], plumberRow.data());
    EXPECT_EQ(rows(list)[1], budgetRow.data());
    // The label is read as well as values(), because a kept row could take new values without
    // redrawing them.
    EXPECT_EQ(plumberRow->findChild<KestraneMac::KestraneTextLabel*>(QStringLiteral("assistantThreadPreview"))->text(),
              QStringLiteral("You said: and the boiler"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    menu->close();

    // Selecting moves the ring without a new row, and both rows tell
    // assistive technology that their selected state changed.
    std::vector<const QWidget*> announced;
    KestraneMac::KestraneAccessibility::setSelectionAnnouncementObserver([&](const QWidget* w) { announced.push_back(w); });
    click(budgetRow->openButton());
    ASSERT_TRUE(waitFor([&] { return budgetRow->values().selected; }));
    // The observer refers to the local vector, so it is removed once the selection has moved.
    KestraneMac::KestraneAccessibility::setSelectionAnnouncementObserver(nullptr);
    EXPECT_FALSE(plumberRow->values().selected);
    EXPECT_EQ(rowOf(plumber), plumberRow.data());
    // Exactly one announcement each is expected: one for the row gaining the ring and one for the
    // row losing it. Repeats would count as failures too.
    EXPECT_EQ(std::count(announced.begin(), announced.end(), budgetRow->openButton()), 1);
    EXPECT_EQ(std::count(announced.begin(), announced.end(), plumberRow->openButton()), 1);

    // A search hides a row and brings the same one back; a row that no longer
    // matches is let go.
    list.setSearchQuery(QStringLiteral("budget"));
    ASSERT_EQ(rows(list).size(), 1u);
    EXPECT_EQ(rows(list)[0], budgetRow.data());
    list.setSearchQuery(QString());
    ASSERT_EQ(rows(list).size(), 2u);
    // Only the budget row is compared by pointer here. The plumber row did not match the search,
    // so it may come back as a new widget.
    EXPECT_EQ(rowOf(budget), budgetRow.data());
    EXPECT_EQ(headers(list), QStringList{QStringLiteral("TODAY")});
}

} // namespace AssistantChatListTests
