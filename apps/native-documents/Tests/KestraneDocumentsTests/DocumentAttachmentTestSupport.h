/*
 * Builds document values in memory from lists of photo ids. The helpers nest: ids become a value,
 * the value goes into an item or a row's cell, rows go into a table, and items go into a snapshot
 * with a single section. The caller picks the ids of items, rows and cells and can address them
 * later, whereas the snapshot and section get new random ids on each call, so two snapshots built
 * from the same items still differ.
 */
#pragma once

// Small documents with attachments fields: an item that holds photos itself
// and a table whose rows hold them in a column.

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace KestraneDocumentsTests {

// An empty list gives the unanswered state with null data, not an answered empty array. The ids
// "a" and "b" give the answered state with the array ["a","b"], in the order passed.
inline KestraneDocuments::DocumentValue attachmentValue(const std::vector<QString>& ids)
{
    using namespace KestraneDocuments;
    if (ids.empty())
        return DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
    DocumentJSON::Array array;
    for (const QString& id : ids)
        array.push_back(DocumentJSON::fromString(id));
    return DocumentValue{DocumentValueState::answered, DocumentJSON::fromArray(std::move(array))};
}

inline KestraneDocuments::DocumentDefinition attachmentsDefinition(std::optional<std::int64_t> maxCount = 5)
{
    KestraneDocuments::DocumentDefinition definition;
    definition.type = KestraneDocuments::DocumentComponentKind::attachments;
    definition.maxCount = maxCount;
    return definition;
}

// The ids are not counted against maxCount, so an item over its limit can be built: three ids with
// a maxCount of 2 pass through unchanged.
inline KestraneDocuments::DocumentItem photoItem(const QUuid& id, const std::vector<QString>& ids,
                                                 std::optional<std::int64_t> maxCount = 5)
{
    KestraneDocuments::DocumentItem item;
    item.id = id;
    item.stableKey = QStringLiteral("photos");
    item.title = QStringLiteral("Photos");
    item.definition = attachmentsDefinition(maxCount);
    item.value = attachmentValue(ids);
    item.valueRevision = 3;
    item.active = true;
    return item;
}

// A table with a note column "note" and an attachments column "photos".
inline KestraneDocuments::DocumentItem photoTable(const QUuid& id, std::vector<KestraneDocuments::DocumentRow> rows)
{
    using namespace KestraneDocuments;
    DocumentItem item;
    item.id = id;
    item.stableKey = QStringLiteral("defects");
    item.title = QStringLiteral("Defects");
    item.definition.type = DocumentComponentKind::table;
    DocumentDefinition note;
    note.type = DocumentComponentKind::note;
    // These column keys must match the keys that photoRow writes into its cells. The photos column
    // allows 2 attachments, not the default 5 of a photo item.
    item.definition.columns = std::vector<DocumentColumn>{DocumentColumn{QStringLiteral("note"), QStringLiteral("Note"), note},
                                                          DocumentColumn{QStringLiteral("photos"), QStringLiteral("Photos"),
                                                                         attachmentsDefinition(2)}};
    item.rows = std::move(rows);
    item.valueRevision = 7;
    item.active = true;
    return item;
}

inline KestraneDocuments::DocumentRow photoRow(const QUuid& id, std::int64_t position, const QUuid& noteCell,
                                               const QUuid& photoCell, const std::vector<QString>& ids)
{
    using namespace KestraneDocuments;
    DocumentRow row;
    row.id = id;
    row.position = position;
    // The note cell has revision 1 and the photo cell 4, while a photo item has 3 and the table 7.
    // Since the four differ, an assertion on a revision shows which one was read.
    row.cells.push_back(DocumentCell{noteCell, QStringLiteral("note"), DocumentValue{}, 1, std::nullopt, std::nullopt});
    row.cells.push_back(DocumentCell{photoCell, QStringLiteral("photos"), attachmentValue(ids), 4, std::nullopt, std::nullopt});
    return row;
}

inline KestraneDocuments::DocumentSnapshot photoSnapshot(std::vector<KestraneDocuments::DocumentItem> items,
                                                         const QString& artifactID = QStringLiteral("art-1"))
{
    KestraneDocuments::DocumentSnapshot snapshot;
    snapshot.id = QUuid::createUuid();
    snapshot.artifactId = artifactID;
    KestraneDocuments::DocumentSection section;
    section.id = QUuid::createUuid();
    section.stableKey = QStringLiteral("main");
    section.items = std::move(items);
    snapshot.sections.push_back(std::move(section));
    return snapshot;
}

} // namespace KestraneDocumentsTests
