/*
 * Checks how an edited text answer becomes a saved value, first in the inline editor alone, then
 * within a field row and its document. The editor starts from a FieldDraft and reports through a
 * save callback, where an empty optional means that it finished without a change. A text over the
 * limit keeps it open, and a changed text is registered with the draft owner until it is saved or
 * typed back. The last test covers the photo button of an attachments item, which needs a
 * controller in its environment.
 */
#include "DocumentEvidenceViewsTestSupport.h"
#include "DocumentFieldViewsTestSupport.h"

#include <KestraneDocuments/DocumentEvidence/DocumentPhotoRequest.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentInlineTextEditor.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentItemView.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>

#include <QLabel>

using namespace DocumentFieldViewsTestSupport;

namespace {

// Holds one editor and records each save it reports. The save callback captures this, so a rig has
// to stay where it was built and must not be copied or moved.
struct InlineRig {
    SheetKitTestSupport::ActiveHost host;
    std::vector<std::optional<DocumentValue>> saves;
    DocumentInlineTextEditor* editor = nullptr;

    DocumentInlineTextEditor* show(const DocumentValue& value, std::optional<std::int64_t> maxLength = std::nullopt,
                                   DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment())
    {
        DocumentDefinition definition = fieldDefinition(DocumentComponentKind::note);
        // The limit has to be in the definition before the draft is made from it and before the
        // definition is handed to the editor.
        definition.maxLength = maxLength;
        const FieldDraft draft = FieldDraft::make(value, 4, definition, {}, false);
        editor = host.hold(new DocumentInlineTextEditor(
            environment, {QStringLiteral("Notes"), QStringLiteral("Notes"), definition, draft, false,
                          DocumentEntryFieldStyle::standard, std::nullopt},
            [this](const std::optional<DocumentValue>& value) { saves.push_back(value); }));
        // ASSERT_TRUE cannot stand here, because it returns without a value and this method
        // returns a pointer.
        EXPECT_TRUE(host.showActive());
        return editor;
    }
    void type(const QString& text)
    {
        // setText() does not emit textEdited, which Qt keeps for changes by the user, so the
        // signal is emitted by hand. The text replaces what was there instead of being added to
        // it.
        editor->input()->setText(text);
        emit editor->input()->textEdited(text);
    }
};

} // namespace

// Return, the loss of focus and a direct finish() all try to end the same edit, yet one entry may
// be recorded. An unchanged text counts as well: the callback runs once with an empty optional.
TEST(DocumentInlineTextEditorTests, FinishingSavesOnceWhatChanged)
{
    struct Case {
        const char* name;
        DocumentValue start;
        QString typed;
        std::optional<DocumentValue> saved;
    };
    // Empty and blank texts both become an unanswered value with a JSON null. Any other text keeps
    // its outer blanks, so "  Gate open " is saved exactly as typed.
    for (const Case& c : std::vector<Case>{
             {"unchanged", answeredText("Gate"), "Gate", std::nullopt},
             {"cleared", answeredText("Gate"), "", DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()}},
             {"only blanks", answeredText("Gate"), "   ", DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()}},
             {"kept as typed", {}, "  Gate open ", answeredText("  Gate open ")}}) {
        SCOPED_TRACE(c.name);
        InlineRig rig;
        rig.show(c.start);
        rig.type(c.typed);
        QTest::keyClick(rig.editor->input(), Qt::Key_Return);
        // The focus loss that follows a submit saves nothing more.
        rig.editor->input()->clearFocus();
        rig.editor->finish();
        ASSERT_EQ(rig.saves.size(), 1u);
        EXPECT_EQ(rig.saves[0], c.saved);
    }
}

// The limit of 5 is inclusive: "sixsix" with six characters is refused and "fives" with five is
// saved.
TEST(DocumentInlineTextEditorTests, ATooLongTextStaysOpenUntilShortened)
{
    InlineRig rig;
    rig.show({}, 5);
    EXPECT_EQ(rig.editor->input()->placeholderText(), QStringLiteral("Add answer"));
    rig.type(QStringLiteral("sixsix"));
    rig.editor->finish();
    // A refused finish must not count as the one finish an editor has, so a second attempt also
    // saves nothing and the editor can still save later.
    rig.editor->finish();
    EXPECT_TRUE(rig.saves.empty());
    EXPECT_EQ(rig.editor->error(), QStringLiteral("This text is too long."));
    EXPECT_TRUE(SheetKitTestSupport::seen(rig.editor->findChild<QLabel*>(QStringLiteral("document.inline-editor.error"))));
    rig.type(QStringLiteral("fives"));
    rig.editor->finish();
    ASSERT_EQ(rig.saves.size(), 1u);
    EXPECT_EQ(rig.saves[0], answeredText("fives"));
}

