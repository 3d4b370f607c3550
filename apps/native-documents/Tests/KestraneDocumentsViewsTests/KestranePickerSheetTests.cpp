/*
 * Drives the picker sheet, from its search rule alone to a shown window that is clicked and typed
 * into. PickerFixture presents a picker, records taps and closes, and finds widgets by object
 * name. Tests then change the picker through setSelected(), setSections(), setPhase() and
 * setConfirm() and read the rows again. The picker reports taps but leaves the selection to its
 * host. Such changes can replace row widgets, so rows are looked up afresh after each one.
 */
#include "SheetKitTestSupport.h"

#include <KestraneDocumentsViews/SheetKit/KestranePickerSheet.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetRow.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetSearchBar.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace KestraneDocumentsViews;
using SheetKitTestSupport::ActiveHost;
using SheetKitTestSupport::distinctEnvironment;
using SheetKitTestSupport::distinctTheme;
using SheetKitTestSupport::seen;

namespace {

// The tests find a row by its title, so titles within one shown picker need to be unique.
KestranePickerItem pickerItem(const QString& id, const QString& title, bool enabled = true,
                              std::optional<QString> detail = std::nullopt)
{
    return {id, title, std::move(detail), std::nullopt, enabled, std::nullopt};
}

// Joins id and title because two items may share an id: a/Harbour Tower and a/Second harbour
// differ only in the second half, and the tests need to know which one was found.
std::vector<QString> pickerIDs(const std::vector<KestranePickerItem>& items)
{
    std::vector<QString> ids;
    for (const KestranePickerItem& item : items)
        ids.push_back(item.id + QLatin1Char('/') + item.title);
    return ids;
}

// A host of a picker in its sheet: what the host was told, and the widgets
// by the names a user's tools find them.
struct PickerFixture {
    std::vector<QString> taps;
    int newRows = 0;
    int retries = 0;
    int confirms = 0;
    int closes = 0;
    // What the host does on a tap besides recording it.
    std::function<void(const KestranePickerItem&)> react;
    // Both pointers are set in the constructor. The lookups below start from frame, so they also
    // reach its own parts, such as the close button.
    KestranePickerSheet* picker = nullptr;
    KestraneSheetFrame* frame = nullptr;
    // Declared last and so destroyed first, while the counters and react, which the callbacks use,
    // still exist.
    QWidget host;

    // The callbacks capture this, so the fixture must not move after construction.
    explicit PickerFixture(KestranePickerSheet::Options options)
    {
        DocumentEnvironment environment;
        environment.documentTheme = distinctTheme();
        // Replaces any onClose that the test put into its options. It has to be set before the
        // options are moved into the picker.
        options.onClose = [this] { ++closes; };
        picker = new KestranePickerSheet(environment, QStringLiteral("Project"), std::move(options),
                                         [this](const KestranePickerItem& item) {
                                             // Recorded before react runs, so the tap is kept even
                                             // when the host's answer rebuilds the rows. The item
                                             // is also read before anything can replace it.
                                             taps.push_back(item.id + "/" + item.title);
                                             if (react)
                                                 react(item);
                                         });
        frame = picker->present(&host);
        // A fixed size bounds how many rows fit in view, which the test of long lists depends on.
        frame->resize(460, 700);
        frame->show();
        frame->activateWindow();
        // Typed keys need an active window. The result of the wait is dropped, so a slow
        // activation does not fail a test by itself.
        QApplication::setActiveWindow(frame);
        (void)QTest::qWaitForWindowActive(frame);
    }

    // Gives null when nothing has that name or when the widget is not a W, and tests use that to
    // show that a part is absent.
    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        return frame->findChild<W*>(name);
    }
    QLineEdit* search() const { return find<QLineEdit>(QStringLiteral("sheet.search")); }
    std::vector<QString> rowTitles() const
    {
        std::vector<QString> titles;
        // Rows without an object name or hidden in the frame are left out.
        for (KestraneSheetRow* row : picker->list()->widget()->findChildren<KestraneSheetRow*>()) {
            if (!row->objectName().isEmpty() && row->isVisibleTo(frame))
                titles.push_back(row->title());
        }
        // findChildren() does not promise the order on screen, so the titles are sorted by
        // vertical place. The lookup by title works because a row's object name is its title.
        std::sort(titles.begin(), titles.end(), [&](const QString& a, const QString& b) {
            return find(a)->y() < find(b)->y();
        });
        return titles;
    }
    // Joins the headings with commas, so a single comparison also shows that there is no further
    // heading.
    QString headers() const
    {
        QStringList titles;
        for (QLabel* label : picker->list()->widget()->findChildren<QLabel*>(QStringLiteral("sheet.section.title")))
            titles.append(label->text());
        return titles.join(QLatin1Char(','));
    }
};

