/*
 * Builds the blank output document of an artifact from the output schema of an action version,
 * with every item unanswered. The ids of the document, its sections and its items are derived from
 * the artifact id and a suffix, so preparing the same artifact again gives the same ids. A
 * repeated section key or field key is refused, because it would give two parts the same id.
 */
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/Hashing.h>

#include <QSet>

namespace KestraneDocuments {

namespace PreparedOutputDocumentDetail {

// A name-based UUID: the first 16 bytes of SHA-256 over
// "<artifact id>:prepared:<suffix>", marked version 5 with the RFC 4122 variant.
QUuid preparedIdentity(const QString& artifactID, const QString& suffix)
{
    QByteArray bytes =
        KestraneFoundation::sha256((artifactID + QStringLiteral(":prepared:") + suffix).toUtf8()).left(16);
    // Keeps the low four bits and sets the high four to 5, the version: 0xA7 becomes 0x57.
    bytes[6] = char((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x50);
    // Keeps the low six bits and sets the top two to binary 10, the variant: 0xFF becomes 0xBF.
    bytes[8] = char((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
    return QUuid::fromRfc4122(bytes);
}

} // namespace PreparedOutputDocumentDetail

DocumentSnapshot DocumentSnapshot::prepared(const QString& artifactID, const CaptureActionVersion& version,
                                            std::int64_t capturePolicyVersion)
{
    using PreparedOutputDocumentDetail::preparedIdentity;
    // Two separate sets: a section and a field may share a key, since the prefixes "section:" and
    // "field:" keep their ids apart.
    QSet<QString> sectionKeys;
    QSet<QString> fieldKeys;
    DocumentSnapshot snapshot;
    snapshot.schemaVersion = 1;
    snapshot.artifactId = artifactID;
    snapshot.role = DocumentRole::output;
    snapshot.revision = 0;
    std::int64_t sectionPosition = 0;
    for (const CaptureActionSection& schemaSection : version.outputSchema.sections) {
        if (sectionKeys.contains(schemaSection.key))
            throwContractInvalid("duplicate_identity");
        sectionKeys.insert(schemaSection.key);
        DocumentSection section;
        section.id = preparedIdentity(artifactID, QStringLiteral("section:") + schemaSection.key);
        section.stableKey = schemaSection.key;
        section.title = schemaSection.title;
        section.position = sectionPosition++;
        section.revision = 0;
        section.titleEditable = false;
        // Item positions start again at 0 in each section, while section positions count through
        // the document.
        std::int64_t itemPosition = 0;
        for (const CaptureActionField& field : schemaSection.fields) {
            // An item's identity depends on its field key alone, across sections.
            if (fieldKeys.contains(field.key))
                throwContractInvalid("duplicate_identity");
            fieldKeys.insert(field.key);
            DocumentItem item;
            item.id = preparedIdentity(artifactID, QStringLiteral("field:") + field.key);
            item.stableKey = field.key;
            item.title = field.title;
            item.position = itemPosition++;
            item.definition = field.definition;
            item.definitionRevision = 1;
            item.definitionOwner = DocumentDefinitionOwner::action;
            // CaptureMissingField::fields() looks for this state, so a required item that is not a
            // group counts as missing until it changes.
            item.value = DocumentValue{DocumentValueState::unanswered, DocumentJSON::null()};
            item.valueRevision = 0;
            item.hidden = false;
            item.active = true;
            section.items.push_back(std::move(item));
        }
        snapshot.sections.push_back(std::move(section));
    }
    // Cannot coincide with the input of a section or field id, whose suffixes start with
    // "section:" or "field:".
    snapshot.id = preparedIdentity(artifactID, QStringLiteral("output"));
    snapshot.generation.capturePolicyVersion = capturePolicyVersion;
    snapshot.generation.liveDocumentRole = DocumentRole::output;
    snapshot.generation.status = DocumentGenerationStatus::idle;
    snapshot.generation.retryable = false;
    return snapshot;
}

} // namespace KestraneDocuments
