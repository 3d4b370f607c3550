// The notes feed column, its reporting calendar and rows: the rules as tables
// of cases, then the column driven by object name over the application model
// and a real document domain against a loopback service, with a gallery of
// its states.
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedColumn.h>
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedRow.h>
#include <KestraneMac/Views/LivingCapture/ReportingCalendar.h>

#include <KestraneMacTestSupport/ArtifactSearchTestSupport.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/ScrolledListTestSupport.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using KestraneDocuments::DocumentFailure;
using KestraneMac::Artifact;
using KestraneMac::ArtifactListItem;
using KestraneMac::ArtifactQuery;
using KestraneMac::LivingArtifactFeedColumn;
using KestraneMac::LivingArtifactFeedRow;
using KestraneMac::ReportingCalendar;
using KestraneTestSupport::ScriptedResponse;
using MacAppModelTestSupport::artifactListPage;
using MacAppModelTestSupport::itemIDs;
using KestraneTestSupport::runTask;
using ViewMode = LivingArtifactFeedColumn::ViewMode;

// Takes plain numbers and gives a UTC instant, so the tables below can be read without regard to
// the machine's zone.
QDateTime feedUTC(int y, int mo, int d, int h = 0, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone::utc());
}

// Builds a note titled after its id. Its time, 15:00 UTC on 14 March, is 11:00 in New York, so
// rows drawn for that zone say Mar 14. The reporting date is free text and separate from this
// time.
Artifact feedNote(const QString& id, std::optional<QString> reportingDate = std::nullopt,
                  std::optional<QString> definition = std::nullopt, std::vector<QString> tags = {})
{
    Artifact artifact = MacAppModelTestSupport::modelArtifact(id, QStringLiteral("note"), QStringLiteral("2025-03-14T15:00:00Z"),
                                                              std::move(tags));
    artifact.title = QStringLiteral("Note ") + id;
    artifact.reportingDate = std::move(reportingDate);
    artifact.actionDefinitionId = std::move(definition);
    return artifact;
}

// An uploading capture made at 12:00 UTC on 15 March, which is the same day in New York.
KestraneMac::PendingCapture feedPending(const QString& title)
{
    return MacAppModelTestSupport::pendingCapture(title, KestraneMac::PendingCaptureStatus::uploading,
                                                  feedUTC(2025, 3, 15, 12));
}


} // namespace

// ---- The month grid

