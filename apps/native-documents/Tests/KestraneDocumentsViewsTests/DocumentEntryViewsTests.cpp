/*
 * Drives the repeatable-group view and the fields behind it as a user would, and checks the
 * changes they ask for. A test builds a snapshot of rows, shows it in an active host window, then
 * clicks, triggers an accessibility action or passes in a newer snapshot. Edits come out as change
 * records through callbacks. The tests never apply such a change to the snapshot, so the view sees
 * new data only when a test calls setInputs() again. Editors and entry pages open as separate
 * sheets, which is why many steps call settle() before checking what opened, closed or was
 * recorded.
 */
#include "DocumentFieldViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentAttachments/DocumentAttachmentViews.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentClockField.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentEntryPage.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentRepeatableGroup.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QTimeEdit>

using namespace DocumentFieldViewsTestSupport;
using KestraneFoundation::Json;

namespace {

// Widget object names carry the ID in upper case, while the expected JSON uses fieldIDText() as it
// comes. Mixing the two makes findChild() return null.
QString entryUpper(int n)
{
    return QString::fromStdString(fieldIDText(n)).toUpper();
}

// A visit log: where, and arrival and departure times kept as hour and
// minute columns.
DocumentItem visitLog(std::vector<DocumentRow> rows, std::optional<std::int64_t> minRows = std::nullopt)
{
    DocumentDefinition definition = fieldDefinition(DocumentComponentKind::repeatableGroup);
    // The order matters to tests that adjust a column by index: 0 is the place, 1 the hour and 2
    // the minute. The entry page joins the last two into one clock field.
    definition.columns = std::vector<DocumentColumn>{
        fieldColumn(QStringLiteral("place"), QStringLiteral("Place"), DocumentComponentKind::note),
        fieldColumn(QStringLiteral("start_hour"), QStringLiteral("Start hour"), DocumentComponentKind::integer),
        fieldColumn(QStringLiteral("start_minute"), QStringLiteral("Start minute"), DocumentComponentKind::integer),
    };
    definition.minRows = minRows;
    // The item has ID 10 and value revision 8. A remove_row change must carry that 8, whereas an
    // edit to a cell carries the cell's own revision.
    DocumentItem item = fieldItem(10, QStringLiteral("Site visits"), definition, answered(DocumentJSON::fromArray({})), 8);
    item.rows = std::move(rows);
    return item;
}

// Cell IDs are derived from the row ID, so visit(2, ...) has cells 21, 22 and 23 for place, hour
// and minute. Their revisions are 2, 3 and 4, all different, so an expected change shows which
// cell's revision was used.
DocumentRow visit(int id, std::int64_t position, const QString& place, std::optional<int> hour = std::nullopt,
                  std::optional<int> minute = std::nullopt)
{
    // A missing number becomes a default DocumentValue rather than an answered zero; the clock
    // tests rely on this to get an unanswered cell.
    auto number = [](std::optional<int> n) { return n ? answered(DocumentJSON::fromNumber(*n)) : DocumentValue{}; };
    return fieldRow(id, position,
                    {fieldCell(id * 10 + 1, QStringLiteral("place"), answeredText(place), 2),
                     fieldCell(id * 10 + 2, QStringLiteral("start_hour"), number(hour), 3),
                     fieldCell(id * 10 + 3, QStringLiteral("start_minute"), number(minute), 4)});
}

// Holds what a group test needs for its whole run. Call show() first: group is null until then,
// and summary() dereferences it.
struct GroupRig {
    SheetKitTestSupport::ActiveHost host;
    ChangeRecorder recorder;
    DocumentRepeatableGroup* group = nullptr;

