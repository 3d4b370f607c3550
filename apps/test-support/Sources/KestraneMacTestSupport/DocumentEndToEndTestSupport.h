#pragma once

// A signed-in account on the built kestrane-local-service holding one
// artifact's output document, with document controllers over repositories
// of their own (as separate windows or devices would have) and the service's
// stored copy to check against.

#include "LifecycleTestSupport.h"

#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactDocumentStorage.h>
#include <KestraneMac/Networking/ArtifactEventTransport.h>

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentClient.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <memory>
#include <optional>
#include <vector>

namespace KestraneMacTests {

// One item of a document, by id, as a copy.
inline std::optional<KestraneDocuments::DocumentItem> documentItem(const std::optional<KestraneDocuments::DocumentSnapshot>& document,
                                                                   const QUuid& id)
{
    if (!document)
        return std::nullopt;
    for (const KestraneDocuments::DocumentItem& item : document->items())
        if (item.id == id)
            return item;
    return std::nullopt;
}

class DocumentEndToEndTest : public SignedInLocalServiceTest {
protected:
    ~DocumentEndToEndTest() override
    {
        for (auto& controller : controllers)
            KestraneTestSupport::runTask(controller->stop());
    }

    // A living capture of the account, created on the service: its artifact
    // becomes the one the test works on. Returns the capture's id.
    QUuid createLivingCapture(const QString& title)
    {
        const auto capture = KestraneMacTests::createLivingCapture(client.get(), account, title);
        artifactID = capture.artifactID;
        return capture.captureID;
    }

    // The output document as the service's processing would have written it:
    // one section "Main" holding the items, at revision 1.
    void seedDocument(std::vector<KestraneDocuments::DocumentItem> items,
                      std::optional<KestraneDocuments::CaptureGuidancePrompt> guidance = std::nullopt)
    {
        KestraneDocuments::DocumentSection section;
        section.id = KestraneFoundation::makeUUID();
        section.stableKey = QStringLiteral("main");
        section.title = QStringLiteral("Main");
        section.items = std::move(items);
        KestraneDocuments::DocumentSnapshot snapshot;
        snapshot.id = KestraneFoundation::makeUUID();
        snapshot.artifactId = artifactID;
        snapshot.role = KestraneDocuments::DocumentRole::output;
        snapshot.revision = 1;
        snapshot.sections = {section};
        snapshot.generation.status = KestraneDocuments::DocumentGenerationStatus::caughtUp;
        snapshot.generation.guidance = std::move(guidance);
        writeDocument(snapshot);
    }

    // The output document written on the service as another writer (the
    // service's processing, another device) leaves it; the artifact's change
    // feed tells its followers.
    void writeDocument(const KestraneDocuments::DocumentSnapshot& snapshot)
    {
        local(QStringLiteral("/__local/documents/%1/output").arg(artifactID),
              KestraneFoundation::serializeJSON(KestraneFoundation::Json{
                  {"userId", account.toStdString()}, {"document", KestraneFoundation::encodeJSON(snapshot)}}));
    }

    // A controller of the output document over a repository of its own;
    // with `events`, it follows the artifact's change feed.
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> openController(bool events = false)
    {
        using namespace KestraneDocuments;
        auto documentsAPI = std::make_shared<ArtifactDocumentClient>(client->documentRequestOperation());
        folders.push_back(std::make_unique<KestraneTestSupport::TemporaryFolder>());
        auto repository = std::make_shared<ArtifactDocumentRepository>(
            account, documentsAPI, std::make_shared<KestraneMac::ArtifactDocumentStorage>(account, folders.back()->path()),
            KestraneMac::ArtifactDocumentDomain::classify);
        ArtifactDocumentController::Dependencies dependencies;
        dependencies.repository = repository;
        dependencies.classify = KestraneMac::ArtifactDocumentDomain::classify;
        if (events)
            dependencies.events = KestraneMac::artifactEventStream(client.get(), &network, account, artifactID);
        auto controller = ArtifactDocumentController::create(DocumentAddress{artifactID, DocumentRole::output}, true,
                                                             std::move(dependencies));
        controllers.push_back(controller);
        return controller;
    }

    // Nothing of the controller's is waiting for the service.
    static bool settled(const KestraneDocuments::ArtifactDocumentController& controller)
    {
        return controller.projection().pending.empty() && controller.admittingEdits().empty()
            && controller.projection().document.has_value();
    }

    // The output document as the service holds it now.
    KestraneDocuments::DocumentSnapshot storedDocument()
    {
        KestraneDocuments::ArtifactDocumentClient service(client->documentRequestOperation());
        return KestraneTestSupport::runTask(service.document(
            account, KestraneDocuments::DocumentAddress{artifactID, KestraneDocuments::DocumentRole::output}, {}));
    }

    QString artifactID = KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID());
    std::vector<std::unique_ptr<KestraneTestSupport::TemporaryFolder>> folders;
    std::vector<std::shared_ptr<KestraneDocuments::ArtifactDocumentController>> controllers;
};

} // namespace KestraneMacTests