TEST(ReportingCalendarRules, TheMonthGridInUTC)
{
    // leading is the number of blank cells before the 1st in a week that starts on Sunday. 1
    // February 2024 is a Thursday, so four blanks come before it; 1 September 2024 is a Sunday and
    // has none.
    const struct {
        const char* name;
        QDateTime month;
        int days;
        int leading;
        const char* firstKey;
        const char* lastKey;
    } cases[] = {
        {"starts on a Sunday", feedUTC(2024, 9, 17, 8), 30, 0, "2024-09-01", "2024-09-30"},
        {"starts on a Saturday", feedUTC(2025, 2, 28, 23, 59), 28, 6, "2025-02-01", "2025-02-28"},
        {"leap February", feedUTC(2024, 2, 10), 29, 4, "2024-02-01", "2024-02-29"},
        {"thirty-one days", feedUTC(2025, 1, 31, 18), 31, 3, "2025-01-01", "2025-01-31"},
        {"thirty days", feedUTC(2025, 4, 1), 30, 2, "2025-04-01", "2025-04-30"},
        // Midnight of 1 March UTC is still 28 February in New York: the grid shows March.
        {"an instant given in a zone west of UTC", feedUTC(2025, 3, 1).toTimeZone(QTimeZone("America/New_York")), 31, 6,
         "2025-03-01", "2025-03-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportingCalendar::dayCount(c.month), c.days);
        EXPECT_EQ(ReportingCalendar::leading(c.month), c.leading);
        EXPECT_EQ(ReportingCalendar::key(c.month, 1), QString::fromLatin1(c.firstKey));
        // The last key is made from the expected day count, so the count and the key must agree on
        // where the month ends.
        EXPECT_EQ(ReportingCalendar::key(c.month, c.days), QString::fromLatin1(c.lastKey));
        // Converted to UTC before it is checked, so it does not matter in which zone the instant
        // is returned: it must be midnight UTC on the 1st.
        const QDateTime start = ReportingCalendar::start(c.month);
        EXPECT_EQ(start.toUTC().time(), QTime(0, 0));
        EXPECT_EQ(start.toUTC().date().day(), 1);
    }
    // An instant the calendar cannot place: four weeks, no blanks.
    EXPECT_EQ(ReportingCalendar::dayCount(QDateTime()), 28);
    EXPECT_EQ(ReportingCalendar::leading(QDateTime()), 0);
}

// The move is made from the 1st and not from the day given. From 31 January one month on is 1
// February, and the time of day is dropped too; December and January carry the year over.
TEST(ReportingCalendarRules, PagingStartsFromTheFirstOfTheShownMonth)
{
    const struct {
        QDateTime from;
        int months;
        QDateTime to;
    } cases[] = {
        {feedUTC(2025, 1, 31, 15, 30), 1, feedUTC(2025, 2, 1)},
        {feedUTC(2025, 3, 31, 23), -1, feedUTC(2025, 2, 1)},
        {feedUTC(2024, 12, 5), 1, feedUTC(2025, 1, 1)},
        {feedUTC(2024, 1, 5), -1, feedUTC(2023, 12, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReportingCalendar::moved(c.from, c.months), c.to) << c.from.toString(Qt::ISODate).toStdString();
    // An invalid instant gives an invalid one back, which a caller has to take as no move.
    EXPECT_FALSE(ReportingCalendar::moved(QDateTime(), 1).isValid()) << "the month stays as it was";
}

TEST(ReportingCalendarRules, CountsAndDayLabels)
{
    // Notes are counted under the exact text of their reporting date. The one with a time added
    // gets a key of its own, and the note without a date is left out.
    const auto counts = ReportingCalendar::counts({feedNote("a", QStringLiteral("2025-03-14")),
                                                   feedNote("b", QStringLiteral("2025-03-14")),
                                                   feedNote("c", QStringLiteral("2025-03-14T10:00")),
                                                   feedNote("d", QStringLiteral("2025-04-02")), feedNote("e")});
    const std::map<QString, int> expected{{"2025-03-14", 2}, {"2025-03-14T10:00", 1}, {"2025-04-02", 1}};
    EXPECT_EQ(counts, expected);
    // The last argument marks a list that is not fully loaded, which adds the word "loaded" so
    // that the number is not taken for the total.
    EXPECT_EQ(ReportingCalendar::dayLabel("2025-03-14", 2, true), "2025-03-14, 2 loaded notes");
    EXPECT_EQ(ReportingCalendar::dayLabel("2025-03-14", 0, false), "2025-03-14, 0 notes");
}

// The calendar reports clicks through its two callbacks and shows what it is given; the test plays
// the owner, keeping the pick and handing it back on each draw.
TEST(ReportingCalendarView, DaysCountsPickAndTheIncompleteNote)
{
    QDateTime month = feedUTC(2025, 3, 14, 9);
    std::optional<QString> picked;
    std::vector<QDateTime> months;
    // The first callback receives the month to show, the second the picked day, or nothing when
    // the pick is cleared.
    ReportingCalendar calendar({[&](QDateTime value) { months.push_back(value); },
                                [&](std::optional<QString> value) { picked = value; }},
                               QLocale(QLocale::English, QLocale::UnitedStates));
    const std::vector<Artifact> notes{feedNote("a", QStringLiteral("2025-03-14")), feedNote("b", QStringLiteral("2025-03-14")),
                                      feedNote("c", QStringLiteral("2025-02-14")), feedNote("d", QStringLiteral("2025-03-14 09:00"))};
    // Passes the current month, pick and notes again. The notes go in by address, the rest by
    // value in the braces.
    const auto draw = [&](bool incomplete) { calendar.setInputs({month, picked, &notes, incomplete}); };
    draw(true);
    calendar.show();
    EXPECT_EQ(calendar.title(), "March 2025");
    EXPECT_EQ(calendar.findChildren<KestraneMac::ReportingCalendarDay*>().size(), 31);
    // March 2025 starts on a Saturday, so it has six blanks, numbered 0 to 5.
    EXPECT_TRUE(calendar.findChild<QWidget*>("reportingCalendar.blank.5"));
    EXPECT_FALSE(calendar.findChild<QWidget*>("reportingCalendar.blank.6"));
    auto* fourteenth = calendar.findChild<KestraneMac::ReportingCalendarDay*>("reportingCalendar.day.14");
    ASSERT_TRUE(fourteenth);
    EXPECT_EQ(fourteenth->count(), 2) << "another month and another form add nothing";
    EXPECT_EQ(fourteenth->accessibleName(), "2025-03-14, 2 loaded notes");
    EXPECT_EQ(calendar.findChild<KestraneMac::ReportingCalendarDay*>("reportingCalendar.day.15")->count(), 0);
    EXPECT_TRUE(calendar.findChild<QWidget*>("reportingCalendar.note")->isVisible());
    // Weekdays are numbered from 0 for Sunday, so 4 is Thursday.
    EXPECT_EQ(calendar.findChild<QLabel*>("reportingCalendar.weekday.4")->text(), "T");

    // Picking toggles; another day moves the pick.
    QTest::mouseClick(fourteenth, Qt::LeftButton);
    EXPECT_EQ(picked, QStringLiteral("2025-03-14"));
    // The click only reported the pick. It shows in the grid once the inputs are set again, this
    // time as a complete list, which also removes the note and the word "loaded".
    draw(false);
    // Looked up again after the draw, so the test does not depend on the old day widget having
    // been kept.
    fourteenth = calendar.findChild<KestraneMac::ReportingCalendarDay*>("reportingCalendar.day.14");
    EXPECT_TRUE(fourteenth->isChecked());
    EXPECT_EQ(fourteenth->accessibleName(), "2025-03-14, 2 notes");
    EXPECT_FALSE(calendar.findChild<QWidget*>("reportingCalendar.note")->isVisible());
    // A click on the day already picked reports no day, which clears the pick.
    QTest::mouseClick(fourteenth, Qt::LeftButton);
    EXPECT_EQ(picked, std::nullopt);
    draw(false);
    QTest::mouseClick(calendar.findChild<QWidget*>("reportingCalendar.day.2"), Qt::LeftButton);
    EXPECT_EQ(picked, QStringLiteral("2025-03-02"));

    // A picked day of another month selects nothing here.
    picked = QStringLiteral("2025-04-02");
    draw(false);
    for (auto* day : calendar.findChildren<KestraneMac::ReportingCalendarDay*>())
        EXPECT_FALSE(day->isChecked()) << day->day();

    QTest::mouseClick(calendar.findChild<QWidget*>("reportingCalendar.next"), Qt::LeftButton);
    QTest::mouseClick(calendar.findChild<QWidget*>("reportingCalendar.previous"), Qt::LeftButton);
    // Both clicks start from March because nothing was redrawn in between: next gives April and
    // previous gives February. Had the calendar moved by itself, the second would have been March.
    EXPECT_EQ(months, (std::vector<QDateTime>{feedUTC(2025, 4, 1), feedUTC(2025, 2, 1)}));
}

// ---- Rows

TEST(LivingArtifactFeedRowRules, WhatEachKindOfEntryShows)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QTimeZone newYork("America/New_York");
    Artifact living = feedNote("n1", QStringLiteral("2025-03-14"));
    // Stored in lower case; the row is expected to show it as "Needs Review".
    living.status = QStringLiteral("needs review");
    // Not in the usual year-first form. The row must show it as it stands instead of dropping or
    // converting it.
    Artifact odd = feedNote("n2", QStringLiteral("14/03/2025"));
    Artifact plain = feedNote("n3");
    // 02:00 UTC on the 15th is still the 14th in New York.
    plain.timestamp = QStringLiteral("2025-03-15T02:00:00Z");
    KestraneMac::PendingCapture pending = feedPending(QStringLiteral("Queued walk"));
    // The capture already points to the server's note n1, yet its row must keep its own title, its
    // upload state and no reporting date.
    pending.serverArtifactID = QStringLiteral("n1");
    const struct {
        const char* name;
        ArtifactListItem item;
        LivingArtifactFeedRow::Texts texts;
    } cases[] = {
        {"living note", ArtifactListItem::remote(living), {"Note n1", QStringLiteral("Reporting 2025-03-14"), "Needs Review", "Mar 14"}},
        {"date kept as stored", ArtifactListItem::remote(odd), {"Note n2", QStringLiteral("Reporting 14/03/2025"), "Ready", "Mar 14"}},
        {"no reporting date", ArtifactListItem::remote(plain), {"Note n3", std::nullopt, "Ready", "Mar 14"}},
        {"pending capture", ArtifactListItem::pending(pending), {"Queued walk", std::nullopt, "Uploading", "Mar 15"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LivingArtifactFeedRow::texts(c.item, us, newYork), c.texts) << c.name;

    // Selection changes the background only.
    LivingArtifactFeedRow selected(ArtifactListItem::remote(living), true, us, newYork);
    LivingArtifactFeedRow unselected(ArtifactListItem::remote(living), false, us, newYork);
    // Two rows differing only in the selected flag must show the same texts.
    EXPECT_EQ(selected.shownTexts(), unselected.shownTexts());
    // The reporting line is made only for a note that has a date; the next check finds no such
    // widget in a row without one.
    EXPECT_TRUE(selected.findChild<QWidget*>("livingFeed.row.reporting"));
    EXPECT_FALSE(LivingArtifactFeedRow(ArtifactListItem::remote(plain), false, us, newYork)
                     .findChild<QWidget*>("livingFeed.row.reporting"));
    EXPECT_EQ(selected.titleLabel()->maximumLines(), 2);
    // Both rows get the same size before they are drawn, so that the same pixel can be compared in
    // each.
    selected.resize(320, 90);
    unselected.resize(320, 90);
    // A pixel close to the corner is background and not text, so its colour shows which fill was
    // used.
    EXPECT_EQ(selected.grab().toImage().pixel(2, 2), KestraneMac::KestraneColor::surfaceInset().rgb());
    EXPECT_EQ(unselected.grab().toImage().pixel(2, 2), KestraneMac::KestraneColor::canvas().rgb());
}

// ---- The column's rules

TEST(LivingArtifactFeedRules, TheCalendarAsksForTheWholeShownMonthInUTC)
{
    // A one-day filter with a search text. The cases then show which parts of it survive in each
    // mode.
    ArtifactQuery today;
    today.search = QStringLiteral("yard");
    today.reportingDateFrom = QStringLiteral("2025-03-14");
    today.reportingDateTo = QStringLiteral("2025-03-14");
    // The list passes the filter's dates through and ignores the month; the calendar replaces them
    // with the first and last day of the month in UTC. In the last case 01:00 UTC on 1 May is
    // still 18:00 on 30 April in Los Angeles, and May is asked for.
    const struct {
        const char* name;
        ViewMode mode;
        QDateTime month;
        std::optional<QString> from, to;
    } cases[] = {
        {"the list keeps the filter", ViewMode::list, feedUTC(2024, 2, 10), "2025-03-14", "2025-03-14"},
        {"leap February", ViewMode::calendar, feedUTC(2024, 2, 10), "2024-02-01", "2024-02-29"},
        {"December into the next year", ViewMode::calendar, feedUTC(2025, 12, 31, 23, 59), "2025-12-01", "2025-12-31"},
        {"an evening west of UTC that is already the next month", ViewMode::calendar,
         feedUTC(2025, 5, 1, 1).toTimeZone(QTimeZone("America/Los_Angeles")), "2025-05-01", "2025-05-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ArtifactQuery query = LivingArtifactFeedColumn::currentQuery(today, c.mode, c.month);
        EXPECT_EQ(query.reportingDateFrom, c.from);
        EXPECT_EQ(query.reportingDateTo, c.to);
        // Only the dates are replaced: the search text must come through in both modes.
        EXPECT_EQ(query.search, "yard");
    }
}

// Covers the two sources of rows, the search's results and the model's own notes, and which
// filters apply to each.
TEST(LivingArtifactFeedRules, VisibleItems)
{
    // q2 and q3 differ in the case of their tag. Only the lower-case "archived" hides a note, so
    // q3 stays in the expected lists.
    const std::vector<Artifact> queried{feedNote("q1", QStringLiteral("2025-03-14")),
                                        feedNote("q2", QStringLiteral("2025-03-15"), std::nullopt, {QStringLiteral("archived")}),
                                        feedNote("q3", QStringLiteral("2025-03-14"), std::nullopt, {QStringLiteral("Archived")}),
                                        feedNote("q4")};
    // An audio recording with neither description nor processing, which the fallback list must
    // leave out.
    Artifact hidden = feedNote("h1");
    hidden.type = QStringLiteral("audio_recording");
    hidden.description.reset();
    hidden.processing.reset();
    std::vector<Artifact> feed{feedNote("f1", QStringLiteral("2025-03-14")), feedNote("yard walk"),
                               feedNote("f2", std::nullopt, std::nullopt, {QStringLiteral("archived")}), hidden};
    // The title spells the word with an accent and a capital, while the description and summary
    // leave it out. The search for "yard" therefore has no exact match in these three texts.
    feed[1].title = QStringLiteral("Yärd walk");
    feed[1].description = QStringLiteral("Walked the site");
    feed[1].processing->summary = QStringLiteral("Walked");
    const std::vector<KestraneMac::PendingCapture> pending{feedPending(QStringLiteral("Queued"))};
    // A pending capture's row has an id of its own, so the expected lists take it from the same
    // place as the column does.
    const QString pendingID = ArtifactListItem::pending(pending[0]).id();
    ArtifactQuery searched;
    searched.search = QStringLiteral("yard");
    ArtifactQuery project;
    project.projectID = QStringLiteral("p1");
    const ArtifactQuery empty;
    // Pending captures show only under an empty query. The search's results are not matched
    // against the text again here; the model's notes are, because they stand in when there are no
    // results.
    const struct {
        const char* name;
        bool withQuery;
        ArtifactQuery query;
        ViewMode mode;
        std::optional<QString> day;
        QStringList ids; // compared as sets: the builder's order is its own
    } cases[] = {
        {"search results and pending under the empty query", true, empty, ViewMode::list, std::nullopt,
         {pendingID, "q1", "q3", "q4"}},
        {"any filter hides the pending captures", true, project, ViewMode::list, std::nullopt, {"q1", "q3", "q4"}},
        {"a picked day narrows the calendar", true, empty, ViewMode::calendar, QStringLiteral("2025-03-14"), {"q1", "q3"}},
        {"a picked day counts only in the calendar", true, empty, ViewMode::list, QStringLiteral("2025-03-14"),
         {pendingID, "q1", "q3", "q4"}},
        {"without a search the model's notes are matched here", false, searched, ViewMode::list, std::nullopt,
         {"yard walk"}},
        {"the local fallback drops archived and hidden notes", false, empty, ViewMode::list, std::nullopt,
         {pendingID, "f1", "yard walk"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In calendar mode this adds the month's dates, so even the empty query becomes a filtered
        // one.
        const ArtifactQuery current = LivingArtifactFeedColumn::currentQuery(c.query, c.mode, feedUTC(2025, 3, 1));
        // A null pointer means that there are no search results, and the rows are then built from
        // the model's notes.
        const auto items = LivingArtifactFeedColumn::visibleItems(c.withQuery ? &queried : nullptr, feed, pending, current,
                                                                  c.mode, c.day);
        QStringList ids = itemIDs(items);
        QStringList expected = c.ids;
        // Both lists are sorted because the cases state what is shown and not in which order.
        ids.sort();
        expected.sort();
        EXPECT_EQ(ids, expected);
    }
}

// Three small rules that need no column: merging the names of document types, the key that
// identifies a set of lookups, and the text for each failure.
TEST(LivingArtifactFeedRules, DocumentChoicesLookupKeysAndFailureTexts)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    KestraneDocuments::CaptureActionDefinition catalogA;
    catalogA.id = a;
    catalogA.name = QStringLiteral("site 10");
    KestraneDocuments::CaptureActionDefinition catalogC;
    catalogC.id = c;
    catalogC.name = QStringLiteral("Daily log");
    // Type a is known to both sources and takes the catalog's name; b is known only from the notes
    // and keeps its own. The order ignores case and compares numbers as numbers, so "Site 2" comes
    // before "site 10".
    const auto choices = LivingArtifactFeedColumn::actionChoices(
        {{a, QStringLiteral("Old name")}, {b, QStringLiteral("Site 2")}}, {catalogA, catalogC});
    const std::vector<LivingArtifactFeedColumn::ActionChoice> expected{
        {c, QStringLiteral("Daily log")}, {b, QStringLiteral("Site 2")}, {a, QStringLiteral("site 10")}};
    EXPECT_EQ(choices, expected) << "the catalog's name wins, names in reading order";

    const std::vector<Artifact> notes{feedNote("n1", std::nullopt, QStringLiteral("D1")), feedNote("n2"),
                                      feedNote("n3", std::nullopt, QStringLiteral("not-a-uuid"))};
    // The key joins the account with a type and note pair for each note that has a type, so n2 is
    // absent. A type that is no UUID still takes part, and a change in the account or in these
    // notes changes the key.
    EXPECT_EQ(LivingArtifactFeedColumn::historicalLookupKey(QStringLiteral("acct"), notes), "acct|D1:n1|not-a-uuid:n3");
    EXPECT_EQ(LivingArtifactFeedColumn::historicalLookupKey(std::nullopt, {}), "");

    // Offline, unauthorized and not found each have their own text, the other four share the
    // general one, and no failure gives no text.
    const struct {
        std::optional<DocumentFailure> failure;
        std::optional<QString> text;
    } texts[] = {
        {DocumentFailure::offline, QString::fromUtf8("Can\u2019t connect. Showing saved results when available.")},
        {DocumentFailure::unauthorized, QStringLiteral("Your access has changed. Sign in again to load documents.")},
        {DocumentFailure::notFound, QStringLiteral("These documents are no longer available.")},
        {DocumentFailure::retryable, QString::fromUtf8("Documents couldn\u2019t load. Try again.")},
        {DocumentFailure::conflict, QString::fromUtf8("Documents couldn\u2019t load. Try again.")},
        {DocumentFailure::invalid, QString::fromUtf8("Documents couldn\u2019t load. Try again.")},
        {DocumentFailure::storage, QString::fromUtf8("Documents couldn\u2019t load. Try again.")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& t : texts)
        EXPECT_EQ(LivingArtifactFeedColumn::failureText(t.failure), t.text);
}

// ---- The column over a real document domain and a loopback service

namespace {

using KestraneTestSupport::RecordedRequest;

// Three types for three outcomes: this one is listed in the catalog, the next is known only
// through a note's own action, and the last has no name to be found anywhere.
const QString feedCatalogType = QStringLiteral("8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11");
const QString feedRetiredType = QStringLiteral("1c9f8e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b");
const QString feedUnknownType = QStringLiteral("b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");

// One version body shared by the catalog and the notes' own actions, so both answers have the same
// shape where it does not matter to a test.
QByteArray feedActionVersion()
{
    return R"({"id": "0c9f8e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b", "version": 1,
               "outputSchema": {"contractVersion": 1, "sections": []}, "destinations": []})";
}

// The catalog lists a single active type, "Daily log"; a note of another type has to be looked up
// by itself.
QByteArray feedCatalog()
{
    return R"({"actions": [{"id": ")" + feedCatalogType.toUtf8() + R"(", "name": "Daily log", "description": "",
                            "status": "active", "currentVersion": )" + feedActionVersion() + "}]}";
}

// The answer to a lookup of one note's action: the type's id and the name it had for that note.
QByteArray feedPinned(const QString& definition, const QString& name)
{
    return R"({"actionDefinitionId": ")" + definition.toUtf8() + R"(", "name": ")" + name.toUtf8()
        + R"(", "description": "", "version": )" + feedActionVersion() + "}";
}