// Being registered depends on the current text compared with the start, not on whether anything
// was typed, so "Gates" registers the draft and going back to "Gate" removes it.
TEST(DocumentInlineTextEditorTests, ChangedTextCountsAsAnUnsavedDraftOfTheOwner)
{
    DocumentEvidenceViewsTestSupport::PhotoDocumentFixture document;
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    // The environment gets a plain pointer to the controller. The fixture is declared before the
    // rig and so outlives the editor that uses it.
    environment.documentDraftOwner = document.controller.get();
    InlineRig rig;
    rig.show(answeredText("Gate"), std::nullopt, environment);
    rig.type(QStringLiteral("Gates"));
    EXPECT_TRUE(document.controller->hasUnsavedEditorDrafts());
    rig.type(QStringLiteral("Gate"));
    EXPECT_FALSE(document.controller->hasUnsavedEditorDrafts()) << "typing the start back unregisters it";
    rig.type(QStringLiteral("Gate shut"));
    EXPECT_TRUE(document.controller->hasUnsavedEditorDrafts());
    rig.editor->finish();
    EXPECT_FALSE(document.controller->hasUnsavedEditorDrafts());
}

TEST(DocumentInlineTextEditorTests, TheFieldRowEditsInPlaceAndReportsOnlyARealChange)
{
    SheetKitTestSupport::ActiveHost host;
    std::vector<std::pair<DocumentValue, std::int64_t>> reported;
    DocumentFieldInputs in;
    in.label = QStringLiteral("Notes");
    in.definition = fieldDefinition(DocumentComponentKind::note);
    in.value = answeredText("Gate");
    // The row must pass this revision back with its change, so the reported pair is the new text
    // and 6.
    in.revision = 6;
    in.editable = true;
    in.change = [&](const DocumentValue& v, std::int64_t r) { reported.emplace_back(v, r); };
    auto* field = host.hold(new DocumentFieldView(SheetKitTestSupport::distinctEnvironment(), in));
    ASSERT_TRUE(host.showActive());
    field->beginInlineEditing();
    ASSERT_NE(field->inlineEditor(), nullptr);
    field->inlineEditor()->setText(QStringLiteral("Gate shut"));
    field->inlineEditor()->finish();
    // The row is inspected only after settle(), when the draft must be gone and the change
    // reported once.
    settle();
    EXPECT_FALSE(field->inlineDraft());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::make_pair(answeredText("Gate shut"), std::int64_t(6)));
}

TEST(DocumentInlineTextEditorTests, AnAttachmentsItemAddsPhotosOnlyWithAController)
{
    DocumentEvidenceViewsTestSupport::PhotoDocumentFixture document;
    // Declared outside the loop, so the final count of one covers both passes: none without a
    // controller and one with it.
    std::vector<DocumentPhotoRequest> requests;
    for (bool withController : {false, true}) {
        SCOPED_TRACE(withController);
        // A new environment for each pass keeps the first one free of a controller.
        DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
        environment.documentPhotoAddition = [&](const DocumentPhotoRequest& request) { requests.push_back(request); };
        if (withController)
            environment.documentEvidenceController = document.controller.get();
        SheetKitTestSupport::ActiveHost host;
        ChangeRecorder recorder;
        DocumentItemView::Inputs in;
        in.item = fieldItem(1, QStringLiteral("Photos"), fieldDefinition(DocumentComponentKind::attachments));
        in.editable = true;
        in.options = std::make_shared<DocumentOptionsMap>();
        in.actions = recorder.actions();
        auto* item = host.hold(new DocumentItemView(environment, in));
        ASSERT_TRUE(host.showActive());
        // The lookup gives null when the button does not exist, which is the expected result of
        // the first pass, so the click below depends on it.
        auto* add = item->findChild<QAbstractButton*>(QStringLiteral("document.field.add-photos"));
        EXPECT_EQ(add != nullptr, withController) << "without a controller the row is a plain line";
        if (add) {
            EXPECT_EQ(add->accessibleName(), QStringLiteral("Add photos"));
            QTest::mouseClick(add, Qt::LeftButton);
        }
    }
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].destination.itemID, fieldID(1));
    // The request points at the item with ID 1 itself, so it names no row.
    EXPECT_FALSE(requests[0].destination.rowID);
    EXPECT_EQ(requests[0].controller, document.controller);
}
