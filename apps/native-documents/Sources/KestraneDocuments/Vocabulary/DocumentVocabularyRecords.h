/*
 * Describes choice lists as plain values: where a list comes from, which list it is and what one
 * page of it holds. A scope is open data; joined with a resolver it becomes a key whose fields
 * callers can only read, so the hash stored in the key stays in step with them. Maps index pages
 * by that key without hashing its text again. Pages name their JSON members in jsonFields(), while
 * the key reads and writes its JSON by hand.
 */
#pragma once

#include <KestraneDocuments/DocumentModels/DocumentJSON.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace KestraneDocuments {

// Where a field's choice list comes from: an operation of an outside
// provider, reached through one connection and one project link.
struct DocumentVocabularyScope {
    QString provider;
    QString operationKey;
    std::int64_t operationSchemaVersion = 0;
    QUuid connectionID;
    QUuid projectID;
    QUuid projectExternalLinkID;
    // Absent is not the same as empty.
    std::optional<QString> recordID;

    bool operator==(const DocumentVocabularyScope& other) const;
};

// The identity of one choice list: its scope and the resolver that produces
// it. Persisted in the choices cache, so its JSON form never changes.
class DocumentVocabularyKey {
public:
    // An empty key, for records that are decoded into place.
    DocumentVocabularyKey() { computeHash(); }
    DocumentVocabularyKey(const DocumentVocabularyScope& scope, QString resolver);

    const QString& provider() const { return m_provider; }
    const QString& operationKey() const { return m_operationKey; }
    std::int64_t operationSchemaVersion() const { return m_operationSchemaVersion; }
    const QUuid& connectionID() const { return m_connectionID; }
    const QUuid& projectID() const { return m_projectID; }
    const QUuid& projectExternalLinkID() const { return m_projectExternalLinkID; }
    const std::optional<QString>& recordID() const { return m_recordID; }
    const QString& resolver() const { return m_resolver; }

    std::size_t hash() const { return m_hash; }

    KestraneFoundation::Json toJSON() const;
    // The path says where the value sits in a larger document, for error reports. A missing member
    // other than recordID is not replaced by a default here.
    static DocumentVocabularyKey fromJSON(const KestraneFoundation::Json& json,
                                          const KestraneFoundation::JSONPath& path = {});

    bool operator==(const DocumentVocabularyKey& other) const;

private:
    void computeHash();

    QString m_provider;
    QString m_operationKey;
    std::int64_t m_operationSchemaVersion = 0;
    QUuid m_connectionID;
    QUuid m_projectID;
    QUuid m_projectExternalLinkID;
    std::optional<QString> m_recordID;
    QString m_resolver;
    // Derived from the fields above and copied along with them. Both constructors replace the 0
    // through computeHash().
    std::size_t m_hash = 0;
};

// For containers that name their hasher, as the store's maps and sets do.
struct DocumentVocabularyKeyHash {
    std::size_t operator()(const DocumentVocabularyKey& key) const { return key.hash(); }
};

// One page of a choice list as the service sends it.
struct DocumentVocabularyPage {
    // The store treats value as the identity of a choice: among options whose values are equal in
    // normalization form C it keeps the first.
    struct Option {
        QString value;
        QString label;
        std::optional<QString> secondaryId;
        DocumentJSON::Object details;

        static auto jsonFields()
        {
            using KestraneFoundation::field;
            // The quoted names are also the members in the cache file, so renaming one changes how
            // files already written are read.
            return std::tuple{field("value", &Option::value), field("label", &Option::label),
                              field("secondaryId", &Option::secondaryId), field("details", &Option::details)};
        }
        bool operator==(const Option& other) const;
    };

    QString provider;
    QUuid connectionId;
    QUuid projectId;
    QString externalProjectId;
    QString vocabularyType;
    std::vector<Option> options;
    // Absent when no page follows. The store asks for more only while this is set.
    std::optional<QString> nextCursor;
    // Not changed when the store joins pages, so it need not match the size of options.
    std::int64_t totalCount = 0;
    bool totalCountIsExact = false;
    std::vector<QString> warnings;
    // Ties the pages of one snapshot together: when the store follows cursors through a whole
    // list, a page with another fingerprint ends the load with an error.
    QString fingerprint;
    QString freshnessMarker;
    // Kept verbatim; never parsed.
    QString fetchedAt;
    // The store does not use this for freshness; it goes by the time it accepted the page and by
    // stale.
    QString expiresAt;
    // Makes the store report the list as stale whatever its age.
    bool stale = false;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using T = DocumentVocabularyPage;
        // A member left out here would be missing from the cache file and come back with its
        // default value.
        return std::tuple{field("provider", &T::provider),
                          field("connectionId", &T::connectionId),
                          field("projectId", &T::projectId),
                          field("externalProjectId", &T::externalProjectId),
                          field("vocabularyType", &T::vocabularyType),
                          field("options", &T::options),
                          field("nextCursor", &T::nextCursor),
                          field("totalCount", &T::totalCount),
                          field("totalCountIsExact", &T::totalCountIsExact),
                          field("warnings", &T::warnings),
                          field("fingerprint", &T::fingerprint),
                          field("freshnessMarker", &T::freshnessMarker),
                          field("fetchedAt", &T::fetchedAt),
                          field("expiresAt", &T::expiresAt),
                          field("stale", &T::stale)};
    }
    bool operator==(const DocumentVocabularyPage& other) const;
};

} // namespace KestraneDocuments

// Lets standard containers take the key with no hasher named. It returns the same stored hash as
// DocumentVocabularyKeyHash.
template <>
struct std::hash<KestraneDocuments::DocumentVocabularyKey> {
    std::size_t operator()(const KestraneDocuments::DocumentVocabularyKey& key) const { return key.hash(); }
};