// Runs the column against a real domain and a local server. The server is declared first because
// the harness needs its address, and the column last so that it goes before the rest. A test sets
// notes, answer or pinned, calls show() and then waits, since the answers arrive through the event
// loop.
class LivingFeedColumnTest : public ::testing::Test {
protected:
    LivingFeedColumnTest()
        : harness(server.baseURL(), [this](KestraneMac::MacAppModel::Collaborators& c, MacAppModelTestSupport::ModelHarness& made) {
            domain = MacAppModelTestSupport::useRealDocumentDomain(c, made);
        })
    {
        server.on("GET", QStringLiteral("/api/v4/actions"), ScriptedResponse::json(200, feedCatalog()));
        // Evaluated for each request, so a test can change answer or notes halfway and the next
        // search sees it. Without an answer function the notes are returned whatever the query
        // asks for.
        server.on("GET", QStringLiteral("/api/v3/artifacts"), [this](const RecordedRequest& request) {
            return answer ? answer(QUrlQuery(request.query)) : artifactListPage(notes);
        });
        server.on("GET", QStringLiteral("/api/v4/artifacts/*"), [this](const RecordedRequest& request) {
            // The path splits at the slashes into an empty part, api, v4, artifacts and then the
            // id, so the id is section 4.
            const QString id = request.path.section(QLatin1Char('/'), 4, 4);
            // A note without an entry gets a 404. That differs from an entry holding "null", which
            // is a successful answer with nothing found.
            const auto found = pinned.find(id);
            return found == pinned.end() ? ScriptedResponse::json(404, R"({"error": "not found"})")
                                         : ScriptedResponse::json(200, found->second);
        });
        // 20:00 UTC on 20 March is already 05:00 on the 21st in Tokyo, but still the afternoon of
        // the 20th in New York. The two zones below differ so that a mix-up would show as the
        // wrong day.
        environment.now = [] { return feedUTC(2025, 3, 20, 20); };
        environment.timezone = [] { return QStringLiteral("Asia/Tokyo"); };
        environment.locale = QLocale(QLocale::English, QLocale::UnitedStates);
        environment.timeZone = QTimeZone("America/New_York");
        // Signed in before a test makes its column, so the first column starts with an account.
        signIn(QStringLiteral("acct-a"));
    }
    ~LivingFeedColumnTest() override
    {
        // The column goes first, as it still uses the domain's controllers. The domain is then
        // shut down while the harness and the server, destroyed after this body, still exist.
        column.reset();
        runTask(domain->deactivate());
    }

