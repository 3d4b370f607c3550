// The artifact's attachable media against the built kestrane-local-service:
// the domain's attachment controller lists an uploaded photo (and leaves out
// what the capture cannot attach), and attaching it through the photo
// selection reaches the service's stored document under its canonical id.
#include <KestraneMacTestSupport/DocumentEndToEndTestSupport.h>

#include <KestraneMac/Documents/ArtifactDocumentDomain.h>

#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>

#include <KestraneDocumentsViews/DocumentAttachments/DocumentItemPhotoSelection.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QAbstractButton>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace KestraneDocuments;
using KestraneFoundation::Json;
using KestraneTestSupport::runTask;

// The same id seeds the item, addresses the photo selection and finds the item again in the
// service's stored document.
const QUuid attachmentsEndToEndItem(QStringLiteral("44444444-4444-4444-8444-444444444444"));

// Seeds a capture whose document has a single, still empty attachments item, and builds a domain
// over it. The domain is left inactive: each test calls activate itself, which lets the first one
// place its media on the service beforehand.
class DocumentAttachmentsEndToEnd : public KestraneMacTests::DocumentEndToEndTest {
protected:
    void SetUp() override
    {
        DocumentEndToEndTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // seeding would go on with a half-built fixture.
        if (HasFatalFailure())
            return;
        createLivingCapture(QStringLiteral("Roof survey"));
        DocumentItem photos;
        photos.id = attachmentsEndToEndItem;
        photos.stableKey = QStringLiteral("photos");
        photos.title = QStringLiteral("Photos");
        photos.active = true;
        photos.definition.type = DocumentComponentKind::attachments;
        // Room for three photos, so attaching one stays within the limit.
        photos.definition.maxCount = 3;
        photos.valueRevision = 1;
        seedDocument({photos});
        domain = std::make_unique<KestraneMac::ArtifactDocumentDomain>(
            client.get(), std::make_shared<DocumentVocabularyFiles>(choices.path()), documents.path());
        domain->setConnectivity(true, true);
    }
    ~DocumentAttachmentsEndToEnd() override
    {
        // The domain is null when SetUp stopped early. Otherwise its work is ended here, while the
        // folders and the base's client still exist, because a destructor's body runs before
        // members and base are destroyed. The first test has already deactivated, so there this is
        // a second call.
        if (domain)
            runTask(domain->deactivate());
    }

    // Media the upload route never makes.
    void addMedia(Json media)
    {
        local(QStringLiteral("/__local/artifacts/%1/media").arg(artifactID), KestraneFoundation::serializeJSON(Json{{"media", media}}));
    }

    // The folders are declared before the domain and are therefore removed after it; the domain is
    // given the paths of documents and choices.
    KestraneTestSupport::TemporaryFolder documents;
    KestraneTestSupport::TemporaryFolder choices;
    KestraneTestSupport::TemporaryFolder files;
    std::unique_ptr<KestraneMac::ArtifactDocumentDomain> domain;
};

} // namespace

