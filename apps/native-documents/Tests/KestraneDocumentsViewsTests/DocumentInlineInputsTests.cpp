/*
 * Checks the inline inputs at the level of focus and keys: a one-line field, a growing body editor
 * and the Done button. The field may submit and lose focus many times, with each kind of event
 * reported separately, while the body editor reports a single result, whichever of Return or focus
 * loss comes first. Tests that depend on focus show the host first and wait for the focus to
 * arrive, and a plain QLineEdit in the same host serves as the place to move it to.
 */
#include "SheetKitTestSupport.h"

#include <KestraneDocumentsViews/InlineInputs/DocumentInlineBodyEditor.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentKeyboardDoneButton.h>

#include <QLineEdit>

using namespace KestraneDocumentsViews;
using SheetKitTestSupport::ActiveHost;

// The two counters keep submitting apart from leaving: Return may raise only the first and a focus
// change only the second.
TEST(DocumentInlineInputsTests, TextInputTakesFocusSubmitsOnReturnAndReportsEachFocusLoss)
{
    ActiveHost host;
    // Added before the tested field, so plain order would favour this one. The field has to ask
    // for focus itself, as the test does not set it at the start.
    auto* other = host.hold(new QLineEdit());
    other->setObjectName(QStringLiteral("other"));
    int submits = 0;
    int ends = 0;
    DocumentInlineTextInput::Options options;
    options.endEditing = [&] { ++ends; };
    auto* input = host.hold(new DocumentInlineTextInput(QStringLiteral("Weather"), QStringLiteral("Sun"), options,
                                                        [&] { ++submits; }));
    input->setObjectName(QStringLiteral("value"));
    ASSERT_TRUE(host.showActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return input->hasFocus(); }, 5000));
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(input->hasFrame());
    EXPECT_EQ(input->placeholderText(), QStringLiteral("Weather"));
    EXPECT_EQ(input->accessibleName(), QStringLiteral("Weather"));

    // The cursor must stand at the end when focus arrives: "Sun" plus "ny" gives "Sunny", while a
    // selected text would have been replaced.
    QTest::keyClicks(input, QStringLiteral("ny"));
    EXPECT_EQ(input->text(), QStringLiteral("Sunny"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    // Submitting keeps the focus.
    EXPECT_TRUE(input->hasFocus());
    EXPECT_EQ(ends, 0);

    other->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ends == 1; }, 5000));
    input->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return input->hasFocus(); }, 5000));
    other->setFocus();
    // The counter is cumulative, so 2 shows that the second loss was reported as well and not just
    // the first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ends == 2; }, 5000));
    EXPECT_EQ(submits, 1);
}

TEST(DocumentInlineInputsTests, TitlesHaveNoPlaceholderAndAGivenAccessibilityLabelWinsEvenEmpty)
{
    struct Case {
        const char* name;
        bool isTitle;
        // An absent label falls back to the title "Crew size", but an empty one counts as given
        // and leaves the accessible name empty.
        std::optional<QString> accessibilityLabel;
        QString placeholder;
        QString accessibleName;
    };
    const std::vector<Case> cases{
        {"value", false, std::nullopt, QStringLiteral("Crew size"), QStringLiteral("Crew size")},
        {"title", true, std::nullopt, QString(), QStringLiteral("Crew size")},
        {"given label", false, QStringLiteral("Number of workers"), QStringLiteral("Crew size"),
         QStringLiteral("Number of workers")},
        {"empty label", false, QString(), QStringLiteral("Crew size"), QString()},
    };
    for (const Case& c : cases) {
        DocumentInlineTextInput::Options options;
        options.isTitle = c.isTitle;
        options.accessibilityLabel = c.accessibilityLabel;
        // Without endEditing the field loses its focus silently.
        DocumentInlineTextInput input(QStringLiteral("Crew size"), QString(), options, {});
        EXPECT_EQ(input.placeholderText(), c.placeholder) << c.name;
        EXPECT_EQ(input.accessibleName(), c.accessibleName) << c.name;
        // The field gives itself no object name. That is left to its owner, as the first test does
        // with "value".
        EXPECT_TRUE(input.objectName().isEmpty()) << c.name;
    }
}

