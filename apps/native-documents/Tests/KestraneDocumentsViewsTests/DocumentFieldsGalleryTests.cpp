/*
 * Renders the document field views and their editor sheets to PNG files beside the test
 * executable, for a person to look at. The assertions cover only that windows activate, sheets
 * exist and files save; no picture is compared with a reference. One document view lives through
 * the whole test, and its editors are opened, pictured and dismissed in turn. Fields that the
 * document doesn't hold get hosts of their own in inner blocks.
 */
#include "DocumentFieldViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentClockField.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentItemView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentRepeatableGroup.h>

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <iostream>

using namespace DocumentFieldViewsTestSupport;

namespace {

void saveFieldsGallery(QWidget* widget, const QString& name)
{
    // Pending layout and deletions must run before the grab, or the picture could show a stale
    // state. A failed save is reported without ending the test, so the later pictures are still
    // written.
    settle();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("document-fields-") + name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    std::cout << "Gallery written to " << path.toStdString() << std::endl;
}

// Puts a different state in each item: answered, invalid, required but empty, hidden, and a group
// with one full and one partly filled row. The test finds items by the numbers given here, so
// renumbering one means changing its lookups too.
DocumentSnapshot galleryDocument()
{
    DocumentItem gate = fieldItem(1, QStringLiteral("Gate locked"), fieldDefinition(DocumentComponentKind::checkbox),
                                  answered(DocumentJSON::fromBool(true)));
    DocumentItem access = fieldItem(2, QStringLiteral("Access"), fieldDefinition(DocumentComponentKind::note),
                                    answeredText(QStringLiteral("North road, key with the foreman")));
    DocumentDefinition weightDefinition = fieldDefinition(DocumentComponentKind::decimal);
    weightDefinition.unit = QStringLiteral("kg");
    // Qt reads a single ampersand in button text as a shortcut marker, so this title shows in the
    // picture whether the character survives.
    DocumentItem weight = fieldItem(3, QStringLiteral("Load & lift"), weightDefinition, answered(DocumentJSON::fromNumber(12.5)));
    weight.reportedTitleEditable = true;
    // The value is built by hand because answered() would mark -2 as a good answer, and this row
    // is to show the invalid state.
    DocumentItem crew = fieldItem(4, QStringLiteral("Crew size"), fieldDefinition(DocumentComponentKind::integer),
                                  DocumentValue{DocumentValueState::invalid, DocumentJSON::fromNumber(-2)});
    DocumentDefinition required = fieldDefinition(DocumentComponentKind::date);
    required.required = true;
    DocumentItem due = fieldItem(5, QStringLiteral("Due"), required);
    DocumentDefinition select = fieldDefinition(DocumentComponentKind::multiSelect);
    // The answer below holds the option keys "a" and "b", not the labels Scaffold and Crane.
    select.options = std::vector<DocumentSelectOption>{{"a", "Scaffold"}, {"b", "Crane"}};
    DocumentItem equipment = fieldItem(6, QStringLiteral("Equipment"), select,
                                       answered(DocumentJSON::fromArray({DocumentJSON::fromString("a"), DocumentJSON::fromString("b")})));
    DocumentItem weather = fieldItem(7, QStringLiteral("Weather"), fieldDefinition(DocumentComponentKind::note),
                                     answeredText(QStringLiteral("Rain")));
    // Appears in the picture only because the test calls setShowsHidden(true).
    weather.hidden = true;

    DocumentDefinition visits = fieldDefinition(DocumentComponentKind::repeatableGroup);
    visits.columns = std::vector<DocumentColumn>{fieldColumn("place", "Place", DocumentComponentKind::note),
                                                 fieldColumn("start_hour", "Start hour", DocumentComponentKind::integer),
                                                 fieldColumn("start_minute", "Start minute", DocumentComponentKind::integer)};
    // The item's own value is an empty array; the visits themselves are in rows.
    DocumentItem log = fieldItem(8, QStringLiteral("Visits"), visits, answered(DocumentJSON::fromArray({})));
    // Row 81 holds 9 and 30 in its two start cells, and the test later opens it to reach a clock
    // field. Row 82 has the same cells without values.
    log.rows = {fieldRow(81, 0, {fieldCell(811, "place", answeredText("Bay 4")), fieldCell(812, "start_hour", answered(DocumentJSON::fromNumber(9))),
                                 fieldCell(813, "start_minute", answered(DocumentJSON::fromNumber(30)))}),
                fieldRow(82, 1, {fieldCell(821, "place", answeredText("Roof")), fieldCell(822, "start_hour"),
                                 fieldCell(823, "start_minute")})};
    DocumentSection site = fieldSection(100, QStringLiteral("Site"), {gate, access, weight, crew, due});
    DocumentSection kit = fieldSection(200, QStringLiteral("Equipment and visits"), {equipment, log, weather});
    return fieldDocument({site, kit});
}

} // namespace

