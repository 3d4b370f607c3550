/*
 * Drives a field row and the editor sheet it opens with clicks, keys and accessibility actions,
 * and checks what the row reports back. FieldViewRig shows one DocumentFieldView and records the
 * value and revision pairs sent to its change callback. The usual path is inputs(), show(),
 * beginEditing() or a click, then typeInto() or choice(), and saveEditor(). Reports are not fed
 * back into the row, so a new value gets there through setInputs(). One rig lives at a time,
 * because the helpers that find sheets take no window.
 */
#include "DocumentFieldViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceLinks.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldParts.h>
#include <KestraneDocumentsViews/DocumentFields/DocumentFieldView.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>

#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneAttributedTextView.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <KestraneTestSupport/LocalPicture.h>
#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QAbstractButton>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>
#include <string_view>

using namespace DocumentFieldViewsTestSupport;
using KestraneFoundation::Json;

namespace {

// The view's callback writes into reported through a pointer to this rig, so the rig must stay
// where it was built and outlive open sheets. view is null until show() has run, and it is created
// inside the host.
struct FieldViewRig {
    SheetKitTestSupport::ActiveHost host;
    std::vector<std::pair<DocumentValue, std::int64_t>> reported;
    DocumentFieldView* view = nullptr;

    // The defaults are an editable, unanswered row at revision 5. Tests pass another revision
    // where they need to prove that the reported number came from the row.
    DocumentFieldInputs inputs(DocumentComponentKind kind, DocumentValue value = {}, std::int64_t revision = 5)
    {
        DocumentFieldInputs in;
        in.label = QStringLiteral("Crew size");
        in.definition = fieldDefinition(kind);
        in.value = std::move(value);
        in.revision = revision;
        in.editable = true;
        in.change = [this](const DocumentValue& v, std::int64_t r) { reported.emplace_back(v, r); };
        return in;
    }
    DocumentFieldView* show(DocumentFieldInputs in, DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment())
    {
        view = host.hold(new DocumentFieldView(environment, std::move(in)));
        // EXPECT is used because this function returns a value, and gtest's ASSERT macros work
        // only in functions returning void.
        EXPECT_TRUE(host.showActive());
        return view;
    }
    // The sheet is looked up on each call and no pointer is kept. Tests use this to see whether a
    // refresh kept the same editor, and to go on safely after one that may have replaced it.
    DocumentFieldEditor* editor() const { return openSheetContent<DocumentFieldEditor>(); }
    // Open sheets are top-level windows, so they are dismissed by hand, before the members their
    // callbacks write to are destroyed. It also lets the next case start with a sheet count of
    // zero.
    ~FieldViewRig()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<KestraneSheetFrame*>(widget))
                sheet->dismiss();
        settle();
    }
};

// A null editor gives null, as does a child with the right name but another type. Tests rely on
// this to assert that a control is absent.
template <typename W = QWidget>
W* inEditor(DocumentFieldEditor* editor, const QString& name)
{
    return editor ? editor->findChild<W*>(name) : nullptr;
}

// A row matches by its accessible name or by its text, and must be visible within the editor. The
// object names limit the search to options and attachments, so another button with the same title
// is not taken. Callers look a row up again after a tap, since the editor may have rebuilt its
// rows.
QAbstractButton* choice(DocumentFieldEditor* editor, const QString& title)
{
    for (QAbstractButton* button : editor->findChildren<QAbstractButton*>())
        if ((button->objectName() == QStringLiteral("document.field.choice")
             || button->objectName() == QStringLiteral("document.field.attachment"))
            && (button->accessibleName() == title || button->text() == title) && button->isVisibleTo(editor))
            return button;
    return nullptr;
}

// The old text is selected and removed with Backspace before typing, so an empty text really
// leaves the field empty. In a note the new text goes in as one insertion, which keeps an emoji
// made of several code units whole. An editor without a text field is left as it is.
void typeInto(DocumentFieldEditor* editor, const QString& text)
{
    if (auto* line = inEditor<QLineEdit>(editor, QStringLiteral("document.field.text"))) {
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Backspace);
        QTest::keyClicks(line, text);
    } else if (auto* note = inEditor<QPlainTextEdit>(editor, QStringLiteral("document.field.text"))) {
        note->selectAll();
        QTest::keyClick(note, Qt::Key_Backspace);
        note->insertPlainText(text);
    }
}

// Clicks Save in the window around the open editor, which must exist. A failed assertion here
// leaves this helper but not the test that called it.
void saveEditor()
{
    auto* sheet = qobject_cast<KestraneSheetFrame*>(openSheetContent<DocumentFieldEditor>()->window());
    ASSERT_NE(sheet->confirmButton(), nullptr);
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
}

} // namespace

