/*
 * Drives the heading widgets of a document page with simulated clicks and keys, then checks what
 * they show and what they hand to their callbacks. The callbacks write into local variables, so
 * each check compares what the host would have received. Widgets that must take focus or open a
 * sheet are held by an ActiveHost and shown with showActive() before any input, while those read
 * only for names, sizes or sections are built directly on the stack. Focus and closing sheets
 * depend on the event loop, which is why those steps wait with qWaitFor instead of checking at
 * once.
 */
#include "SheetKitTestSupport.h"

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentHeadingPills.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPageHeading.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillFaces.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentProjectPicker.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetRow.h>

#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace KestraneDocumentsViews;
using KestraneDocuments::DocumentTitleDraft;

namespace {

void headingType(QWidget* widget, const QString& text)
{
    QTest::keyClicks(widget, text);
}

// The flag that ends each entry decides the section: p1 carries true and is listed under
// "Suggested", while p2 and p3 carry false and go under "All projects". The picker tests below
// rely on that split and on this order.
std::vector<DocumentProjectChoice> headingProjects()
{
    return {{QStringLiteral("p1"), QStringLiteral("Harbour tower"), QStringLiteral("Level 3"), true},
            {QStringLiteral("p2"), QStringLiteral("Depot"), std::nullopt, false},
            {QStringLiteral("p3"), QStringLiteral("Café fit-out"), std::nullopt, false}};
}

// Flattens each section to "title:id,id", so one list comparison covers section order, row order
// and membership. Rows p2 and p3 give "All projects:p2,p3", and a section without rows still
// leaves its title and colon, as in "Suggested:".
QStringList headingSectionIDs(const DocumentProjectPicker& picker)
{
    QStringList out;
    for (const auto& section : picker.sections()) {
        QStringList ids;
        for (const auto& item : section.items)
            ids << item.id;
        out << section.title.value_or(QString()) + ":" + ids.join(',');
    }
    return out;
}

} // namespace