TEST(DocumentFieldsGalleryTests, WritesDocumentsRowsEditorsEntryPageAndClockEditor)
{
    // Declared before the host so that it is destroyed after it, since the actions given to the
    // view point back here.
    ChangeRecorder recorder;
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    environment.documentTimeZone = QTimeZone::utc();
    // The keys are IDs from galleryDocument(): 100 is the section "Site" and 82 the second visit.
    environment.documentRowDeliveries[fieldID(100)] = DocumentRowDelivery{DocumentRowDelivery::State::sent, {}, {}, {}};
    environment.documentRowDeliveries[fieldID(82)] = DocumentRowDelivery{DocumentRowDelivery::State::unconfirmed, {}, {}, {}};

    SheetKitTestSupport::ActiveHost host;
    host.resize(480, 900);
    ArtifactDocumentView::Inputs inputs;
    inputs.document = galleryDocument();
    inputs.editable = true;
    inputs.firstSectionTopSpacing = 8;
    // Item 3 is the weight field. The number 990 belongs to nothing in the document.
    inputs.focus = DocumentFieldFocus{fieldID(3), std::nullopt, fieldID(990), false};
    inputs.options = std::make_shared<DocumentOptionsMap>();
    inputs.actions = recorder.actions();
    auto* view = host.hold(new ArtifactDocumentView(environment, inputs));
    view->setShowsHidden(true);
    ASSERT_TRUE(host.showActive());
    saveFieldsGallery(&host, QStringLiteral("document"));

    // The editor of each kind, in the state a user meets it.
    struct Editor {
        // An empty prepare leaves the editor as it opened; otherwise it runs after the sheet has
        // settled and before the picture is taken.
        const char* name;
        int item;
        std::function<void(DocumentFieldEditor*)> prepare;
    };
    for (const Editor& shown : std::vector<Editor>{
             {"editor-note", 2, {}},
             {"editor-multi-select", 6, {}},
             {"editor-integer-refused", 4,
              [](DocumentFieldEditor* editor) {
                  auto* line = editor->findChild<QLineEdit*>(QStringLiteral("document.field.text"));
                  line->setText(QStringLiteral("2.5"));
                  // QLineEdit::setText() emits textChanged but not textEdited, so the signal that
                  // typing would send is emitted by hand. The integer field then gets 2.5, and the
                  // sheet is pictured after the submit.
                  emit line->textEdited(line->text());
                  editor->submit();
              }},
             {"editor-note-removed", 2,
              [](DocumentFieldEditor* editor) {
                  editor->findChild<QPlainTextEdit*>(QStringLiteral("document.field.text"))
                      ->setPlainText(QStringLiteral("North road, key with the foreman, gate code 4411"));
                  // The text is changed first, so the picture shows an unsent draft in an editor
                  // whose field has gone.
                  editor->setUnavailable(true);
              }},
             {"editor-date", 5, {}},
             {"editor-checkbox", 1, {}}}) {
        DocumentFieldView* field = view->itemView(fieldID(shown.item))->fieldView();
        field->beginEditing();
        settle();
        DocumentFieldEditor* editor = field->editor();
        ASSERT_NE(editor, nullptr) << shown.name;
        if (shown.prepare)
            shown.prepare(editor);
        saveFieldsGallery(field->editorSheet(), QString::fromLatin1(shown.name));
        // Dismissing and settling here lets this sheet's deferred deletion run before the next
        // editor opens.
        field->editorSheet()->dismiss();
        settle();
    }

    // A reference whose project choices failed to load, and attachments to pick.
    {
        SheetKitTestSupport::ActiveHost fields;
        DocumentFieldInputs reference;
        reference.label = QStringLiteral("Contractor");
        reference.definition = fieldDefinition(DocumentComponentKind::reference);
        reference.definition.referenceKind = DocumentReferenceKind::company;
        reference.editable = true;
        reference.options.choiceStatus = DocumentChoiceStatus::failed();
        // Does nothing when called; it is set so that the field has a retry action at all.
        reference.options.retryChoices = [] {};
        auto* referenceField = fields.hold(new DocumentFieldView(environment, reference));
        DocumentFieldInputs photos;
        photos.label = QStringLiteral("Photos");
        photos.definition = fieldDefinition(DocumentComponentKind::attachments);
        // "gone" matches neither m1 nor m2, so the value names an attachment that isn't among the
        // choices.
        photos.value = answered(DocumentJSON::fromArray({DocumentJSON::fromString("gone")}));
        photos.editable = true;
        photos.options.attachments = {{"m1", "Roof.jpg"}, {"m2", "Gutter.jpg"}};
        auto* photoField = fields.hold(new DocumentFieldView(environment, photos));
        ASSERT_TRUE(fields.showActive());
        saveFieldsGallery(&fields, QStringLiteral("rows-choices"));
        // Both closed rows are already pictured together at this point; now each editor gets its
        // own file.
        for (auto [field, name] : {std::pair{referenceField, "editor-reference-failed"}, std::pair{photoField, "editor-attachments"}}) {
            field->beginEditing();
            settle();
            saveFieldsGallery(field->editorSheet(), QString::fromLatin1(name));
            field->editorSheet()->dismiss();
            settle();
        }
    }

    // A value with the links to its wrapped evidence at the corner of its text.
    {
        SheetKitTestSupport::ActiveHost fields;
        DocumentFieldInputs wrapped;
        wrapped.label = QStringLiteral("Gate code");
        wrapped.definition = fieldDefinition(DocumentComponentKind::note);
        wrapped.value = answeredText(QStringLiteral("Code 4471, given by the site manager on the call"));
        wrapped.editable = true;
        DocumentEvidence evidence;
        evidence.id = fieldID(90);
        evidence.locator.sourceKind = DocumentSourceKind::externalToolResult;
        evidence.locator.sourceId = fieldID(91);
        wrapped.wrappedEvidence = {evidence};
        wrapped.openEvidence = [](const DocumentEvidence&) {};
        // A copy, so that the evidence snapshot reaches this field alone and the shared
        // environment stays as it was.
        DocumentEnvironment withDocument = environment;
        withDocument.documentEvidenceSnapshot = std::make_shared<DocumentSnapshot>(fieldDocument({}));
        fields.hold(new DocumentFieldView(withDocument, wrapped));
        ASSERT_TRUE(fields.showActive());
        settle();
        saveFieldsGallery(&fields, QStringLiteral("rows-evidence"));
    }

    // The entry page of a row, and its clock editor.
    DocumentRepeatableGroup* group = view->itemView(fieldID(8))->group();
    ASSERT_NE(group, nullptr);
    // Opens the row with start cells 9 and 30, so the clock field has a time to show.
    group->open(DocumentRepeatableGroup::OpenRow{fieldID(81), std::nullopt});
    settle();
    ASSERT_NE(group->entrySheet(), nullptr);
    saveFieldsGallery(group->entrySheet(), QStringLiteral("entry-page"));
    auto* clock = group->entryPage()->findChild<DocumentClockField*>();
    ASSERT_NE(clock, nullptr);
    QTest::mouseClick(clock, Qt::LeftButton);
    // Checked without settling, so the click has to open the clock editor at once.
    ASSERT_NE(clock->editorSheet(), nullptr);
    saveFieldsGallery(clock->editorSheet(), QStringLiteral("clock-editor"));
    // The clock editor goes first because its field sits on the entry page that closePage()
    // closes. The last settle() runs the deletions while the host still exists.
    clock->editorSheet()->dismiss();
    group->closePage();
    settle();
}
