#pragma once

#include <KestraneDocuments/DocumentModels/DocumentAttachment.h>
#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>

#include <KestraneFoundation/JSONCoding.h>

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
    // with invalid "attachment_limit" when the field would hold more than its
    // limit and more than it holds now, so a field left over its limit by a
    // lowered maximum can still lose photos.
    DocumentChange changing(const std::vector<QString>& adding, const std::set<QString>& removing,
                            const std::map<QString, QString>& aliases, const DocumentSnapshot& snapshot) const;

    // changing() with nothing removed and no aliases; inactive for no ids,
    // without looking at the snapshot.
    static DocumentChange adding(const std::vector<QString>& ids, const DocumentPhotoDestination& destination,
                                 const DocumentSnapshot& snapshot);

    // The coded form: "itemID", "rowID", "cellID", "newRowID", "columnKey",
    // UUIDs written upper case and read in either case.
    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using KestraneFoundation::uuidUpper;
        using D = DocumentPhotoDestination;
        return std::tuple{field("itemID", &D::itemID, uuidUpper), field("rowID", &D::rowID, uuidUpper),
                          field("cellID", &D::cellID, uuidUpper), field("newRowID", &D::newRowID, uuidUpper),
                          field("columnKey", &D::columnKey)};
    }

    bool operator==(const DocumentPhotoDestination&) const = default;
};

// How a field looks as part of a table or group entry.
enum class DocumentEntryFieldStyle { standard, title, detail };

namespace DocumentEntryPresentation {
// The definition's columns in entry order: every column that does not hold
// attachments, then those that do, each run in definition order.
std::vector<DocumentColumn> columns(const DocumentDefinition& definition);
} // namespace DocumentEntryPresentation

} // namespace KestraneDocuments