    KestraneMac::MacAppModel& model() { return *harness.model; }
    // The session is stored before the domain is activated for the same account. A test may call
    // this again with a column on screen to change the account under it.
    void signIn(const QString& account)
    {
        harness.storeSession(account);
        runTask(domain->activate(account));
    }
    // Each call makes a new column and destroys the one before it; the model and the domain stay.
    LivingArtifactFeedColumn& show()
    {
        column = std::make_unique<LivingArtifactFeedColumn>(model(), environment);
        column->resize(380, 900);
        column->show();
        return *column;
    }
    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return KestraneTestSupport::screenChild<T>(*column, name);
    }
    bool shown(const QString& name) const { return KestraneTestSupport::screenShows(*column, name); }
    void click(const QString& name)
    {
        auto* widget = find(name);
        // An assertion in a helper leaves only the helper: a missing widget is reported here, but
        // the calling test goes on.
        ASSERT_TRUE(widget) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // The search requests so far, as their query items.
    std::vector<QUrlQuery> searches() const { return MacAppModelTestSupport::artifactSearches(server); }
    // Waits for a search after the first `asked` to match: the request of a
    // superseded load, already on its way, may arrive after the next one's, so
    // the last to arrive is not always the last sent.
    bool waitForSearch(std::size_t asked, const std::function<bool(const QUrlQuery&)>& match)
    {
        return QTest::qWaitFor(
            [&] {
                const std::vector<QUrlQuery> all = searches();
                // The size is checked first, so the start of the range is never past the end.
                // Requests up to asked are skipped, so an earlier search with the same values does
                // not count.
                return all.size() > asked && std::any_of(all.begin() + static_cast<std::ptrdiff_t>(asked), all.end(), match);
            },
            10000);
    }
    // Counts requests made and not names found, so a second request for the same note shows up.
    int lookups(const QString& artifact) const
    {
        return static_cast<int>(server.requests("GET", QStringLiteral("/api/v4/artifacts/") + artifact + "/action").size());
    }
    // Waits for the rows to be exactly these entries, no load running.
    bool waitForRows(const QStringList& ids)
    {
        return QTest::qWaitFor(
            [&] {
                // There is no query until the account's controllers exist, so that counts as not
                // ready yet.
                if (!column->query() || column->query()->loading())
                    return false;
                // Draws at once instead of waiting for the column's own turn, so the entries and
                // the widgets compared below belong to the same state.
                column->renderNow();
                // Each entry must also have a row widget. The rows are made lazily, so this suits
                // short lists; the tests with sixty notes wait for the count instead.
                return itemIDs(column->visibleItems()) == ids
                    && std::all_of(ids.begin(), ids.end(), [&](const QString& id) { return find("livingFeed.row." + id); });
            },
            10000);
    }
    void save(const QString& name) { KestraneTestSupport::saveScreenImage(*column, name); }

    KestraneTestSupport::LoopbackHTTPServer server;
    // Declared before the harness, whose constructor sets it through the callback. Declared after
    // it, this null initialiser would run later and wipe the pointer out.
    KestraneMac::ArtifactDocumentDomain* domain = nullptr;
    MacAppModelTestSupport::ModelHarness harness;
    LivingArtifactFeedColumn::Environment environment;
    std::vector<Artifact> notes;
    // When set, answers the searches in place of notes; setting it to null goes back to them.
    std::function<ScriptedResponse(const QUrlQuery&)> answer;
    std::map<QString, QByteArray> pinned;
    std::unique_ptr<LivingArtifactFeedColumn> column;
};

} // namespace

