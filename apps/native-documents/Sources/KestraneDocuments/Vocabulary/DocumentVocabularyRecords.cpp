/*
 * Gives the choice list records their equality, their hashes and the key's JSON form. Text is
 * compared with canonicallyEqual() and hashed with canonicalHash(), while ids, numbers and flags
 * are compared exactly. A key works out its hash once its fields are set, in the constructor or at
 * the end of fromJSON(), and equality looks at that hash first. Hash and equality therefore have
 * to cover the same fields under the same idea of equal text.
 */
#include <KestraneDocuments/Vocabulary/DocumentVocabularyRecords.h>

#include <KestraneDocuments/Support/CanonicalText.h>

#include <KestraneFoundation/UUIDText.h>

#include <QHash>

namespace KestraneDocuments {

namespace DocumentVocabularyRecordsDetail {

// Two absent texts are equal, but an absent text and an empty one are not, so a list without a
// record id never matches one whose record id is empty.
bool sameOptionalText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || canonicallyEqual(*a, *b);
}

bool sameTexts(const std::vector<QString>& a, const std::vector<QString>& b)
{
    // Equal sizes keep b[i] in range below. Order counts: {a, b} and {b, a} differ.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!canonicallyEqual(a[i], b[i]))
            return false;
    }
    return true;
}

// Folds one value into a running hash. The shifts make the result depend on order, so the same
// texts in swapped fields normally hash apart. From seed 0 and value 1 the shifts add nothing and
// the result is 0x9e3779b97f4a7c16.
std::size_t combineHash(std::size_t seed, std::size_t value)
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace DocumentVocabularyRecordsDetail

namespace VocabDetail = DocumentVocabularyRecordsDetail;

bool DocumentVocabularyScope::operator==(const DocumentVocabularyScope& other) const
{
    return canonicallyEqual(provider, other.provider) && canonicallyEqual(operationKey, other.operationKey)
        && operationSchemaVersion == other.operationSchemaVersion && connectionID == other.connectionID
        && projectID == other.projectID && projectExternalLinkID == other.projectExternalLinkID
        && VocabDetail::sameOptionalText(recordID, other.recordID);
}

// The fields are copied out of the scope, so a later change to the scope does not reach the key or
// its hash.
DocumentVocabularyKey::DocumentVocabularyKey(const DocumentVocabularyScope& scope, QString resolver)
    : m_provider(scope.provider)
    , m_operationKey(scope.operationKey)
    , m_operationSchemaVersion(scope.operationSchemaVersion)
    , m_connectionID(scope.connectionID)
    , m_projectID(scope.projectID)
    , m_projectExternalLinkID(scope.projectExternalLinkID)
    , m_recordID(scope.recordID)
    , m_resolver(std::move(resolver))
{
    computeHash();
}

// Has to run again after a field changes. A field hashed here but not compared in operator== could
// give equal keys different hashes, and a map would then miss them.
void DocumentVocabularyKey::computeHash()
{
    std::size_t h = canonicalHash(m_provider);
    h = VocabDetail::combineHash(h, canonicalHash(m_operationKey));
    h = VocabDetail::combineHash(h, ::qHash(m_operationSchemaVersion));
    h = VocabDetail::combineHash(h, qHash(m_connectionID));
    h = VocabDetail::combineHash(h, qHash(m_projectID));
    h = VocabDetail::combineHash(h, qHash(m_projectExternalLinkID));
    // A presence marker first, so that absent and empty hash apart.
    h = VocabDetail::combineHash(h, m_recordID ? 1 : 0);
    if (m_recordID)
        h = VocabDetail::combineHash(h, canonicalHash(*m_recordID));
    h = VocabDetail::combineHash(h, canonicalHash(m_resolver));
    m_hash = h;
}