    // Each call makes a fresh options map but takes its actions from the same recorder, so changes
    // made before and after a refresh collect in one place.
    DocumentRepeatableGroup::Inputs inputs(DocumentItem item, std::optional<DocumentFieldFocus> focus = std::nullopt,
                                           bool editable = true)
    {
        return {std::move(item), focus, editable, std::make_shared<DocumentOptionsMap>(), recorder.actions()};
    }
    DocumentRepeatableGroup* show(DocumentRepeatableGroup::Inputs in,
                                  DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment())
    {
        // Overwrites any time zone the caller set, so results do not depend on the zone of the
        // machine running the test.
        environment.documentTimeZone = QTimeZone::utc();
        group = host.hold(new DocumentRepeatableGroup(environment, std::move(in)));
        // An ASSERT macro cannot be used here, because it returns without a value and this method
        // returns a pointer.
        EXPECT_TRUE(host.showActive());
        return group;
    }
    // Finds the row's button by object name and returns null if none is showing. Visibility is
    // asked relative to the group, so the answer does not depend on whether the group's own window
    // is shown.
    QAbstractButton* summary(int row) const
    {
        // A rebuilt entry's old line may linger, hidden, until deleted.
        for (QAbstractButton* button : group->findChildren<QAbstractButton*>(QStringLiteral("document.row.") + entryUpper(row)))
            if (button->isVisibleTo(group))
                return button;
        return nullptr;
    }
    // Sheets left open by a test are top-level windows, so they are looked up through the
    // application. This body runs before the host and recorder members are destroyed, so sheets
    // are dismissed while both still exist.
    ~GroupRig()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<KestraneSheetFrame*>(widget))
                sheet->dismiss();
        settle();
    }
};

} // namespace

TEST(DocumentEntryViewsTests, RowsListByPositionAndAnEmptyGroupShowsADashOnlyWhenReadOnly)
{
    {
        GroupRig rig;
        // The rows go in as 3, 1, 2 and must come out as 1, 2, 3. Rows 1 and 2 share position 1,
        // and both their given order and their ID order put 1 first.
        rig.show(rig.inputs(visitLog({visit(3, 2, "C"), visit(1, 1, "A"), visit(2, 1, "B")})));
        std::vector<QUuid> ids;
        for (const DocumentRow& row : rig.group->rows())
            ids.push_back(row.id);
        EXPECT_EQ(ids, (std::vector<QUuid>{fieldID(1), fieldID(2), fieldID(3)}));
        // mapTo() brings the summaries into the group's coordinates, where a smaller y is higher
        // up. The bound of -1 lets the first row start at the very top edge, y = 0.
        EXPECT_GT(rig.summary(1)->mapTo(rig.group, QPoint()).y(), -1);
        EXPECT_LT(rig.summary(1)->mapTo(rig.group, QPoint()).y(), rig.summary(2)->mapTo(rig.group, QPoint()).y());
        EXPECT_LT(rig.summary(2)->mapTo(rig.group, QPoint()).y(), rig.summary(3)->mapTo(rig.group, QPoint()).y());
        EXPECT_EQ(DocumentAccessibility::actionNames(rig.summary(1)).contains(QStringLiteral("Remove")), true);
        EXPECT_EQ(rig.summary(1)->accessibleDescription(), QStringLiteral("Opens this entry"));
    }
    // The dash label exists in both cases, since its text is read either way; only its visibility
    // follows the editable flag.
    for (bool editable : {false, true}) {
        GroupRig rig;
        rig.show(rig.inputs(visitLog({}), std::nullopt, editable));
        auto* dash = rig.group->findChild<QLabel*>(QStringLiteral("document.group.empty"));
        EXPECT_EQ(SheetKitTestSupport::seen(dash), !editable);
        EXPECT_EQ(dash->text(), QString::fromUtf8("—"));
    }
}

