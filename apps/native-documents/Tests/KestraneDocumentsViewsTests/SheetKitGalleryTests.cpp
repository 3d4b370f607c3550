/*
 * Draws the sheet widgets in their various states and saves each picture as a PNG beside the test
 * binary, for a person to look at. Nothing compares pixels: the test checks that the windows
 * appear, that the images save and that the search picture exists. It goes from loose pieces to a
 * prompt and then to a picker in three phases, with one environment shared by them all. Each
 * window is shown before it is grabbed, so its layout has its final size.
 */
#include "SheetKitTestSupport.h"

#include <KestraneDocumentsViews/InlineInputs/DocumentInlineBodyEditor.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentInlineTextInput.h>
#include <KestraneDocumentsViews/InlineInputs/DocumentKeyboardDoneButton.h>
#include <KestraneDocumentsViews/SheetKit/KestranePickerSheet.h>
#include <KestraneDocumentsViews/SheetKit/KestranePromptSheet.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetRow.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetSearchBar.h>
#include <KestraneDocumentsViews/Text/DocumentMarkdownBlocks.h>

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <iostream>

using namespace KestraneDocumentsViews;
using SheetKitTestSupport::distinctEnvironment;
using SheetKitTestSupport::distinctTheme;
using Mode = KestraneSelectionMark::Mode;

namespace {

// Used for both writing and the closing check, so the two agree on the place: "prompt" becomes
// sheet-kit-prompt.png in the executable's folder.
QString sheetKitGalleryPath(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sheet-kit-") + name + ".png");
}

void saveSheetKitGallery(QWidget* widget, const QString& name)
{
    // Lets pending layout and update events run first, so the picture shows the widget's current
    // state, such as text typed just before.
    QCoreApplication::processEvents();
    const QString path = sheetKitGalleryPath(name);
    // A failed save is recorded without ending the test, so the remaining pictures are still
    // written. The .png suffix picks the image format.
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    std::cout << "Gallery written to " << path.toStdString() << std::endl;
}

// Leaves `phase` for the caller to set. The callbacks of the new row and the confirm button are
// empty because they are only drawn here.
KestranePickerSheet::Options galleryPickerOptions()
{
    KestranePickerSheet::Options options;
    options.mark = Mode::multiple;
    options.selected = {QStringLiteral("b")};
    // The three rows differ on purpose: one with a detail and an icon, one with neither that is
    // also the selected "b", and one whose flag is false.
    options.sections = {{QStringLiteral("Recent"),
                         {{QStringLiteral("a"), QStringLiteral("Harbour tower"), QStringLiteral("Level 3 pour"),
                           QStringLiteral("person.fill"), true, std::nullopt},
                          {QStringLiteral("b"), QStringLiteral("Café renovation"), std::nullopt, std::nullopt, true,
                           std::nullopt},
                          {QStringLiteral("c"), QStringLiteral("Closed depot"), QStringLiteral("Archived"),
                           std::nullopt, false, std::nullopt}}}};
    options.searchPrompt = QStringLiteral("Search projects");
    options.noResults = QStringLiteral("No projects found");
    options.newRow = KestranePickerSheet::NewRow{QStringLiteral("New project"), std::nullopt, {}};
    options.confirm = KestraneSheetConfirm{QStringLiteral("Use"), true, false, std::nullopt, {}};
    return options;
}

} // namespace

