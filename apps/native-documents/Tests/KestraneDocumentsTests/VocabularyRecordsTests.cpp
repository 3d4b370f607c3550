// Choice-list records: their JSON form, equality and hashing.
#include "DocumentTestSupport.h"
#include "VocabularyTestSupport.h"

#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyRecords.h>

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

using KestraneDocuments::DocumentVocabularyKey;
using KestraneDocuments::DocumentVocabularyPage;
using KestraneFoundation::Json;
using KestraneFoundation::JSONDecodingError;

TEST(VocabularyRecords, KeyRoundTripsAndTellsAbsentRecordFromEmpty)
{
    const KestraneDocumentsTests::VocabularyFixtureIDs ids;
    const DocumentVocabularyKey plain = ids.key();
    const Json json = KestraneFoundation::encodeJSON(plain);
    // An absent record ID is left out of the JSON altogether, which keeps it distinct from the
    // empty string written for the other key below.
    EXPECT_FALSE(json.contains("recordID"));
    EXPECT_EQ(json["connectionID"], "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(json["projectID"], "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    EXPECT_EQ(KestraneFoundation::decodeJSON<DocumentVocabularyKey>(json), plain);

    // A null QString passed as the record ID still counts as present: it is encoded as "" and
    // reads back as an equal key. Only a missing or null JSON member means absent.
    const DocumentVocabularyKey empty(ids.scope(QString()), QStringLiteral("people"));
    EXPECT_FALSE(empty == plain);
    EXPECT_EQ(KestraneFoundation::encodeJSON(empty)["recordID"], "");
    EXPECT_EQ(KestraneFoundation::decodeJSON<DocumentVocabularyKey>(KestraneFoundation::encodeJSON(empty)), empty);
    // The set merges keys only when they compare equal, so a size of 2 shows that absent and empty
    // remain separate entries.
    const std::unordered_set<DocumentVocabularyKey, KestraneDocuments::DocumentVocabularyKeyHash> keys{plain, empty};
    EXPECT_EQ(keys.size(), 2u);

    // Lower-case UUIDs read as the same key and are written back upper case;
    // a null record id reads as absent.
    Json lower = json;
    lower["projectID"] = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
    lower["recordID"] = nullptr;
    const auto decoded = KestraneFoundation::decodeJSON<DocumentVocabularyKey>(lower);
    EXPECT_EQ(decoded, plain);
    // Equal keys must hash alike, or an unordered container could miss an entry that was stored
    // under the other spelling.
    EXPECT_EQ(decoded.hash(), plain.hash());
    EXPECT_EQ(KestraneFoundation::encodeJSON(decoded)["projectID"], "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

    EXPECT_FALSE(ids.key(QStringLiteral("companies")) == plain);
    // The record ID is not in this list because a key without one is valid, as the first round
    // trip shows.
    for (const char* member : {"provider", "operationKey", "operationSchemaVersion", "connectionID", "resolver"}) {
        Json missing = json;
        missing.erase(member);
        EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentVocabularyKey>(missing), JSONDecodingError) << member;
    }
    Json malformed = json;
    malformed["connectionID"] = "not-a-uuid";
    EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentVocabularyKey>(malformed), JSONDecodingError);
}