TEST(DocumentEntryViewsTests, RowsAreMarkedAndRemovedOnlyAboveTheMinimum)
{
    // With a minimum of 2, two rows leave nothing to spare, because removing one would leave 1.
    // Three rows allow one removal.
    for (int count : {2, 3}) {
        SCOPED_TRACE(count);
        std::vector<DocumentRow> rows{visit(1, 0, "A"), visit(2, 1, "B")};
        if (count == 3)
            rows.push_back(visit(3, 2, "C"));
        GroupRig rig;
        rig.show(rig.inputs(visitLog(rows, 2)));
        rig.group->toggleMark(fieldID(1));
        EXPECT_EQ(rig.group->deletionCandidate().has_value(), count == 3);
        // With three rows this second toggle takes the mark off again. With two rows there was no
        // mark to begin with, and the repeat must not create one.
        rig.group->toggleMark(fieldID(1));
        EXPECT_FALSE(rig.group->deletionCandidate());
        // The accessibility action removes at once, with no confirmation step. It works on row 2,
        // which is unmarked at this point, so removal by this route does not need a mark.
        DocumentAccessibility::doAction(rig.summary(2), QStringLiteral("Remove"));
        settle();
        if (count == 2) {
            EXPECT_TRUE(rig.recorder.changes.empty());
        } else {
            EXPECT_EQ(rig.recorder.json(), (std::vector<Json>{Json{{"kind", "remove_row"}, {"itemId", fieldIDText(10)},
                                                                   {"rowId", fieldIDText(2)}, {"expectedValueRevision", 8}}}));
        }
    }
}

TEST(DocumentEntryViewsTests, AFocusOnACellHighlightsOrOpensItsRow)
{
    GroupRig rig;
    DocumentItem item = visitLog({visit(1, 0, "A"), visit(2, 1, "B")});
    // The focus names cell 21 and no row. The group has to work out that the cell belongs to row 2
    // (2 * 10 + 1), and the final false asks for a highlight without opening anything.
    rig.show(rig.inputs(item, DocumentFieldFocus{item.id, fieldID(21), fieldID(900), false}));
    EXPECT_TRUE(rig.summary(2)->property("highlighted").toBool());
    EXPECT_FALSE(rig.summary(1)->property("highlighted").toBool());
    EXPECT_FALSE(rig.group->openRow());

    // The same cell under a new request ID, 901, now with true, so the entry page has to open.
    rig.group->setInputs(rig.inputs(item, DocumentFieldFocus{item.id, fieldID(21), fieldID(901), true}));
    settle();
    ASSERT_TRUE(rig.group->openRow());
    EXPECT_EQ(rig.group->openRow()->id, fieldID(2));
    ASSERT_NE(rig.group->entryPage(), nullptr);
    auto* cell = rig.group->entryPage()->findChild<DocumentFieldView*>(QStringLiteral("document.cell.") + entryUpper(21));
    ASSERT_NE(cell, nullptr);
    // The request travels from the group through the page to the cell's own view, which notes 901
    // as handled and starts a draft because its editor is open.
    EXPECT_EQ(cell->handledEditRequest(), fieldID(901));
    ASSERT_TRUE(cell->draft());

    // The cell's editor saves a set-value naming the row and the cell.
    auto* editor = openSheetContent<DocumentFieldEditor>();
    ASSERT_NE(editor, nullptr);
    auto* sheet = KestraneSheetFrame::containing(editor);
    editor->findChild<QWidget*>(QStringLiteral("document.field.text"));
    // Nothing was typed, yet confirming still saves the current text "B". The expected revision is
    // 2, that of the place cell, not the item's 8.
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    ASSERT_EQ(rig.recorder.changes.size(), 1u);
    EXPECT_EQ(rig.recorder.json()[0],
              (Json{{"kind", "set_value"}, {"itemId", fieldIDText(10)}, {"rowId", fieldIDText(2)}, {"cellId", fieldIDText(21)},
                    {"expectedValueRevision", 2}, {"value", Json::parse(R"({"state":"answered","data":"B"})")}}));
}

