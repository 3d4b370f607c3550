/*
 * Holds the behaviour of a document edit, kept as a variant with one payload struct per kind, and
 * its JSON form. Several methods visit the payload, using a generic lambda for the kinds that
 * share a member and named overloads for the exceptions. Reading dispatches on the "kind" text and
 * fills one payload; both forms of writing go through a single member list. Rebasing returns a
 * change that carries the snapshot's revision and leaves the original untouched.
 */
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneDocuments {

using namespace KestraneFoundation;

namespace {

// Merges several lambdas into one visitor. Where a typed lambda and a generic one match equally
// well, the typed one wins, so a generic lambda serves as the fallback for the kinds not named
// beside it.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

QString idText(const QUuid& id)
{
    return upperUUIDString(id);
}

// These texts must match the ones fromJSON() compares against, or a written change cannot be read
// back. The kind comes from the payload's position in the variant, so an alternative out of step
// with the enum would be written under another kind's name.
const char* kindString(DocumentChange::Kind kind)
{
    switch (kind) {
    case DocumentChange::Kind::setValue:
        return "set_value";
    case DocumentChange::Kind::dismissGuidance:
        return "dismiss_guidance";
    case DocumentChange::Kind::setVisibility:
        return "set_visibility";
    case DocumentChange::Kind::addNote:
        return "add_note";
    case DocumentChange::Kind::addRow:
        return "add_row";
    case DocumentChange::Kind::removeRow:
        return "remove_row";
    case DocumentChange::Kind::reorderRows:
        return "reorder_rows";
    case DocumentChange::Kind::renameSection:
        return "rename_section";
    case DocumentChange::Kind::renameItem:
        return "rename_item";
    }
    return "";
}

// Zero is accepted. The error code is the same whichever key is read, so an
// expectedSectionRevision of -1 also fails with "expected_revision".
std::int64_t readRevision(const Json& json, const char* key, const JSONPath& path)
{
    const auto revision = decodeMember<std::int64_t>(json, key, path);
    if (revision < 0)
        throwContractInvalid("expected_revision");
    return revision;
}

} // namespace

// A section rename has no itemId member and needs its own overload. A new payload without that
// member will not compile until it gets one too.
QUuid DocumentChange::itemId() const
{
    return std::visit(Overloaded{[](const RenameSection& c) { return c.sectionId; },
                                 [](const auto& c) { return c.itemId; }},
                      m_payload);
}

std::optional<QUuid> DocumentChange::pendingEditItemId() const
{
    switch (kind()) {
    case Kind::dismissGuidance:
    case Kind::renameSection:
    case Kind::renameItem:
        return std::nullopt;
    // A kind added later counts as a pending edit of its item unless it is listed above.
    default:
        return itemId();
    }
}

bool DocumentChange::locksItemWhilePending() const
{
    // An edit of one cell does not lock the whole item, although pendingEditItemId() still names
    // that item. A value change without a cell does lock it.
    if (const auto* c = as<SetValue>(); c && c->cellId)
        return false;
    return pendingEditItemId().has_value();
}

QString DocumentChange::target() const
{
    // With item I, row R and cell C, a whole value gives "I" and a cell gives "I/R/C". Row,
    // visibility, guidance and note changes fall to the last lambda and also give "I", so they
    // share a key with a whole-value change of that item. An item rename gives "I/title", which
    // keeps it apart from them.
    return std::visit(Overloaded{[](const SetValue& c) {
                                     if (!c.cellId)
                                         return idText(c.itemId);
                                     // The row part stays empty when a cell is set without a row,
                                     // giving "I//C". fromJSON() refuses that pairing, so it can
                                     // come only from a payload built in code.
                                     return idText(c.itemId) + u'/' + (c.rowId ? idText(*c.rowId) : QString())
                                         + u'/' + idText(*c.cellId);
                                 },
                                 [](const RenameItem& c) { return idText(c.itemId) + QStringLiteral("/title"); },
                                 [](const RenameSection& c) { return idText(c.sectionId); },
                                 [](const auto& c) { return idText(c.itemId); }},
                      m_payload);
}

std::optional<std::int64_t> DocumentChange::expectedValueRevision() const
{
    // A note has no revision, and the renames carry a section or definition revision, which must
    // not be mistaken for a value revision.
    return std::visit(Overloaded{[](const AddNote&) -> std::optional<std::int64_t> { return std::nullopt; },
                                 [](const RenameSection&) -> std::optional<std::int64_t> { return std::nullopt; },
                                 [](const RenameItem&) -> std::optional<std::int64_t> { return std::nullopt; },
                                 [](const auto& c) -> std::optional<std::int64_t> { return c.expectedValueRevision; }},
                      m_payload);
}

DocumentChange DocumentChange::rebased(const DocumentSnapshot& snapshot) const
{
    std::optional<std::int64_t> revision;
    // Only a value change can name a row and cell, so its lookup passes them along. The other
    // kinds look up by itemId() alone, which for a section rename is the section's identifier.
    if (const auto* c = as<SetValue>())
        revision = snapshot.valueRevision(c->itemId, c->rowId, c->cellId);
    else
        revision = snapshot.valueRevision(itemId());
    // With no revision found in the snapshot, the change comes back with the one it already had.
    if (!revision)
        return *this;
    // Guidance dismissals, notes and renames keep the revisions they were made
    // against: they are never rebased.
    return std::visit(Overloaded{[&](const DismissGuidance& c) -> DocumentChange { return c; },
                                 [&](const AddNote& c) -> DocumentChange { return c; },
                                 [&](const RenameSection& c) -> DocumentChange { return c; },
                                 [&](const RenameItem& c) -> DocumentChange { return c; },
                                 [&](auto c) -> DocumentChange {
                                     // The payload is taken by value, so only the copy changes: a
                                     // change made at revision 3 and rebased on a snapshot at 7
                                     // returns with 7 and its other members as they were. A
                                     // dismissal has this member too, and without its own overload
                                     // above it would be rebased here.
                                     c.expectedValueRevision = *revision;
                                     return c;
                                 }},
                      m_payload);
}

namespace {

// The members of a change's object, in order, given to a sink that either
// builds the document or writes its text.
template <class Sink>
void writeChangeMembers(const DocumentChange& change, Sink& o)
{
    using C = DocumentChange;
    o.member("kind", std::string_view(kindString(change.kind())));
    std::visit(Overloaded{
                   [&](const C::SetValue& c) {
                       o.member("itemId", c.itemId);
                       o.optionalMember("rowId", c.rowId);
                       o.optionalMember("cellId", c.cellId);
                       o.member("expectedValueRevision", c.expectedValueRevision);
                       o.member("value", c.value);
                       o.optionalMember("proposalOperationId", c.proposalOperationId);
                   },
                   [&](const C::DismissGuidance& c) {
                       o.member("itemId", c.itemId);
                       o.member("expectedValueRevision", c.expectedValueRevision);
                       o.member("guidanceId", c.guidanceId);
                   },
                   [&](const C::SetVisibility& c) {
                       o.member("itemId", c.itemId);
                       o.member("expectedValueRevision", c.expectedValueRevision);
                       o.member("hidden", c.hidden);
                   },
                   [&](const C::AddNote& c) {
                       o.member("itemId", c.itemId);
                       o.optionalMember("sectionId", c.sectionId);
                       o.member("title", c.title);
                       o.member("text", c.text);
                       // Written even for plain text, although reading accepts a note without it.
                       o.member("format", c.format);
                   },
                   [&](const C::AddRow& c) {
                       o.member("itemId", c.itemId);
                       o.member("expectedValueRevision", c.expectedValueRevision);
                       o.member("row", c.row);
                   },
                   [&](const C::RemoveRow& c) {
                       o.member("itemId", c.itemId);
                       o.member("rowId", c.rowId);
                       o.member("expectedValueRevision", c.expectedValueRevision);
                   },
                   [&](const C::ReorderRows& c) {
                       o.member("itemId", c.itemId);
                       o.member("expectedValueRevision", c.expectedValueRevision);
                       o.member("rowIds", c.rowIds);
                   },
                   [&](const C::RenameSection& c) {
                       // The one kind written without an "itemId", which is why fromJSON() must
                       // handle it before reading that key.
                       o.member("sectionId", c.sectionId);
                       o.member("expectedSectionRevision", c.expectedSectionRevision);
                       o.member("title", c.title);
                   },
                   [&](const C::RenameItem& c) {
                       o.member("itemId", c.itemId);
                       o.member("expectedDefinitionRevision", c.expectedDefinitionRevision);
                       o.member("title", c.title);
                   },
               },
               change.payload());
}

} // namespace

Json DocumentChange::toJSON() const
{
    return jsonObject([this](auto& o) { writeChangeMembers(*this, o); });
}

void DocumentChange::appendJSON(std::string& out) const
{
    appendJSONObject(out, [this](auto& o) { writeChangeMembers(*this, o); });
}

DocumentChange DocumentChange::fromJSON(const Json& json, const JSONPath& path)
{
    const auto kind = decodeMember<std::string>(json, "kind", path);

    // Both renames are handled before the shared members below are read, since neither carries an
    // expectedValueRevision and a section rename has no itemId either.
    if (kind == "rename_section") {
        RenameSection c;
        c.expectedSectionRevision = readRevision(json, "expectedSectionRevision", path);
        c.sectionId = decodeMember<QUuid>(json, "sectionId", path);
        c.title = decodeMember<QString>(json, "title", path);
        return c;
    }
    if (kind == "rename_item") {
        RenameItem c;
        c.expectedDefinitionRevision = readRevision(json, "expectedDefinitionRevision", path);
        c.itemId = decodeMember<QUuid>(json, "itemId", path);
        c.title = decodeMember<QString>(json, "title", path);
        return c;
    }

    const auto itemId = decodeMember<QUuid>(json, "itemId", path);
    // Notes must be handled before the revision is read, because they have none.
    if (kind == "add_note") {
        AddNote c;
        c.itemId = itemId;
        c.sectionId = decodeOptionalMember<QUuid>(json, "sectionId", path);
        c.title = decodeMember<QString>(json, "title", path);
        c.text = decodeMember<QString>(json, "text", path);
        // A note without a format reads as plain text, the same default the payload struct has.
        c.format = decodeOptionalMember<DocumentTextFormat>(json, "format", path).value_or(DocumentTextFormat::plainText);
        return c;
    }

    const auto expected = readRevision(json, "expectedValueRevision", path);
    if (kind == "set_value") {
        SetValue c;
        c.itemId = itemId;
        c.expectedValueRevision = expected;
        // Both absent means the item's own value and both present means one cell; a rowId alone
        // fails with "target".
        c.rowId = decodeOptionalMember<QUuid>(json, "rowId", path);
        c.cellId = decodeOptionalMember<QUuid>(json, "cellId", path);
        // A cell lives in a row: naming one without the other addresses nothing.
        if (c.rowId.has_value() != c.cellId.has_value())
            throwContractInvalid("target");
        c.value = decodeMember<DocumentValue>(json, "value", path);
        c.proposalOperationId = decodeOptionalMember<QUuid>(json, "proposalOperationId", path);
        return c;
    }
    // The payloads from here on are filled by position, so these lists must follow the order in
    // which each struct declares its members.
    if (kind == "dismiss_guidance")
        return DismissGuidance{itemId, expected, decodeMember<QUuid>(json, "guidanceId", path)};
    if (kind == "set_visibility")
        return SetVisibility{itemId, expected, decodeMember<bool>(json, "hidden", path)};
    if (kind == "add_row")
        return AddRow{itemId, expected, decodeMember<DocumentRow>(json, "row", path)};
    // The row comes before the revision here, unlike in the neighbouring kinds, because RemoveRow
    // declares them in that order.
    if (kind == "remove_row")
        return RemoveRow{itemId, decodeMember<QUuid>(json, "rowId", path), expected};
    // The identifiers are kept in the order listed; they are not compared with the item's rows
    // here.
    if (kind == "reorder_rows")
        return ReorderRows{itemId, expected, decodeMember<std::vector<QUuid>>(json, "rowIds", path)};
    // Reached only after itemId and expectedValueRevision have been read, so an unknown kind with
    // a revision of -1 fails with "expected_revision" instead.
    throwContractInvalid("change_kind");
}

} // namespace KestraneDocuments
