/*
 * Tests how document attachments are shown and how photos are picked for an item. The grid and
 * tile tests build widgets from plain tile data and check folding, what a click does, and the
 * placeholders. The selection tests connect a widget to a document fixture: a click on a choice
 * attaches or detaches a photo in the document, which is checked through the ids it holds, and the
 * widget then catches up when events run. Because of that delay, the document can be checked
 * straight after a click, while tiles and labels often have to be waited for and looked up again.
 */
#include "DocumentEvidenceViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentAttachments/DocumentAttachmentViews.h>
#include <KestraneDocumentsViews/DocumentAttachments/DocumentItemPhotoSelection.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceThumbnail.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace KestraneDocumentsViews;
using namespace DocumentEvidenceViewsTestSupport;

namespace {

// Tiles built with evidence all carry the same evidence id, so only the tile id and name tell them
// apart. Without evidence the tile has nothing to open.
DocumentAttachmentTile attachmentTile(const QString& id, const QString& name, bool withEvidence, bool unavailable = false,
                                      std::optional<QString> source = std::nullopt)
{
    DocumentAttachmentTile tile;
    tile.id = id;
    tile.name = name;
    if (withEvidence)
        tile.evidence = mediaEvidence(QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a"));
    tile.unavailable = unavailable;
    tile.source = std::move(source);
    return tile;
}

// The ids run from t0 to one below the count, so nine tiles end at t8.
std::vector<DocumentAttachmentTile> attachmentTiles(int count)
{
    std::vector<DocumentAttachmentTile> tiles;
    for (int i = 0; i < count; ++i)
        tiles.push_back(attachmentTile(QStringLiteral("t%1").arg(i), QStringLiteral("Photo %1").arg(i), true));
    return tiles;
}

const QString photoA = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a");
const QString photoB = QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b");
const QString photoC = QStringLiteral("cccccccc-0000-4000-8000-00000000000c");

// The plan is an attachment without an entry among the photos, so it must not be offered as a
// choice. The alias makes an id starting with dddddddd stand for photo B.
DocumentFieldOptions photoOptions()
{
    DocumentFieldOptions options;
    options.attachments = {{photoA, QStringLiteral("Roof.jpg")}, {photoB, QStringLiteral("Gutter.jpg")},
                           {photoC, QStringLiteral("Plan.pdf")}};
    options.attachmentPhotos = {{photoA, 1}, {photoB, 1}};
    options.attachmentAliases = {{QStringLiteral("dddddddd-0000-4000-8000-00000000000d"), photoB}};
    return options;
}

QStringList photoChoiceNames(const DocumentItemPhotoSelection& selection)
{
    QStringList names;
    // Object names look like "document.photo-choice.<id>", so everything from the third dotted
    // part on is the id. The ids contain no dots.
    for (QAbstractButton* button : selection.tileButtons())
        names << button->objectName().section(QLatin1Char('.'), 2);
    return names;
}

} // namespace

TEST(DocumentAttachmentGrid, FoldsAfterEightTiles)
{
    const DocumentEnvironment environment;
    // Eight is the most that fits without folding; one tile more brings the button and hides one
    // tile, hence "See 1 more".
    DocumentAttachmentGrid eight(environment, QStringLiteral("Photos"), attachmentTiles(8), [](const DocumentEvidence&) {});
    EXPECT_EQ(eight.tileViews().size(), 8u);
    EXPECT_EQ(eight.foldButton(), nullptr);
    EXPECT_EQ(eight.accessibleName(), "Photos: 8 attached");

    DocumentAttachmentGrid nine(environment, QStringLiteral("Photos"), attachmentTiles(9), [](const DocumentEvidence&) {});
    nine.show();
    ASSERT_NE(nine.foldButton(), nullptr);
    EXPECT_EQ(nine.tileViews().size(), 8u);
    EXPECT_EQ(nine.foldButton()->text(), "See more");
    EXPECT_EQ(nine.foldButton()->accessibleName(), "See 1 more attachments");
    QTest::mouseClick(nine.foldButton(), Qt::LeftButton);
    // The views are fetched again after each click, because folding changes which tiles there are.
    EXPECT_EQ(nine.tileViews().size(), 9u);
    EXPECT_EQ(nine.foldButton()->text(), "See less");
    EXPECT_EQ(nine.foldButton()->accessibleName(), "See fewer attachments");
    QTest::mouseClick(nine.foldButton(), Qt::LeftButton);
    EXPECT_EQ(nine.tileViews().size(), 8u);
}

TEST(DocumentAttachmentTileView, OpensByKindAndReadsItsSource)
{
    PhotoDocumentFixture document;
    std::vector<QUuid> opened;
    std::vector<QUuid> selected;
    const auto open = [&](const DocumentEvidence& evidence) { opened.push_back(evidence.id); };
    DocumentEnvironment environment;
    // The handler is set from the start, but the first view has no document controller, so it must
    // fall back to opening the photo.
    environment.documentPhotoSelection = [&](ArtifactDocumentController&, const DocumentEvidence& evidence) {
        selected.push_back(evidence.id);
    };

    const DocumentAttachmentTile photo = attachmentTile(QStringLiteral("p1"), QStringLiteral("Site plan"), true, false,
                                                        QStringLiteral("Daily log"));
    DocumentAttachmentTileView withoutController(environment, photo, 88, open);
    ASSERT_NE(withoutController.button(), nullptr);
    EXPECT_EQ(withoutController.button()->objectName(), "document.attachment.p1");
    EXPECT_EQ(withoutController.button()->accessibleName(), "Open Site plan from Daily log");
    ASSERT_NE(withoutController.sourceLabel(), nullptr);
    EXPECT_EQ(withoutController.sourceLabel()->text(), "From Daily log");
    QTest::mouseClick(withoutController.button(), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QUuid>{photo.evidence->id});

    // With both a controller and a handler, a photo goes to the selection instead, and the count
    // of opened items stays at one.
    environment.documentEvidenceController = document.controller.get();
    DocumentAttachmentTileView withController(environment, photo, 88, open);
    QTest::mouseClick(withController.button(), Qt::LeftButton);
    EXPECT_EQ(selected, std::vector<QUuid>{photo.evidence->id});
    EXPECT_EQ(opened.size(), 1u);

    // A file opens even with both at hand.
    DocumentAttachmentTile file = photo;
    // Only the media type differs from the photo, so the different result must come from that
    // alone.
    file.evidence->mediaType = QStringLiteral("file");
    DocumentAttachmentTileView fileTile(environment, file, 88, open);
    QTest::mouseClick(fileTile.button(), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 2u);

    // Unavailable, or without evidence: a picture that opens nothing.
    DocumentAttachmentTileView unavailable(environment, attachmentTile(QStringLiteral("u"), QStringLiteral("Gone"), true, true),
                                           48, open);
    EXPECT_EQ(unavailable.button(), nullptr);
    EXPECT_EQ(unavailable.image()->accessibleName(), "Attachment unavailable");
    EXPECT_EQ(unavailable.image()->placeholderSymbol(), "photo.badge.exclamationmark");
    EXPECT_EQ(unavailable.image()->placeholderText(), "Attachment unavailable");
    EXPECT_EQ(unavailable.image()->cornerRadius(), 8);
    // At 44 the corners are smaller and the placeholder has no text, while the 48 tile above has
    // both a radius of 8 and its text. Both limits therefore lie between those sizes.
    DocumentAttachmentTileView plain(environment, attachmentTile(QStringLiteral("f"), QStringLiteral("Notes.pdf"), false), 44, open);
    EXPECT_EQ(plain.button(), nullptr);
    EXPECT_EQ(plain.image()->accessibleName(), "Notes.pdf");
    EXPECT_EQ(plain.image()->placeholderSymbol(), "doc");
    EXPECT_EQ(plain.image()->placeholderText(), std::nullopt) << "no text at 44 points";
    EXPECT_EQ(plain.image()->cornerRadius(), 6);
    EXPECT_EQ(plain.sourceLabel(), nullptr);
}

TEST(DocumentItemPhotoSelection, AttachesDetachesAndExplainsRefusals)
{
    // The field holds A under an alias of B... and an id the capture no longer offers.
    const QString gone = QStringLiteral("eeeeeeee-0000-4000-8000-00000000000e");
    // The first id is the alias of photo B in capitals, so matching must ignore case before the
    // alias is looked up. The second argument is the limit, leaving room for one more photo.
    PhotoDocumentFixture document({QStringLiteral("DDDDDDDD-0000-4000-8000-00000000000D"), gone}, 3);
    DocumentItemPhotoSelection selection(DocumentEnvironment(),
                                         DocumentPhotoRequest(document.controller, DocumentPhotoDestination{photoItemID, {}, {}, {}, {}}),
                                         photoOptions(), false, std::nullopt, {});
    selection.resize(400, 500);
    selection.show();
    // Attached first, in their order, each once under its canonical id; then the other photos.
    EXPECT_EQ(photoChoiceNames(selection), (QStringList{photoB, gone, photoA}));
    EXPECT_EQ(selection.selected(), (std::set<QString>{photoB, gone}));
    auto* b = selection.findChild<QAbstractButton*>(QStringLiteral("document.photo-choice.") + photoB);
    ASSERT_TRUE(b);
    EXPECT_EQ(DocumentAccessibility::value(b), "Attached");
    EXPECT_EQ(b->accessibleName(), "Gutter.jpg");

    auto* a = selection.findChild<QAbstractButton*>(QStringLiteral("document.photo-choice.") + photoA);
    QTest::mouseClick(a, Qt::LeftButton);
    // The document holds the new id as soon as the click returns; the widget's own selection
    // follows later, which is why the next checks wait.
    EXPECT_EQ(document.heldIDs(), (std::vector<QString>{photoB, gone, photoA}));
    EXPECT_EQ(selection.error(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection.selected().contains(photoA); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The tile is looked up on each try, since a refresh may have replaced the button that was
        // clicked.
        auto* again = selection.findChild<QAbstractButton*>(QStringLiteral("document.photo-choice.") + photoA);
        return again && DocumentAccessibility::value(again) == QStringLiteral("Attached");
    }, 30000));