// The cases run one after another on the same widget, so their order matters: the first two must
// leave "Site walk" in place, because the second relies on it still being the current title.
TEST(DocumentEditableTitle, EditsInPlaceAndSavesOnlyAChangedTrimmedText)
{
    SheetKitTestSupport::ActiveHost host;
    std::vector<QString> saved;
    auto* title = host.hold(new DocumentEditableTitle(DocumentEnvironment(), QStringLiteral("Site walk"), QStringLiteral("Untitled"),
                                                      [&](const QString& t) { saved.push_back(t); },
                                                      DocumentTextStyle::title2(), DocumentEditableTitle::Role::title));
    ASSERT_TRUE(host.showActive());
    ASSERT_TRUE(title->titleButton());
    EXPECT_EQ(title->titleButton()->objectName(), "document.title");
    EXPECT_EQ(title->titleButton()->accessibleName(), "Title, Site walk");
    EXPECT_EQ(title->titleButton()->accessibleDescription(), "Edits the title in place.");

    struct Case {
        QString typed;
        std::vector<QString> saved;
        // Chooses how the edit ends, by Return or by losing focus. Both must close the draft and
        // apply the same trimming.
        bool byReturn;
    };
    // Blank text saves nothing. "  Site walk  " trims to the current title and saves nothing
    // either. "  Roof   and  walls " loses its outer blanks only, so the inner runs of three and
    // two spaces survive in the saved text.
    const std::vector<Case> cases{
        {QStringLiteral("   "), {}, true},
        {QStringLiteral("  Site walk  "), {}, false},
        {QStringLiteral("  Roof   and  walls "), {QStringLiteral("Roof   and  walls")}, true},
    };
    for (const Case& c : cases) {
        saved.clear();
        // The button is fetched again in each round instead of being kept in a variable, and the
        // last check of the round makes sure it is back after the edit.
        QTest::mouseClick(title->titleButton(), Qt::LeftButton);
        ASSERT_TRUE(title->draft());
        // The input and its focus may arrive after the click returns, so the condition tests the
        // pointer again on each poll. The streamed values tell a missing input apart from one that
        // is hidden or lost focus to another widget.
        ASSERT_TRUE(QTest::qWaitFor([&] { return title->input() && title->input()->hasFocus(); }, 30000))
            << "draft " << title->draft().has_value() << " input " << (title->input() != nullptr) << " visible "
            << (title->input() && title->input()->isVisible()) << " focus "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        // The input opens with the old title in it. Emptying it makes the typed text a replacement
        // and gives the one moment at which the placeholder can be checked.
        title->input()->selectAll();
        title->input()->del();
        EXPECT_TRUE(title->placeholderLabel()->isVisible()) << "an empty draft shows the placeholder";
        EXPECT_EQ(title->placeholderLabel()->objectName(), "document.title-placeholder");
        headingType(title->input(), c.typed);
        // Holds for the first case too, where only three blanks were typed: the placeholder goes
        // by the raw text, not by the trimmed one.
        EXPECT_FALSE(title->placeholderLabel()->isVisible());
        if (c.byReturn)
            QTest::keyClick(title->input(), Qt::Key_Return);
        else
            title->input()->clearFocus();
        // The draft closes even when nothing is saved, so a rejected text does not keep the editor
        // open.
        EXPECT_FALSE(title->draft());
        EXPECT_EQ(saved, c.saved);
        // The host passes the saved title back; it shows at once.
        if (!c.saved.empty())
            title->setTitle(c.saved.front());
        ASSERT_TRUE(title->titleButton());
    }
    // Only the last case reached setTitle(), so this is the text the host handed back.
    EXPECT_EQ(title->readText(), "Roof   and  walls");

    // Read-only: a header that never edits; a blank title reads the placeholder.
    DocumentEditableTitle readOnly(DocumentEnvironment(), QStringLiteral("  "), QStringLiteral("Untitled"), {},
                                   DocumentTextStyle::body(), DocumentEditableTitle::Role::heading);
    // The empty save callback makes this title read-only, so it has a label and no button.
    EXPECT_EQ(readOnly.titleButton(), nullptr);
    ASSERT_TRUE(readOnly.readLabel());
    EXPECT_EQ(readOnly.readLabel()->objectName(), "document.heading");
    EXPECT_EQ(readOnly.readLabel()->text(), "Untitled");
    EXPECT_EQ(readOnly.readLabel()->property("accessibilityTraits").toString(), "header");

    // An empty title with a save callback can still be edited, and its accessible name falls back
    // to the placeholder, giving "Heading, Section".
    DocumentEditableTitle heading(DocumentEnvironment(), QString(), QStringLiteral("Section"), [](const QString&) {},
                                  DocumentTextStyle::body(), DocumentEditableTitle::Role::heading);
    EXPECT_EQ(heading.titleButton()->accessibleName(), "Heading, Section");
    EXPECT_EQ(heading.titleButton()->accessibleDescription(), "Edits the heading in place.");
    DocumentEditableTitle compact(DocumentEnvironment(), QStringLiteral("A"), QString(), [](const QString&) {},
                                  DocumentTextStyle::caption(), DocumentEditableTitle::Role::compactTitle);
    // The compact role sets its own font: the caption style passed in gives way to a demi-bold
    // title2.
    EXPECT_EQ(compact.titleFont(), DocumentTextStyle::title2(QFont::DemiBold));
    EXPECT_EQ(compact.titleButton()->objectName(), "document.title");
}

