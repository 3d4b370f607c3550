// The blank output document of a new capture, the default active project and
// the query encoding of the catalog clients.
#include "DocumentTestSupport.h"

#include <KestraneDocuments/CaptureActions/ActiveProjectDefault.h>
#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/ServicePath.h>

#include <QCryptographicHash>

using namespace KestraneDocuments;
using DocumentTestSupport::contractCode;
using DocumentTestSupport::jsonText;

namespace {

// The identity computed here from first principles, as upper-case text.
QString preparedDocumentExpectedIdentity(const QString& artifactID, const QString& suffix)
{
    // The hashed text joins the artifact ID, ":prepared:" and a suffix that names the part, such
    // as "output", "section:safety" or "field:crew". For artifact A1 and the crew field it is
    // "A1:prepared:field:crew".
    QByteArray digest = QCryptographicHash::hash((artifactID + ":prepared:" + suffix).toUtf8(), QCryptographicHash::Sha256);
    // SHA-256 yields 32 bytes and a UUID holds 16, so only the first half is used.
    QByteArray bytes = digest.left(16);
    // The high half of byte 6 becomes the version digit 5 and the low half stays: 0xC7 gives 0x07,
    // then 0x57.
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x50);
    // The top two bits of byte 8 become 10, the RFC 4122 variant: 0xF7 gives 0x37, then 0xB7. The
    // first hex digit of this byte can therefore only be 8, 9, A or B.
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex()).toUpper();
    // Splits the 32 digits as 8-4-4-4-12. With the dashes counted, the version digit lands at text
    // index 14 and the variant digit at 19, the two places the test reads below.
    return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' + hex.mid(20, 12);
}

QString preparedDocumentText(const QUuid& id)
{
    // QUuid writes lower-case hex, so the text is raised to match the upper-case expected
    // identity.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

CaptureActionField preparedDocumentField(const char* key, const char* title)
{
    return CaptureActionField{QString::fromLatin1(key), QString::fromLatin1(title),
                              DocumentDefinition::fromJSON(jsonText(R"({"type": "checkbox", "required": true, "allowsNotApplicable": false})"))};
}

CaptureActionVersion preparedDocumentVersion(std::vector<CaptureActionSection> sections)
{
    CaptureActionVersion version;
    // The version ID is random and takes no part in the expected identities, so a match shows that
    // they depend on the artifact and the keys alone.
    version.id = QUuid::createUuid();
    version.version = 2;
    version.outputSchema.contractVersion = 1;
    version.outputSchema.sections = std::move(sections);
    return version;
}

} // namespace

TEST(PreparedOutputDocument, BuildsBlankItemsWithDerivedIdentities)
{
    // The empty section sits in the middle on purpose: it must keep its place, so that "safety"
    // still gets position 2.
    const auto version = preparedDocumentVersion(
        {{QStringLiteral("site"), QStringLiteral("Site"), {preparedDocumentField("weather", "Weather"), preparedDocumentField("crew", "Crew")}},
         {QStringLiteral("empty"), QStringLiteral("Empty"), {}},
         {QStringLiteral("safety"), QStringLiteral("Safety"), {preparedDocumentField("incidents", "Incidents")}}});
    const QString artifact = QStringLiteral("A1");
    const DocumentSnapshot snapshot = DocumentSnapshot::prepared(artifact, version, -3);

    EXPECT_EQ(preparedDocumentText(snapshot.id), preparedDocumentExpectedIdentity(artifact, "output"));
    EXPECT_EQ(snapshot.artifactId, artifact);
    EXPECT_EQ(snapshot.role, DocumentRole::output);
    EXPECT_EQ(snapshot.revision, 0);
    // The policy version is carried over as given, even when negative.
    EXPECT_EQ(snapshot.generation.capturePolicyVersion, -3);
    EXPECT_EQ(snapshot.generation.liveDocumentRole, DocumentRole::output);
    EXPECT_EQ(snapshot.generation.status, DocumentGenerationStatus::idle);
    ASSERT_EQ(snapshot.sections.size(), 3u);
    EXPECT_TRUE(snapshot.sections[1].items.empty());
    EXPECT_EQ(snapshot.sections[2].position, 2);
    EXPECT_EQ(preparedDocumentText(snapshot.sections[2].id), preparedDocumentExpectedIdentity(artifact, "section:safety"));

    const DocumentItem& crew = snapshot.sections[0].items[1];
    EXPECT_EQ(preparedDocumentText(crew.id), preparedDocumentExpectedIdentity(artifact, "field:crew"));
    EXPECT_EQ(crew.position, 1);
    // Item positions start again at 0 in each section; "incidents" is the third field of the
    // schema but the first of its own section.
    EXPECT_EQ(snapshot.sections[2].items[0].position, 0);
    EXPECT_EQ(crew.stableKey, "crew");
    EXPECT_EQ(crew.definitionRevision, 1);
    EXPECT_EQ(crew.definitionOwner, DocumentDefinitionOwner::action);
    EXPECT_EQ(crew.value.state, DocumentValueState::unanswered);
    EXPECT_TRUE(crew.value.data.isNull());
    EXPECT_TRUE(crew.active);
    EXPECT_FALSE(crew.valueOwner.has_value());

    // Version 5, RFC 4122 variant, valid for the document model, and stable.
    for (const DocumentItem& item : snapshot.items()) {
        const QString text = preparedDocumentText(item.id);
        EXPECT_EQ(text[14], '5');
        EXPECT_TRUE(QStringLiteral("89AB").contains(text[19]));
    }
    EXPECT_NO_THROW(snapshot.validated(artifact, DocumentRole::output));
    // Preparing again from the same input gives an equal snapshot, so nothing random or time-based
    // may enter it.
    EXPECT_EQ(DocumentSnapshot::prepared(artifact, version, -3), snapshot);
    // The artifact ID is hashed as exact text: "a1" and "A1" give different identities for the
    // document and its items.
    const DocumentSnapshot other = DocumentSnapshot::prepared(QStringLiteral("a1"), version, -3);
    EXPECT_NE(other.id, snapshot.id);
    EXPECT_NE(other.sections[0].items[0].id, snapshot.sections[0].items[0].id);
    EXPECT_TRUE(DocumentSnapshot::prepared(artifact, preparedDocumentVersion({}), 0).sections.empty());
}

