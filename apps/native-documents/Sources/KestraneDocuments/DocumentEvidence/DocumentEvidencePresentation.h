#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace KestraneDocuments {

struct DocumentSnapshot;

// The texts of evidence and which of an item's evidence lies outside its document.
namespace DocumentEvidencePresentation {

inline constexpr int collapsedLimit = 4;

// "m:ss" of a recording position; no hour part, below 0 reads 0:00.
QString timestamp(std::int64_t milliseconds);
// "From 2:05", "Photo", "Linked document", ... with the status appended.
QString label(const DocumentEvidence& evidence);
// The symbol name that pictures the evidence.
QString symbol(const DocumentEvidence& evidence);
// The evidence, in order, that points outside the reference document; none
// without a reference.
std::vector<DocumentEvidence> itemSources(const std::vector<DocumentEvidence>& sources,
                                          const std::optional<DocumentSnapshot>& reference);
// The same, judged by the reference document's artifact alone, which is all
// the rule reads of it.
std::vector<DocumentEvidence> itemSources(const std::vector<DocumentEvidence>& sources,
                                          const QString* referenceArtifactID);

} // namespace DocumentEvidencePresentation

} // namespace KestraneDocuments