// The draft lives in the test's own variable and the widget reaches it through the binding, so
// opening, typing and finishing can be read from that variable directly.
TEST(DocumentRenameableTitle, RenamesThroughTheCallersDraft)
{
    SheetKitTestSupport::ActiveHost host;
    std::optional<DocumentTitleDraft> draft;
    std::vector<QString> renamed;
    // An empty optional means that no edit is under way, so the setter takes an optional as well:
    // finishing writes the empty value back.
    DocumentTitleDraftBinding binding{[&] { return draft; }, [&](std::optional<DocumentTitleDraft> value) { draft = value; }};
    auto* title = host.hold(new DocumentRenameableTitle(DocumentEnvironment(), QStringLiteral("Site walk"), Qt::black, binding,
                                                        [&](const QString& t) { renamed.push_back(t); }));
    ASSERT_TRUE(host.showActive());
    ASSERT_TRUE(title->titleButton());
    EXPECT_EQ(title->titleButton()->objectName(), "document.item-title");
    EXPECT_EQ(title->titleButton()->accessibleName(), "Title, Site walk");
    QTest::mouseClick(title->titleButton(), Qt::LeftButton);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->original, "Site walk");
    ASSERT_TRUE(title->editor());
    auto* input = title->editor()->input();
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasFocus(); }, 30000));
    input->selectAll();
    input->del();
    EXPECT_EQ(title->editor()->sizeHint().height(), input->height()) << "one line even when empty";
    // Inner runs of blanks collapse here, unlike in DocumentEditableTitle. " Site   walk " becomes
    // "Site walk", which equals the original and gives no rename, and "  Roof  survey " below
    // becomes "Roof survey".
    headingType(input, QStringLiteral(" Site   walk "));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_FALSE(draft);
    EXPECT_TRUE(renamed.empty()) << "the same words give no rename";

    QTest::mouseClick(title->titleButton(), Qt::LeftButton);
    // The second click starts a new edit, so the input is taken from the current editor and not
    // from the pointer of the first edit.
    input = title->editor()->input();
    input->selectAll();
    input->del();
    headingType(input, QStringLiteral("  Roof  survey "));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(renamed, std::vector<QString>{QStringLiteral("Roof survey")});
    // A second finish finds no draft.
    title->finish();
    EXPECT_EQ(renamed.size(), 1u);

    // The binding alone does not make a title editable: without a rename callback there is no
    // button.
    DocumentRenameableTitle readOnly(DocumentEnvironment(), QStringLiteral("Fixed"), Qt::black, binding, {});
    EXPECT_EQ(readOnly.titleButton(), nullptr);
}

// Builds the editor without a title widget around it and never shows it. The keys are sent
// straight to its input, so no focus is needed.
TEST(DocumentInlineTitleEditor, SizesToItsTextWithASuffix)
{
    // The draft must be filled beforehand, since no title button is there to start one.
    std::optional<DocumentTitleDraft> draft = DocumentTitleDraft(QStringLiteral("Short"));
    DocumentTitleDraftBinding binding{[&] { return draft; }, [&](std::optional<DocumentTitleDraft> value) { draft = value; }};
    DocumentInlineTitleEditor editor(DocumentEnvironment(), binding, false, QStringLiteral(" (required)"), [] {});
    ASSERT_TRUE(editor.suffixLabel());
    EXPECT_EQ(editor.input()->accessibleName(), "Title, Short");
    // Comparing with the width before typing keeps the check independent of the font in use.
    const int before = editor.input()->width();
    QTest::keyClicks(editor.input(), QStringLiteral(" and longer"));
    EXPECT_GT(editor.input()->width(), before);
    // The typed text is in the draft before any finish, and the accessible name follows it as
    // well.
    EXPECT_EQ(draft->text, "Short and longer");
    EXPECT_EQ(editor.input()->accessibleName(), "Title, Short and longer");
}