// Holds the special cases together: p2 is selected and has a detail, the second section has no
// heading, p4 is disabled and the last section has no items.
KestranePickerSheet::Options projectOptions()
{
    KestranePickerSheet::Options options;
    options.mark = KestraneSelectionMark::Mode::single;
    options.selected = {QStringLiteral("p2")};
    options.sections = {
        {QStringLiteral("Recent"), {pickerItem("p1", "Harbour tower"), pickerItem("p2", "Café renovation", true, "Lyon")}},
        {std::nullopt, {pickerItem("p3", "Bridge deck"), pickerItem("p4", "Closed depot", false)}},
        {QStringLiteral("Empty"), {}},
    };
    options.searchPrompt = QStringLiteral("Search projects");
    options.noResults = QStringLiteral("No projects found");
    return options;
}

} // namespace

TEST(KestranePickerSheetTests, SearchRuleMatchesTrimmedCaseInsensitiveContiguousTitlesFirstIdOnly)
{
    // The ids a and b each occur twice, under different titles. The other items try spaced
    // letters, a match in the detail only and a disabled item, which search still finds.
    const std::vector<KestranePickerSection> sections{
        {QStringLiteral("One"),
         {pickerItem("a", "Harbour Tower"), pickerItem("b", "Café"), pickerItem("c", "T o w e r"),
          pickerItem("d", "Other", true, "tower in the detail"), pickerItem("e", "Closed tower", false)}},
        {std::nullopt, {pickerItem("a", "Second harbour"), pickerItem("f", "Watchtower"), pickerItem("b", "Cafe bar")}},
    };
    struct Case {
        QString query;
        std::vector<QString> found;
    };
    // Query "e" shows the rule for ids: "Café" has no plain e, so b goes to the later "Cafe bar",
    // while a is taken by "Harbour Tower" and "Second harbour" is dropped. A query of spaces is
    // empty once trimmed and finds nothing, not everything.
    const std::vector<Case> cases{
        {QStringLiteral("tower"), {"a/Harbour Tower", "e/Closed tower", "f/Watchtower"}},
        {QStringLiteral("  TOWER\t"), {"a/Harbour Tower", "e/Closed tower", "f/Watchtower"}},
        {QStringLiteral("   "), {}},
        // Only the later item with a matching title takes the id.
        {QStringLiteral("harbour"), {"a/Harbour Tower"}},
        {QStringLiteral("second"), {"a/Second harbour"}},
        // Diacritics count both ways; the detail is not searched.
        {QStringLiteral("cafe"), {"b/Cafe bar"}},
        {QStringLiteral("café"), {"b/Café"}},
        {QStringLiteral("in the detail"), {}},
        {QStringLiteral("tower harbour"), {}},
        {QStringLiteral("atchto"), {"f/Watchtower"}},
        {QStringLiteral("e"), {"a/Harbour Tower", "c/T o w e r", "d/Other", "e/Closed tower", "f/Watchtower", "b/Cafe bar"}},
    };
    // The locale is given so that the outcome does not depend on the machine's default.
    for (const Case& c : cases)
        EXPECT_EQ(pickerIDs(KestranePickerSheet::search(sections, c.query, QLocale(QLocale::English))), c.found)
            << c.query.toStdString();
    // A decomposed accent is part of its letter: no match on the bare letter.
    const std::vector<KestranePickerSection> decomposed{{std::nullopt, {pickerItem("x", QStringLiteral("Cafe\u0301"))}}};
    EXPECT_TRUE(KestranePickerSheet::search(decomposed, QStringLiteral("cafe"), QLocale(QLocale::English)).empty());
    // The query has a composed capital É, the title a small e with a separate accent. They match,
    // so neither case nor the way an accent is encoded may count.
    EXPECT_EQ(KestranePickerSheet::search(decomposed, QStringLiteral("CAF\u00c9")).size(), 1u);
}