    // A photo the capture no longer offers is detached like any other.
    auto* stale = selection.findChild<QAbstractButton*>(QStringLiteral("document.photo-choice.") + gone);
    ASSERT_TRUE(stale);
    QTest::mouseClick(stale, Qt::LeftButton);
    EXPECT_EQ(document.heldIDs(), (std::vector<QString>{photoB, photoA}));
}

TEST(DocumentItemPhotoSelection, TheGridTakesAsManyColumnsAsItsWidthHolds)
{
    PhotoDocumentFixture document;
    DocumentFieldOptions options;
    for (int i = 0; i < 9; ++i) {
        // The number is padded with zeros to twelve digits, so 3 ends in 000000000003 and each id
        // keeps the shape of a UUID.
        const QString id = QStringLiteral("eeeeeeee-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        options.attachments.push_back({id, QStringLiteral("Photo %1.jpg").arg(i)});
        options.attachmentPhotos[id] = 1;
    }
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // Without margins the selection is exactly as wide as its host, so the widths below are the
    // widths the grid gets.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* selection = new DocumentItemPhotoSelection(
        DocumentEnvironment(), DocumentPhotoRequest(document.controller, DocumentPhotoDestination{photoItemID, {}, {}, {}, {}}),
        options, false, std::nullopt, {});
    layout->addWidget(selection);
    // Checked first because the loops over the buttons would pass with nothing to compare if there
    // were none.
    ASSERT_EQ(selection->tileButtons().size(), 9u);
    host.resize(600, 800);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // Columns at least 72 wide and 12 apart, rows 12 apart; each tile at
    // the leading edge of its column. Narrowing works as well as widening.
    const struct {
        int width;
        int columns;
    } cases[] = {{600, 7}, {200, 2}, {100, 1}, {420, 5}, {756, 9}, {155, 1}, {156, 2}};
    for (const auto& c : cases) {
        host.resize(c.width, 800);
        const auto buttons = selection->tileButtons();
        // The tile keeps its size while the column stretches. At 600 wide with 7 columns, column 6
        // starts at 6 * 612 / 7 = 524. Multiplying before dividing keeps the rounding from adding
        // up; 6 * 87 would give 522.
        const auto expected = [&](std::size_t i) {
            const int grid = buttons[i]->parentWidget()->width();
            const int column = int(i) % c.columns;
            const int row = int(i) / c.columns;
            return QRect(column * (grid + 12) / c.columns, row * (72 + 12), 72, 72);
        };
        const auto placed = [&] {
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i]->geometry() != expected(i))
                    return false;
            return true;
        };
        // A resize is laid out when events run, so the positions are polled until they settle.
        EXPECT_TRUE(QTest::qWaitFor(placed, 5000)) << c.width;
        // The expected positions use the grid's real width, so a grid that was too narrow could
        // still match them; this check closes that gap.
        EXPECT_EQ(buttons[0]->parentWidget()->width(), c.width) << "the grid fills the width";
        const auto text = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        // Compares the same positions again as text, so a failure names the tile and shows both
        // rectangles.
        for (std::size_t i = 0; i < buttons.size(); ++i)
            EXPECT_EQ(text(buttons[i]->geometry()), text(expected(i))) << c.width << " tile " << i;
    }
}