TEST(DocumentHeadingPills, PeopleAndLocation)
{
    const DocumentEnvironment environment;
    int taps = 0;
    // No count differs from a count of zero: here the accessible value is empty, while zero reads
    // "0 people". Neither shows a number on the pill.
    DocumentPeopleButton absent(environment, std::nullopt, [&] { ++taps; });
    EXPECT_EQ(absent.objectName(), "document.people");
    EXPECT_EQ(absent.accessibleName(), "Attending");
    EXPECT_EQ(DocumentAccessibility::value(&absent), "");
    EXPECT_EQ(absent.accessibleDescription(), "View or add attendees");
    EXPECT_EQ(absent.countText(), std::nullopt);
    // The size hint stays at least 44 by 44 even when the pill has no number to widen it.
    EXPECT_GE(absent.sizeHint().width(), 44);
    EXPECT_GE(absent.sizeHint().height(), 44);
    struct Case {
        int count;
        std::optional<QString> shown;
        QString value;
    };
    // Counts below 1 show no number but are still reported in the accessible value. One person
    // takes the singular. The visible 12345 is formatted by the locale, for instance with a group
    // separator, while the accessible value keeps plain digits.
    for (const Case& c : {Case{0, std::nullopt, QStringLiteral("0 people")}, Case{-2, std::nullopt, QStringLiteral("-2 people")},
                          Case{1, QStringLiteral("1"), QStringLiteral("1 person")},
                          Case{12345, QLocale().toString(12345), QStringLiteral("12345 people")}}) {
        DocumentPeopleButton pill(environment, c.count, {});
        EXPECT_EQ(pill.countText(), c.shown) << c.count;
        EXPECT_EQ(DocumentAccessibility::value(&pill), c.value) << c.count;
    }
    QTest::mouseClick(&absent, Qt::LeftButton);
    EXPECT_EQ(taps, 1);

    // Without an address the pill turns into an "Add location" button. The "No location" text
    // passed in is not drawn, as the face has no title label.
    DocumentLocationButton add(environment, std::nullopt, QStringLiteral("No location"), {});
    EXPECT_EQ(add.objectName(), "note.location.pill");
    EXPECT_EQ(add.accessibleName(), "Add location");
    EXPECT_EQ(add.iconSymbol(), "mappin.and.ellipse");
    EXPECT_EQ(add.face()->titleLabel(), nullptr);
    EXPECT_FALSE(add.isEnabled()) << "no action: inactive";
    // The two texts differ so that the check can tell them apart: the accessible value must be the
    // shorter "Harbour front".
    DocumentLocationButton place(environment, QStringLiteral("A very long site address on the harbour front"),
                                 QStringLiteral("Harbour front"), [&] { ++taps; });
    EXPECT_EQ(place.accessibleName(), "Location");
    EXPECT_EQ(DocumentAccessibility::value(&place), "Harbour front");
    EXPECT_EQ(place.iconSymbol(), "mappin");
    // The face's width and the shortened text are read only once the pill has its hinted size and
    // has been shown.
    place.resize(place.sizeHint());
    place.show();
    // However long the address, the face may be at most 152 wide.
    EXPECT_LE(place.face()->width(), 132 + 20);
    EXPECT_TRUE(place.face()->titleLabel()->text().endsWith(QChar(0x2026))) << "cut at its end";
    const QLabel* title = place.face()->titleLabel();
    EXPECT_EQ(title->palette().color(title->foregroundRole()), environment.documentTheme.secondary)
        << "drawn in the secondary colour, not the button's text colour";
    // The click lands two pixels from the corner, well away from the centre. The counter is shared
    // with the people pill, so it goes from 1 to 2.
    QTest::mouseClick(&place, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(taps, 2) << "the whole rectangle takes taps";
}

// Clicking a row changes only the staged choice, and the action of confirm() is what reports it.
// Each picker below starts from a different mix of list, current id and current name.
TEST(DocumentProjectPicker, StagesThenMovesOrRemoves)
{
    const DocumentEnvironment environment;
    // An entry without a value stands for removal from the project, which differs from an empty
    // vector, where nothing was reported at all.
    std::vector<std::optional<QString>> chosen;
    const auto select = [&](std::optional<QString> id) { chosen.push_back(id); };

    // With no current project there is nothing to remove, so the removal row is missing, and
    // confirm stays disabled until something is staged.
    DocumentProjectPicker none(environment, headingProjects(), std::nullopt, std::nullopt, select, {});
    EXPECT_EQ(headingSectionIDs(none), (QStringList{"Suggested:p1", "All projects:p2,p3"}));
    EXPECT_EQ(none.removeRow(), nullptr);
    EXPECT_EQ(none.confirm().title, "Move");
    EXPECT_FALSE(none.confirm().isEnabled);

    // The current project gets a section of its own and leaves "All projects", so p2 is not listed
    // twice.
    DocumentProjectPicker current(environment, headingProjects(), QStringLiteral("p2"), QStringLiteral("Depot"), select, {});
    EXPECT_EQ(headingSectionIDs(current), (QStringList{"Current:p2", "Suggested:p1", "All projects:p3"}));
    ASSERT_TRUE(current.removeRow());
    EXPECT_EQ(current.removeRow()->objectName(), "capture.project.choice.none");
    // The current project's own row changes nothing.
    current.picker()->findChild<QAbstractButton*>(QStringLiteral("capture.project.choice.p2"))->click();
    EXPECT_FALSE(current.changed());
    current.picker()->findChild<QAbstractButton*>(QStringLiteral("capture.project.choice.p3"))->click();
    EXPECT_TRUE(current.changed());
    EXPECT_EQ(current.confirm().title, "Move");
    EXPECT_TRUE(chosen.empty()) << "a row only stages";
    current.removeRow()->click();
    // The row is asked for again after the click, so the selection is read from the row that is
    // now in place.
    ASSERT_TRUE(current.removeRow());
    EXPECT_TRUE(current.removeRow()->isSelected());
    // confirm() is read afresh after each staging, because its title follows the choice: "Move"
    // for p3, "Remove" once the removal row is selected. The identifier stays
    // "capture.project.move" in both.
    EXPECT_EQ(current.confirm().title, "Remove");
    EXPECT_EQ(current.confirm().identifier, "capture.project.move");
    current.confirm().action();
    EXPECT_EQ(chosen, (std::vector<std::optional<QString>>{std::nullopt}));

    // A current id the list lacks: its name makes the row; without one, no section but removal.
    DocumentProjectPicker named(environment, {}, QStringLiteral("x"), QStringLiteral("Old site"), select, {});
    // An empty project list still yields both standard sections, only without rows.
    EXPECT_EQ(headingSectionIDs(named), (QStringList{"Current:x", "Suggested:", "All projects:"}));
    DocumentProjectPicker unnamed(environment, headingProjects(), QStringLiteral("x"), std::nullopt, select, {});
    EXPECT_EQ(headingSectionIDs(unnamed), (QStringList{"Suggested:p1", "All projects:p2,p3"}));
    // Removal depends on the current id, not on its name or its presence in the list, so a project
    // that cannot be shown can still be removed.
    EXPECT_TRUE(unnamed.removeRow());
}

// Creating a project must wait until the picker's sheet is gone. The test then goes through the
// other two ways to close it, confirming a choice and closing without one.
TEST(DocumentProjectButton, OpensThePickerAndCreatesOnlyAfterItClosed)
{
    SheetKitTestSupport::ActiveHost host;
    std::vector<std::optional<QString>> selected;
    int created = 0;
    // Starts as true, so the check below passes only if the callback really ran and found no
    // sheet.
    bool pickerOpenAtCreation = true;
    // Declared before the widget is built so that the creation callback can capture the variable
    // and read the finished pointer when it is called.
    DocumentProjectButton* button = nullptr;
    button = host.hold(new DocumentProjectButton(
        DocumentEnvironment(), std::nullopt, std::nullopt, headingProjects(),
        [&](std::optional<QString> id) { selected.push_back(id); },
        [&] {
            ++created;
            // The sheet is looked up inside the callback, because a check made after it could not
            // tell whether the sheet had closed before or after the creation.
            pickerOpenAtCreation = button->sheet() != nullptr;
        }));
    ASSERT_TRUE(host.showActive());
    EXPECT_EQ(button->objectName(), "capture-project-picker");
    EXPECT_EQ(button->accessibleName(), "Capture project");
    EXPECT_EQ(DocumentAccessibility::value(button), "No project");

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->sheet());
    auto* newRow = button->sheet()->findChild<QAbstractButton*>(QStringLiteral("capture.project.new"));
    ASSERT_TRUE(newRow);
    newRow->click();
    // The row click itself does not have to create anything. The callback may come later, once the
    // sheet has closed, so the event loop has to run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return created == 1; }, 30000));
    EXPECT_FALSE(pickerOpenAtCreation);

    // Choosing a project commits and closes; closing otherwise creates nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->openPicker());
    button->openPicker()->picker()->findChild<QAbstractButton*>(QStringLiteral("capture.project.choice.p1"))->click();
    // The row click has only staged p1, and the sheet's confirm button commits it.
    button->sheet()->confirmButton()->click();
    EXPECT_EQ(selected, (std::vector<std::optional<QString>>{QStringLiteral("p1")}));
    // The old sheet must be gone before the button is clicked again, or the next check could find
    // the sheet that is still closing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->sheet() == nullptr; }, 30000));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->sheet());
    button->sheet()->requestClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->sheet() == nullptr; }, 30000));
    EXPECT_EQ(created, 1);

    // Without callbacks the button is inactive but still reports its project.
    DocumentProjectButton disabled(DocumentEnvironment(), QStringLiteral("Depot"), QStringLiteral("p2"), {}, {}, {});
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_EQ(DocumentAccessibility::value(&disabled), "Depot");
    DocumentProjectButton idOnly(DocumentEnvironment(), std::nullopt, QStringLiteral("p2"), {}, [](std::optional<QString>) {}, {});
    auto* icon = idOnly.face()->findChild<DocumentProjectFolderIcon*>();
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->assigned()) << "an id without a name still reads as assigned";
}