TEST(DocumentEntryViewsTests, TheEntryPageRemovesItsRowOnlyWhenConfirmedAndStillAllowed)
{
    // The first two flags say what happens while the alert is open; emits is the expected outcome.
    struct Case {
        const char* name;
        bool confirm;
        bool removedElsewhere;
        bool emits;
    };
    for (const Case& c : std::vector<Case>{{"confirmed", true, false, true},
                                           {"cancelled", false, false, false},
                                           {"removed elsewhere meanwhile", true, true, false}}) {
        SCOPED_TRACE(c.name);
        GroupRig rig;
        // With two rows and a minimum of 1, removal is allowed when the alert opens. This is what
        // lets the third case turn it into a forbidden one later.
        DocumentItem item = visitLog({visit(1, 0, "A"), visit(2, 1, "B")}, 1);
        rig.show(rig.inputs(item));
        QTest::mouseClick(rig.summary(1), Qt::LeftButton);
        settle();
        // A confirmed removal may delete the page, so a QPointer is used: it becomes null then
        // instead of dangling, and the check after the click can test it.
        QPointer<DocumentEntryPage> page = rig.group->entryPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("document.entry.title"))->text(), QStringLiteral("Entry"));
        auto* remove = page->findChild<QAbstractButton*>(QStringLiteral("document.row-remove"));
        ASSERT_TRUE(SheetKitTestSupport::seen(remove));
        EXPECT_EQ(remove->accessibleName(), QStringLiteral("Remove entry"));
        QTest::mouseClick(remove, Qt::LeftButton);
        ASSERT_TRUE(page->confirmsRemoval());
        KestraneMac::KestraneAlert* alert = page->removalConfirmation();
        EXPECT_EQ(alert->text(), QStringLiteral("Remove this entry?"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Only this entry will be removed. Other entries stay unchanged."));
        if (c.removedElsewhere) {
            // Another device removed the second row: this one may no longer go.
            DocumentItem fewer = visitLog({visit(1, 0, "A")}, 1);
            fewer.valueRevision = 9;
            // The snapshot shrinks while the alert is still up. One row is left against a minimum
            // of 1, so the confirm click must check the rule again instead of relying on the state
            // in which the alert was opened.
            rig.group->setInputs(rig.inputs(fewer));
        }
        QTest::mouseClick(alert->findChild<QAbstractButton*>(c.confirm ? QStringLiteral("document.row-remove.confirm")
                                                                       : QStringLiteral("document.row-remove.cancel")),
                          Qt::LeftButton);
        settle();
        // Either outcome is accepted: the page has gone, or it remains and no longer shows its
        // confirmation.
        EXPECT_TRUE(!page || !page->confirmsRemoval());
        if (c.emits) {
            EXPECT_EQ(rig.recorder.json(), (std::vector<Json>{Json{{"kind", "remove_row"}, {"itemId", fieldIDText(10)},
                                                                   {"rowId", fieldIDText(1)}, {"expectedValueRevision", 8}}}));
            EXPECT_FALSE(rig.group->openRow()) << "a confirmed removal closes the page";
        } else {
            // Row 1 is still in the snapshot in both of these cases, so its page stays open even
            // when the confirmed removal was refused.
            EXPECT_TRUE(rig.recorder.changes.empty());
            EXPECT_TRUE(rig.group->openRow());
        }
    }
}

TEST(DocumentEntryViewsTests, AnOpenPageClosesWhenItsRowGoesAndFollowsItsRowOtherwise)
{
    GroupRig rig;
    rig.show(rig.inputs(visitLog({visit(1, 0, "A"), visit(2, 1, "B")})));
    QTest::mouseClick(rig.summary(2), Qt::LeftButton);
    settle();
    DocumentEntryPage* page = rig.group->entryPage();
    ASSERT_NE(page, nullptr);
    // An edit reaching the snapshot shows on the open page.
    rig.group->setInputs(rig.inputs(visitLog({visit(1, 0, "A"), visit(2, 1, "Bay 4")})));
    // The same pointer is expected after the refresh: the page is updated in place and not
    // rebuilt, so a user does not lose the open page when data arrives.
    EXPECT_EQ(rig.group->entryPage(), page);
    auto* place = page->findChild<DocumentFieldView*>(QStringLiteral("document.cell.") + entryUpper(21));
    EXPECT_EQ(place->inputs().value, answeredText("Bay 4"));

    // Row 2 is missing from this snapshot, so its page has nothing left to show and the sheet must
    // close without any user action.
    rig.group->setInputs(rig.inputs(visitLog({visit(1, 0, "A")})));
    settle();
    EXPECT_FALSE(rig.group->openRow());
    EXPECT_EQ(openSheetCount(), 0);
}

