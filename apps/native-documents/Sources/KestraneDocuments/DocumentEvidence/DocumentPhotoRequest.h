#pragma once

#include <KestraneDocuments/DocumentEvidence/DocumentPhotoDestination.h>

#include <QUuid>

#include <memory>

namespace KestraneDocuments {

class ArtifactDocumentController;

// A field's request to its host to open photo selection for a destination;
// every request is new, even for the same place.
struct DocumentPhotoRequest {
    QUuid id;
    std::shared_ptr<ArtifactDocumentController> controller;
    DocumentPhotoDestination destination;

    DocumentPhotoRequest(std::shared_ptr<ArtifactDocumentController> controller, DocumentPhotoDestination destination)
        : id(QUuid::createUuid())
        , controller(std::move(controller))
        , destination(std::move(destination))
    {
    }

    bool operator==(const DocumentPhotoRequest& other) const { return id == other.id; }
};

} // namespace KestraneDocuments