TEST(DocumentItemPhotoSelection, LimitAndFailureMessages)
{
    // Over a limit the template lowered: a detach is allowed, an attach is not.
    const QString d = QStringLiteral("dddddddd-1111-4000-8000-00000000000d");
    PhotoDocumentFixture document({photoA, photoB, d}, 2);
    // Starts without choices and gets them through setChoices, so the test also covers options
    // that arrive after the widget is built.
    DocumentItemPhotoSelection selection(DocumentEnvironment(),
                                         DocumentPhotoRequest(document.controller, DocumentPhotoDestination{photoItemID, {}, {}, {}, {}}),
                                         DocumentFieldOptions(), false, std::nullopt, {});
    selection.show();
    DocumentFieldOptions options = photoOptions();
    options.attachments.push_back({photoC, QStringLiteral("Extra.jpg")});
    // The entry in the photo list makes this attachment a choice; the plan alone was not one.
    options.attachmentPhotos[photoC] = 1;
    selection.setChoices(options, false, std::nullopt);
    auto find = [&](const QString& id) {
        return selection.findChild<QAbstractButton*>(QStringLiteral("document.photo-choice.") + id);
    };
    QTest::mouseClick(find(photoC), Qt::LeftButton);
    EXPECT_EQ(selection.error(), QString::fromUtf8(DocumentItemPhotoSelection::limitMessage));
    // A refused attach leaves the document as it was, with the three photos it already held.
    EXPECT_EQ(document.heldIDs().size(), 3u);
    // The error value is set at once, but the label that shows it comes with a later refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection.findChild<QLabel*>(QStringLiteral("document.photo-selection.error")); }, 30000));
    QTest::mouseClick(find(d), Qt::LeftButton);
    // Detaching works even from above the limit, going from three to two, and clears the earlier
    // refusal.
    EXPECT_EQ(selection.error(), std::nullopt);
    EXPECT_EQ(document.heldIDs(), (std::vector<QString>{photoA, photoB}));

    // A destination that no longer resolves: the unavailable text, no tiles.
    DocumentItemPhotoSelection gone(DocumentEnvironment(),
                                    DocumentPhotoRequest(document.controller, DocumentPhotoDestination{QUuid::createUuid(), {}, {}, {}, {}}),
                                    photoOptions(), false, std::nullopt, {});
    EXPECT_TRUE(gone.tileButtons().empty());
    EXPECT_TRUE(gone.findChild<QLabel*>(QStringLiteral("document.photo-selection.unavailable")));

    // A read-only document: every tile disabled.
    PhotoDocumentFixture readOnly({photoA}, 3, false);
    DocumentItemPhotoSelection locked(DocumentEnvironment(),
                                      DocumentPhotoRequest(readOnly.controller, DocumentPhotoDestination{photoItemID, {}, {}, {}, {}}),
                                      photoOptions(), false, std::nullopt, {});
    // Without this, a selection with no tiles would pass the loop below unchecked.
    ASSERT_FALSE(locked.tileButtons().empty());
    for (QAbstractButton* button : locked.tileButtons())
        EXPECT_FALSE(button->isEnabled());
}