// Sets a search, a project, a mode and a day for one account, then signs in another and checks
// that none of it is carried over.
TEST_F(LivingFeedColumnTest, ANewAccountGetsItsOwnControllersAndStartsFromTheEmptyFilter)
{
    notes = {feedNote("n1", QStringLiteral("2025-03-14"))};
    KestraneMac::KestraneProject harbour;
    harbour.projectId = QStringLiteral("p1");
    harbour.name = QStringLiteral("Harbour");
    model().setProjects({harbour});
    show();
    ASSERT_TRUE(waitForRows({"n1"}));
    EXPECT_EQ(column->accountTask().generation(), 1u);
    ASSERT_EQ(searches().size(), 1u) << "coming on screen loads once; the change handlers skip the first values";
    EXPECT_EQ(column->query()->accountID(), "acct-a");
    // The count has no singular form, so one note reads "1 notes".
    EXPECT_EQ(find<QLabel>("livingFeed.status")->text(), "1 notes");

    // Each keystroke loads again, with no debounce (a superseded load may be
    // cancelled before its request leaves).
    std::size_t asked = searches().size();
    // Typing goes through y, ya, yar and yard, so up to four searches may leave; the wait below
    // looks for the one with the whole word.
    QTest::keyClicks(find<QLineEdit>("livingFeed.search"), QStringLiteral("yard"));
    EXPECT_EQ(column->filter().search, "yard");
    ASSERT_TRUE(waitForSearch(asked, [](const QUrlQuery& q) { return q.queryItemValue("search") == "yard"; }));
    auto* project = find<QComboBox>("livingFeed.project");
    // The first entry stands for no project, so the single project is at index 1.
    ASSERT_EQ(project->count(), 2);
    EXPECT_EQ(project->itemText(1), "Harbour");
    asked = searches().size();
    project->setCurrentIndex(1);
    // Qt sends activated only for a choice made by the user, and setting the index in code does
    // not, so the signal is sent by hand.
    emit project->activated(1);
    EXPECT_EQ(column->filter().projectID, QStringLiteral("p1"));
    click("livingFeed.viewMode.Calendar");
    ASSERT_EQ(column->viewMode(), ViewMode::calendar);
    column->setSelectedDay(QStringLiteral("2025-03-14"));
    // Search, project and the calendar's dates have to arrive in one request, which shows that
    // each change keeps the filters set before it.
    ASSERT_TRUE(waitForSearch(asked, [](const QUrlQuery& q) {
        return q.queryItemValue("search") == "yard" && q.queryItemValue("primaryProjectId") == "p1"
            && q.hasQueryItem("reportingDateFrom");
    }));
    EXPECT_EQ(column->query()->query(), column->currentQuery()) << "the calendar's search is the one in force";

    const auto before = column->accountTask().generation();
    // The sign-in happens while the column is on screen, so the column has to notice the change
    // itself.
    signIn(QStringLiteral("acct-b"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->query() && column->query()->accountID() == "acct-b"; }, 10000));
    EXPECT_GT(column->accountTask().generation(), before);
    EXPECT_EQ(column->filter(), ArtifactQuery{});
    EXPECT_EQ(column->viewMode(), ViewMode::list);
    EXPECT_EQ(column->selectedDay(), std::nullopt);
    EXPECT_TRUE(column->historicalActions().empty());
    // The new account's first load must be over before the controls and the last request are read.
    ASSERT_TRUE(waitForRows({"n1"}));
    EXPECT_EQ(find<QLineEdit>("livingFeed.search")->text(), "");
    EXPECT_EQ(find<QComboBox>("livingFeed.project")->currentIndex(), 0);
    // The request itself is checked as well as the controls: a filter left in the query would not
    // show in a cleared field.
    const QUrlQuery last = searches().back();
    EXPECT_FALSE(last.hasQueryItem("search") || last.hasQueryItem("primaryProjectId") || last.hasQueryItem("reportingDateFrom"))
        << last.toString().toStdString();
}

// Six notes cover the outcomes: a type found at the first note, one the catalog lists, one that is
// never found, and one that is no UUID.
TEST_F(LivingFeedColumnTest, OneLookupPerDocumentTypeTheCatalogDoesNotList)
{
    notes = {feedNote("n1", std::nullopt, feedRetiredType), feedNote("n2", std::nullopt, feedRetiredType),
             feedNote("n3", std::nullopt, feedCatalogType),  feedNote("n4", std::nullopt, feedUnknownType),
             feedNote("n5", std::nullopt, feedUnknownType),  feedNote("n6", std::nullopt, QStringLiteral("not-a-uuid"))};
    pinned[QStringLiteral("n1")] = feedPinned(feedRetiredType, QStringLiteral("Site walk"));
    // A good answer with nothing in it. The type stays unnamed, so the next note of that type is
    // asked as well.
    pinned[QStringLiteral("n4")] = "null";
    pinned[QStringLiteral("n5")] = "null";
    show();
    ASSERT_TRUE(waitForRows({"n1", "n2", "n3", "n4", "n5", "n6"}));
    // Both must be over before requests are counted: the lookups, and the catalog that decides
    // which of them are needed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->lookupTask().isIdle() && column->catalog()
                                             && !column->catalog()->actions().empty(); }, 10000));
    EXPECT_EQ(lookups("n1"), 1);
    EXPECT_EQ(lookups("n2"), 0) << "its type was found with n1";
    EXPECT_EQ(lookups("n3"), 0) << "the catalog lists its type";
    EXPECT_EQ(lookups("n4"), 1);
    EXPECT_EQ(lookups("n5"), 1) << "nothing found for n4: asked again";
    // Its type cannot be read as a UUID, so there is nothing to ask for.
    EXPECT_EQ(lookups("n6"), 0);
    column->renderNow();
    auto* documents = find<QComboBox>("livingFeed.document");
    QStringList names;
    for (int index = 0; index < documents->count(); ++index)
        names << documents->itemText(index);
    // Only types with a name can be chosen, so the unknown one and the unreadable one are missing
    // although their notes are listed.
    EXPECT_EQ(names, (QStringList{"All documents", "Daily log", "Site walk"}));

    // Choosing a document searches by it.
    const auto generation = column->lookupTask().generation();
    const std::size_t asked = searches().size();
    // Index 2 is "Site walk", the type found through n1 and not through the catalog.
    documents->setCurrentIndex(2);
    emit documents->activated(2);
    // The type goes out in upper case although the note holds it in lower case.
    ASSERT_TRUE(waitForSearch(asked, [](const QUrlQuery& q) { return q.queryItemValue("actionDefinitionId") == feedRetiredType.toUpper(); }));

    // The search asked again: the loaded notes changed in between (the
    // matching local notes show first), so the walk runs again, asking only
    // for the type whose name is still unknown.
    ASSERT_TRUE(waitForRows({"n1", "n2", "n3", "n4", "n5", "n6"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->lookupTask().isIdle(); }, 10000));
    EXPECT_GT(column->lookupTask().generation(), generation);
    EXPECT_EQ(lookups("n1"), 1) << "a found name is kept";
    EXPECT_EQ(lookups("n4"), 2);
    EXPECT_EQ(lookups("n5"), 2);
}