// An empty result means that the text ended as it began. Each case first finishes in its own way,
// then tries the other one to show that no second report follows.
TEST(DocumentInlineInputsTests, BodyEditorFinishesOnceWithTheEditedTextOrNothing)
{
    struct Case {
        const char* name;
        std::function<void(DocumentInlineBodyEditor*)> edit;
        bool byReturn;
        std::optional<QString> result;
    };
    // The result rests on comparing texts, not on whether keys were pressed: typing "!" and
    // deleting it yields nothing. Blanks are kept, so "Pour at 7" plus one space is reported as a
    // change.
    const std::vector<Case> cases{
        {"untouched", [](DocumentInlineBodyEditor*) {}, true, std::nullopt},
        {"changed and changed back",
         [](DocumentInlineBodyEditor* e) {
             QTest::keyClicks(e, QStringLiteral("!"));
             QTest::keyClick(e, Qt::Key_Backspace);
         },
         false, std::nullopt},
        {"white space counts", [](DocumentInlineBodyEditor* e) { QTest::keyClicks(e, QStringLiteral(" ")); }, true,
         QStringLiteral("Pour at 7 ")},
        {"new line then text",
         [](DocumentInlineBodyEditor* e) {
             // Shift+Return inserts the line feed, since plain Return would finish the edit here.
             QTest::keyClick(e, Qt::Key_Return, Qt::ShiftModifier);
             QTest::keyClicks(e, QStringLiteral("Crane ready"));
         },
         false, QStringLiteral("Pour at 7\nCrane ready")},
    };
    for (const Case& c : cases) {
        // An editor finishes only once, so each case needs a new one.
        ActiveHost host;
        auto* other = host.hold(new QLineEdit());
        std::vector<std::optional<QString>> finishes;
        auto* editor = host.hold(new DocumentInlineBodyEditor(QStringLiteral("Notes"), QStringLiteral("Pour at 7"),
                                                              std::nullopt,
                                                              [&](std::optional<QString> text) { finishes.push_back(text); }));
        ASSERT_TRUE(host.showActive());
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->hasFocus(); }, 5000)) << c.name;
        // Puts the typed text after "Pour at 7", which the expected results assume.
        editor->moveCursor(QTextCursor::End);
        c.edit(editor);
        EXPECT_TRUE(finishes.empty()) << c.name;
        if (c.byReturn)
            QTest::keyClick(editor, Qt::Key_Return);
        // Whichever comes first finishes; the other changes nothing.
        other->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !editor->hasFocus(); }, 5000));
        // The key is sent to the editor although its focus has gone, so this tries to finish an
        // editor that is already done.
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_EQ(finishes.size(), 1u) << c.name;
        EXPECT_EQ(finishes[0], c.result) << c.name;
        EXPECT_TRUE(editor->finished());
    }
}

// Heights are measured relative to the empty editor and the font's line spacing, so no fixed pixel
// value is assumed.
TEST(DocumentInlineInputsTests, BodyEditorGrowsWithItsLinesAndKeepsOneLineWhenEmpty)
{
    ActiveHost host;
    auto* editor = host.hold(new DocumentInlineBodyEditor(QStringLiteral("Notes"), QString(), std::nullopt, {}));
    ASSERT_TRUE(host.showActive());
    // Each measurement uses the same width of 300, so that differences come from the lines in the
    // text.
    const int empty = editor->textHeight(300);
    const int lineSpacing = QFontMetrics(editor->font()).lineSpacing();
    EXPECT_GE(empty, QFontMetrics(editor->font()).height());
    editor->setPlainText(QStringLiteral("one"));
    EXPECT_EQ(editor->textHeight(300), empty);
    // A trailing line feed counts its empty last line.
    editor->setPlainText(QStringLiteral("one\n"));
    // "one" and a line feed make two lines, hence one extra line spacing, with up to 2 pixels of
    // difference allowed. The three-line text below adds two spacings.
    EXPECT_NEAR(editor->textHeight(300), empty + lineSpacing, 2);
    editor->setPlainText(QStringLiteral("one\ntwo\nthree"));
    EXPECT_NEAR(editor->textHeight(300), empty + 2 * lineSpacing, 3);
    // The widget's real height is set through the layout and may lag behind the text, so it is
    // awaited before being stored.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->height() == editor->heightForWidth(editor->width()); }, 5000));
    const int three = editor->height();
    editor->setPlainText(QStringLiteral("one"));
    // Read without a wait, so the editor must already have shrunk when setPlainText() returns.
    EXPECT_LT(editor->height(), three);
}

// The button shares a host with a focused field, so a click that cleared the text or hid the
// button would show up here.
TEST(DocumentInlineInputsTests, DoneButtonIsNamedAndDoesNothing)
{
    ActiveHost host;
    auto* input = host.hold(new DocumentInlineTextInput(QStringLiteral("Value"), QStringLiteral("kept"), {}, {}));
    auto* done = host.hold(new DocumentKeyboardDoneButton());
    ASSERT_TRUE(host.showActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return input->hasFocus(); }, 5000));
    EXPECT_EQ(host.find(QStringLiteral("document.keyboard.done")), done);
    EXPECT_EQ(done->accessibleName(), QStringLiteral("Done"));
    EXPECT_EQ(done->size(), QSize(44, 44));
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(input->text(), QStringLiteral("kept"));
    EXPECT_TRUE(done->isVisible());
}