// Covers a host that destroys the button from within its own selection callback. The sheet must
// close although the button that opened it no longer exists.
TEST(DocumentProjectButton, AHostThatRebuildsItsHeadingOnTheChoiceStillClosesThePicker)
{
    SheetKitTestSupport::ActiveHost host;
    std::vector<std::optional<QString>> selected;
    // A QPointer turns null when the button is deleted, so the later check can read it without
    // touching freed memory.
    QPointer<DocumentProjectButton> button;
    button = host.hold(new DocumentProjectButton(DocumentEnvironment(), std::nullopt, std::nullopt, headingProjects(),
                                                 [&](std::optional<QString> id) {
                                                     // The id is recorded before the delete and nothing
                                                     // follows the delete, so the callback uses no state
                                                     // once its button is gone.
                                                     selected.push_back(id);
                                                     // The host's new heading replaces this button at once.
                                                     delete button.data();
                                                 },
                                                 {}));
    ASSERT_TRUE(host.showActive());
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->openPicker());
    button->openPicker()->picker()->findChild<QAbstractButton*>(QStringLiteral("capture.project.choice.p1"))->click();
    // The sheet has to be taken from the button before the confirm click, since the button is gone
    // afterwards. Its QPointer lets the wait accept either a deleted sheet or a hidden one.
    QPointer<KestraneSheetFrame> sheet = button->sheet();
    sheet->confirmButton()->click();
    // Checked without a wait: the callback runs, and deletes the button, within the confirm click.
    EXPECT_FALSE(button);
    EXPECT_EQ(selected, (std::vector<std::optional<QString>>{QStringLiteral("p1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }, 30000));
}

TEST(DocumentPageHeading, PillsFollowTheEnvironmentAndNotesReport)
{
    // These inputs serve three headings in turn and are extended between them, so the bare heading
    // must be built before the timestamp and notes are set.
    DocumentPageHeadingInputs inputs;
    inputs.title = QStringLiteral("Roof survey");
    inputs.placeholder = QStringLiteral("Untitled capture");
    inputs.selectProject = [](std::optional<QString>) {};
    SheetKitTestSupport::ActiveHost bareHost;
    auto* bare = bareHost.hold(new DocumentPageHeading(DocumentEnvironment(), inputs));
    ASSERT_TRUE(bareHost.showActive());
    // The time capsule exists but is hidden when there is no timestamp, whereas the pills and
    // notes are not created at all.
    EXPECT_TRUE(bare->timeCapsule()->isHidden());
    EXPECT_EQ(bare->people(), nullptr);
    EXPECT_EQ(bare->location(), nullptr);
    EXPECT_EQ(bare->notes(), nullptr);
    // The hidden time capsule must not leave a gap at the start of the row.
    EXPECT_EQ(bare->project()->geometry().x(), 0) << "the project pill starts the row";

    // The notes read from and write to this string through the two functions below, so typed text
    // can be checked here.
    QString notes = QStringLiteral("Gutter loose");
    std::vector<bool> focus;
    std::vector<QRect> frames;
    inputs.timestamp = QStringLiteral("Today at 09:30");
    inputs.notes = DocumentPageNotesInputs{[&] { return notes; }, [&](const QString& text) { notes = text; }, true, true,
                                           [&](const QRect& frame) { frames.push_back(frame); },
                                           [&](bool focused) { focus.push_back(focused); }};
    // The people and location pills come from the environment, while the timestamp and notes come
    // from the inputs.
    DocumentEnvironment environment;
    environment.documentPeopleAction = [] {};
    environment.documentPeopleCount = 3;
    environment.documentLocationPill = DocumentLocationPill{QStringLiteral("Harbour"), QStringLiteral("Harbour front")};
    SheetKitTestSupport::ActiveHost host;
    auto* heading = host.hold(new DocumentPageHeading(environment, inputs));
    ASSERT_TRUE(host.showActive());
    ASSERT_TRUE(heading->timestamp());
    EXPECT_EQ(heading->timestamp()->objectName(), "capture.date");
    EXPECT_EQ(heading->timestamp()->text(), "Today at 09:30");
    ASSERT_TRUE(heading->people());
    EXPECT_EQ(heading->people()->countText(), "3");
    ASSERT_TRUE(heading->location());
    EXPECT_TRUE(heading->location()->isEnabled() == false) << "no location action";
    ASSERT_TRUE(heading->notes());
    EXPECT_EQ(heading->notes()->objectName(), "capture.inline-notes");
    EXPECT_EQ(heading->notes()->accessibleName(), "Capture notes");
    ASSERT_TRUE(QTest::qWaitFor([&] { return heading->notes()->hasFocus(); }, 30000)) << "asked for focus when shown";
    EXPECT_EQ(focus.front(), true);
    EXPECT_FALSE(frames.empty());
    // Without this the "!" could land wherever the cursor stands instead of after "Gutter loose".
    heading->notes()->moveCursor(QTextCursor::End);
    QTest::keyClicks(heading->notes(), QStringLiteral("!"));
    EXPECT_EQ(notes, "Gutter loose!");
    const int oneLine = heading->notes()->sizeHint().height();
    // Return adds a line here instead of finishing. The twenty new lines take the text past the
    // limit, so visibleLines() must stop at maximumLines while the height is still more than that
    // of one line.
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(heading->notes(), Qt::Key_Return);
    EXPECT_EQ(heading->notes()->visibleLines(), DocumentPageNotes::maximumLines);
    EXPECT_GT(heading->notes()->sizeHint().height(), oneLine);
    // Withdrawing the request makes the notes give up focus, and the report arrives before the
    // call returns.
    heading->notes()->setFocusRequested(false);
    EXPECT_EQ(focus.back(), false);

    // Read-only notes show their text and take no input.
    inputs.notes->editable = false;
    inputs.notes->focusRequested = false;
    DocumentPageHeading readOnly(DocumentEnvironment(), inputs);
    EXPECT_FALSE(readOnly.notes()->isEnabled());
    // Only the beginning is compared, because the string still carries the "!" and line feeds
    // typed above.
    EXPECT_TRUE(readOnly.notes()->toPlainText().startsWith(QStringLiteral("Gutter loose")));
}