// The notes are listed before the catalog answers (as when the column comes
// on screen with its notes already read): a note whose type the catalog lists
// is never looked up on its own, not while the catalog's answer is on its
// way either; a type it does not list is, once that answer came.
TEST_F(LivingFeedColumnTest, NoLookupWhileTheCatalogsAnswerIsOnItsWay)
{
    // The first catalog request is held until the test releases it; a later one would be answered
    // at once.
    server.on("GET", QStringLiteral("/api/v4/actions"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(200, feedCatalog()).heldUntilReleased(),
                                            ScriptedResponse::json(200, feedCatalog())});
    notes = {feedNote("n1", std::nullopt, feedCatalogType), feedNote("n2", std::nullopt, feedRetiredType)};
    pinned[QStringLiteral("n1")] = feedPinned(feedCatalogType, QStringLiteral("Daily log"));
    pinned[QStringLiteral("n2")] = feedPinned(feedRetiredType, QStringLiteral("Site walk"));
    show();
    // The rows appear without the catalog, so a slow catalog does not hold back the notes.
    ASSERT_TRUE(waitForRows({"n1", "n2"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests("GET", QStringLiteral("/api/v4/actions")).empty(); }, 10000));
    // Makes sure that the catalog is still on its way. Had it answered already, the rest would say
    // nothing about waiting for it.
    ASSERT_TRUE(column->catalog() && column->catalog()->loading());

    server.releaseHeld();
    // n2 serves as the signal that the lookups ran after the release; only then does a count of
    // zero for n1 mean something.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookups("n2") == 1 && column->lookupTask().isIdle(); }, 10000));
    EXPECT_EQ(lookups("n1"), 0) << "the catalog lists its type";
}

// The second page is held so that the button can be seen while the load runs.
TEST_F(LivingFeedColumnTest, LoadMoreContinuesTheControllersOwnQuery)
{
    // The first page names c2 as the place to go on from. The request with that cursor gets a page
    // with no further cursor, which ends the list.
    answer = [](const QUrlQuery& query) {
        if (query.queryItemValue("cursor") == "c2")
            return artifactListPage({feedNote("n3")}).heldUntilReleased();
        return artifactListPage({feedNote("n1"), feedNote("n2")}, QStringLiteral("c2"));
    };
    show();
    ASSERT_TRUE(waitForRows({"n1", "n2"}));
    ASSERT_TRUE(shown("livingFeed.loadMore"));
    save("living-feed-list.png");

    // The controller's stored query, not the one the column would ask now.
    ArtifactQuery stored;
    stored.search = QStringLiteral("kept");
    // Changes only what the controller stores. The column's own filter is still empty, so "kept"
    // in the next request can come only from the controller.
    column->query()->setQuery(stored);
    click("livingFeed.loadMore");
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 2u; }, 10000));
    EXPECT_EQ(searches().back().queryItemValue("cursor"), "c2");
    EXPECT_EQ(searches().back().queryItemValue("search"), "kept");
    // The button is looked up on each try, as the column may draw it anew while the page loads.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* more = find<QPushButton>("livingFeed.loadMore");
        return more && !more->isEnabled();
    }, 10000)) << "disabled while the page loads";
    server.releaseHeld();
    ASSERT_TRUE(waitForRows({"n1", "n2", "n3"}));
    EXPECT_FALSE(find("livingFeed.loadMore")) << "the last page";
}

// Covers the column's tasks over one stay on screen, one absence and one return. The searches are
// counted from the start, so each step expects exactly one more.
TEST_F(LivingFeedColumnTest, TheSelectionTaskFollowsTheModelAndLeavingTheScreenStopsTheSearch)
{
    notes = {feedNote("n1")};
    show();
    ASSERT_TRUE(waitForRows({"n1"}));
    const auto selection = column->selectionTask().generation();
    model().setSelectedItemID(QStringLiteral("elsewhere"));
    // Setting the same selection a second time, just below, must not start another run.
    EXPECT_EQ(column->selectionTask().generation(), selection + 1) << "a selection made outside the column";
    model().setSelectedItemID(QStringLiteral("elsewhere"));
    EXPECT_EQ(column->selectionTask().generation(), selection + 1);

    // A load in flight when the column leaves: stopped, and its answer dropped.
    answer = [](const QUrlQuery&) { return artifactListPage({feedNote("late")}).heldUntilReleased(); };
    click("livingFeed.refresh");
    // The request has to reach the server before the column is hidden; otherwise there would be no
    // late answer to drop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 2u; }, 10000));
    ASSERT_TRUE(column->query()->loading());
    column->hide();
    // Checked right after hide(), with no event loop in between: the search stops and the three
    // tasks lose their keys within the call.
    EXPECT_FALSE(column->query()->loading());
    EXPECT_FALSE(column->accountTask().key());
    EXPECT_FALSE(column->lookupTask().key());
    EXPECT_FALSE(column->selectionTask().key());
    server.releaseHeld();
    // Gives the released answer time to arrive, so that its absence below means it was dropped and
    // not merely late.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_FALSE(itemIDs(column->visibleItems()).contains("late"));
    // Model changes while away load nothing.
    model().setArtifacts({feedNote("m1")});
    // Hidden, the column must ignore the model, although the same kind of change starts a search
    // once it is back.
    EXPECT_FALSE(column->query()->loading());

    // Back on screen: the same controller, loaded again.
    answer = nullptr;
    auto* query = column->query();
    const auto accountRuns = column->accountTask().generation();
    column->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 3u; }, 10000));
    // The controller is the same object as before; only the account task has run once more.
    EXPECT_EQ(column->query(), query);
    EXPECT_EQ(column->accountTask().generation(), accountRuns + 1);
    ASSERT_TRUE(waitForRows({"n1"}));
    // A change of the model's notes loads again.
    model().setArtifacts({feedNote("m2")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 4u; }, 10000));
}

// A new search starts at the top of what it finds, not at the place the
// user had scrolled to in the notes before it.
TEST_F(LivingFeedColumnTest, ANewSearchStartsAtTheTopOfWhatItFinds)
{
    // Sixty notes make a list long enough to scroll well past its first screen.
    for (int i = 0; i < 60; ++i)
        notes.push_back(feedNote(QStringLiteral("n%1").arg(i)));
    show();
    // Waits for the count and not for row widgets, as the lazy list need not have made those far
    // down.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        column->renderNow();
        return column->query() && !column->query()->loading() && column->visibleItems().size() == 60u;
    }, 10000));
    auto* rows = find<KestraneMac::KestraneLazyColumn>("livingFeed.rows");
    ASSERT_TRUE(rows);
    auto* bar = rows->verticalScrollBar();
    rows->rowAt(50);
    // A scroll bar cuts a value down to its maximum, so the range has to reach past 1500 before
    // the position is set.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 1500; }, 10000));
    bar->setValue(1500);

    // Another search: what it finds, from the top. It finds more than a
    // screenful, so the old place would still be there to keep.
    std::vector<Artifact> found{feedNote("n5")};
    QStringList foundIDs{"n5"};
    // n5 and n50 to n59 were in the old list too; with the sixty new notes below, 71 are found.
    // Shared rows and a long list are what could tempt the list to keep its old place.
    for (int i = 50; i < 60; ++i) {
        found.push_back(feedNote(QStringLiteral("n%1").arg(i)));
        foundIDs << QStringLiteral("n%1").arg(i);
    }
    for (int i = 0; i < 60; ++i) {
        found.push_back(feedNote(QStringLiteral("n5-%1").arg(i)));
        foundIDs << QStringLiteral("n5-%1").arg(i);
    }
    // Both keystrokes get this same answer, so it does not matter which of the two searches ends
    // last.
    answer = [found](const QUrlQuery&) { return artifactListPage(found); };
    QTest::keyClicks(find<QLineEdit>("livingFeed.search"), "n5");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        column->renderNow();
        return !column->query()->loading() && itemIDs(column->visibleItems()) == foundIDs;
    }, 10000));
    QCoreApplication::processEvents();
    // The layout must have settled before the position is read, or a later correction of the
    // scroll position would go unseen.
    KestraneTestSupport::settleLayouts();
    ASSERT_GT(rows->rowCount(), 60u) << "what it finds runs longer than a screen";
    EXPECT_EQ(bar->value(), 0);
    save("living-feed-new-search.png");
}

