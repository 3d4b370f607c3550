#pragma once

#include <KestraneDocuments/DocumentModels/DocumentEvidence.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace KestraneDocumentsViews {

// Field options by item or cell id, shared by every view of one document.
using DocumentOptionsMap = std::map<QUuid, KestraneDocuments::DocumentFieldOptions>;

// Where the edits of a document's views leave, handed down unchanged.
struct DocumentViewActions {
    // Ids for new rows and entries.
    std::function<QUuid()> createID = [] { return QUuid::createUuid(); };
    std::function<void(const KestraneDocuments::DocumentChange&)> change;
    // Edits that belong together; without it, times of day cannot be edited.
    std::function<void(const std::vector<KestraneDocuments::DocumentChange>&)> changeValues;
    std::function<void(const KestraneDocuments::DocumentEvidence&)> evidence;
};

// The options of one field, or empty options for a field without an entry.
inline const KestraneDocuments::DocumentFieldOptions& documentFieldOptions(
    const std::shared_ptr<const DocumentOptionsMap>& options, const QUuid& id)
{
    static const KestraneDocuments::DocumentFieldOptions empty;
    if (!options)
        return empty;
    const auto found = options->find(id);
    return found == options->end() ? empty : found->second;
}

// Whether two option sets offer the same (a retry compared by presence).
inline bool documentFieldOptionsEqual(const KestraneDocuments::DocumentFieldOptions& a,
                                      const KestraneDocuments::DocumentFieldOptions& b)
{
    return a.references == b.references && a.attachments == b.attachments && a.attachmentAliases == b.attachmentAliases
        && a.attachmentPhotos == b.attachmentPhotos && a.selections == b.selections && a.choiceStatus == b.choiceStatus
        && bool(a.retryChoices) == bool(b.retryChoices);
}

// A UUID as identifiers write it: upper case, hyphenated, no braces.
inline QString documentIdentifierID(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace KestraneDocumentsViews
