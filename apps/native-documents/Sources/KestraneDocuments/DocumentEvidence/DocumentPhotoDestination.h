#pragma once

#include <KestraneDocuments/DocumentModels/DocumentAttachment.h>
#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace KestraneDocuments {

// Where photos are attached: an item's attachments field, a cell of one of
// its rows, or a cell of a row still to be added.
struct DocumentPhotoDestination {
    QUuid itemID;
    std::optional<QUuid> rowID;
    std::optional<QUuid> cellID;
    std::optional<QUuid> newRowID;
    std::optional<QString> columnKey;

    struct Field {
        DocumentDefinition definition;
        DocumentValue value;
        std::vector<DocumentAttachment> attachments;
    };

    // The attachments field the destination names; inactive when it names none.
    Field field(const DocumentSnapshot& snapshot) const;

    // The one change that makes the field hold its media ids with `adding`
    // appended and `removing` left out, ids lower-cased and mapped through
    // `aliases`. Fails with inactive when the destination does not resolve and
    // with invalid "attachment_limit" when the field would hold too many.
    DocumentChange changing(const std::vector<QString>& adding, const std::set<QString>& removing,
                            const std::map<QString, QString>& aliases, const DocumentSnapshot& snapshot) const;

    bool operator==(const DocumentPhotoDestination&) const = default;
};

} // namespace KestraneDocuments