// A note arriving at the top of the feed leaves the notes in view where they
// are, and notes deleted or archived elsewhere from under a user at the foot
// leave the feed at its new foot: the rows are found by the keys taken when
// they were made, though the column has replaced the notes it read them from.
TEST_F(LivingFeedColumnTest, NotesComingAboveOrGoingAtTheFootLeaveTheRowsInViewWhereTheyAre)
{
    using KestraneTestSupport::rowPlaceInView;
    using KestraneTestSupport::topRowInView;
    for (int i = 0; i < 60; ++i)
        notes.push_back(feedNote(QStringLiteral("n%1").arg(i)));
    show();
    // Draws and compares the count only, since the rows at the far end may have no widgets.
    const auto waitForCount = [&](std::size_t count) {
        return QTest::qWaitFor([&] {
            column->renderNow();
            return column->query() && !column->query()->loading() && column->visibleItems().size() == count;
        }, 10000);
    };
    ASSERT_TRUE(waitForCount(60u));
    auto* rows = find<KestraneMac::KestraneLazyColumn>("livingFeed.rows");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(KestraneTestSupport::scrollListTo(*rows, 1500));
    // Remembers which row is at the top of the view and how far it is shifted, so the check
    // follows the note and not the scroll bar's number.
    const auto inView = topRowInView(*rows);
    ASSERT_TRUE(inView.name.startsWith(QStringLiteral("livingFeed.row.")));

    // The note goes into the server's list as well as the model's: the model's change starts a
    // search, and its answer must contain the note too.
    notes.insert(notes.begin(), feedNote(QStringLiteral("arrived")));
    model().setArtifacts(notes);
    ASSERT_TRUE(waitForCount(61u));
    ASSERT_EQ(itemIDs(column->visibleItems()).front(), "arrived");
    QCoreApplication::processEvents();
    // The bar's value may change to make room for the new row; what must not change is the place
    // of the remembered row in the view.
    EXPECT_EQ(rowPlaceInView(*rows, inView.name), inView.offset) << "a note arrived above";

    ASSERT_TRUE(KestraneTestSupport::scrollListTo(*rows, INT_MAX));
    // Of the 61 notes the last five go, n55 to n59, so n54 becomes the foot of the list.
    notes.resize(notes.size() - 5);
    model().setArtifacts(notes);
    ASSERT_TRUE(waitForCount(56u));
    QCoreApplication::processEvents();
    KestraneTestSupport::settleLayouts();
    // The old position lies beyond the shorter list. The view must end at the new maximum with the
    // last note in it.
    EXPECT_EQ(rows->verticalScrollBar()->value(), rows->verticalScrollBar()->maximum()) << "five notes gone at the foot";
    EXPECT_NE(rowPlaceInView(*rows, QStringLiteral("livingFeed.row.n54")), INT_MIN);
}

// The selection's detail is loaded when a column comes on screen. A column
// that left while that load ran, or went with its window, leaves nothing
// behind that stops the next column from loading it.
TEST_F(LivingFeedColumnTest, AColumnBackOnScreenLoadsTheSelectionAgainThoughItLeftDuringTheLoad)
{
    notes = {feedNote("n1")};
    model().setArtifacts(notes);
    // The load is held, so the test decides when it ends. The error answer is enough, as only the
    // number of requests matters here.
    server.on("GET", QStringLiteral("/api/v3/artifacts/n1"),
              ScriptedResponse::json(400, R"({"error": "held"})").heldUntilReleased());
    const auto loads = [&] { return server.requests("GET", QStringLiteral("/api/v3/artifacts/n1")).size(); };
    // Selected before there is a column, so the first load comes from the column's coming on
    // screen and not from a change it sees.
    model().setSelectedItemID(QStringLiteral("n1"));
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads() == 1u; }, 10000));

    // The column leaves while the load runs, which then ends.
    column->hide();
    server.releaseHeld();
    // The first load must be over before the column returns, so that the second request is a new
    // load and not the first still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isLoadingDetail(); }, 10000));
    column->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads() == 2u; }, 10000)) << "back on screen, the column loads the note";

    // The column goes with its window while its load runs.
    ASSERT_TRUE(model().isLoadingDetail());
    column.reset();
    server.releaseHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isLoadingDetail(); }, 10000));
    show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loads() == 3u; }, 10000)) << "a new column loads the note";
    // Lets the third load end, so that no held answer is left when the fixture is taken down.
    server.releaseHeld();
}

TEST_F(LivingFeedColumnTest, RowsFollowTheirEntriesAndTheSelectionAndTheRestAreKept)
{
    // The model holds the notes too, so that a search starts from them
    // rather than from an empty list.
    notes = {feedNote("n1"), feedNote("n2"), feedNote("n3")};
    model().setArtifacts(notes);
    show();
    ASSERT_TRUE(waitForRows({"n1", "n2", "n3"}));
    // The pointers turn null when their widget is deleted, which is how the test tells a row that
    // was kept from one that was made anew.
    const auto rows = [&] {
        std::map<QString, QPointer<QAbstractButton>> byID;
        for (const QString id : {"n1", "n2", "n3"})
            byID[id] = find<QAbstractButton>("livingFeed.row." + id);
        return byID;
    };
    // Gives an empty text when the row or its label is missing, so the comparison fails instead of
    // the test crashing.
    const auto title = [&](const QString& id) {
        auto* row = find<QAbstractButton>("livingFeed.row." + id);
        auto* label = row ? row->findChild<KestraneMac::KestraneTextLabel*>("livingFeed.row.title") : nullptr;
        return label ? label->text() : QString();
    };
    const auto before = rows();

    // A new title shows in its row, drawn anew; the other rows stay as they were.
    notes[1].title = QStringLiteral("Note n2, corrected");
    model().setArtifacts(notes);
    ASSERT_TRUE(waitForRows({"n1", "n2", "n3"}));
    EXPECT_EQ(title("n2"), "Note n2, corrected");
    auto after = rows();
    EXPECT_FALSE(before.at("n2")) << "the old row went";
    // The same widget as before, not only the same text: an unchanged entry must not be rebuilt.
    EXPECT_EQ(after.at("n1"), before.at("n1"));
    EXPECT_EQ(after.at("n3"), before.at("n3"));
    EXPECT_EQ(title("n1"), "Note n1");
    // The button wraps the drawn row, so it has to take over the new row's accessible name and not
    // keep that of the old one.
    EXPECT_EQ(find<QAbstractButton>("livingFeed.row.n2")->accessibleName(),
              find<QAbstractButton>("livingFeed.row.n2")->findChild<LivingArtifactFeedRow*>()->accessibleName());

    // Selecting checks the chosen row and leaves the untouched one as it was.
    model().setSelectedItemID(QStringLiteral("n3"));
    column->renderNow();
    auto* selected = find<QAbstractButton>("livingFeed.row.n3");
    ASSERT_TRUE(selected);
    EXPECT_TRUE(selected->isChecked());
    // The selection is held in two places, the button's checked state and the row drawn inside it,
    // and both must agree.
    EXPECT_TRUE(selected->findChild<LivingArtifactFeedRow*>()->isSelected());
    // Drawn again as the selected row: the old one goes once control is back
    // in the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !after.at("n3"); }, 10000));
    EXPECT_EQ(rows().at("n1"), after.at("n1"));
    EXPECT_FALSE(find<QAbstractButton>("livingFeed.row.n1")->isChecked());
    // Moves the selection from one row to another, so the row that loses it is checked too.
    model().setSelectedItemID(QStringLiteral("n1"));
    column->renderNow();
    EXPECT_TRUE(find<QAbstractButton>("livingFeed.row.n1")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>("livingFeed.row.n3")->isChecked());
    EXPECT_FALSE(find<QAbstractButton>("livingFeed.row.n3")->findChild<LivingArtifactFeedRow*>()->isSelected());

}