// Puts four media on the service, of which two may be offered, then follows one photo from the
// list through the selection to the stored document. The wanted id is the lower-case one at each
// stage.
TEST_F(DocumentAttachmentsEndToEnd, AnUploadedPhotoIsListedAndAttachedUnderItsCanonicalID)
{
    // The file name matters: it comes back as the label of the first choice.
    const QString photoPath = files.path() + QStringLiteral("/Roof edge.png");
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(photoPath));
    const auto upload = runTask(client->uploadArtifactMedia(artifactID, photoPath, QStringLiteral("image/png"),
                                                            QStringLiteral("photo"), 0, std::nullopt));
    // Lowered once here, since this text is later compared with choice ids, used in a tile's
    // object name and matched against the stored value.
    const QString photo = upload.mediaId.toLower();
    ASSERT_TRUE(KestraneFoundation::isUUIDText(photo));
    // A photo known under an upper-case media id besides its public id, a
    // medium still processing and one left out of the capture.
    const QString alias = KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID());
    const QString second = KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID());
    addMedia(Json{{"artifactId", artifactID.toStdString()}, {"mediaId", alias.toStdString()}, {"publicId", second.toStdString()},
                  {"fileName", "Gutter.png"}, {"type", "photo"}, {"status", "ready"}, {"mimeType", "image/png"}});
    // Differs from an attachable photo by its status, which is not ready.
    addMedia(Json{{"artifactId", artifactID.toStdString()}, {"mediaId", KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()).toStdString()},
                  {"type", "photo"}, {"status", "processing"}});
    // This one is ready, so only the captureExcluded flag can keep it out of the choices.
    addMedia(Json{{"artifactId", artifactID.toStdString()}, {"mediaId", KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()).toStdString()},
                  {"type", "photo"}, {"status", "ready"}, {"metadata", Json{{"captureExcluded", true}}}});

    runTask(domain->activate(account));
    auto attachments = domain->attachmentController(artifactID);
    ASSERT_TRUE(attachments);
    EXPECT_EQ(domain->attachmentController(artifactID), attachments) << "one per artifact";
    attachments->load();
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return !attachments->loading() && !attachments->choices().empty(); }));
    EXPECT_EQ(attachments->failure(), std::nullopt);
    // Four media less the processing one and the excluded one leaves two: the uploaded photo, then
    // the one with a public id.
    ASSERT_EQ(attachments->choices().size(), 2u);
    EXPECT_EQ(attachments->choices()[0].id, photo);
    EXPECT_EQ(attachments->choices()[0].label, "Roof edge.png");
    EXPECT_EQ(attachments->choices()[1].id, second);
    // The second photo is offered under its public id. Its upper-case media id is kept as a
    // lower-case key pointing there, so a reference by the old id can still be resolved.
    EXPECT_EQ(attachments->aliases(), (std::map<QString, QString>{{alias.toLower(), second}}));
    EXPECT_TRUE(attachments->photos().contains(photo));

    auto controller = domain->controller(artifactID, DocumentRole::output, account, false);
    ASSERT_TRUE(controller);
    controller->start();
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return controller->projection().document.has_value(); }));
    EXPECT_EQ(DocumentAttachmentController::fieldIDs(*controller->projection().document),
              std::vector<QUuid>{attachmentsEndToEndItem});

    // Filled only after the load has finished, because the selection is built from these choices
    // and looks up its tiles by their ids.
    DocumentFieldOptions options;
    options.attachments = attachments->choices();
    options.attachmentAliases = attachments->aliases();
    options.attachmentPhotos = attachments->photos();
    KestraneDocumentsViews::DocumentItemPhotoSelection selection(
        KestraneDocumentsViews::DocumentEnvironment(),
        DocumentPhotoRequest(controller, DocumentPhotoDestination{attachmentsEndToEndItem, {}, {}, {}, {}}), options,
        attachments->loading(), attachments->failure(), {});
    selection.resize(400, 400);
    selection.show();
    // Tiles are named by prefix plus choice id, so this lookup also fails if the choice is listed
    // under another spelling of the id.
    auto* tile = selection.findChild<QAbstractButton*>(QStringLiteral("document.photo-choice.") + photo);
    ASSERT_TRUE(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_EQ(selection.error(), std::nullopt);
    // Empty queues alone do not prove that the click was saved, as they may also be empty before
    // an edit is queued. Requiring an accepted revision above 1 ties the wait to a document newer
    // than the seeded one.
    ASSERT_TRUE(KestraneMacTests::eventually([&] {
        const auto projection = controller->projection();
        return projection.pending.empty() && controller->admittingEdits().empty() && projection.accepted
            && projection.accepted->revision > 1;
    }));
    EXPECT_EQ(selection.selected(), std::set<QString>{photo});

    // The service's own copy holds the canonical lower-case id.
    const std::optional<DocumentItem> stored = documentItem(storedDocument(), attachmentsEndToEndItem);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value.data.strings(), std::vector<QString>{photo});

    // Signing out ends the controller for good and clears what it showed.
    runTask(domain->deactivate());
    // The test still holds the controller, so it can be examined after the domain has let go of
    // it; asking the domain again now yields null.
    EXPECT_TRUE(attachments->isInvalidated());
    EXPECT_TRUE(attachments->choices().empty());
    EXPECT_EQ(domain->attachmentController(artifactID), nullptr);
}

// Covers three outcomes of a load: an artifact the service does not have, a passing server error,
// and a retry that succeeds.
TEST_F(DocumentAttachmentsEndToEnd, AnUnknownArtifactAndInjectedFailuresAreReported)
{
    runTask(domain->activate(account));
    auto unknown = domain->attachmentController(KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID()));
    unknown->load();
    // Only loading is watched, so load must raise it before returning; otherwise the wait would
    // end at once and failure would be read too early.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return !unknown->loading(); }));
    EXPECT_EQ(unknown->failure(), DocumentFailure::notFound);

    // Count 1 makes the service fail just the next GET of this artifact's media. The first load
    // meets the 503 and reports retryable, and the second gets a real answer.
    local(QStringLiteral("/__local/failures"),
          KestraneFoundation::serializeJSON(Json{{"method", "GET"}, {"path", QStringLiteral("/api/v3/artifacts/%1/media").arg(artifactID).toStdString()},
                                                 {"status", 503}, {"count", 1}}));
    auto attachments = domain->attachmentController(artifactID);
    attachments->load();
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return !attachments->loading(); }));
    EXPECT_EQ(attachments->failure(), DocumentFailure::retryable);
    attachments->load();
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return !attachments->loading(); }));
    // A successful load on the same controller has to clear the earlier failure. The choices stay
    // empty because this test adds no media.
    EXPECT_EQ(attachments->failure(), std::nullopt);
    EXPECT_TRUE(attachments->choices().empty());
}