TEST(KestranePickerSheetTests, SizeFollowsTheSearchPromptUnlessGiven)
{
    DocumentEnvironment environment;
    // The picker is built but never presented, so its size has to be settled at construction. An
    // empty tap callback is enough, since nothing is tapped.
    const auto sizeOf = [&](std::optional<QString> prompt, std::optional<KestraneSheetSize> size) {
        KestranePickerSheet::Options options;
        options.searchPrompt = std::move(prompt);
        options.size = size;
        KestranePickerSheet picker(environment, QStringLiteral("T"), std::move(options), {});
        return picker.size();
    };
    EXPECT_EQ(sizeOf(std::nullopt, std::nullopt), KestraneSheetSize::halfThenFull);
    EXPECT_EQ(sizeOf(QStringLiteral("Search"), std::nullopt), KestraneSheetSize::full);
    EXPECT_EQ(sizeOf(std::nullopt, KestraneSheetSize::fit), KestraneSheetSize::fit);
    // A given size wins even over a search prompt, which would otherwise ask for the full height.
    EXPECT_EQ(sizeOf(QStringLiteral("Search"), KestraneSheetSize::halfThenFull), KestraneSheetSize::halfThenFull);
}

TEST(KestranePickerSheetTests, ShowsSectionsSearchesAndReportsTapsWithoutChangingAnything)
{
    KestranePickerSheet::Options options = projectOptions();
    auto* lead = new QLabel(QStringLiteral("Pick the project of this capture"));
    lead->setObjectName(QStringLiteral("lead"));
    auto* trail = new QLabel(QStringLiteral("Projects come from your workspace"));
    trail->setObjectName(QStringLiteral("trail"));
    options.lead = lead;
    options.trail = trail;
    // No object name is given, so the row falls back to sheet.new. The second picker below gives
    // its own name, and then sheet.new must not exist.
    options.newRow = KestranePickerSheet::NewRow{QStringLiteral("New project"), std::nullopt, {}};
    PickerFixture f(std::move(options));
    f.picker->setPhase(KestranePickerPhase::loaded());
    // The new row acts through the host's action.
    int created = 0;
    {
        KestranePickerSheet::Options again = projectOptions();
        again.newRow = KestranePickerSheet::NewRow{QStringLiteral("New project"), QStringLiteral("project.new"),
                                                   [&] { ++created; }};
        // A separate picker in its own scope, gone before the checks on f continue.
        PickerFixture g(std::move(again));
        QTest::mouseClick(g.find<QAbstractButton>(QStringLiteral("project.new")), Qt::LeftButton);
        EXPECT_EQ(created, 1);
        EXPECT_EQ(g.find(QStringLiteral("sheet.new")), nullptr);
    }

    EXPECT_EQ(f.rowTitles(), (std::vector<QString>{"Harbour tower", "Café renovation", "Bridge deck", "Closed depot"}));
    // A section without items shows not even its heading.
    EXPECT_EQ(f.headers(), QStringLiteral("Recent"));
    EXPECT_TRUE(seen(f.find(QStringLiteral("lead"))));
    EXPECT_TRUE(seen(f.find(QStringLiteral("trail"))));
    EXPECT_TRUE(seen(f.find(QStringLiteral("sheet.new"))));
    EXPECT_TRUE(seen(f.find(QStringLiteral("sheet.close"))));
    // The marks come from options.selected, which names only p2.
    EXPECT_EQ(f.find<KestraneSheetRow>(QStringLiteral("Café renovation"))->mark()->isSelected(), true);
    EXPECT_EQ(f.find<KestraneSheetRow>(QStringLiteral("Harbour tower"))->mark()->isSelected(), false);
    // Every row but the last of its section draws the hairline.
    EXPECT_TRUE(f.find<KestraneSheetRow>(QStringLiteral("Harbour tower"))->showsDivider());
    EXPECT_FALSE(f.find<KestraneSheetRow>(QStringLiteral("Café renovation"))->showsDivider());
    // This row ends the second section. The empty section after it does not count as something to
    // divide it from.
    EXPECT_FALSE(f.find<KestraneSheetRow>(QStringLiteral("Closed depot"))->showsDivider());
    // The search field sits below the list.
    EXPECT_GT(f.search()->mapTo(f.frame, QPoint()).y(), f.picker->list()->mapTo(f.frame, QPoint()).y());

    QTest::mouseClick(f.find(QStringLiteral("Harbour tower")), Qt::LeftButton);
    EXPECT_EQ(f.taps, (std::vector<QString>{"p1/Harbour tower"}));
    // Disabled choices ignore taps.
    QTest::mouseClick(f.find(QStringLiteral("Closed depot")), Qt::LeftButton);
    EXPECT_EQ(f.taps.size(), 1u);
    EXPECT_TRUE(f.frame->isVisible());
    // The tap was reported, yet the mark is unchanged, because the host has not called
    // setSelected().
    EXPECT_FALSE(f.find<KestraneSheetRow>(QStringLiteral("Harbour tower"))->mark()->isSelected());

    // Spaces alone are not a search.
    QTest::keyClicks(f.search(), QStringLiteral("   "));
    EXPECT_FALSE(f.picker->isSearching());
    EXPECT_TRUE(seen(f.find(QStringLiteral("sheet.new"))));

    // The spaces are removed so that the field holds exactly "O" when its text is compared later.
    f.search()->clear();
    QTest::keyClicks(f.search(), QStringLiteral("O"));
    EXPECT_TRUE(f.picker->isSearching());
    // "Bridge deck" has no o and drops out. The disabled "Closed depot" is found but stays
    // disabled.
    EXPECT_EQ(f.rowTitles(), (std::vector<QString>{"Harbour tower", "Café renovation", "Closed depot"}));
    // One heading replaces those of the sections, since the results are a single list.
    EXPECT_EQ(f.headers(), QStringLiteral("Results"));
    // The new row and the trailing widget leave during a search, while the leading one stays.
    EXPECT_EQ(f.find(QStringLiteral("sheet.new")), nullptr);
    EXPECT_FALSE(seen(f.find(QStringLiteral("trail"))));
    EXPECT_TRUE(seen(f.find(QStringLiteral("lead"))));
    EXPECT_FALSE(f.find<KestraneSheetRow>(QStringLiteral("Closed depot"))->isEnabled());
    // Dividers follow the result list: this row is its last one.
    EXPECT_FALSE(f.find<KestraneSheetRow>(QStringLiteral("Closed depot"))->showsDivider());
    QTest::mouseClick(f.find(QStringLiteral("Café renovation")), Qt::LeftButton);
    EXPECT_EQ(f.taps.back(), QStringLiteral("p2/Café renovation"));
    // A tap on a result does not end the search.
    EXPECT_EQ(f.picker->query(), QStringLiteral("O"));

    // The host's new selection and sections keep the query.
    f.picker->setSelected({QStringLiteral("p1")});
    // "Overpass" contains an o, so it passes the query that is still in force and is the only
    // result.
    f.picker->setSections({{std::nullopt, {pickerItem("p9", "Overpass")}}});
    EXPECT_EQ(f.picker->query(), QStringLiteral("O"));
    EXPECT_EQ(f.search()->text(), QStringLiteral("O"));
    EXPECT_EQ(f.rowTitles(), (std::vector<QString>{"Overpass"}));

    // These letters are added to the "O" already there, so the query becomes "Ozz", which no title
    // contains.
    QTest::keyClicks(f.search(), QStringLiteral("zz"));
    EXPECT_TRUE(f.rowTitles().empty());
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("sheet.message.text"))->text(), QStringLiteral("No projects found"));
}