// One long path through list, date menu and calendar. The Today filter set early stays in the
// column's filter while the calendar uses its own dates, and the end of the test relies on that.
TEST_F(LivingFeedColumnTest, PendingRowsTheCalendarAndTheReportingDateMenu)
{
    notes = {feedNote("n1", QStringLiteral("2025-03-14")), feedNote("n2", QStringLiteral("2025-03-15")),
             feedNote("n3", QStringLiteral("2025-03-14"))};
    const KestraneMac::PendingCapture queued = feedPending(QStringLiteral("Queued walk"));
    const QString queuedID = ArtifactListItem::pending(queued).id();
    model().setPendingCaptures({queued});
    // Set so that the click on the queued row has something to clear: choosing a row must leave
    // the live capture.
    model().setIsLiveCaptureSelected(true);
    show();
    ASSERT_TRUE(waitForRows({queuedID, "n1", "n2", "n3"}));
    EXPECT_EQ(find<QLabel>("livingFeed.status")->text(), "4 notes") << "pending captures count";
    click("livingFeed.row." + queuedID);
    EXPECT_FALSE(model().isLiveCaptureSelected());
    EXPECT_EQ(model().selectedItemID(), queuedID);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        auto* row = find<QAbstractButton>("livingFeed.row." + queuedID);
        return row && row->isChecked();
    }, 10000));

    // "Today" in the machine's zone: already the 21st in Tokyo.
    auto* today = find<QAction>("livingFeed.reportingDate.today");
    ASSERT_TRUE(today);
    std::size_t asked = searches().size();
    today->trigger();
    EXPECT_EQ(column->filter().reportingDateFrom, QStringLiteral("2025-03-21"));
    EXPECT_EQ(column->filter().reportingDateTo, QStringLiteral("2025-03-21"));
    // The request is checked besides the filter, which shows that the menu also starts a search.
    ASSERT_TRUE(waitForSearch(asked, [](const QUrlQuery& q) { return q.queryItemValue("reportingDateTo") == "2025-03-21"; }));
    column->renderNow();
    EXPECT_EQ(find<QLabel>("livingFeed.reportingDate.value")->text(), "2025-03-21");

    // "Choose a day…" opens the calendar, which asks for the whole month in UTC.
    find<QAction>("livingFeed.reportingDate.choose")->trigger();
    EXPECT_EQ(column->viewMode(), ViewMode::calendar);
    ASSERT_TRUE(waitForRows({"n1", "n2", "n3"})) << "calendar mode hides the queued captures";
    // The calendar asks from the 1st to the 31st although the filter still names only the 21st.
    EXPECT_EQ(searches().back().queryItemValue("reportingDateFrom"), "2025-03-01");
    EXPECT_EQ(searches().back().queryItemValue("reportingDateTo"), "2025-03-31");
    // The date menu is hidden in calendar mode, where the month and the picked day take its place.
    EXPECT_FALSE(shown("livingFeed.reportingDate"));
    auto* calendar = find<ReportingCalendar>("livingFeed.calendar");
    ASSERT_TRUE(calendar && calendar->isVisible());
    EXPECT_EQ(calendar->title(), "March 2025");
    auto* fourteenth = calendar->findChild<KestraneMac::ReportingCalendarDay*>("reportingCalendar.day.14");
    ASSERT_TRUE(fourteenth);
    // n1 and n3 report on the 14th and n2 on the 15th.
    EXPECT_EQ(fourteenth->count(), 2);

    // Picking a day narrows the rows without asking the service.
    asked = searches().size();
    QTest::mouseClick(fourteenth, Qt::LeftButton);
    ASSERT_TRUE(waitForRows({"n1", "n3"}));
    // No new request: the loaded month already holds the notes of the day, so they are filtered in
    // the column.
    EXPECT_EQ(searches().size(), asked);
    save("living-feed-calendar.png");

    // Another month clears the day and asks for that month.
    asked = searches().size();
    QTest::mouseClick(calendar->findChild<QWidget*>("reportingCalendar.next"), Qt::LeftButton);
    // The day belonged to March. Kept, it would leave April's list empty, so it is dropped along
    // with the month.
    EXPECT_EQ(column->selectedDay(), std::nullopt);
    ASSERT_TRUE(waitForSearch(asked, [](const QUrlQuery& q) {
        return q.queryItemValue("reportingDateFrom") == "2025-04-01" && q.queryItemValue("reportingDateTo") == "2025-04-30";
    }));

    // Back to the list: the "Today" filter applies again.
    asked = searches().size();
    click("livingFeed.viewMode.List");
    ASSERT_TRUE(waitForSearch(asked, [](const QUrlQuery& q) {
        return q.queryItemValue("reportingDateFrom") == "2025-03-21" && q.queryItemValue("reportingDateTo") == "2025-03-21";
    }));
    EXPECT_TRUE(shown("livingFeed.reportingDate"));
}

// A failure and an empty result both leave the list without rows; the test tells them apart by the
// failure text and the button.
TEST_F(LivingFeedColumnTest, AFailedFirstPageOffersTryAgainAndAnEmptyResultSaysSo)
{
    answer = [](const QUrlQuery&) { return ScriptedResponse::json(503, R"({"error": "busy"})"); };
    show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return column->query() && column->query()->failure(); }, 10000));
    column->renderNow();
    EXPECT_EQ(find<QLabel>("livingFeed.failure")->text(), QString::fromUtf8("Documents couldn\u2019t load. Try again."));
    EXPECT_TRUE(shown("livingFeed.failure"));
    EXPECT_TRUE(shown("livingFeed.tryAgain"));
    // With no saved notes to show, the empty state appears along with the failure.
    EXPECT_TRUE(shown("livingFeed.empty"));
    save("living-feed-failure.png");

    // Back to the fixture's notes, of which this test has none, so the second search succeeds with
    // an empty list.
    answer = nullptr;
    click("livingFeed.tryAgain");
    // Waits for the second request as well as for the end of the load; the load flag alone could
    // be read before the new search had started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 2u && !column->query()->loading(); }, 10000));
    column->renderNow();
    EXPECT_FALSE(shown("livingFeed.failure"));
    EXPECT_FALSE(shown("livingFeed.tryAgain"));
    EXPECT_EQ(find<QLabel>("livingFeed.status")->text(), "0 notes");
    auto* empty = find<KestraneMac::KestraneEmptyState>("livingFeed.empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->title(), "No matching notes");
    EXPECT_EQ(empty->detail(), "Change the document, project or reporting date filter.");
    save("living-feed-empty.png");
}
