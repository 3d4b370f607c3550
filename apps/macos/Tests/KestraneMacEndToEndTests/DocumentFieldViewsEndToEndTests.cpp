// The document view wired to a document controller over the account's
// repository against the built kestrane-local-service: a checkbox toggle, a
// note from the editor, a clock pair and a row removal made through the
// views reach the service's stored document.
#include <KestraneMacTestSupport/DocumentEndToEndTestSupport.h>

#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentClockField.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentEntryPage.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentItemView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentRepeatableGroup.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace KestraneMac;
using namespace KestraneMacTests;
using namespace KestraneDocuments;
using namespace KestraneDocumentsViews;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

namespace {

// Drives the document view with clicks and typed input, then compares what the service stored with
// what was entered. The fixture seeds a checkbox, a note and a group of two rows, and the test
// opens a controller on that document. Edits travel from the view through the action callbacks to
// the controller, and each published projection travels back into the view as fresh inputs. The
// steps run in order, each waiting for the controller to settle before the next begins. Seeding
// and checking share the same small numbers, which are turned into fixed ids.
QUuid fieldsEndToEndID(int n)
{
    // The number is padded with zeros to the last twelve digits, so 31 ends in 000000000031.
    // Different numbers therefore give different ids, and a row or cell can be named again later
    // without keeping its id.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

std::optional<DocumentItem> fieldsEndToEndItem(const std::optional<DocumentSnapshot>& document, int id)
{
    return documentItem(document, fieldsEndToEndID(id));
}

// Seeds the document before each test. Items take ids 1 to 3, rows 31 and 32, and cells 311 to 313
// and 321 to 323, so no two parts share an id.
class DocumentFieldViewsEndToEnd : public DocumentEndToEndTest {
protected:
    void SetUp() override
    {
        DocumentEndToEndTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so it has to be checked
        // here before anything is seeded.
        if (HasFatalFailure())
            return;
        // The id number doubles as the position, so the items stand in the order 1, 2, 3.
        auto item = [](int id, const QString& key, const QString& title, DocumentComponentKind kind, DocumentJSON data) {
            DocumentItem made;
            made.id = fieldsEndToEndID(id);
            made.stableKey = key;
            made.title = title;
            made.active = true;
            made.position = id;
            made.definition.type = kind;
            made.value = DocumentValue{DocumentValueState::answered, std::move(data)};
            made.valueRevision = 1;
            return made;
        };
        DocumentItem gate = item(1, QStringLiteral("gate"), QStringLiteral("Gate locked"), DocumentComponentKind::checkbox,
                                 DocumentJSON::fromBool(false));
        DocumentItem notes = item(2, QStringLiteral("notes"), QStringLiteral("Notes"), DocumentComponentKind::note,
                                  DocumentJSON::fromString(QStringLiteral("First")));
        notes.definition.format = DocumentTextFormat::plainText;
        notes.definition.maxLength = 4000;
        // The group's own value is an empty array; its entries are added to the item's rows below.
        DocumentItem visits = item(3, QStringLiteral("visits"), QStringLiteral("Visits"), DocumentComponentKind::repeatableGroup,
                                   DocumentJSON::fromArray({}));
        DocumentDefinition integer;
        integer.type = DocumentComponentKind::integer;
        DocumentDefinition place;
        place.type = DocumentComponentKind::note;
        place.format = DocumentTextFormat::plainText;
        place.maxLength = 200;
        // The column keys must match the cell keys used below.
        visits.definition.columns = std::vector<DocumentColumn>{{QStringLiteral("place"), QStringLiteral("Place"), place},
                                                                {QStringLiteral("start_hour"), QStringLiteral("Start hour"), integer},
                                                                {QStringLiteral("start_minute"), QStringLiteral("Start minute"), integer}};
        visits.definition.minRows = 0;
        visits.definition.maxRows = 10;
        for (int row : {1, 2}) {
            DocumentRow entry;
            entry.id = fieldsEndToEndID(30 + row);
            entry.position = row;
            for (auto [n, key] : {std::pair{1, "place"}, std::pair{2, "start_hour"}, std::pair{3, "start_minute"}}) {
                DocumentCell cell;
                // Row 2, column 3 gives 300 + 20 + 3 = 323.
                cell.id = fieldsEndToEndID(300 + row * 10 + n);
                cell.columnKey = QString::fromLatin1(key);
                cell.revision = 1;
                // Only the place is answered, as "Bay 1" or "Bay 2". Hour and minute get no value
                // here, so the numbers checked at the end must come from the clock edit.
                if (n == 1)
                    cell.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(QStringLiteral("Bay %1").arg(row))};
                entry.cells.push_back(cell);
            }
            visits.rows.push_back(entry);
        }
        seedDocument({gate, notes, visits});
    }
};

TEST_F(DocumentFieldViewsEndToEnd, EditsMadeInTheViewsReachTheStoredDocument)
{
    auto controller = openController();
    controller->start();
    // The projection has no document at first, and inputs() dereferences it, so the view can't be
    // built before this wait succeeds.
    ASSERT_TRUE(eventually([&] { return fieldsEndToEndItem(controller->projection().document, 1).has_value(); }));

    DocumentEnvironment environment;
    environment.documentTimeZone = QTimeZone::utc();
    environment.documentEvidenceController = controller.get();
    QWidget host;
    host.resize(420, 640);
    auto* layout = new QVBoxLayout(&host);
    // Built anew on each call, so the view gets the controller's current document. The callbacks
    // hold references to locals of this test.
    auto inputs = [&] {
        ArtifactDocumentView::Inputs in;
        in.document = *controller->projection().document;
        in.editable = true;
        in.options = std::make_shared<DocumentOptionsMap>();
        in.actions.change = [&](const DocumentChange& change) { controller->change(change); };
        in.actions.changeValues = [&](const std::vector<DocumentChange>& changes) { controller->changeValues(changes); };
        in.actions.evidence = [](const DocumentEvidence&) {};
        return in;
    };
    auto* view = new ArtifactDocumentView(environment, inputs());
    layout->addWidget(view);
    host.show();
    // The host shows every projection the controller publishes.
    auto refresh = [&] {
        // A projection may come without a document; the view then keeps its last inputs.
        if (controller->projection().document)
            view->setInputs(inputs());
    };
    // With the view as context object, the connection ends when the view is destroyed.
    QObject::connect(controller.get(), &ArtifactDocumentController::repositoryProjectionChanged, view, refresh);
    QObject::connect(controller.get(), &ArtifactDocumentController::admittingEditsChanged, view, refresh);

    // A checkbox toggle.
    QTest::mouseClick(view->itemView(fieldsEndToEndID(1))->fieldView()->rowButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return settled(*controller); }));

    // A note from the editor.
    DocumentFieldView* notes = view->itemView(fieldsEndToEndID(2))->fieldView();
    QTest::mouseClick(notes->rowButton(), Qt::LeftButton);
    // The editor may not exist right after the click, and the next line dereferences it.
    ASSERT_TRUE(eventually([&] { return notes->editor() != nullptr; }));
    auto* text = notes->editor()->findChild<QPlainTextEdit*>(QStringLiteral("document.field.text"));
    // Selecting everything makes the inserted text replace the seeded "First" instead of joining
    // it.
    text->selectAll();
    text->insertPlainText(QStringLiteral("Met the foreman at the gate"));
    QTest::mouseClick(notes->editorSheet()->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return settled(*controller); }));

    // The start time, an hour and minute pair, of the first visit.
    DocumentRepeatableGroup* group = view->itemView(fieldsEndToEndID(3))->group();
    group->open(DocumentRepeatableGroup::OpenRow{fieldsEndToEndID(31), std::nullopt});
    ASSERT_TRUE(eventually([&] { return group->entryPage() && group->entryPage()->findChild<DocumentClockField*>(); }));
    auto* clock = group->entryPage()->findChild<DocumentClockField*>();
    QTest::mouseClick(clock, Qt::LeftButton);
    ASSERT_NE(clock->editor(), nullptr);
    // One picked time fills two cells: 7:45 should be stored as 7 in start_hour and 45 in
    // start_minute.
    clock->editor()->picker()->setTime(QTime(7, 45));
    QTest::mouseClick(clock->editor()->findChild<QAbstractButton*>(QStringLiteral("document.clock.save")), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return settled(*controller); }));
    // The wait for the second visit's page accepts any open page, so the first one is closed
    // beforehand.
    group->closePage();

    // The second visit removed from its page.
    group = view->itemView(fieldsEndToEndID(3))->group();
    group->open(DocumentRepeatableGroup::OpenRow{fieldsEndToEndID(32), std::nullopt});
    ASSERT_TRUE(eventually([&] { return group->entryPage() != nullptr; }));
    QTest::mouseClick(group->entryPage()->findChild<QAbstractButton*>(QStringLiteral("document.row-remove")), Qt::LeftButton);
    // The remove button only asks; the row goes after the confirm button is clicked.
    KestraneAlert* confirmation = group->entryPage()->removalConfirmation();
    ASSERT_NE(confirmation, nullptr);
    QTest::mouseClick(confirmation->findChild<QAbstractButton*>(QStringLiteral("document.row-remove.confirm")), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        const std::optional<DocumentItem> visits = fieldsEndToEndItem(controller->projection().document, 3);
        // Being settled doesn't by itself show that the row is gone, so the row count is awaited
        // too.
        return settled(*controller) && visits && visits->rows.size() == 1;
    }));
    EXPECT_EQ(controller->failure(), std::nullopt);

    // The service's stored document holds every edit.
    const std::optional<DocumentSnapshot> stored = storedDocument();
    // Compared with the service's copy, since the controller's projection alone wouldn't prove
    // that the edits arrived.
    EXPECT_EQ(fieldsEndToEndItem(stored, 1)->value, (DocumentValue{DocumentValueState::answered, DocumentJSON::fromBool(true)}));
    EXPECT_EQ(fieldsEndToEndItem(stored, 2)->value,
              (DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(QStringLiteral("Met the foreman at the gate"))}));
    const std::optional<DocumentItem> visits = fieldsEndToEndItem(stored, 3);
    // Fatal on mismatch, because the checks below index the first row.
    ASSERT_EQ(visits->rows.size(), 1u);
    EXPECT_EQ(visits->rows[0].id, fieldsEndToEndID(31));
    // Cells follow the seeded order of place, hour, minute, so index 1 is the hour and index 2 the
    // minute.
    EXPECT_EQ(visits->rows[0].cells[1].value, (DocumentValue{DocumentValueState::answered, DocumentJSON::fromNumber(7)}));
    EXPECT_EQ(visits->rows[0].cells[2].value, (DocumentValue{DocumentValueState::answered, DocumentJSON::fromNumber(45)}));
    // Sheets are looked up among the application's top-level windows and dismissed while the view
    // and controller still exist.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* sheet = qobject_cast<KestraneSheetFrame*>(widget))
            sheet->dismiss();
}

} // namespace
