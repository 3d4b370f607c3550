/*
 * Gives view tests a started controller that has already loaded its document, so that they can
 * build views straight away. The fixture puts the document and the source answer into the service,
 * then make() creates the controller and waits for the first projection. Controllers made by one
 * fixture share the repository, the service and the image counter, which lets a test swap
 * controllers over the same document. mediaEvidence() supplies evidence that fits this setup.
 */
#pragma once

// A document controller over an in-memory service whose document holds one
// attachments item, for the evidence, attachment and photo views; evidence
// images come from a provider that counts its calls.

#include "DocumentAttachmentTestSupport.h"
#include "DocumentControllerTestSupport.h"
#include "SheetKitTestSupport.h"

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QImage>
#include <QTest>

namespace DocumentEvidenceViewsTestSupport {

using namespace KestraneDocuments;

inline const QUuid photoItemID = QUuid(QStringLiteral("77777777-7777-4777-8777-777777777777"));

// The service and storage are declared before the repository and controller that use them, so they
// are destroyed last. The service stays reachable, and a test can pause its calls or change its
// answers while a controller runs.
struct PhotoDocumentFixture {
    DocumentAddress address{QStringLiteral("art-1"), DocumentRole::output};
    std::shared_ptr<KestraneDocumentsTests::ScriptedDocumentService> service =
        std::make_shared<KestraneDocumentsTests::ScriptedDocumentService>();
    std::shared_ptr<KestraneDocumentsTests::MemoryDocumentStorage> storage =
        std::make_shared<KestraneDocumentsTests::MemoryDocumentStorage>();
    std::shared_ptr<ArtifactDocumentRepository> repository;
    std::shared_ptr<ArtifactDocumentController> controller;
    // The count is shared by pointer, so the image provider can keep it without pointing back into
    // the fixture. It adds up the requests of every controller this fixture makes.
    std::shared_ptr<int> imageCalls = std::make_shared<int>(0);

    explicit PhotoDocumentFixture(std::vector<QString> held = {}, std::int64_t maxCount = 3, bool canEdit = true)
    {
        DocumentSnapshot document = KestraneDocumentsTests::photoSnapshot(
            {KestraneDocumentsTests::photoItem(photoItemID, held, maxCount)}, address.artifactId);
        document.role = address.role;
        document.revision = 1;
        // The document and the source answer must be in place before make(), which starts the
        // controller and waits for the document to arrive.
        service->documents[address] = document;
        DocumentSourceResponse source;
        source.contentType = QStringLiteral("image/png");
        source.playbackUrl = QUrl(QStringLiteral("https://media.example.com/p.png"));
        service->sourceAnswer = source;
        controller = make(canEdit);
    }
    // Stopping runs to its end while the service and repository are still alive. A controller that
    // a test gets from make() itself has to be stopped by that test.
    ~PhotoDocumentFixture() { KestraneTestSupport::runTask(controller->stop()); }

    std::shared_ptr<ArtifactDocumentController> make(bool canEdit)
    {
        // The repository is created on the first call and reused afterwards, so a second
        // controller works on the same stored document.
        if (!repository)
            repository = std::make_shared<ArtifactDocumentRepository>(
                QStringLiteral("acc"), service, storage, KestraneDocumentsTests::classifyTestError,
                KestraneFoundation::systemClock(), KestraneFoundation::systemUUIDSource(), [] { return 1.0; });
        ArtifactDocumentController::Dependencies dependencies;
        dependencies.repository = repository;
        dependencies.classify = KestraneDocumentsTests::classifyTestError;
        dependencies.audioPlaybackPermission = [] { return RecordingPlaybackPermission::unrestricted(); };
        auto calls = imageCalls;
        dependencies.evidenceImageProvider = [calls](DocumentEvidence, QUrl, int) -> QCoro::Task<std::optional<QImage>> {
            ++*calls;
            QImage image(16, 16, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            co_return image;
        };
        auto made = ArtifactDocumentController::create(address, canEdit, std::move(dependencies));
        made->start();
        // Starting is asynchronous, and callers read projection().document without checking it, so
        // the wait belongs here.
        EXPECT_TRUE(QTest::qWaitFor([&] { return made->projection().document.has_value(); }, 30000));
        return made;
    }

    // Reads the ids from the document as the controller projects it now, including changes since
    // the start. The list is empty when the item is not in the document. The controller must have
    // a document when this is called.
    std::vector<QString> heldIDs() const
    {
        for (const DocumentItem& item : controller->projection().document->items()) {
            if (item.id == photoItemID)
                return item.value.data.strings();
        }
        return {};
    }
};

// The id must be the text of a UUID, since the locator stores it as one and other text would
// become the null UUID. It names the source, while the evidence gets a new id of its own, so two
// calls with the same id give different evidence for one photo.
inline DocumentEvidence mediaEvidence(const QString& id, DocumentEvidenceStatus status = DocumentEvidenceStatus::available)
{
    DocumentEvidence evidence;
    evidence.id = QUuid::createUuid();
    evidence.locator.sourceKind = DocumentSourceKind::media;
    evidence.locator.sourceId = QUuid(id);
    evidence.locator.sourceRevision = 1;
    evidence.status = status;
    evidence.mediaType = QStringLiteral("photo");
    return evidence;
}

} // namespace DocumentEvidenceViewsTestSupport
