#pragma once

#include <KestraneDocuments/DocumentModels/DocumentRole.h>

#include <QString>

namespace KestraneDocuments {

// What a document without visible sections says instead. Pure.
class DocumentEmptyPresentation {
public:
    DocumentEmptyPresentation() = delete;

    // Empty when nothing is to be shown.
    static QString message(DocumentRole role, bool hasAttachedFile, bool processing, bool headerOwnsStatus);
};

} // namespace KestraneDocuments