TEST(DocumentEntryViewsTests, AClockPairShowsOneFieldThatSavesHourFirstWithinItsBounds)
{
    GroupRig rig;
    // Half of the time is answered: the hour is 9 and the minute is missing. The bounds set next
    // differ by column, with hours from 6 up and minutes up to 30, so each can be broken on its
    // own.
    DocumentItem item = visitLog({visit(1, 0, "A", 9, std::nullopt)});
    auto& columns = *item.definition.columns;
    columns[1].definition.minimum = 6;
    columns[2].definition.maximum = 30;
    rig.show(rig.inputs(item));
    QTest::mouseClick(rig.summary(1), Qt::LeftButton);
    settle();
    DocumentEntryPage* page = rig.group->entryPage();
    ASSERT_NE(page, nullptr);
    auto* clock = page->findChild<DocumentClockField*>(QStringLiteral("document.clock.") + entryUpper(1) + ".start_hour");
    ASSERT_NE(clock, nullptr);
    // The pair's widget is registered under the hour column only. The minute column has none of
    // its own, so code that looks up a column's widget must expect null for it.
    EXPECT_EQ(page->columnWidget(QStringLiteral("start_hour")), clock);
    EXPECT_EQ(page->columnWidget(QStringLiteral("start_minute")), nullptr);
    // The label is what the two column labels share: "Start hour" and "Start minute" give "Start".
    EXPECT_EQ(clock->findChild<QLabel*>(QStringLiteral("document.clock.label"))->text(), QStringLiteral("Start"));
    EXPECT_EQ(clock->accessibleDescription(), QStringLiteral("Edit this time"));

    QTest::mouseClick(clock, Qt::LeftButton);
    DocumentClockEditor* editor = openSheetContent<DocumentClockEditor>();
    ASSERT_NE(editor, nullptr);
    // Neither column allows "not applicable", so that button is absent. Clear is offered because
    // the hour has an answer.
    EXPECT_EQ(editor->findChild<QAbstractButton*>(QStringLiteral("document.clock.not-applicable")), nullptr);
    ASSERT_NE(editor->findChild<QAbstractButton*>(QStringLiteral("document.clock.clear")), nullptr);
    // The missing minute shows as 0, so the picker starts at 9:00 although only the hour was
    // answered.
    EXPECT_EQ(editor->picker()->time(), QTime(9, 0));

    struct Attempt {
        QTime time;
        bool refused;
    };
    // 5:30 fails on the hour, since 5 is below 6, while its minute 30 is just within bounds. 9:45
    // fails on the minute, and 6:15 passes with the hour exactly at its minimum. The accepted time
    // comes last because the editor must stay open through the refusals and closes on success.
    for (const Attempt& attempt : std::vector<Attempt>{{QTime(5, 30), true}, {QTime(9, 45), true}, {QTime(6, 15), false}}) {
        editor->picker()->setTime(attempt.time);
        QTest::mouseClick(editor->findChild<QAbstractButton*>(QStringLiteral("document.clock.save")), Qt::LeftButton);
        if (attempt.refused) {
            EXPECT_EQ(editor->error(), QStringLiteral("Choose a time within the allowed range."));
            EXPECT_TRUE(rig.recorder.changeLists.empty());
        }
    }
    settle();
    // Both cells are saved in a single list, so the receiver gets them together. The hour comes
    // first, and each change carries its own cell's revision, 3 and then 4.
    ASSERT_EQ(rig.recorder.changeLists.size(), 1u);
    std::vector<Json> saved;
    for (const DocumentChange& change : rig.recorder.changeLists[0])
        saved.push_back(change.toJSON());
    EXPECT_EQ(saved, (std::vector<Json>{
                         Json{{"kind", "set_value"}, {"itemId", fieldIDText(10)}, {"rowId", fieldIDText(1)},
                              {"cellId", fieldIDText(12)}, {"expectedValueRevision", 3},
                              {"value", Json::parse(R"({"state":"answered","data":6.0})")}},
                         Json{{"kind", "set_value"}, {"itemId", fieldIDText(10)}, {"rowId", fieldIDText(1)},
                              {"cellId", fieldIDText(13)}, {"expectedValueRevision", 4},
                              {"value", Json::parse(R"({"state":"answered","data":15.0})")}}}));
    EXPECT_EQ(openSheetContent<DocumentClockEditor>(), nullptr);
}