TEST(VocabularyRecords, CanonicallyEquivalentTextIsTheSameText)
{
    const KestraneDocumentsTests::VocabularyFixtureIDs ids;
    // The first text holds é as the single code point U+00E9, the second as e followed by the
    // combining accent U+0301. QString's own comparison works on code units and would call them
    // different, so the records need a comparison of their own.
    auto composed = ids.scope(QStringLiteral("Caf\u00e9"));
    auto decomposed = ids.scope(QStringLiteral("Cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    const DocumentVocabularyKey a(composed, QStringLiteral("people"));
    const DocumentVocabularyKey b(decomposed, QStringLiteral("people"));
    EXPECT_EQ(a, b);
    // The hash has to follow the same rule as equality; hashing the raw text would give these two
    // equal keys different values.
    EXPECT_EQ(a.hash(), b.hash());

    DocumentVocabularyPage::Option x{QStringLiteral("\u00e9"), QStringLiteral("E"), std::nullopt, {}};
    DocumentVocabularyPage::Option y{QStringLiteral("e\u0301"), QStringLiteral("E"), std::nullopt, {}};
    EXPECT_EQ(x, y);
    // A null string placed in the optional is still a value, so it differs from nullopt. The ids
    // remain equivalent, which leaves this member as the only cause of the inequality.
    y.secondaryId = QString();
    EXPECT_FALSE(x == y);
}

TEST(VocabularyRecords, PageRoundTripsAndRequiresEveryMemberButTheCursor)
{
    const KestraneDocumentsTests::VocabularyFixtureIDs ids;
    Json json = KestraneDocumentsTests::vocabularyPageJSON(ids, QStringLiteral("people"), 2);
    json["options"][0]["secondaryId"] = "s-1";
    // Details are free-form JSON, so the sample mixes nesting, a fraction, a null inside an array
    // and an empty array, all of which must survive the round trip.
    json["options"][0]["details"] =
        DocumentTestSupport::jsonText(R"({"a":[1,2.5,{"b":null}],"c":true,"d":"x","e":{"f":[]}})");
    // The date is kept as text and the count as given: neither an unparsable date nor a negative
    // total makes the page invalid.
    json["fetchedAt"] = "not a date at all";
    json["totalCount"] = -4;
    json["ignored"] = 7;

    const auto page = KestraneFoundation::decodeJSON<DocumentVocabularyPage>(json);
    EXPECT_FALSE(page.nextCursor);
    EXPECT_EQ(page.fetchedAt, QStringLiteral("not a date at all"));
    EXPECT_EQ(page.totalCount, -4);
    const Json again = KestraneFoundation::encodeJSON(page);
    EXPECT_FALSE(again.contains("nextCursor"));
    // Only the first option was given a secondaryId; the second must omit the member rather than
    // write a null.
    EXPECT_FALSE(again["options"][1].contains("secondaryId"));
    EXPECT_EQ(KestraneFoundation::decodeJSON<DocumentVocabularyPage>(again), page);
    // Unknown members are accepted when decoding but not written back, so this one has to go
    // before the input can match the output.
    json.erase("ignored");
    EXPECT_TRUE(DocumentTestSupport::sameJSON(again, json));

    Json nullCursor = json;
    nullCursor["nextCursor"] = nullptr;
    EXPECT_FALSE(KestraneFoundation::decodeJSON<DocumentVocabularyPage>(nullCursor).nextCursor);

    // An empty options list is a valid page, whereas a missing or null list is rejected in the
    // loop below.
    Json emptyPage = KestraneDocumentsTests::vocabularyPageJSON(ids, QStringLiteral("people"), 0);
    EXPECT_TRUE(KestraneFoundation::decodeJSON<DocumentVocabularyPage>(emptyPage).options.empty());

    for (const char* member : {"provider", "connectionId", "projectId", "externalProjectId", "vocabularyType", "options",
                               "totalCount", "totalCountIsExact", "warnings", "fingerprint", "freshnessMarker",
                               "fetchedAt", "expiresAt", "stale"}) {
        Json missing = json;
        missing.erase(member);
        EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentVocabularyPage>(missing), JSONDecodingError) << member;
        // A null is refused just like a missing member, unlike nextCursor, where null reads as
        // absent. Each case starts from a fresh copy, so only one member is wrong at a time.
        Json null = json;
        null[member] = nullptr;
        EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentVocabularyPage>(null), JSONDecodingError) << member;
    }
    Json noDetails = json;
    // Details are required in every option, even though secondaryId may be left out.
    noDetails["options"][1].erase("details");
    EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentVocabularyPage>(noDetails), JSONDecodingError);
    Json wrongType = json;
    // Text is not converted to a boolean; a member of the wrong JSON type makes the whole page
    // fail.
    wrongType["stale"] = "no";
    EXPECT_THROW(KestraneFoundation::decodeJSON<DocumentVocabularyPage>(wrongType), JSONDecodingError);
}

TEST(VocabularyRecords, ReferenceOptionValueAndChoiceStatusEquality)
{
    const KestraneDocuments::DocumentReferenceOption option{QStringLiteral("7"), QStringLiteral("Ann"),
                                                            KestraneDocuments::DocumentReferenceKind::providerOption};
    // The kind is written as the snake-case text provider_option, not as the enumerator's name or
    // number.
    EXPECT_EQ(option.value().toJSON(),
              DocumentTestSupport::jsonText(R"({"id":"7","kind":"provider_option","label":"Ann"})"));
    using KestraneDocuments::DocumentChoiceStatus;
    EXPECT_EQ(DocumentChoiceStatus::ready(true), DocumentChoiceStatus::ready(true));
    // The flag given to ready takes part in equality, so two ready statuses can still differ.
    EXPECT_NE(DocumentChoiceStatus::ready(true), DocumentChoiceStatus::ready(false));
    EXPECT_NE(DocumentChoiceStatus::failed(), DocumentChoiceStatus::loading());
    // Default construction must leave both lists empty and both the status and the retry callback
    // unset, so code can test either one before using it.
    const KestraneDocuments::DocumentFieldOptions empty;
    EXPECT_TRUE(empty.references.empty() && empty.selections.empty() && !empty.choiceStatus && !empty.retryChoices);
}

} // namespace