TEST(SheetKitGalleryTests, WritesTheKitInItsStates)
{
    const DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();

    SheetKitTestSupport::ActiveHost pieces;
    // Replaces the host's default 420 by 560, giving the long column of pieces more height.
    pieces.resize(460, 900);
    auto* grid = new QWidget;
    // Constructed on `grid`, so the marks added below become its children and are deleted with it;
    // hold() does the same for the widgets given to the host.
    auto* marks = new QHBoxLayout(grid);
    marks->addWidget(new KestraneSelectionMark(environment, Mode::single, false));
    marks->addWidget(new KestraneSelectionMark(environment, Mode::single, true));
    marks->addWidget(new KestraneSelectionMark(environment, Mode::multiple, true));
    marks->addWidget(new KestraneSelectionBadge(environment, false));
    marks->addWidget(new KestraneSelectionBadge(environment, true));
    marks->addWidget(new DocumentKeyboardDoneButton);
    // Takes up the spare width, so the marks stay together at the start of the row instead of
    // spreading out.
    marks->addStretch(1);
    pieces.hold(grid);
    pieces.hold(new KestraneSheetSectionHeader(environment, QStringLiteral("Section header")));
    pieces.hold(new KestraneSheetRow(environment, QStringLiteral("Selected row with a tile"),
                                     {QStringLiteral("Detail line"), Mode::single, true, true, std::nullopt}, {},
                                     new KestraneSheetRowTile(environment, QStringLiteral("person.fill"))));
    auto* disabled = pieces.hold(new KestraneSheetRow(environment, QStringLiteral("Disabled row"),
                                                      {QStringLiteral("Its detail keeps its colour"), Mode::multiple,
                                                       false, false, std::nullopt},
                                                      {}));
    // Disables the whole widget after it joins the host, so the picture shows how a row looks when
    // Qt itself has it disabled.
    disabled->setEnabled(false);
    pieces.hold(new KestraneSheetNewRow(environment, QStringLiteral("New entry"), std::nullopt, {}));
    pieces.hold(new KestraneSheetSearchBar(environment, QString(), QStringLiteral("Search (empty)"), std::nullopt, std::nullopt));
    pieces.hold(new KestraneSheetSearchBar(environment, QStringLiteral("crane"), QStringLiteral("Search"), std::nullopt,
                                           std::nullopt));
    pieces.hold(new DocumentInlineTextInput(QStringLiteral("Inline value placeholder"), QString(), {}, {}));
    pieces.hold(new DocumentInlineBodyEditor(QStringLiteral("Body"), QStringLiteral("A body editor\nthat grows"),
                                             std::nullopt, {}));
    // Mixes a heading, bold text, list items indented by zero, two and six spaces, a link, and
    // HTML tags meant to show up as literal text.
    pieces.hold(new DocumentMarkdownBlocks(
        environment, QStringLiteral("# Safety\n- **Hard hats** on\n  - Gloves\n      - Deep [link](https://example.com)\n"
                                    "Paragraph with <b>html as text</b>")));
    // Ends the test here if the window never becomes active, before a picture is taken of it.
    ASSERT_TRUE(pieces.showActive());
    saveSheetKitGallery(&pieces, QStringLiteral("pieces"));

    SheetKitTestSupport::ActiveHost prompts;
    prompts.resize(460, 520);
    prompts.hold(new KestranePromptSheet(environment, QStringLiteral("trash"), QStringLiteral("Delete this recording?"),
                                         QStringLiteral("The notes made from it stay."), [] {}, nullptr,
                                         {new KestranePromptPrimaryStyle(environment, QStringLiteral("Delete"), true),
                                          new KestranePromptPrimaryStyle(environment, QStringLiteral("Disabled"), false),
                                          new KestranePromptQuietStyle(environment, QStringLiteral("Keep it"))}));
    // findChildren follows child order, so last() is the "Disabled" button only while the sheet
    // adds its buttons in the order listed above.
    prompts.findChildren<KestranePromptPrimaryStyle*>().last()->setEnabled(false);
    ASSERT_TRUE(prompts.showActive());
    saveSheetKitGallery(&prompts, QStringLiteral("prompt"));

    // Never shown; it only serves as the parent for the frames, and is declared outside the loop
    // so that it outlives each pass.
    QWidget parent;
    for (const auto& [name, phase] : std::vector<std::pair<QString, KestranePickerPhase>>{
             {QStringLiteral("picker-loaded"), KestranePickerPhase::loaded()},
             {QStringLiteral("picker-loading"), KestranePickerPhase::loading()},
             {QStringLiteral("picker-failed"), KestranePickerPhase::failed(QStringLiteral("Could not load projects"), [] {})}}) {
        // Built anew on each pass because the options are moved into the picker below.
        KestranePickerSheet::Options options = galleryPickerOptions();
        options.phase = phase;
        auto* picker = new KestranePickerSheet(environment, QStringLiteral("Project"), std::move(options), {});
        // The frame returned here, not the picker, is the window that is sized, shown, grabbed and
        // dismissed.
        KestraneSheetFrame* frame = picker->present(&parent);
        frame->resize(460, 560);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        saveSheetKitGallery(frame, name);
        if (name == QStringLiteral("picker-loaded")) {
            // Ignoring case, "ca" occurs in "Café renovation" but in neither "Harbour tower" nor
            // "Closed depot", nor in their details, so the rows can be told apart by the search.
            // The field must exist under this object name, as the lookup result is used unchecked.
            QTest::keyClicks(frame->findChild<QLineEdit*>(QStringLiteral("sheet.search")), QStringLiteral("ca"));
            saveSheetKitGallery(frame, QStringLiteral("picker-search"));
        }
        // Closes this phase's frame before the next one is presented on the same parent.
        frame->dismiss();
    }
    EXPECT_TRUE(QFileInfo::exists(sheetKitGalleryPath(QStringLiteral("picker-search"))));
}