TEST(KestranePickerSheetTests, PhasesShowProgressFailureWithOrWithoutRetryAndTheEmptyMessage)
{
    KestranePickerSheet::Options options = projectOptions();
    // The phase is part of the options, so the sheet opens in its loading state and shows no rows
    // although sections were given.
    options.phase = KestranePickerPhase::loading();
    options.emptyMessage = QStringLiteral("No projects yet");
    PickerFixture f(std::move(options));
    EXPECT_TRUE(seen(f.frame->findChild<QProgressBar*>()));
    EXPECT_TRUE(f.rowTitles().empty());
    // A search while loading still shows the progress.
    QTest::keyClicks(f.search(), QStringLiteral("nothing"));
    EXPECT_TRUE(seen(f.find(QStringLiteral("sheet.loading"))));
    // No project matches "nothing", but the no-results message has to wait until the items are
    // loaded.
    EXPECT_EQ(f.find(QStringLiteral("sheet.message")), nullptr);

    f.picker->setPhase(KestranePickerPhase::failed(QStringLiteral("Could not load projects"), [&f] { ++f.retries; }));
    EXPECT_EQ(f.find(QStringLiteral("sheet.loading")), nullptr);
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("sheet.failure.message"))->text(), QStringLiteral("Could not load projects"));
    auto* retry = f.find<QPushButton>(QStringLiteral("sheet.retry"));
    ASSERT_TRUE(seen(retry));
    EXPECT_EQ(retry->text(), QStringLiteral("Try again"));
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(f.retries, 1);

    // An empty retry callback means that no button is offered. The failure itself is still shown.
    f.picker->setPhase(KestranePickerPhase::failed(QStringLiteral("Offline"), {}));
    EXPECT_EQ(f.find(QStringLiteral("sheet.retry")), nullptr);
    EXPECT_TRUE(seen(f.find(QStringLiteral("sheet.failure"))));

    // Loaded again: the same query still searches.
    f.picker->setPhase(KestranePickerPhase::loaded());
    // The query typed during loading has survived both failures, so the message is the one for a
    // search without results.
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("sheet.message.text"))->text(), QStringLiteral("No projects found"));
    f.search()->clear();
    // A heading without items counts as empty: the empty message appears and the heading does not.
    f.picker->setSections({{QStringLiteral("Recent"), {}}});
    EXPECT_EQ(f.find<QLabel>(QStringLiteral("sheet.message.text"))->text(), QStringLiteral("No projects yet"));
    EXPECT_TRUE(f.headers().isEmpty());
}

