// The keys every sheet shares, on a dialog built like the application's
// sheets: a close button first in focus order, then the fields, then the
// buttons. Keys are typed into the window, so they land wherever the focus is.
#include <KestraneDesignSystem/KestraneSheetKeys.h>

#include <KestraneTestSupport/ScreenTestSupport.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using KestraneTestSupport::pressInWindow;
using KestraneTestSupport::typeIntoWindow;

// An open sheet with counters on its buttons, so a test can type and then see which button acted.
// The host owns the sheet and the sheet owns every control, so the raw pointers last as long as
// the rig. The click handlers capture this, so a rig must stay where it was built; the tests keep
// it in a local variable and pass it by reference.
struct SheetKeysRig {
    // Members are initialised in the order of declaration: the host has to come before the sheet,
    // and the sheet before the buttons that take it as their parent.
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    QDialog* sheet = new QDialog(host.get());
    QPushButton* close = new QPushButton(QStringLiteral("Close"), sheet);
    // The line and the note stay null unless the constructor is asked for them, so check before
    // use where the rig's shape varies.
    QLineEdit* line = nullptr;
    QPlainTextEdit* note = nullptr;
    QPushButton* cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    QPushButton* save = new QPushButton(QStringLiteral("Save"), sheet);
    // Close and Cancel both reject the sheet, so only separate counters can tell which of them was
    // pressed.
    int closes = 0;
    int cancels = 0;
    int saves = 0;

    // Each flag adds one field or names Save as the primary button. Save exists in either case;
    // without withPrimary the key handling is simply not told about it.
    SheetKeysRig(bool withLine, bool withNote, bool withPrimary)
    {
        auto* column = new QVBoxLayout(sheet);
        column->addWidget(close);
        if (withLine) {
            line = new QLineEdit(QStringLiteral("North"), sheet);
            column->addWidget(line);
        }
        if (withNote) {
            note = new QPlainTextEdit(QStringLiteral("Gate"), sheet);
            column->addWidget(note);
        }
        column->addWidget(cancel);
        column->addWidget(save);
        QObject::connect(close, &QPushButton::clicked, sheet, [this] {
            ++closes;
            sheet->reject();
        });
        QObject::connect(cancel, &QPushButton::clicked, sheet, [this] {
            ++cancels;
            sheet->reject();
        });
        // Save only counts and leaves the sheet open, so a test can still inspect the fields
        // afterwards.
        QObject::connect(save, &QPushButton::clicked, sheet, [this] { ++saves; });
        // Installed once all controls exist and before the sheet opens, so the very first opening
        // already has its focus placed.
        KestraneMac::KestraneSheetKeys::install(sheet, withPrimary ? save : nullptr);
        host->show();
        // An EXPECT because GoogleTest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        // open() returns at once, unlike exec(), so the test body goes on and can send keys.
        sheet->open();
    }
};

} // namespace

// Three shapes of sheet: with a line the line gets the focus, with only a note the note does, and
// with neither the sheet itself does. Existing text must survive, so the cursor has to be at its
// end with nothing selected.
TEST(KestraneSheetKeys, TheFirstFieldTakesTheFirstKeysAtItsEnd)
{
    {
        SCOPED_TRACE("a one-line field");
        SheetKeysRig rig(true, true, true);
        EXPECT_EQ(rig.sheet->focusWidget(), rig.line);
        // A Space first: on the close button it would close the sheet.
        typeIntoWindow(*rig.sheet, QStringLiteral(" yard"));
        // Had "North" been selected, the typing would have replaced it and left only " yard".
        EXPECT_EQ(rig.line->text(), QStringLiteral("North yard")) << "the dialog's tab focus selected the text";
        EXPECT_TRUE(rig.sheet->isVisible());
        EXPECT_EQ(rig.closes, 0);
        // Once the window is active the text is not selected either.
        rig.sheet->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(rig.sheet));
        typeIntoWindow(*rig.sheet, QStringLiteral("s"));
        EXPECT_EQ(rig.line->text(), QStringLiteral("North yards"));
    }
    {
        SCOPED_TRACE("a multi-line field");
        SheetKeysRig rig(false, true, true);
        typeIntoWindow(*rig.sheet, QStringLiteral(" 2"));
        EXPECT_EQ(rig.note->toPlainText(), QStringLiteral("Gate 2"));
    }
    {
        SCOPED_TRACE("nothing to type");
        SheetKeysRig rig(false, false, true);
        EXPECT_EQ(rig.sheet->focusWidget(), rig.sheet) << "no button, where a Space would act";
        typeIntoWindow(*rig.sheet, QStringLiteral(" "));
        pressInWindow(*rig.sheet, Qt::Key_Return);
        EXPECT_TRUE(rig.sheet->isVisible());
        // The Space and the Return together must have pressed none of the three buttons.
        EXPECT_EQ(rig.closes + rig.cancels + rig.saves, 0);
    }
}