TEST(PreparedOutputDocument, RefusesSchemasThatWouldRepeatAnIdentity)
{
    const struct {
        const char* name;
        std::vector<CaptureActionSection> sections;
        std::string code;
    } cases[] = {
        {"one field key in two sections",
         {{QStringLiteral("a"), QStringLiteral("A"), {preparedDocumentField("notes", "Notes")}},
          {QStringLiteral("b"), QStringLiteral("B"), {preparedDocumentField("notes", "More notes")}}},
         "duplicate_identity"},
        {"one field key twice in a section",
         {{QStringLiteral("a"), QStringLiteral("A"), {preparedDocumentField("notes", "Notes"), preparedDocumentField("notes", "Notes")}}},
         "duplicate_identity"},
        {"two sections with one key", {{QStringLiteral("a"), QStringLiteral("A"), {}}, {QStringLiteral("a"), QStringLiteral("Again"), {}}},
         "duplicate_identity"},
        {"a field and a section sharing a key",
         {{QStringLiteral("notes"), QStringLiteral("Notes"), {preparedDocumentField("notes", "Notes")}}},
         "<none>"},
    };
    for (const auto& c : cases) {
        const auto version = preparedDocumentVersion(c.sections);
        EXPECT_EQ(contractCode([&] { DocumentSnapshot::prepared(QStringLiteral("A1"), version, 1); }), c.code) << c.name;
    }
}

TEST(ActiveProjectDefault, KeepsOnlyAnAvailableActiveProject)
{
    // The active project survives only if it is in this set by exact, case-sensitive text and is
    // not flagged unavailable. The flag wins over membership: "p1" is in the set and is still
    // dropped.
    const QSet<QString> available{QStringLiteral("p1"), QStringLiteral("p2")};
    const struct {
        std::optional<QString> active;
        bool unavailable;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, false, std::nullopt},
        {QStringLiteral("p1"), true, std::nullopt},
        {QStringLiteral("p3"), false, std::nullopt},
        {QStringLiteral("P1"), false, std::nullopt},
        {QStringLiteral("p2"), false, QStringLiteral("p2")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActiveProjectDefault::resolve(c.active, available, c.unavailable), c.expected)
            << c.active.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(ServicePathQueryComponent, EscapesWhatWouldChangeTheQuery)
{
    // "&" and "=" would split the query and "#" would end it, "+" is often read as a space, and a
    // bare "%" would start an escape, so these are escaped. Characters that are legal in a query,
    // such as "/" and "?", stay. Other text is escaped byte by byte in UTF-8: "é" becomes %C3%A9.
    const struct {
        const char* value;
        const char* encoded;
    } cases[] = {
        {"abc-._~", "abc-._~"},
        {"a+b", "a%2Bb"},
        {"a b", "a%20b"},
        {"k=v&x", "k%3Dv%26x"},
        {"/?:@!$'()*,;", "/?:@!$'()*,;"},
        {"é#%", "%C3%A9%23%25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentEncodedQueryComponent(QString::fromUtf8(c.value)), QString::fromLatin1(c.encoded)) << c.value;
}
