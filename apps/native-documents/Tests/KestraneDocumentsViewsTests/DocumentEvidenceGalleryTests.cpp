/*
 * Renders two windows of real views and writes each one as a PNG beside the test program, so that
 * a person can look at the result. One PhotoDocumentFixture supplies the controller, whose raw
 * pointer goes into the environment that the views are built from. The attachments window is shown
 * first and grabbed after the image provider has been asked for a picture; the heading window then
 * reuses that environment with people and location pills added. The assertions cover showing,
 * loading and saving, not how the pictures look.
 */
#include "DocumentEvidenceViewsTestSupport.h"

#include <KestraneDocumentsViews/DocumentAttachments/DocumentAttachmentViews.h>
#include <KestraneDocumentsViews/DocumentAttachments/DocumentItemPhotoSelection.h>
#include <KestraneDocumentsViews/DocumentAttachments/DocumentSourcesGroup.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceLinks.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentEditableTitle.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPageHeading.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillFaces.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>

#include <iostream>

using namespace KestraneDocumentsViews;
using namespace DocumentEvidenceViewsTestSupport;

namespace {

// Pending events are handled first, so that queued layout and paint work is done before grab()
// takes the picture. An existing file of the same name is overwritten, and a failed save is
// reported with its path while the test goes on.
void saveEvidenceGallery(QWidget* widget, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("document-evidence-") + name + ".png");
    EXPECT_TRUE(widget->grab().save(path)) << path.toStdString();
    std::cout << "Gallery written to " << path.toStdString() << std::endl;
}

} // namespace

TEST(DocumentEvidenceGalleryTests, WritesTheEvidenceAttachmentAndHeadingViews)
{
    const QString a = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a");
    const QString b = QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b");
    // The document holds a but not b, with room for three, so the photo selection below offers one
    // photo already held and one that is not. The fixture is declared before both hosts and
    // therefore outlives the views that use its controller.
    PhotoDocumentFixture document({a}, 3);
    DocumentEnvironment environment = SheetKitTestSupport::distinctEnvironment();
    environment.documentEvidenceController = document.controller.get();

    SheetKitTestSupport::ActiveHost attachments;
    attachments.resize(460, 900);
    std::vector<DocumentAttachmentTile> tiles;
    // The three hand-written tiles cover a photo with a caption, a file without evidence and a
    // tile with its last flag set. The loop adds seven more, which makes ten tiles in the grid.
    tiles.push_back({a, QStringLiteral("Roof.jpg"), mediaEvidence(a), QStringLiteral("Daily log"), false});
    tiles.push_back({QStringLiteral("f"), QStringLiteral("Site plan.pdf"), std::nullopt, std::nullopt, false});
    tiles.push_back({QStringLiteral("u"), QStringLiteral("Gone"), std::nullopt, std::nullopt, true});
    for (int i = 0; i < 7; ++i)
        tiles.push_back({QStringLiteral("p%1").arg(i), QStringLiteral("Photo %1").arg(i), mediaEvidence(b), std::nullopt, false});
    attachments.hold(new DocumentAttachmentGrid(environment, QStringLiteral("Photos"), tiles, [](const DocumentEvidence&) {}));
    DocumentFieldOptions options;
    options.attachments = {{a, QStringLiteral("Roof.jpg")}, {b, QStringLiteral("Gutter.jpg")}};
    options.attachmentPhotos = {{a, 1}, {b, 1}};
    attachments.hold(new DocumentItemPhotoSelection(
        environment, DocumentPhotoRequest(document.controller, DocumentPhotoDestination{photoItemID, {}, {}, {}, {}}), options,
        false, DocumentFailure::offline, [] {}));
    DocumentEnvironment sources = environment;
    // Only this copy of the environment gets a snapshot. The links judge their evidence against a
    // reference document, and the external evidence lies outside it, so the button has something
    // to show.
    sources.documentEvidenceSnapshot = std::make_shared<DocumentSnapshot>(*document.controller->projection().document);
    DocumentEvidence external;
    external.id = QUuid::createUuid();
    external.locator.sourceKind = DocumentSourceKind::externalToolResult;
    attachments.hold(new DocumentSourcesGroup(environment, QStringLiteral("Original video"),
                                              new QLabel(QStringLiteral("Recorded on site, 12:04"))));
    attachments.hold(new DocumentEvidenceLinks(sources, {external}, {}));
    attachments.hold(new DocumentAddEntryButton(environment, QStringLiteral("Add defect"), [] {}));
    ASSERT_TRUE(attachments.showActive());
    // Thumbnails load asynchronously. The counter rises when the provider is asked, so this proves
    // that one load has got that far, not that every picture is drawn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return *document.imageCalls > 0; }, 30000));
    saveEvidenceGallery(&attachments, QStringLiteral("attachments"));

    SheetKitTestSupport::ActiveHost heading;
    heading.resize(420, 420);
    DocumentEnvironment pills = environment;
    pills.documentPeopleAction = [] {};
    pills.documentPeopleCount = 4;
    pills.documentLocationPill = DocumentLocationPill{QStringLiteral("Harbour front, pier 3"), QStringLiteral("Harbour front")};
    pills.documentLocationAction = [] {};
    DocumentPageHeadingInputs inputs;
    inputs.title = QStringLiteral("Roof survey at the harbour depot");
    inputs.timestamp = QStringLiteral("Today at 09:30");
    inputs.projectName = QStringLiteral("Harbour tower");
    inputs.projectID = QStringLiteral("p1");
    inputs.saveTitle = [](const QString&) {};
    inputs.selectProject = [](std::optional<QString>) {};
    inputs.placeholder = QStringLiteral("Untitled capture");
    QString notes = QStringLiteral("Gutter loose on the north side.");
    inputs.notes = DocumentPageNotesInputs{[&] { return notes; }, [&](const QString& t) { notes = t; }, true, false, {}, {}};
    heading.hold(new DocumentPageHeading(pills, inputs));
    // Apart from the placeholder the inputs stay at their defaults, which puts a heading without
    // title, project or notes in the same picture as the full one.
    DocumentPageHeadingInputs empty;
    empty.placeholder = QStringLiteral("Untitled capture");
    heading.hold(new DocumentPageHeading(environment, empty));
    heading.hold(new DocumentProjectPill(environment, QStringLiteral("Read-only project"), false));
    ASSERT_TRUE(heading.showActive());
    saveEvidenceGallery(&heading, QStringLiteral("heading"));
}