TEST(DocumentEntryViewsTests, TheClockFieldReadsItsStateAndOpensOncePerRequest)
{
    // The capitals check that the unit word is dropped whatever its case: "Arrival HOUR" and
    // "Arrival minute" must still give the label "Arrival".
    DocumentColumn hour = fieldColumn(QStringLiteral("start_hour"), QStringLiteral("Arrival HOUR"), DocumentComponentKind::integer);
    DocumentColumn minute = fieldColumn(QStringLiteral("start_minute"), QStringLiteral("Arrival minute"), DocumentComponentKind::integer);
    // Only the hour is required, and that is enough for the joined field to report that it needs
    // an answer.
    hour.definition.required = true;
    hour.definition.allowsNotApplicable = minute.definition.allowsNotApplicable = true;
    const DocumentClockPair pair{hour, minute};
    const DocumentRow open = visit(1, 0, "A");
    struct Case {
        const char* name;
        bool active;
        QString marker;
    };
    // With capture off, a missing required time is marked as an error and has no side margins.
    // With capture on, it reads neutrally in the normal text colour and gains 8 pixels on each
    // side.
    const std::vector<Case> cases{{"during review", false, QString::fromUtf8("Required · not answered")},
                                  {"while capturing", true, QStringLiteral("Not provided")}};
    for (const Case& c : cases) {
        for (const bool turned : {false, true}) {
            // Built so, or built in the other state and turned where it stands.
            SCOPED_TRACE(std::string(c.name) + (turned ? ", turned" : ", built"));
            SheetKitTestSupport::ActiveHost host;
            DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
            // For a turned field the starting state is the opposite of the expected one, and
            // setCaptureActive() then flips it. Margins, marker and colour must match a field
            // built that way from the start.
            environment.documentCaptureActive = turned ? !c.active : c.active;
            auto* field = host.hold(new DocumentClockField(environment, {fieldID(10), open, pair, std::nullopt, true, {}}));
            ASSERT_TRUE(host.showActive());
            if (turned)
                field->setCaptureActive(c.active);
            EXPECT_EQ(field->layout()->contentsMargins(), c.active ? QMargins(8, 6, 8, 6) : QMargins(0, 6, 0, 6));
            EXPECT_TRUE(field->needsAnswer());
            EXPECT_EQ(field->displayText(), QStringLiteral("Not answered"));
            EXPECT_EQ(field->findChild<QLabel*>(QStringLiteral("document.clock.label"))->text(), QStringLiteral("Arrival"));
            EXPECT_EQ(field->findChild<QLabel*>(QStringLiteral("document.clock.marker"))->text(), c.marker);
            EXPECT_EQ(field->findChild<QLabel*>(QStringLiteral("document.clock.value"))->palette().color(QPalette::WindowText),
                      c.active ? environment.documentTheme.text : environment.documentTheme.error);
        }
    }

    SheetKitTestSupport::ActiveHost host;
    std::vector<std::vector<DocumentChange>> lists;
    auto change = [&](const std::vector<DocumentChange>& l) { lists.push_back(l); };
    // One widget covers two cells, so focus on either must reach it. Here cell 13, the minute, is
    // focused and identity() has to answer with that cell.
    const DocumentFieldFocus onMinute{fieldID(10), fieldID(13), fieldID(950), false};
    auto* field = host.hold(new DocumentClockField(SheetKitTestSupport::distinctEnvironment(),
                                                   {fieldID(10), open, pair, onMinute, true, change}));
    ASSERT_TRUE(host.showActive());
    EXPECT_TRUE(field->highlighted());
    EXPECT_EQ(field->identity(), fieldID(13));
    EXPECT_EQ(openSheetCount(), 0);

    const DocumentFieldFocus opens{fieldID(10), fieldID(12), fieldID(951), true};
    field->setInputs({fieldID(10), open, pair, opens, true, change});
    ASSERT_NE(field->editor(), nullptr);
    // Both cells are unanswered, so there is no Clear button, unlike the clock test with an
    // answered hour.
    EXPECT_EQ(field->editor()->findChild<QAbstractButton*>(QStringLiteral("document.clock.clear")), nullptr)
        << "nothing to clear";
    QTest::mouseClick(field->editor()->findChild<QAbstractButton*>(QStringLiteral("document.clock.not-applicable")),
                      Qt::LeftButton);
    settle();
    ASSERT_EQ(lists.size(), 1u);
    // "Not applicable" is written to both cells in one list, with the hour cell 12 first, just as
    // a chosen time is.
    ASSERT_EQ(lists[0].size(), 2u);
    EXPECT_EQ(lists[0][0].as<DocumentChange::SetValue>()->value.state, DocumentValueState::notApplicable);
    EXPECT_EQ(lists[0][0].as<DocumentChange::SetValue>()->cellId, fieldID(12));
    // The same request sent again opens nothing; a new one does.
    field->setInputs({fieldID(10), open, pair, std::nullopt, true, change});
    field->setInputs({fieldID(10), open, pair, opens, true, change});
    EXPECT_EQ(field->editor(), nullptr);
    field->setInputs({fieldID(10), open, pair, DocumentFieldFocus{fieldID(10), fieldID(12), fieldID(952), true}, false, change});
    EXPECT_EQ(field->editor(), nullptr) << "not while read only";
    // A further ID is used instead of 952, so the check does not depend on whether a request
    // refused while read only counts as handled.
    field->setInputs({fieldID(10), open, pair, DocumentFieldFocus{fieldID(10), fieldID(12), fieldID(953), true}, true, change});
    EXPECT_NE(field->editor(), nullptr);
    // The editor's sheet is closed by hand because this part uses no GroupRig, whose destructor
    // would otherwise do it.
    field->editorSheet()->dismiss();
    settle();
}