bool DocumentVocabularyKey::operator==(const DocumentVocabularyKey& other) const
{
    // Differing hashes end the comparison without reading any text. Equal hashes prove nothing, so
    // the fields are still compared.
    return m_hash == other.m_hash && canonicallyEqual(m_provider, other.m_provider)
        && canonicallyEqual(m_operationKey, other.m_operationKey)
        && m_operationSchemaVersion == other.m_operationSchemaVersion && m_connectionID == other.m_connectionID
        && m_projectID == other.m_projectID && m_projectExternalLinkID == other.m_projectExternalLinkID
        && VocabDetail::sameOptionalText(m_recordID, other.m_recordID)
        && canonicallyEqual(m_resolver, other.m_resolver);
}

KestraneFoundation::Json DocumentVocabularyKey::toJSON() const
{
    using KestraneFoundation::encodeJSON;
    // The hash is not written, as fromJSON() computes it from the decoded fields.
    KestraneFoundation::Json object = KestraneFoundation::Json::object();
    object["provider"] = m_provider.toStdString();
    object["operationKey"] = m_operationKey.toStdString();
    object["operationSchemaVersion"] = m_operationSchemaVersion;
    object["connectionID"] = encodeJSON(m_connectionID);
    object["projectID"] = encodeJSON(m_projectID);
    object["projectExternalLinkID"] = encodeJSON(m_projectExternalLinkID);
    // An absent record id leaves the member out, while an empty one is written as an empty string,
    // so the file keeps the two apart.
    if (m_recordID)
        object["recordID"] = m_recordID->toStdString();
    object["resolver"] = m_resolver.toStdString();
    return object;
}

DocumentVocabularyKey DocumentVocabularyKey::fromJSON(const KestraneFoundation::Json& json,
                                                      const KestraneFoundation::JSONPath& path)
{
    using KestraneFoundation::decodeMember;
    // The members are looked up by name, so an array or a plain string is rejected here with the
    // path of the value.
    if (!json.is_object())
        KestraneFoundation::throwJSONTypeMismatch(path, "object", json);
    DocumentVocabularyKey key;
    key.m_provider = decodeMember<QString>(json, "provider", path);
    key.m_operationKey = decodeMember<QString>(json, "operationKey", path);
    key.m_operationSchemaVersion = decodeMember<std::int64_t>(json, "operationSchemaVersion", path);
    key.m_connectionID = decodeMember<QUuid>(json, "connectionID", path);
    key.m_projectID = decodeMember<QUuid>(json, "projectID", path);
    key.m_projectExternalLinkID = decodeMember<QUuid>(json, "projectExternalLinkID", path);
    key.m_recordID = KestraneFoundation::decodeOptionalMember<QString>(json, "recordID", path);
    key.m_resolver = decodeMember<QString>(json, "resolver", path);
    // The default constructor hashed an empty key. Without this call the decoded key would keep
    // that hash, and operator== would find it unequal to the same key built from a scope.
    key.computeHash();
    return key;
}

bool DocumentVocabularyPage::Option::operator==(const Option& other) const
{
    if (!canonicallyEqual(value, other.value) || !canonicallyEqual(label, other.label)
        || !VocabDetail::sameOptionalText(secondaryId, other.secondaryId) || details.size() != other.details.size())
        return false;
    // Member names are compared as the map holds them; values by value.
    return details == other.details;
}

// Covers the times and markers as well as the options, so a page fetched again with the same
// options but another fetchedAt counts as different. Options and warnings have to match in order
// too.
bool DocumentVocabularyPage::operator==(const DocumentVocabularyPage& other) const
{
    return canonicallyEqual(provider, other.provider) && connectionId == other.connectionId
        && projectId == other.projectId && canonicallyEqual(externalProjectId, other.externalProjectId)
        && canonicallyEqual(vocabularyType, other.vocabularyType) && options == other.options
        && VocabDetail::sameOptionalText(nextCursor, other.nextCursor) && totalCount == other.totalCount
        && totalCountIsExact == other.totalCountIsExact && VocabDetail::sameTexts(warnings, other.warnings)
        && canonicallyEqual(fingerprint, other.fingerprint) && canonicallyEqual(freshnessMarker, other.freshnessMarker)
        && canonicallyEqual(fetchedAt, other.fetchedAt) && canonicallyEqual(expiresAt, other.expiresAt)
        && stale == other.stale;
}

} // namespace KestraneDocuments