TEST(KestranePickerSheetTests, ConfirmAndCloseReachTheHostAndTheSheetNeverAsks)
{
    KestranePickerSheet::Options options = projectOptions();
    // Without a prompt there is no search bar at all, and the size falls back to half then full.
    options.searchPrompt.reset();
    int confirms = 0;
    options.confirm = KestraneSheetConfirm{QStringLiteral("Use"), false, false, std::nullopt, [&] { ++confirms; }};
    PickerFixture f(std::move(options));
    EXPECT_EQ(f.search(), nullptr);
    EXPECT_EQ(f.picker->searchBar(), nullptr);
    EXPECT_EQ(f.picker->size(), KestraneSheetSize::halfThenFull);
    auto* confirm = f.find<QPushButton>(QStringLiteral("sheet.confirm"));
    ASSERT_TRUE(confirm);
    // The confirm action was given as disabled, so this click must not reach its callback.
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(confirms, 0);
    f.picker->setConfirm(KestraneSheetConfirm{QStringLiteral("Use"), true, false, std::nullopt, [&] { ++confirms; }});
    // The button found earlier is clicked again: setConfirm() has to update that same widget and
    // not replace it.
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_EQ(confirms, 1);
    QTest::mouseClick(f.find(QStringLiteral("sheet.close")), Qt::LeftButton);
    EXPECT_EQ(f.closes, 1);
    // Closing tells the host at once and never raises the frame's question about discarding
    // changes.
    EXPECT_EQ(f.frame->discardConfirmation(), nullptr);
}

TEST(KestranePickerSheetTests, LongListsBuildRowsAsTheyScrollIntoView)
{
    KestranePickerSheet::Options options;
    std::vector<KestranePickerItem> many;
    for (int i = 0; i < 400; ++i)
        many.push_back(pickerItem(QString::number(i), QStringLiteral("Choice %1").arg(i)));
    options.sections = {{QStringLiteral("All"), many}};
    PickerFixture f(std::move(options));
    // Counts afresh on each call, since rows are added while the list scrolls.
    const auto built = [&] { return f.picker->list()->widget()->findChildren<KestraneSheetRow*>().size(); };
    const qsizetype first = built();
    EXPECT_GT(first, 5);
    // Fewer than half of the 400 rows may exist before any scrolling.
    EXPECT_LT(first, 200);
    QScrollBar* bar = f.picker->list()->verticalScrollBar();
    // The maximum is read again at each step because it can grow as rows are added. The limit of
    // 200 steps ends the loop if the last row never appears.
    for (int step = 0; step < 200 && !f.find(QStringLiteral("Choice 399")); ++step) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(f.find(QStringLiteral("Choice 399")));
    // Rows once built are kept, so all 400 exist at the end.
    EXPECT_EQ(built(), 400);
}

TEST(KestranePickerSheetTests, HostChangingTheSelectionFromTheTapRebuildsTheRows)
{
    PickerFixture f(projectOptions());
    // The host changes the selection while the tapped row is still handling its click, so that row
    // must not be destroyed before the click is done.
    f.react = [&f](const KestranePickerItem& item) { f.picker->setSelected({item.id}); };
    QTest::mouseClick(f.find(QStringLiteral("Harbour tower")), Qt::LeftButton);
    // The tapped row was rebuilt away under its own tap; the new one is marked.
    EXPECT_TRUE(f.find<KestraneSheetRow>(QStringLiteral("Harbour tower"))->mark()->isSelected());
    EXPECT_FALSE(f.find<KestraneSheetRow>(QStringLiteral("Café renovation"))->mark()->isSelected());
    // Destroys the rows that the first tap replaced, so the next tap runs with only the new ones
    // left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(f.find(QStringLiteral("Bridge deck")), Qt::LeftButton);
    EXPECT_EQ(f.taps, (std::vector<QString>{"p1/Harbour tower", "p3/Bridge deck"}));
    EXPECT_TRUE(f.find<KestraneSheetRow>(QStringLiteral("Bridge deck"))->mark()->isSelected());
    // Two rebuilds leave four visible rows, so no old row is still showing beside its replacement.
    EXPECT_EQ(f.rowTitles().size(), 4u);
}