TEST(DocumentEntryViewsTests, RowDeliveryMarksReadTheirState)
{
    struct Case {
        DocumentRowDelivery::State state;
        QString suffix;
        QString label;
        bool opens;
    };
    // The last two states share the ".not-sent" object name and differ only in their label. A sent
    // mark is also a button, but clicking it must not call the open callback.
    for (const Case& c : std::vector<Case>{{DocumentRowDelivery::State::sent, ".sent", "Sent", false},
                                           {DocumentRowDelivery::State::notSent, ".not-sent", "Not sent", true},
                                           {DocumentRowDelivery::State::unconfirmed, ".not-sent", "Not confirmed", true}}) {
        SCOPED_TRACE(c.label.toStdString());
        std::vector<QUuid> opened;
        DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
        environment.documentRowDeliveries[fieldID(1)] = DocumentRowDelivery{c.state, {}, {}, {}};
        // The callback captures opened by reference. That list is declared before the rig, so it
        // outlives the widgets that may call back.
        environment.documentRowDeliveryOpen = [&](const QUuid& id) { opened.push_back(id); };
        GroupRig rig;
        rig.show(rig.inputs(visitLog({visit(1, 0, "A"), visit(2, 1, "B")})), environment);
        auto* mark = rig.group->findChild<QAbstractButton*>(QStringLiteral("document.row.") + entryUpper(1) + c.suffix);
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->accessibleName(), c.label);
        QTest::mouseClick(mark, Qt::LeftButton);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        // Row 2 has no entry in the delivery map, so it must show neither kind of mark.
        EXPECT_EQ(rig.group->findChild<QAbstractButton*>(QStringLiteral("document.row.") + entryUpper(2) + ".sent"), nullptr);
        EXPECT_EQ(rig.group->findChild<QAbstractButton*>(QStringLiteral("document.row.") + entryUpper(2) + ".not-sent"), nullptr);
    }
}