// A tap on a checkbox answers at once, with no editor. Only the boolean true turns into false;
// null, the number 1, the text "true" and a list holding true are not taken as checked, so they
// become true. Revision 9 differs from the rig's default of 5, which shows that it is the row's
// own number.
TEST(DocumentFieldViewTests, ACheckboxTapReportsTheNegationOrTrueWithTheRowsRevision)
{
    struct Case {
        const char* name;
        DocumentJSON data;
        bool expected;
    };
    const std::vector<Case> cases{
        {"true", DocumentJSON::fromBool(true), false},
        {"false", DocumentJSON::fromBool(false), true},
        {"null", DocumentJSON::null(), true},
        {"number", DocumentJSON::fromNumber(1), true},
        {"string", DocumentJSON::fromString(QStringLiteral("true")), true},
        {"list", DocumentJSON::fromArray({DocumentJSON::fromBool(true)}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldViewRig rig;
        rig.show(rig.inputs(DocumentComponentKind::checkbox, answered(c.data), 9));
        QTest::mouseClick(rig.view->rowButton(), Qt::LeftButton);
        ASSERT_EQ(rig.reported.size(), 1u);
        EXPECT_EQ(rig.reported[0].first, answered(DocumentJSON::fromBool(c.expected)));
        EXPECT_EQ(rig.reported[0].second, 9);
        EXPECT_EQ(openSheetCount(), 0);
    }
}

// A draft remembers the revision it started from. The row moves on to revision 6 while the user
// types, but the save still reports 5, because that is the value the user was answering. Reporting
// 6 would claim that the user had seen "Gate open".
TEST(DocumentFieldViewTests, TheEditorSavesWithTheDraftsRevisionAfterTheRowsRevisionMoved)
{
    FieldViewRig rig;
    rig.show(rig.inputs(DocumentComponentKind::note, answeredText(QStringLiteral("Gate locked")), 5));
    QTest::mouseClick(rig.view->rowButton(), Qt::LeftButton);
    DocumentFieldEditor* editor = rig.editor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(rig.view->draft());
    EXPECT_EQ(rig.view->draft()->text, QStringLiteral("Gate locked"));
    EXPECT_EQ(rig.view->draft()->emptyMeasurement, QStringLiteral("Gate locked"));

    // The service moved the value on while the editor was open.
    DocumentFieldInputs moved = rig.inputs(DocumentComponentKind::note, answeredText(QStringLiteral("Gate open")), 6);
    // The refresh changes the row's value and revision under the open sheet. It must neither
    // replace the editor nor reset the draft, or the user's typing would be lost.
    rig.view->setInputs(std::move(moved));
    ASSERT_EQ(rig.editor(), editor) << "a refresh keeps the open editor";
    typeInto(editor, QStringLiteral("Gate chained"));
    saveEditor();
    ASSERT_EQ(rig.reported.size(), 1u);
    EXPECT_EQ(rig.reported[0].first, answeredText(QStringLiteral("Gate chained")));
    EXPECT_EQ(rig.reported[0].second, 5);
    // The draft ends with the save itself; the sheet needs the event loop to finish closing, hence
    // the wait before the count.
    EXPECT_FALSE(rig.view->draft());
    settle();
    EXPECT_EQ(openSheetCount(), 0);
}

// The check happens on saving, not while typing. A refused save reports nothing, shows its message
// and leaves the sheet open, so that the text can be corrected.
TEST(DocumentFieldViewTests, TheEditorChecksNumbersAndLengthsByKindOnSave)
{
    const QString range = QStringLiteral("Enter a valid value within the allowed range.");
    const QString length = QStringLiteral("This text is too long.");
    struct Case {
        const char* name;
        DocumentComponentKind kind;
        QString text;
        std::optional<double> minimum;
        std::optional<double> maximum;
        std::optional<std::int64_t> maxLength;
        std::optional<DocumentJSON> saved; // none: refused
        QString error;
    };
    // Limits are inclusive, so 10 passes with a maximum of 10. "5.0" is a whole number and is
    // saved as 5, while blanks around a number are refused and not trimmed. 1e400 is beyond the
    // largest double, about 1.8e308. A duration may not be negative even with no minimum set. Text
    // is counted in characters as a reader sees them: each of the ten emoji takes four UTF-16
    // units, 40 in all, yet they fit a limit of 10. An empty text may be saved in a required note.
    const std::vector<Case> cases{
        {"whole text of an integer", DocumentComponentKind::integer, "5.0", {}, {}, {}, DocumentJSON::fromNumber(5), {}},
        {"fraction for an integer", DocumentComponentKind::integer, "5.5", {}, {}, {}, {}, range},
        {"leading blank", DocumentComponentKind::integer, " 5", {}, {}, {}, {}, range},
        {"trailing blank", DocumentComponentKind::integer, "5 ", {}, {}, {}, {}, range},
        {"empty", DocumentComponentKind::integer, "", {}, {}, {}, {}, range},
        {"beyond a double", DocumentComponentKind::integer, "1e400", {}, {}, {}, {}, range},
        {"infinity", DocumentComponentKind::decimal, "inf", {}, {}, {}, {}, range},
        {"below the minimum", DocumentComponentKind::integer, "0", 1.0, 10.0, {}, {}, range},
        {"above the maximum", DocumentComponentKind::integer, "11", 1.0, 10.0, {}, {}, range},
        {"at the maximum", DocumentComponentKind::integer, "10", 1.0, 10.0, {}, DocumentJSON::fromNumber(10), {}},
        {"decimal", DocumentComponentKind::decimal, "2.5", {}, {}, {}, DocumentJSON::fromNumber(2.5), {}},
        {"exponent", DocumentComponentKind::decimal, "2.5e2", {}, {}, {}, DocumentJSON::fromNumber(250), {}},
        {"negative duration", DocumentComponentKind::duration, "-1", {}, {}, {}, {}, range},
        {"duration", DocumentComponentKind::duration, "90", {}, {}, {}, DocumentJSON::fromNumber(90), {}},
        {"note of ten emoji", DocumentComponentKind::note, QString::fromUtf8("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽"), {}, {}, 10,
         DocumentJSON::fromString(QString::fromUtf8("👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽👍🏽")), {}},
        {"note of eleven characters", DocumentComponentKind::note, "Eleven char", {}, {}, 10, {}, length},
        {"empty required note", DocumentComponentKind::note, "", {}, {}, {}, DocumentJSON::fromString(QString()), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(c.kind);
        in.definition.minimum = c.minimum;
        in.definition.maximum = c.maximum;
        in.definition.maxLength = c.maxLength;
        in.definition.required = true;
        rig.show(std::move(in));
        rig.view->beginEditing();
        DocumentFieldEditor* editor = rig.editor();
        ASSERT_NE(editor, nullptr);
        typeInto(editor, c.text);
        // The editor must hold the text exactly as typed. If the field had dropped characters on
        // the way in, the result below would not come from the check on saving.
        ASSERT_EQ(editor->text(), c.text);
        saveEditor();
        if (c.saved) {
            ASSERT_EQ(rig.reported.size(), 1u);
            // Numbers are compared as values, so "2.5e2" has to arrive as 250 and not as text.
            EXPECT_EQ(rig.reported[0].first, answered(*c.saved));
        } else {
            EXPECT_TRUE(rig.reported.empty());
            EXPECT_EQ(editor->error(), c.error);
            auto* label = inEditor<QLabel>(editor, QStringLiteral("document.field.error"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), c.error);
            EXPECT_TRUE(SheetKitTestSupport::seen(label));
            // The same editor must still be there, since one opened afresh would have lost the
            // typed text.
            EXPECT_EQ(rig.editor(), editor) << "a refused save keeps the sheet open";
        }
    }
}

// Both buttons report at once, without Save. Clearing is offered when there is some state to
// remove, so an unanswered field has no such button, while one marked not applicable does. The
// not-applicable button depends on the definition alone.
TEST(DocumentFieldViewTests, ClearingAndNotApplicableCommitAtOnce)
{
    struct Case {
        const char* name;
        DocumentValueState state;
        bool allowsNotApplicable;
        bool offersClear;
    };
    for (const Case& c : std::vector<Case>{{"answered", DocumentValueState::answered, true, true},
                                           {"invalid", DocumentValueState::invalid, false, true},
                                           {"unanswered", DocumentValueState::unanswered, true, false},
                                           {"not applicable", DocumentValueState::notApplicable, true, true}}) {
        SCOPED_TRACE(c.name);
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(DocumentComponentKind::decimal, DocumentValue{c.state, {}});
        if (c.state == DocumentValueState::answered)
            in.value.data = DocumentJSON::fromNumber(4);
        in.definition.allowsNotApplicable = c.allowsNotApplicable;
        rig.show(std::move(in));
        rig.view->beginEditing();
        DocumentFieldEditor* editor = rig.editor();
        auto* clear = inEditor<QAbstractButton>(editor, QStringLiteral("document.field.clear"));
        auto* notApplicable = inEditor<QAbstractButton>(editor, QStringLiteral("document.field.not-applicable"));
        EXPECT_EQ(clear != nullptr, c.offersClear);
        EXPECT_EQ(notApplicable != nullptr, c.allowsNotApplicable);
        // Where both buttons exist, not applicable is pressed. Clear is therefore pressed in the
        // "invalid" case, whose definition does not allow not applicable.
        QAbstractButton* press = notApplicable ? notApplicable : clear;
        QTest::mouseClick(press, Qt::LeftButton);
        ASSERT_EQ(rig.reported.size(), 1u);
        // The data is null in either outcome, so the 4 of the answered case does not live on
        // behind the new state.
        EXPECT_EQ(rig.reported[0].first,
                  (DocumentValue{press == clear ? DocumentValueState::unanswered : DocumentValueState::notApplicable,
                                 DocumentJSON::null()}));
    }
}

// What is saved is a normal form, whatever the user tapped and in whatever order. Choosing several
// entries waits for Save, while a reference and a checkbox can hold one answer and report it on
// the tap.
TEST(DocumentFieldViewTests, ChoicesSaveTheirCanonicalValues)
{
    {
        SCOPED_TRACE("an empty multi-select saves an empty list");
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(DocumentComponentKind::multiSelect,
                                            answered(DocumentJSON::fromArray({DocumentJSON::fromString("b")})));
        in.definition.options = std::vector<DocumentSelectOption>{{"a", "Alpha"}, {"b", "Bravo"}};
        rig.show(std::move(in));
        rig.view->beginEditing();
        DocumentFieldEditor* editor = rig.editor();
        ASSERT_TRUE(choice(editor, "Bravo")->isChecked());
        // Bravo was selected by the stored value, so this tap takes it away and leaves nothing
        // chosen.
        QTest::mouseClick(choice(editor, "Bravo"), Qt::LeftButton);
        EXPECT_FALSE(choice(rig.editor(), "Bravo")->isChecked());
        saveEditor();
        ASSERT_EQ(rig.reported.size(), 1u);
        // The field stays answered with an empty list. That is a different state from unanswered,
        // which is what the Clear button reports.
        EXPECT_EQ(rig.reported[0].first, answered(DocumentJSON::fromArray({})));
    }
    {
        SCOPED_TRACE("attachments save canonical ids in ascending order, within the count");
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(DocumentComponentKind::attachments,
                                            answered(DocumentJSON::fromArray({DocumentJSON::fromString("zeta-alias")})));
        // The stored alias stands for zeta, so one of the two places is already taken. Alpha fills
        // the second, and the tap on Mid is refused.
        in.definition.maxCount = 2;
        in.options.attachments = {{"zeta", "Zeta.jpg"}, {"alpha", "Alpha.jpg"}, {"mid", "Mid.jpg"}};
        in.options.attachmentAliases = {{"zeta-alias", "zeta"}};
        rig.show(std::move(in));
        rig.view->beginEditing();
        DocumentFieldEditor* editor = rig.editor();
        ASSERT_NE(choice(editor, "Zeta.jpg"), nullptr);
        EXPECT_EQ(DocumentAccessibility::value(choice(editor, "Zeta.jpg")), QStringLiteral("Selected"));
        QTest::mouseClick(choice(editor, "Alpha.jpg"), Qt::LeftButton);
        // At the maximum a further tap does nothing.
        QTest::mouseClick(choice(rig.editor(), "Mid.jpg"), Qt::LeftButton);
        EXPECT_EQ(DocumentAccessibility::value(choice(rig.editor(), "Mid.jpg")), QStringLiteral("Not selected"));
        saveEditor();
        ASSERT_EQ(rig.reported.size(), 1u);
        // The alias has been replaced by zeta, and the ids are sorted. The options were listed
        // with Zeta first, so the result follows neither their order nor the stored text.
        EXPECT_EQ(rig.reported[0].first,
                  answered(DocumentJSON::fromArray({DocumentJSON::fromString("alpha"), DocumentJSON::fromString("zeta")})));
    }
    {
        SCOPED_TRACE("a reference saves its whole object at once");
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(DocumentComponentKind::reference);
        // The definition asks for a company, so the person in the same list must not be offered.
        in.definition.referenceKind = DocumentReferenceKind::company;
        in.options.references = {{"p1", "Dana Reyes", DocumentReferenceKind::person},
                                 {"c1", "Northwind Builders", DocumentReferenceKind::company}};
        in.options.choiceStatus = DocumentChoiceStatus::ready(false);
        rig.show(std::move(in));
        rig.view->beginEditing();
        DocumentFieldEditor* editor = rig.editor();
        auto* sheet = KestraneSheetFrame::containing(editor);
        EXPECT_TRUE(!sheet->confirmButton() || !sheet->confirmButton()->isVisible()) << "no Save for a reference";
        EXPECT_EQ(choice(editor, "Dana Reyes"), nullptr) << "a person is not a company";
        QTest::mouseClick(choice(editor, "Northwind Builders"), Qt::LeftButton);
        ASSERT_EQ(rig.reported.size(), 1u);
        // The saved value carries the kind and label besides the id, so it can be compared as one
        // JSON object.
        EXPECT_EQ(rig.reported[0].first.data.toJSON(),
                  Json::parse(R"({"id":"c1","kind":"company","label":"Northwind Builders"})"));
    }
    {
        SCOPED_TRACE("a checkbox answers Yes at once");
        FieldViewRig rig;
        // The stored value is the text "yes" and not a boolean, so neither Yes nor No may appear
        // chosen until the user picks one.
        rig.show(rig.inputs(DocumentComponentKind::checkbox, answeredText("yes")));
        rig.view->beginEditing();
        EXPECT_FALSE(choice(rig.editor(), "Yes")->isChecked());
        EXPECT_FALSE(choice(rig.editor(), "No")->isChecked());
        QTest::mouseClick(choice(rig.editor(), "Yes"), Qt::LeftButton);
        ASSERT_EQ(rig.reported.size(), 1u);
        EXPECT_EQ(rig.reported[0].first, answered(DocumentJSON::fromBool(true)));
    }
}

// An option's or attachment's title is data: an "&" in it is drawn as written
// and makes no keyboard shortcut that would choose the row.
TEST(DocumentFieldViewTests, AnAmpersandInAChoiceIsShownAndChoosesNothing)
{
    // Both titles have a D after the "&", which a Qt button would take as the shortcut Alt+D if
    // the title were set without escaping.
    struct Case {
        const char* name;
        DocumentComponentKind kind;
        QString title;
    };
    for (const Case& c : std::vector<Case>{{"an option", DocumentComponentKind::singleSelect, QStringLiteral("R&D")},
                                           {"an attachment", DocumentComponentKind::attachments, QStringLiteral("Yard&D.jpg")}}) {
        SCOPED_TRACE(c.name);
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(c.kind);
        // The same title is given as an option and as an attachment, so the one loop body serves
        // both kinds. Each kind reads its own list.
        in.definition.options = std::vector<DocumentSelectOption>{{"rd", c.title}};
        in.options.attachments = {{"rd", c.title}};
        rig.show(std::move(in));
        rig.view->beginEditing();
        DocumentFieldEditor* editor = rig.editor();
        QAbstractButton* row = choice(editor, c.title);
        ASSERT_NE(row, nullptr);
        // The button's text holds the title in escaped form, so it is turned back into what is
        // drawn before the comparison.
        EXPECT_EQ(KestraneMac::KestraneMnemonicText::shown(row->text()), c.title);
        QTest::keyClick(editor, Qt::Key_D, Qt::AltModifier);
        EXPECT_TRUE(rig.reported.empty()) << "Alt+D chose the row";
        // Options and attachments express selection in different ways, as a checked state or as an
        // accessible value, so both are looked at.
        EXPECT_NE(DocumentAccessibility::value(row), QStringLiteral("Selected"));
        EXPECT_FALSE(row->isChecked());
    }
}

// A date is a calendar day and must not shift through a time zone. In Auckland, midnight on 5
// January 2024 is 11:00 on 4 January in UTC, so a conversion on the way in or out could show or
// save the wrong day.
TEST(DocumentFieldViewTests, ADateLeftUntouchedKeepsItsTextAndAPickedDayIsWrittenInFull)
{
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    environment.documentTimeZone = QTimeZone("Pacific/Auckland");
    FieldViewRig rig;
    rig.show(rig.inputs(DocumentComponentKind::date, answeredText("2024-01-05")), environment);
    rig.view->beginEditing();
    saveEditor();
    ASSERT_EQ(rig.reported.size(), 1u);
    EXPECT_EQ(rig.reported[0].first, answeredText("2024-01-05"));

    // The row still holds its first value, because the rig does not feed reports back. The picker
    // therefore starts on 5 January again.
    rig.view->beginEditing();
    auto* picker = inEditor<QDateTimeEdit>(rig.editor(), QStringLiteral("document.temporal-picker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->date(), QDate(2024, 1, 5));
    picker->setDate(QDate(2025, 3, 4));
    saveEditor();
    ASSERT_EQ(rig.reported.size(), 2u);
    EXPECT_EQ(rig.reported[1].first, answeredText("2025-03-04"));
}

// Closing with changed text has to ask first, and an answer that keeps editing must leave the
// sheet, draft and text untouched. All the rounds run on one sheet, so a round that damaged
// something would also spoil the next.
TEST(DocumentFieldViewTests, TypedTextIsNotDroppedWithoutAsking)
{
    FieldViewRig rig;
    rig.show(rig.inputs(DocumentComponentKind::note, answeredText("Started")));
    rig.view->beginEditing();
    DocumentFieldEditor* editor = rig.editor();
    auto* sheet = KestraneSheetFrame::containing(editor);
    typeInto(editor, QStringLiteral("Half-written"));
    EXPECT_TRUE(editor->isDirty());
    // Escape and the close button both ask while the text differs; in the
    // prompt, Return and Escape keep editing as "Keep editing" does.
    for (const char* way : {"escape", "close button"}) {
        // Two ways to close and three ways to answer make six rounds. Escape has two meanings
        // here: in the sheet it asks to close, in the prompt it goes back to the text.
        for (const char* answer : {"keep editing", "return", "escape"}) {
            SCOPED_TRACE(std::string(way) + ", then " + answer);
            if (std::string_view(way) == "escape")
                KestraneTestSupport::pressInWindow(*sheet, Qt::Key_Escape);
            else
                QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
            // The prompt may be deleted once it has been answered. The guarded pointer turns null
            // then, so the check after settle() can accept a prompt that is gone or hidden.
            QPointer<KestraneMac::KestraneAlert> prompt = sheet->discardConfirmation();
            ASSERT_NE(prompt, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
            if (std::string_view(answer) == "keep editing")
                QTest::mouseClick(prompt->findChild<QAbstractButton*>(QStringLiteral("sheet.keep-editing")), Qt::LeftButton);
            else
                KestraneTestSupport::pressInWindow(*prompt, std::string_view(answer) == "return" ? Qt::Key_Return : Qt::Key_Escape);
            settle();
            EXPECT_TRUE(!prompt || !prompt->isVisible());
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_TRUE(rig.view->draft());
            EXPECT_EQ(editor->text(), QStringLiteral("Half-written"));
        }
    }

    // Typing the starting text back makes closing quiet again.
    typeInto(editor, QStringLiteral("Started"));
    // Dirty means different from the starting text. It does not record that something was typed,
    // so restoring "Started" is enough.
    EXPECT_FALSE(editor->isDirty());
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(openSheetCount(), 0);
    EXPECT_FALSE(rig.view->draft());
    EXPECT_TRUE(rig.reported.empty());
}

// The editor must have the keyboard focus as soon as it opens, with the caret after the existing
// text. Keys go to the window and not to a chosen field, so wrong focus makes the test fail. In a
// note, Return adds a line and Ctrl+Return saves; in a number field, Return saves.
TEST(DocumentFieldViewTests, TheEditorTakesTheFirstKeysAndSavesFromTheKeyboard)
{
    struct Case {
        const char* name;
        DocumentComponentKind kind;
        DocumentValue value;
        // Typed at once, then the keys that save.
        QString typed;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> save;
        DocumentValue saved;
    };
    // The decimal case shows where the caret stands: 12 is opened as the text "12.0", so typing 3
    // makes "12.03" and not 123. The blank-line case ends in two line breaks and a space, which
    // must all be saved.
    const std::vector<Case> cases{
        // Saved as typed: a Return is a line of the answer, and a blank
        // last line with its spaces stays.
        {"note, Return then Ctrl+Return", DocumentComponentKind::note, answeredText("North yard"), QStringLiteral(" east"),
         {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Return, Qt::ControlModifier}}, answeredText("North yard east\n")},
        {"note, blank line and spaces", DocumentComponentKind::note, answeredText("Gate"), QStringLiteral(" 2"),
         {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier},
          {Qt::Key_Return, Qt::ControlModifier}},
         answeredText("Gate 2\n\n ")},
        {"note, Ctrl+Enter", DocumentComponentKind::note, answeredText("Gate"), QStringLiteral(" 2"),
         {{Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier}}, answeredText("Gate 2")},
        {"decimal, Return", DocumentComponentKind::decimal, answered(DocumentJSON::fromNumber(12)), QStringLiteral("3"),
         {{Qt::Key_Return, Qt::NoModifier}}, answered(DocumentJSON::fromNumber(12.03))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldViewRig rig;
        rig.show(rig.inputs(c.kind, c.value, 7));
        rig.view->beginEditing();
        // A guarded pointer lets the check after typing notice that the sheet has been closed and
        // deleted. The note texts begin with a space, which would press a close button that had
        // the focus.
        QPointer<KestraneSheetFrame> sheet = KestraneSheetFrame::containing(rig.editor());
        ASSERT_TRUE(sheet);
        // Keys go where the sheet put the focus, before anything else happens.
        KestraneTestSupport::typeIntoWindow(*sheet, c.typed);
        ASSERT_TRUE(sheet && sheet->isVisible()) << "a Space pressed the close button";
        EXPECT_NE(sheet->focusWidget(), sheet->closeButton());
        // The keys are sent one after another without waiting in between, so a Return must have
        // been entered before Ctrl+Return saves.
        for (const auto& [key, modifiers] : c.save)
            KestraneTestSupport::pressInWindow(*sheet, key, modifiers);
        ASSERT_EQ(rig.reported.size(), 1u);
        EXPECT_EQ(rig.reported[0].first, c.saved);
        EXPECT_EQ(rig.reported[0].second, 7);
        settle();
        EXPECT_EQ(openSheetCount(), 0);
    }
}

// Without changes Escape closes the sheet with no question and no report. The second opening
// matters, since a row that still thought it was editing would not open its editor again.
TEST(DocumentFieldViewTests, EscapeEndsAnUntouchedEditorAndItOpensAgain)
{
    FieldViewRig rig;
    rig.show(rig.inputs(DocumentComponentKind::note, answeredText("North yard")));
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        rig.view->beginEditing();
        auto* sheet = KestraneSheetFrame::containing(rig.editor());
        ASSERT_NE(sheet, nullptr);
        KestraneTestSupport::pressInWindow(*sheet, Qt::Key_Escape);
        settle();
        EXPECT_EQ(openSheetCount(), 0);
        EXPECT_FALSE(rig.view->draft()) << "the field row learns the sheet closed";
        EXPECT_TRUE(rig.reported.empty());
    }
}

// Tables and repeatable groups hold rows, which a single text cannot express. Their editor
// therefore offers just the actions that change the state of the whole field, and no way to save a
// text over the rows.
TEST(DocumentFieldViewTests, AListOfRowsGetsNoTextFieldAndNoSave)
{
    for (DocumentComponentKind kind : {DocumentComponentKind::table, DocumentComponentKind::repeatableGroup}) {
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(kind, answered(DocumentJSON::fromArray({})));
        in.definition.allowsNotApplicable = true;
        rig.show(std::move(in));
        rig.view->beginEditing();
        DocumentFieldEditor* editor = rig.editor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(inEditor<QLineEdit>(editor, QStringLiteral("document.field.text")), nullptr);
        auto* sheet = KestraneSheetFrame::containing(editor);
        EXPECT_TRUE(!sheet->confirmButton() || !sheet->confirmButton()->isVisible());
        // There is no Save button to click, so submit() is called directly to prove that this
        // route reports nothing either.
        editor->submit();
        EXPECT_TRUE(rig.reported.empty()) << "nothing can replace the rows with a text";
        ASSERT_NE(inEditor<QAbstractButton>(editor, QStringLiteral("document.field.not-applicable")), nullptr);
        QTest::mouseClick(inEditor<QAbstractButton>(editor, QStringLiteral("document.field.clear")), Qt::LeftButton);
        ASSERT_EQ(rig.reported.size(), 1u);
        EXPECT_EQ(rig.reported[0].first, (DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()}));
    }
}

// An edit request is an id that stays in the inputs across refreshes. The row has to remember
// which one it has served, or each refresh would open the editor again after the user closed it.
TEST(DocumentFieldViewTests, AnEditRequestOpensTheEditorOncePerID)
{
    FieldViewRig rig;
    const QUuid first = fieldID(501);
    DocumentFieldInputs in = rig.inputs(DocumentComponentKind::integer, answered(DocumentJSON::fromNumber(3)));
    in.editRequest = first;
    rig.show(std::move(in));
    settle();
    ASSERT_NE(rig.editor(), nullptr) << "a row created with a request opens at once";
    // The draft shows the integer 3 as "3.0", a form the check on saving accepts for an integer.
    EXPECT_EQ(rig.view->draft()->text, QStringLiteral("3.0"));
    QTest::mouseClick(KestraneSheetFrame::containing(rig.editor())->closeButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(openSheetCount(), 0);

    // The same request again, across refreshes, does nothing.
    for (int i = 0; i < 2; ++i) {
        // The value goes from 3 to 4 between the two refreshes, so the row really has something
        // new to show and still must not open.
        DocumentFieldInputs again = rig.inputs(DocumentComponentKind::integer, answered(DocumentJSON::fromNumber(3 + i)));
        again.editRequest = first;
        rig.view->setInputs(std::move(again));
        settle();
        EXPECT_EQ(openSheetCount(), 0);
    }
    // A request that arrives while the row is not editable is dropped for good.
    const QUuid second = fieldID(502);
    DocumentFieldInputs locked = rig.inputs(DocumentComponentKind::integer, answered(DocumentJSON::fromNumber(3)));
    locked.editable = false;
    // The request arrives with a locked row, so it is dropped. Making the row editable with the
    // same id afterwards does not bring it back, which spares the user an editor that opens long
    // after it was asked for.
    locked.editRequest = second;
    rig.view->setInputs(std::move(locked));
    DocumentFieldInputs unlocked = rig.inputs(DocumentComponentKind::integer, answered(DocumentJSON::fromNumber(3)));
    unlocked.editRequest = second;
    rig.view->setInputs(std::move(unlocked));
    settle();
    EXPECT_EQ(openSheetCount(), 0);
    // Dropping a request is not the same as handling it: the handled id remains the one that last
    // opened the editor.
    EXPECT_EQ(rig.view->handledEditRequest(), first);

    // A new request opens it again.
    DocumentFieldInputs third = rig.inputs(DocumentComponentKind::integer, answered(DocumentJSON::fromNumber(3)));
    third.editRequest = fieldID(503);
    rig.view->setInputs(std::move(third));
    settle();
    EXPECT_NE(rig.editor(), nullptr);
    EXPECT_EQ(rig.view->handledEditRequest(), fieldID(503));
}

// Covers the text in the row, the caption below it and what assistive tools read. An empty row
// invites an answer when it can be edited and shows a dash when it cannot.
TEST(DocumentFieldViewTests, TheRowReadsItsValueAsTheUserSeesIt)
{
    DocumentFieldOptions photos;
    photos.attachments = {{"m1", "One.jpg"}, {"m2", "Two.jpg"}, {"m3", "Three.jpg"}};
    struct Case {
        const char* name;
        DocumentComponentKind kind;
        DocumentValue value;
        bool editable;
        std::optional<QString> unit;
        DocumentFieldOptions options;
        QString chip;
        QString caption;
        QString hint;
    };
    // Builds an answered list of attachment ids, which the row reads out as a count in the
    // singular or plural.
    const auto strings = [](std::vector<QString> ids) {
        DocumentJSON::Array array;
        for (const QString& id : ids)
            array.push_back(DocumentJSON::fromString(id));
        return answered(DocumentJSON::fromArray(std::move(array)));
    };
    // The unit follows an answered number only: 12 with kg reads "12 kg", but the same number
    // marked invalid reads "12" with a caption asking for a check. A conflict shows its value with
    // a caption of its own. A checkbox has no text, since its state is drawn as the box, and its
    // hint speaks of toggling.
    const std::vector<Case> cases{
        {"unanswered, editable", DocumentComponentKind::integer, {}, true, {}, {}, "Add answer", {}, "Edit this field"},
        {"unanswered, read only", DocumentComponentKind::integer, {}, false, {}, {}, QString::fromUtf8("—"), {}, {}},
        {"answered with a unit", DocumentComponentKind::decimal, answered(DocumentJSON::fromNumber(12)), true, "kg", {}, "12 kg", {}, "Edit this field"},
        {"invalid keeps no unit", DocumentComponentKind::decimal, DocumentValue{DocumentValueState::invalid, DocumentJSON::fromNumber(12)}, true, "kg", {}, "12", "Check this value", "Edit this field"},
        {"not applicable", DocumentComponentKind::decimal, DocumentValue{DocumentValueState::notApplicable, {}}, true, "kg", {}, "Not applicable", {}, "Edit this field"},
        {"conflicting", DocumentComponentKind::integer, DocumentValue{DocumentValueState::conflicting, DocumentJSON::fromNumber(2)}, true, {}, {}, "2", "Choose a value", "Edit this field"},
        {"one photo", DocumentComponentKind::attachments, strings({"m1"}), true, {}, photos, "1 photo", {}, "Edit this field"},
        {"three photos", DocumentComponentKind::attachments, strings({"m1", "m2", "m3"}), true, {}, photos, "3 photos", {}, "Edit this field"},
        {"checkbox", DocumentComponentKind::checkbox, answered(DocumentJSON::fromBool(true)), true, {}, {}, {}, {}, "Toggle checkbox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(c.kind, c.value);
        in.editable = c.editable;
        in.definition.unit = c.unit;
        in.options = c.options;
        rig.show(std::move(in));
        EXPECT_EQ(rig.view->valueText(), c.chip);
        auto* caption = rig.view->findChild<QLabel*>(QStringLiteral("document.field.caption"));
        // A missing caption label counts as an empty caption, so the row is free to leave the
        // label out.
        EXPECT_EQ(caption ? caption->text() : QString(), c.caption);
        ASSERT_NE(rig.view->rowButton(), nullptr);
        EXPECT_EQ(rig.view->rowButton()->accessibleName(), QStringLiteral("Crew size"));
        EXPECT_EQ(rig.view->rowButton()->accessibleDescription(), c.hint);
        // No rename action is set in these cases, so the button is enabled exactly when the row is
        // editable.
        EXPECT_EQ(rig.view->rowButton()->isEnabled(), c.editable);
    }
}

// Editing and renaming are separate rights. A row that can only be renamed keeps its button
// enabled, so that the menu and the accessible action can be reached, but a tap must not open the
// editor.
TEST(DocumentFieldViewTests, TheContextMenuAndRenamingFollowWhatTheRowAllows)
{
    FieldViewRig rig;
    std::vector<QString> renamed;
    int removed = 0;
    DocumentFieldInputs in = rig.inputs(DocumentComponentKind::note, answeredText("Body"));
    in.editable = false;
    in.rename = [&](const QString& title) { renamed.push_back(title); };
    // An action to remove the entry is supplied from the start, yet the menu leaves it out while
    // the row is not editable.
    in.removeEntry = [&] { ++removed; };
    rig.show(std::move(in));
    // Not editable but renameable: enabled, a tap does nothing, only the rename entry.
    EXPECT_TRUE(rig.view->rowButton()->isEnabled());
    QTest::mouseClick(rig.view->rowButton(), Qt::LeftButton);
    EXPECT_EQ(openSheetCount(), 0);
    // The caller owns the menu, and its entries reflect the inputs at the moment of the call. That
    // is why it is asked for again after the inputs change below.
    std::unique_ptr<QMenu> menu(rig.view->contextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Rename label"));
    EXPECT_TRUE(DocumentAccessibility::actionNames(rig.view->rowButton()).contains(QStringLiteral("Rename")));

    DocumentFieldInputs editable = rig.inputs(DocumentComponentKind::note, answeredText("Body"));
    editable.rename = [&](const QString& title) { renamed.push_back(title); };
    editable.removeEntry = [&] { ++removed; };
    rig.view->setInputs(std::move(editable));
    menu.reset(rig.view->contextMenu());
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->text());
    EXPECT_EQ(texts, (QStringList{"Edit answer", "Rename label", "Remove entry"}));
    // Index 2 is "Remove entry", as the list just compared shows; a new entry placed before it
    // would move this index.
    menu->actions()[2]->trigger();
    EXPECT_EQ(removed, 1);

    // Renaming through the accessibility action: the normalised title, once.
    DocumentAccessibility::doAction(rig.view->rowButton(), QStringLiteral("Rename"));
    // Renaming happens inside the row and not in a sheet. The row's button is gone meanwhile, so
    // it must be fetched again afterwards.
    ASSERT_TRUE(rig.view->renaming());
    EXPECT_EQ(rig.view->rowButton(), nullptr) << "while renaming the row is no button";
    auto* editor = rig.view->findChild<DocumentInlineTitleEditor*>();
    ASSERT_NE(editor, nullptr);
    settle();
    // Blanks at the ends are dropped and inner runs become one space. The list at the end has a
    // single title, so finishing the rename did not report twice.
    editor->input()->setText(QStringLiteral("  Site   access  "));
    QTest::keyClick(editor->input(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(rig.view->renaming());
    EXPECT_EQ(renamed, (std::vector<QString>{QStringLiteral("Site access")}));
}

// Evidence wrapped with a value: its links sit in a 44-point frame centred 22
// points inside the trailing bottom corner of the value's text, and only when
// there is evidence and an action to inspect it.
TEST(DocumentFieldViewTests, WrappedEvidenceSitsAtTheTrailingBottomCornerOfTheValue)
{
    // A tool result lies outside the document, so the links have a source to show.
    DocumentEvidence evidence;
    evidence.id = fieldID(70);
    evidence.locator.sourceKind = DocumentSourceKind::externalToolResult;
    evidence.locator.sourceId = fieldID(71);
    // The first two cases differ in reading direction, which moves the trailing corner from right
    // to left. The other two each lack one of the two conditions, and no frame may be visible
    // then.
    struct Case {
        const char* name;
        bool evidence;
        bool inspect;
        Qt::LayoutDirection direction;
        bool shown;
    };
    for (const Case& c : {Case{"left to right", true, true, Qt::LeftToRight, true},
                          Case{"right to left", true, true, Qt::RightToLeft, true},
                          Case{"no evidence", false, true, Qt::LeftToRight, false},
                          Case{"no inspect action", true, false, Qt::LeftToRight, false}}) {
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(DocumentComponentKind::note, answeredText(QStringLiteral("Gate open")));
        if (c.evidence)
            in.wrappedEvidence = {evidence};
        if (c.inspect)
            in.openEvidence = [](const DocumentEvidence&) {};
        rig.host.setLayoutDirection(c.direction);
        DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
        // The links need a reference document to judge the evidence against. Without this snapshot
        // the button would stay hidden even with evidence and an action.
        environment.documentEvidenceSnapshot = std::make_shared<DocumentSnapshot>(fieldDocument({}));
        DocumentFieldView* view = rig.show(in, environment);
        settle();
        auto* frame = view->findChild<QWidget*>(QStringLiteral("document.field.evidence"));
        if (!c.shown) {
            EXPECT_TRUE(!frame || !frame->isVisible()) << c.name;
            continue;
        }
        ASSERT_TRUE(frame && frame->isVisible()) << c.name;
        ASSERT_TRUE(view->evidenceTextBounds()) << c.name;
        const QRect text = *view->evidenceTextBounds()->in(view);
        EXPECT_EQ(frame->size(), QSize(44, 44)) << c.name;
        // The frame is 44 wide and high, so its centre is 22 from its top left corner. The sums
        // use top plus height because QRect::bottom() and right() lie one pixel short of the edge.
        const QPoint centre = frame->geometry().topLeft() + QPoint(22, 22);
        EXPECT_EQ(centre.y(), text.top() + text.height() - 22) << c.name;
        EXPECT_EQ(centre.x(), c.direction == Qt::RightToLeft ? text.left() + 22 : text.left() + text.width() - 22) << c.name;
        ASSERT_NE(view->evidenceOverlay(), nullptr);
        EXPECT_EQ(view->evidenceOverlay()->itemSources(), std::vector<DocumentEvidence>{evidence}) << c.name;
        EXPECT_TRUE(view->evidenceOverlay()->button()->isVisibleTo(view)) << c.name;

        // A wider row moves the text; the links follow it.
        rig.host.resize(rig.host.width() + 120, rig.host.height());
        settle();
        // The bounds are read again after the resize. The old rectangle describes the narrower
        // layout and would hide links that had stayed behind.
        const QRect moved = *view->evidenceTextBounds()->in(view);
        EXPECT_EQ(frame->geometry().topLeft() + QPoint(22, 22),
                  QPoint(c.direction == Qt::RightToLeft ? moved.left() + 22 : moved.left() + moved.width() - 22,
                         moved.top() + moved.height() - 22))
            << c.name;
    }
}

// A field's text remembers the heights it measured; whatever changes what it
// shows or how must be measured again, never answered from an older measure.
TEST(DocumentFieldViewTests, TheFieldTextsRememberedHeightsFollowItsTextFontAndMargins)
{
    // The label has no parent here, so the pointer owns it. No window is needed, since
    // heightForWidth() can be asked of a hidden label.
    std::unique_ptr<QLabel> label(documentFieldText(QStringLiteral("Bay"), DocumentTextStyle::body(), Qt::black,
                                                    QStringLiteral("probe"), nullptr));
    const int width = 120;
    const int oneLine = label->heightForWidth(width);
    // The second question at the same width may be answered from memory, and has to give the same
    // height.
    EXPECT_EQ(label->heightForWidth(width), oneLine);

    label->setText(QStringLiteral("Loading bay beside the north gate, past the second barrier and the weighbridge"));
    const int wrapped = label->heightForWidth(width);
    EXPECT_GT(wrapped, oneLine);
    // The width of 2400 must get its own measurement. Reusing the height found for 120 would make
    // wide rows too tall.
    EXPECT_LT(label->heightForWidth(width * 20), wrapped) << "a wider measure is its own";

    QFont larger = label->font();
    // A QFont has its size in pixels or in points, and the unit not in use reads as -1. Doubling
    // the wrong one would not give a larger font.
    if (larger.pixelSize() > 0)
        larger.setPixelSize(larger.pixelSize() * 2);
    else
        larger.setPointSizeF(larger.pointSizeF() * 2);
    label->setFont(larger);
    EXPECT_GT(label->heightForWidth(width), wrapped);

    // The first font is put back so that the margins are the one difference from the earlier
    // measure. With none at the sides the text wraps as before, and 10 above plus 10 below add 20.
    label->setFont(DocumentTextStyle::body());
    label->setContentsMargins(0, 10, 0, 10);
    EXPECT_EQ(label->heightForWidth(width), wrapped + 20);

    label->setText(QStringLiteral("Bay"));
    label->setContentsMargins(0, 0, 0, 0);
    // Going back to the first text, font and margins must give the first height, so no value from
    // the steps between may remain.
    EXPECT_EQ(label->heightForWidth(width), oneLine);
}

// A note marked as Markdown but holding no block elements keeps its line breaks and shows its
// characters as typed, while inline styling still applies. Read as full Markdown, "Crew" above
// "---" would turn into a heading and "1. Open the valve" could become a list item.
TEST(DocumentFieldViewTests, AMarkdownNoteWithoutBlocksShowsItsTextAsText)
{
    struct Case {
        const char* name;
        QString note;
        QStringList lines;
        bool firstLineBold = false;
    };
    const std::vector<Case> cases{
        {"HTML reads as typed", QStringLiteral("Crew on site\nPump at 10\n<span style='font-size:60px'>ALL CLEAR</span>"),
         {QStringLiteral("Crew on site"), QStringLiteral("Pump at 10"),
          QStringLiteral("<span style='font-size:60px'>ALL CLEAR</span>")}},
        {"an underline makes no heading", QStringLiteral("Crew\n---"), {QStringLiteral("Crew"), QStringLiteral("---")}},
        {"a numbered line stays a line", QStringLiteral("Steps\n1. Open the valve"),
         {QStringLiteral("Steps"), QStringLiteral("1. Open the valve")}},
        {"inline styling stays", QStringLiteral("**Pump** at 10\r\nthen leave"), {QStringLiteral("Pump at 10"), QStringLiteral("then leave")},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldViewRig rig;
        DocumentFieldInputs in = rig.inputs(DocumentComponentKind::note, answeredText(c.note));
        in.definition.format = DocumentTextFormat::markdown;
        rig.show(std::move(in));
        auto* note = rig.view->findChild<KestraneMac::KestraneAttributedTextView*>(QStringLiteral("document.field.note"));
        ASSERT_NE(note, nullptr) << "drawn through the guarded conversion, not a label reading markup";
        EXPECT_EQ(rig.view->findChild<QLabel*>(QStringLiteral("document.field.note")), nullptr);
        QStringList lines;
        // The document has one text block for each line of the note, so comparing the blocks shows
        // that no lines were merged. The CRLF in the last case must count as one break and leave
        // no empty line.
        for (QTextBlock block = note->document()->begin(); block.isValid(); block = block.next()) {
            lines << block.text();
            EXPECT_EQ(block.blockFormat().headingLevel(), 0);
            EXPECT_EQ(block.textList(), nullptr);
        }
        EXPECT_EQ(lines, c.lines);
        // Looks at the first run of characters in the first line. The first line has text in every
        // case, so there is a run to read.
        const QTextCharFormat first = note->document()->begin().begin().fragment().charFormat();
        EXPECT_EQ(first.fontWeight() >= QFont::DemiBold, c.firstLineBold);
    }
}

// A picture named in a note must be replaced by its description, whichever form of address is
// used. Both notes are needed, because one has blocks and the other has none, and the text may be
// built in different ways for them.
TEST(DocumentFieldViewTests, AMarkdownNoteDrawsNoImageItNames)
{
    const KestraneTestSupport::LocalPicture picture;
    // Stops here when the picture could not be set up, since finding none of its pixels would then
    // prove nothing.
    ASSERT_TRUE(picture.isValid());
    const std::vector<std::pair<const char*, QString>> notes{
        {"a note without blocks", QStringLiteral("Seen at the gate ![Pump photo](%1)")},
        {"a note with blocks", QStringLiteral("## Pump\n- Seen at the gate ![Pump photo](%1)")},
    };
    for (const auto& [kind, address] : picture.addresses()) {
        for (const auto& [noteName, note] : notes) {
            SCOPED_TRACE(std::string(noteName) + ", " + kind);
            FieldViewRig rig;
            DocumentFieldInputs in = rig.inputs(DocumentComponentKind::note, answeredText(note.arg(address)));
            in.definition.format = DocumentTextFormat::markdown;
            rig.show(std::move(in));
            const auto texts = rig.view->findChildren<KestraneMac::KestraneAttributedTextView*>();
            ASSERT_FALSE(texts.isEmpty());
            QString shown;
            for (KestraneMac::KestraneAttributedTextView* text : texts) {
                // A note with blocks may be spread over several text views, so their texts are
                // joined before the sentence is looked for.
                shown += text->plainText();
                for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
                    for (auto it = block.begin(); !it.atEnd(); ++it)
                        EXPECT_FALSE(it.fragment().charFormat().isImageFormat()) << "no picture in the text";
            }
            // The description stands where the picture would have been, so the sentence reads on
            // without a gap.
            EXPECT_TRUE(shown.contains(QStringLiteral("Seen at the gate Pump photo"))) << shown.toStdString();
            // The drawn pixels are checked besides the text formats, which also catches a picture
            // painted by some other route, such as a label or a background.
            EXPECT_EQ(picture.pixelsDrawnIn(rig.host), 0) << "nothing of the picture is drawn";
        }
    }
}

// When a stored attachment is not among those offered, hiding it would leave the user with a value
// that can be neither seen nor removed. It gets a row with a general title, already selected, and
// a tap and Save clear it.
TEST(DocumentFieldViewTests, AStoredAttachmentNoLongerOfferedKeepsARowTheUserCanClear)
{
    struct Case {
        const char* name;
        std::vector<DocumentSelectOption> offered;
    };
    for (const Case& c : std::vector<Case>{{"nothing offered", {}}, {"others offered", {{"other", "Other.jpg"}}}}) {
        SCOPED_TRACE(c.name);
        FieldViewRig rig;
        DocumentFieldInputs in =
            rig.inputs(DocumentComponentKind::attachments, answered(DocumentJSON::fromArray({DocumentJSON::fromString("AliasX")})));
        in.options.attachments = c.offered;
        // The stored id and the alias key differ in letter case, and the id behind the alias is
        // not offered either. No name can be found for it, so the row is called "Attachment".
        in.options.attachmentAliases = {{"aliasx", "gone"}};
        rig.show(std::move(in));
        rig.view->beginEditing();
        DocumentFieldEditor* editor = rig.editor();
        ASSERT_NE(editor, nullptr);
        // The note for an empty list must not appear even when nothing is offered, since the
        // stored entry itself fills a row.
        EXPECT_EQ(inEditor(editor, QStringLiteral("document.field.attachments-empty")), nullptr)
            << "the stored attachment is there to see";
        QAbstractButton* stored = choice(editor, "Attachment");
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(DocumentAccessibility::value(stored), QStringLiteral("Selected"));
        QTest::mouseClick(stored, Qt::LeftButton);
        // The row stays after the tap and reads as not selected, so the user can still change
        // their mind before saving.
        EXPECT_EQ(DocumentAccessibility::value(choice(rig.editor(), "Attachment")), QStringLiteral("Not selected"));
        saveEditor();
        ASSERT_EQ(rig.reported.size(), 1u);
        EXPECT_EQ(rig.reported[0].first, answered(DocumentJSON::fromArray({})));
    }
}

// Choices that come from the project may arrive after the editor has opened. The open sheet first
// shows a line with a busy indicator, then has to take up the choices in place without being
// opened again.
TEST(DocumentFieldViewTests, LoadingProjectChoicesShowsItsProgressBesideTheLine)
{
    FieldViewRig rig;
    DocumentFieldInputs in = rig.inputs(DocumentComponentKind::singleSelect);
    in.definition.resolverKey = QStringLiteral("crew");
    in.options.choiceStatus = DocumentChoiceStatus::loading();
    rig.show(std::move(in));
    rig.view->beginEditing();
    DocumentFieldEditor* editor = rig.editor();
    ASSERT_NE(editor, nullptr);
    auto* line = inEditor<QLabel>(editor, QStringLiteral("document.field.choice-status"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("Loading project choices\u2026"));
    auto* progress = inEditor<QProgressBar>(editor, QStringLiteral("document.field.choice-progress"));
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisibleTo(editor));
    // With minimum and maximum both 0, a QProgressBar shows a busy indicator instead of a share of
    // the work done.
    EXPECT_EQ(progress->maximum(), 0) << "it runs until the choices come";

    // Once they come, the indicator goes.
    DocumentFieldInputs ready = rig.view->inputs();
    ready.options.choiceStatus = DocumentChoiceStatus::ready(false);
    ready.options.selections = {{"c1", "Crew one"}};
    rig.view->setInputs(std::move(ready));
    settle();
    EXPECT_EQ(inEditor(rig.editor(), QStringLiteral("document.field.choice-progress")), nullptr);
    EXPECT_NE(choice(rig.editor(), "Crew one"), nullptr);
}