TEST(DocumentItemPhotoSelection, LoadingEmptyAndFailedChoices)
{
    PhotoDocumentFixture document;
    int retries = 0;
    // Loading is on and there are no choices yet, so the progress bar must appear and the empty
    // text must wait until the answer is known.
    DocumentItemPhotoSelection selection(DocumentEnvironment(),
                                         DocumentPhotoRequest(document.controller, DocumentPhotoDestination{photoItemID, {}, {}, {}, {}}),
                                         DocumentFieldOptions(), true, std::nullopt, [&] { ++retries; });
    selection.show();
    EXPECT_TRUE(selection.findChild<QProgressBar*>(QStringLiteral("document.photo-selection.loading")));
    EXPECT_FALSE(selection.findChild<QLabel*>(QStringLiteral("document.photo-selection.empty")));

    selection.setChoices(DocumentFieldOptions(), false, DocumentFailure::offline);
    // Carries out pending deleteLater calls now, so widgets from the loading page can't be found
    // by the lookups that follow.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A failed refresh with nothing to show gives both messages: there are no photos, and they
    // couldn't be refreshed.
    EXPECT_TRUE(selection.findChild<QLabel*>(QStringLiteral("document.photo-selection.empty")));
    EXPECT_EQ(selection.findChild<QLabel*>(QStringLiteral("document.photo-selection.failure"))->text(), "Couldn’t refresh photos.");
    auto* refresh = selection.findChild<QAbstractButton*>(QStringLiteral("document.photo-selection.refresh"));
    ASSERT_TRUE(refresh);
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(retries, 1);

    // The same failure with an empty callback keeps the message but offers no refresh button,
    // since a click would have nothing to call.
    DocumentItemPhotoSelection noRetry(DocumentEnvironment(),
                                       DocumentPhotoRequest(document.controller, DocumentPhotoDestination{photoItemID, {}, {}, {}, {}}),
                                       DocumentFieldOptions(), false, DocumentFailure::offline, {});
    EXPECT_TRUE(noRetry.findChild<QLabel*>(QStringLiteral("document.photo-selection.failure")));
    EXPECT_FALSE(noRetry.findChild<QAbstractButton*>(QStringLiteral("document.photo-selection.refresh")));
}
