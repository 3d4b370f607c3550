#pragma once

#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentModels/DocumentValue.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace KestraneDocuments {

// One edit of a document. In JSON a flat object with a "kind" key and the keys
// of that kind.
class DocumentChange {
public:
    // The value of the item (no cell) or of one cell of one of its rows.
    struct SetValue {
        QUuid itemId;
        std::optional<QUuid> rowId;
        std::optional<QUuid> cellId;
        std::int64_t expectedValueRevision = 0;
        DocumentValue value;
        std::optional<QUuid> proposalOperationId;
        bool operator==(const SetValue&) const = default;
    };
    struct DismissGuidance {
        QUuid itemId;
        std::int64_t expectedValueRevision = 0;
        QUuid guidanceId;
        bool operator==(const DismissGuidance&) const = default;
    };
    struct SetVisibility {
        QUuid itemId;
        std::int64_t expectedValueRevision = 0;
        bool hidden = false;
        bool operator==(const SetVisibility&) const = default;
    };
    struct AddNote {
        QUuid itemId;
        std::optional<QUuid> sectionId;
        QString title;
        QString text;
        DocumentTextFormat format = DocumentTextFormat::plainText;
        bool operator==(const AddNote&) const = default;
    };
    struct AddRow {
        QUuid itemId;
        std::int64_t expectedValueRevision = 0;
        DocumentRow row;
        bool operator==(const AddRow&) const = default;
    };
    struct RemoveRow {
        QUuid itemId;
        QUuid rowId;
        std::int64_t expectedValueRevision = 0;
        bool operator==(const RemoveRow&) const = default;
    };
    struct ReorderRows {
        QUuid itemId;
        std::int64_t expectedValueRevision = 0;
        std::vector<QUuid> rowIds;
        bool operator==(const ReorderRows&) const = default;
    };
    struct RenameSection {
        QUuid sectionId;
        std::int64_t expectedSectionRevision = 0;
        QString title;
        bool operator==(const RenameSection&) const = default;
    };
    struct RenameItem {
        QUuid itemId;
        std::int64_t expectedDefinitionRevision = 0;
        QString title;
        bool operator==(const RenameItem&) const = default;
    };

    // Alternatives in the order of Kind.
    using Payload = std::variant<SetValue, DismissGuidance, SetVisibility, AddNote, AddRow, RemoveRow, ReorderRows,
                                 RenameSection, RenameItem>;
    enum class Kind {
        setValue,
        dismissGuidance,
        setVisibility,
        addNote,
        addRow,
        removeRow,
        reorderRows,
        renameSection,
        renameItem,
    };

    // The longest item title, in user-perceived characters.
    static constexpr std::int64_t itemTitleLimit = 512;

    DocumentChange(SetValue c) : m_payload(std::move(c)) {}
    DocumentChange(DismissGuidance c) : m_payload(std::move(c)) {}
    DocumentChange(SetVisibility c) : m_payload(std::move(c)) {}
    DocumentChange(AddNote c) : m_payload(std::move(c)) {}
    DocumentChange(AddRow c) : m_payload(std::move(c)) {}
    DocumentChange(RemoveRow c) : m_payload(std::move(c)) {}
    DocumentChange(ReorderRows c) : m_payload(std::move(c)) {}
    DocumentChange(RenameSection c) : m_payload(std::move(c)) {}
    DocumentChange(RenameItem c) : m_payload(std::move(c)) {}

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }
    template <class T>
    const T* as() const
    {
        return std::get_if<T>(&m_payload);
    }

    // The first identifier of the payload: the section for a section rename,
    // the item for every other kind.
    QUuid itemId() const;
    // The item a pending change edits; absent for guidance dismissals and renames.
    std::optional<QUuid> pendingEditItemId() const;
    bool locksItemWhilePending() const;
    // The key of what the change writes, UUIDs in upper-case text. Two changes
    // of one request conflict through it.
    QString target() const;
    std::optional<std::int64_t> expectedValueRevision() const;
    // The same change made against the snapshot's current value revision.
    DocumentChange rebased(const DocumentSnapshot& snapshot) const;

    KestraneFoundation::Json toJSON() const;
    // The text of toJSON(), written without building it first.
    void appendJSON(std::string& out) const;
    // Fails with invalid "expected_revision", "target" or "change_kind".
    static DocumentChange fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path = {});

    bool operator==(const DocumentChange&) const = default;

private:
    Payload m_payload;
};

} // namespace KestraneDocuments