// Return presses the primary button from a line, but in a note it types a new line and needs Ctrl
// to complete. A focused button takes precedence over the primary.
TEST(KestraneSheetKeys, ReturnCompletesFromTypingAndNeverPressesAnExit)
{
    struct Case {
        const char* name;
        bool withLine;
        bool withNote;
        std::function<void(SheetKeysRig&)> keys;
        int saves;
        int cancels;
        // Compared only when the rig has a note; the cases with a line leave it empty.
        QString note;
    };
    const std::vector<Case> cases{
        {"Return in a line", true, false, [](SheetKeysRig& r) { pressInWindow(*r.sheet, Qt::Key_Return); }, 1, 0, {}},
        {"Enter on the keypad", true, false,
         [](SheetKeysRig& r) { pressInWindow(*r.sheet, Qt::Key_Enter, Qt::KeypadModifier); }, 1, 0, {}},
        {"Return in a note types a line", false, true, [](SheetKeysRig& r) { pressInWindow(*r.sheet, Qt::Key_Return); },
         0, 0, QStringLiteral("Gate\n")},
        {"Ctrl+Return in a note", false, true,
         [](SheetKeysRig& r) { pressInWindow(*r.sheet, Qt::Key_Return, Qt::ControlModifier); }, 1, 0, QStringLiteral("Gate")},
        {"Return on a focused Cancel presses Cancel", true, false,
         [](SheetKeysRig& r) {
             // Moving the focus makes Return act on Cancel: one cancel is expected and no save.
             r.cancel->setFocus();
             pressInWindow(*r.sheet, Qt::Key_Return);
         },
         0, 1, {}},
        {"a disabled primary is not pressed", true, false,
         [](SheetKeysRig& r) {
             r.save->setEnabled(false);
             pressInWindow(*r.sheet, Qt::Key_Return);
         },
         0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetKeysRig rig(c.withLine, c.withNote, true);
        c.keys(rig);
        EXPECT_EQ(rig.saves, c.saves);
        EXPECT_EQ(rig.cancels, c.cancels);
        // Checked for every case: whatever Return does, it must not reach the Close button.
        EXPECT_EQ(rig.closes, 0);
        if (rig.note) {
            EXPECT_EQ(rig.note->toPlainText(), c.note);
        }
    }
    {
        // The rig passes a null primary here, and Return must not fall through to some other
        // button of the dialog.
        SCOPED_TRACE("without a primary, Return in a line presses nothing");
        SheetKeysRig rig(true, false, false);
        pressInWindow(*rig.sheet, Qt::Key_Return);
        EXPECT_TRUE(rig.sheet->isVisible());
        EXPECT_EQ(rig.closes + rig.cancels + rig.saves, 0);
    }
}

// Untouched means that the user has typed nothing. Escape then ends the sheet without a prompt,
// and finished is emitted once, so code waiting for that signal hears of this exit too.
TEST(KestraneSheetKeys, EscapeEndsAnUntouchedSheetThroughFinished)
{
    SheetKeysRig rig(true, false, true);
    QSignalSpy finished(rig.sheet, &QDialog::finished);
    // Text the sheet was given is no typing.
    rig.line->setText(QStringLiteral("Gate"));
    pressInWindow(*rig.sheet, Qt::Key_Escape);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(rig.sheet->isVisible());
    EXPECT_FALSE(rig.sheet->findChild<QDialog*>(QStringLiteral("sheet.discard-confirmation")));
    // Opened again, it places the focus again.
    rig.sheet->open();
    // "Gate" plus "s" gives "Gates" only if the field has the focus again, with the cursor at the
    // end and nothing selected.
    typeIntoWindow(*rig.sheet, QStringLiteral("s"));
    EXPECT_EQ(rig.line->text(), QStringLiteral("Gates"));
}

// What the user typed is never thrown away by a key: Escape asks first, and
// in the prompt Return and Escape keep editing.
TEST(KestraneSheetKeys, EscapeOnTypingAsksAndOnlyDiscardEndsTheSheet)
{
    // Each case types one letter, presses Escape and then answers the prompt by key or by mouse.
    // Only the Discard button may end the sheet.
    const struct {
        const char* name;
        bool inNote;
        std::function<void(QDialog& prompt)> answer;
        bool discards;
    } cases[] = {
        {"Return keeps editing", false, [](QDialog& p) { pressInWindow(p, Qt::Key_Return); }, false},
        {"Escape keeps editing", false, [](QDialog& p) { pressInWindow(p, Qt::Key_Escape); }, false},
        {"Keep editing", false,
         [](QDialog& p) { QTest::mouseClick(p.findChild<QPushButton*>(QStringLiteral("sheet.keep-editing")), Qt::LeftButton); },
         false},
        {"Discard", false,
         [](QDialog& p) { QTest::mouseClick(p.findChild<QPushButton*>(QStringLiteral("sheet.discard")), Qt::LeftButton); },
         true},
        {"a note, Return keeps editing", true, [](QDialog& p) { pressInWindow(p, Qt::Key_Return); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SheetKeysRig rig(!c.inNote, c.inNote, true);
        QSignalSpy finished(rig.sheet, &QDialog::finished);
        typeIntoWindow(*rig.sheet, QStringLiteral("x"));
        pressInWindow(*rig.sheet, Qt::Key_Escape);
        // The prompt may be destroyed once it is answered. QPointer then turns null, which is why
        // the later check accepts either a missing or a hidden prompt.
        QPointer<QDialog> prompt = rig.sheet->findChild<QDialog*>(QStringLiteral("sheet.discard-confirmation"));
        ASSERT_TRUE(prompt);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
        EXPECT_TRUE(rig.sheet->isVisible());
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Discard changes?"));
        c.answer(*prompt);
        if (c.discards) {
            // The sheet may finish only after further events have run, so the test waits for the
            // signal, for up to five seconds.
            ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 5000));
            EXPECT_FALSE(rig.sheet->isVisible());
            // The sheet is closed now, so the checks below, which type into it, apply only to the
            // answers that keep it open.
            continue;
        }
        EXPECT_TRUE(!prompt || !prompt->isVisible());
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(rig.sheet->isVisible());
        // The typing is there, and the keys go on into it.
        typeIntoWindow(*rig.sheet, QStringLiteral("y"));
        // The text grows from "Gate" by the x typed before the prompt and the y typed after it,
        // which proves that the focus came back with the cursor in place.
        if (c.inNote) {
            EXPECT_EQ(rig.note->toPlainText(), QStringLiteral("Gatexy"));
        } else {
            EXPECT_EQ(rig.line->text(), QStringLiteral("Northxy"));
        }
    }
}

// A sheet whose own rule is that Escape cancels, and a field that holds no
// work (a search), let Escape end the sheet at once.
TEST(KestraneSheetKeys, EscapeClosesWhereTheSheetOrTheFieldSaysSo)
{
    // Both exceptions are set on a sheet that is already installed and open. The typed "x" would
    // otherwise bring up the prompt, as in the test above.
    for (const bool sheetSays : {true, false}) {
        SCOPED_TRACE(sheetSays ? "sheet" : "field");
        SheetKeysRig rig(true, false, true);
        if (sheetSays)
            KestraneMac::KestraneSheetKeys::letEscapeClose(rig.sheet);
        else
            KestraneMac::KestraneSheetKeys::holdsNoTyping(rig.line);
        QSignalSpy finished(rig.sheet, &QDialog::finished);
        typeIntoWindow(*rig.sheet, QStringLiteral("x"));
        pressInWindow(*rig.sheet, Qt::Key_Escape);
        // Counted right after the key press, without waiting: Escape has to end the sheet
        // directly.
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(rig.sheet->findChild<QDialog*>(QStringLiteral("sheet.discard-confirmation")));
    }
}
