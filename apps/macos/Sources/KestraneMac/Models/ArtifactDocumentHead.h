#pragma once

// The head of one document of an artifact (its id and revision, without
// content) is the document model's own record.
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

namespace KestraneMac {

using KestraneDocuments::ArtifactDocumentHead;

} // namespace KestraneMac
