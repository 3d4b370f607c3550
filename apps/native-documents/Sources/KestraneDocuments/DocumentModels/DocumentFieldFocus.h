#pragma once

#include <QUuid>

#include <optional>

namespace KestraneDocuments {

// A request to bring one field forward and, optionally, open its editor.
// Every request has a fresh requestID, so a second request for the same
// field is a different value and views act on it again.
struct DocumentFieldFocus {
    QUuid itemID;
    // The cell of a row within the item; none for the item's own value.
    std::optional<QUuid> cellID;
    QUuid requestID;
    bool opensEditor = false;

    bool operator==(const DocumentFieldFocus&) const = default;
};

} // namespace KestraneDocuments