TEST(DocumentEntryViewsTests, TheRemovalMarkAndAnOpenPhotoGridSurviveARefresh)
{
    GroupRig rig;
    rig.show(rig.inputs(visitLog({visit(1, 0, "A"), visit(2, 1, "B"), visit(3, 2, "C")})));
    // No minimum is set, so the mark is accepted. The refresh then changes the marked row's text,
    // which shows that the mark is tied to the row's ID and not to its content.
    rig.group->toggleMark(fieldID(2));
    rig.group->setInputs(rig.inputs(visitLog({visit(1, 0, "A"), visit(2, 1, "B2"), visit(3, 2, "C")})));
    EXPECT_EQ(rig.group->deletionCandidate(), fieldID(2));
    EXPECT_TRUE(rig.summary(2)->property("candidate").toBool());

    // A field's photo grid the user opened stays open when the value grows.
    SheetKitTestSupport::ActiveHost host;
    DocumentFieldInputs photos;
    photos.label = QStringLiteral("Photos");
    photos.definition = fieldDefinition(DocumentComponentKind::attachments);
    photos.editable = true;
    // Each photo is added twice under the same ID: as an available attachment and as an entry in
    // the value, for example "m0" in both.
    auto withPhotos = [&](int count) {
        DocumentFieldInputs in = photos;
        DocumentJSON::Array ids;
        for (int i = 0; i < count; ++i) {
            in.options.attachments.push_back({QStringLiteral("m%1").arg(i), QStringLiteral("Photo %1").arg(i)});
            ids.push_back(DocumentJSON::fromString(QStringLiteral("m%1").arg(i)));
        }
        in.value = answered(DocumentJSON::fromArray(std::move(ids)));
        return in;
    };
    auto* field = host.hold(new DocumentFieldView(SheetKitTestSupport::distinctEnvironment(), withPhotos(9)));
    ASSERT_TRUE(host.showActive());
    ASSERT_NE(field->grid(), nullptr);
    // Nine photos are enough for the grid to offer its fold button, and the click on it expands
    // the grid. After the refresh to ten, the grid must still be expanded.
    ASSERT_NE(field->grid()->foldButton(), nullptr);
    QTest::mouseClick(field->grid()->foldButton(), Qt::LeftButton);
    ASSERT_TRUE(field->grid()->expanded());
    field->setInputs(withPhotos(10));
    EXPECT_TRUE(field->grid()->expanded());
    EXPECT_EQ(field->valueText(), QStringLiteral("10 photos"));
}

TEST(DocumentEntryViewsTests, AClickOnAnEntrysBlankSpaceMarksItAndASummaryTapClearsTheMark)
{
    GroupRig rig;
    rig.show(rig.inputs(visitLog({visit(1, 0, "A"), visit(2, 1, "B"), visit(3, 2, "C")}, 2)));
    // A failed ASSERT inside this lambda returns from the lambda only, and the test goes on with
    // its next step.
    auto clickBlank = [&](int row) {
        QWidget* line = rig.summary(row)->parentWidget();
        ASSERT_EQ(line->objectName(), QStringLiteral("document.row-line"));
        // The point lies 2 pixels in from the right edge at half height. childAt() must find no
        // child there, or the click would land on another widget instead of the line.
        const QPoint blank(line->width() - 2, line->height() / 2);
        ASSERT_EQ(line->childAt(blank), nullptr) << "past the summary the line is blank";
        QTest::mouseClick(line, Qt::LeftButton, {}, blank);
    };
    clickBlank(1);
    EXPECT_EQ(rig.group->deletionCandidate(), fieldID(1));
    clickBlank(1);
    EXPECT_FALSE(rig.group->deletionCandidate()) << "a second click takes the mark away";
    clickBlank(1);
    ASSERT_EQ(rig.group->deletionCandidate(), fieldID(1));
    // Row 1 is marked but row 2 is tapped, so one tap must do two things: drop the mark on the
    // other row and open the tapped one.
    QTest::mouseClick(rig.summary(2), Qt::LeftButton);
    EXPECT_FALSE(rig.group->deletionCandidate());
    ASSERT_TRUE(rig.group->openRow());
    EXPECT_EQ(rig.group->openRow()->id, fieldID(2));
    EXPECT_TRUE(rig.recorder.changes.empty()) << "marking removes nothing";
}
