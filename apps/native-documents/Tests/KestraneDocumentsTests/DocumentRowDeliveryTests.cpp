/*
 * Checks how the row reports inside submissions are reduced to one delivery per row or section,
 * how those deliveries become not-sent entries, and how recordings are classified by type and
 * source. Small helpers build the input from short numbers, so a report key, a row and the
 * expected result all meet at the same id. The delivery tests hand lists of submissions, newest
 * first, to latest() and look up the resulting map by id. The entry test skips that step and fills
 * such a map by hand, then reads it against a snapshot. The tests share no mutable state.
 */
#include <KestraneDocuments/CaptureActivity/CaptureMissingField.h>
#include <KestraneDocuments/CaptureLifecycleModels/ArtifactSubmissionResult.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocuments/DocumentSources/DocumentRowDelivery.h>
#include <KestraneDocuments/DocumentWorkspace/CaptureRecordingClassification.h>

#include <KestraneFoundation/UUIDText.h>

#include <gtest/gtest.h>

using KestraneDocuments::ArtifactSubmissionResult;
using KestraneDocuments::CaptureMissingField;
using KestraneDocuments::CaptureRecordingClassification;
using KestraneDocuments::DocumentComponentKind;
using KestraneDocuments::DocumentItem;
using KestraneDocuments::DocumentRow;
using KestraneDocuments::DocumentRowDelivery;
using KestraneDocuments::DocumentSection;
using KestraneDocuments::DocumentSnapshot;
using KestraneDocuments::NotSentNoun;

namespace {

using DeliveryState = DocumentRowDelivery::State;

// The number is padded to twelve decimal digits and becomes the last group, so 50 gives
// 0d000000-0000-4000-8000-000000000050. Equal numbers give equal ids, which is what ties a report
// to its row; use a different number for each thing that must stay distinct within a test.
QUuid deliveryID(int n)
{
    return QUuid(QStringLiteral("0d000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Text form of the same id as a submission report carries it. The key test also feeds a lower-case
// copy, so resolving must not depend on letter case.
QString deliveryKey(int n)
{
    return KestraneFoundation::upperUUIDString(deliveryID(n));
}

struct DeliveryRowReport {
    QString key;
    QString status;
    // Left out by tests that don't look at messages; the delivery is then expected to have no
    // message either.
    std::optional<QString> message = std::nullopt;
};

// The destination itself is marked submitted whatever its rows say, so differences in the outcome
// come from the row statuses alone. The id is random and can't be part of an expected value; the
// label is what tells destinations apart.
ArtifactSubmissionResult::Destination deliveryDestination(const QString& label, std::vector<DeliveryRowReport> rows)
{
    ArtifactSubmissionResult::Destination destination;
    destination.destinationId = QUuid::createUuid();
    destination.label = label;
    destination.status = ArtifactSubmissionResult::Destination::Status::submitted;
    std::vector<ArtifactSubmissionResult::Row> reported;
    for (auto& row : rows)
        reported.push_back({row.key, row.status, row.message});
    destination.rows = std::move(reported);
    return destination;
}

// The creation time is plain text here. Tests pass marks such as "S1" or "t" and expect the same
// text back as the last send time, so it has to survive unparsed.
ArtifactSubmissionResult deliverySubmission(const QString& createdAt,
                                            std::vector<ArtifactSubmissionResult::Destination> destinations,
                                            ArtifactSubmissionResult::Status status = ArtifactSubmissionResult::Status::submitted)
{
    ArtifactSubmissionResult submission;
    submission.id = QUuid::createUuid();
    submission.status = status;
    submission.createdAt = createdAt;
    submission.destinations = std::move(destinations);
    return submission;
}

// The number sets id, title and position together: 60 gives the title "Section 60", which the
// entry test expects back as an entry's context.
DocumentSection deliverySection(int n, const QString& key, std::vector<DocumentItem> items = {})
{
    DocumentSection section;
    section.id = deliveryID(n);
    section.stableKey = key;
    section.title = QStringLiteral("Section %1").arg(n);
    section.position = n;
    section.items = std::move(items);
    return section;
}

// Position is separate from the id number so that a test can store items in one order and expect
// them in another. The item is made active because inactive items are left out of the not-sent
// entries; hidden keeps its default and is set by the test that needs it.
DocumentItem deliveryGroup(int n, std::int64_t position, std::vector<DocumentRow> rows,
                           DocumentComponentKind kind = DocumentComponentKind::repeatableGroup,
                           const QString& key = QStringLiteral("punch_items"))
{
    DocumentItem item;
    item.id = deliveryID(n);
    item.stableKey = key;
    item.title = QStringLiteral("Group %1").arg(n);
    item.position = position;
    item.active = true;
    item.definition.type = kind;
    item.rows = std::move(rows);
    return item;
}

DocumentRow deliveryRow(int n, std::int64_t position)
{
    DocumentRow row;
    row.id = deliveryID(n);
    row.position = position;
    return row;
}

} // namespace

// A key resolves through its first non-empty part between colons when that part is a row id, so
// ":ID", "ID::" and "ID:cell:2" all lead to the same row. Otherwise the whole key is compared with
// the section keys, which is why "site" finds section 50 but "site:1" finds nothing.
TEST(DocumentRowDelivery, RowKeysResolveToRowsOrSections)
{
    const std::vector<DocumentSection> sections{deliverySection(50, QStringLiteral("site")),
                                                deliverySection(51, QStringLiteral("site")),
                                                deliverySection(52, QString())};
    struct Case {
        QString key;
        // No id means that the key must leave the map empty, not that it is stored under a null
        // id.
        std::optional<QUuid> id;
    };
    const std::vector<Case> cases{
        {deliveryKey(1), deliveryID(1)},
        {deliveryKey(1) + QStringLiteral(":cell:2"), deliveryID(1)},
        {QStringLiteral(":") + deliveryKey(1), deliveryID(1)},
        {deliveryKey(1) + QStringLiteral("::"), deliveryID(1)},
        {deliveryKey(1).toLower(), deliveryID(1)},
        {QStringLiteral("site"), deliveryID(50)}, // the first of two sections with that key
        {QStringLiteral(""), deliveryID(52)},
        {QStringLiteral("elsewhere"), std::nullopt},
        {QStringLiteral("site:1"), std::nullopt},
    };
    for (const Case& c : cases) {
        // One submission with one destination and one row can add at most one entry, so the size
        // check below also catches a key stored twice under different ids. The row id 1 belongs to
        // no section, which shows that row ids are accepted without being looked up.
        const auto map = DocumentRowDelivery::latest(
            {deliverySubmission(QStringLiteral("t"), {deliveryDestination(QStringLiteral("A"), {{c.key, QStringLiteral("sent")}})})},
            sections);
        if (!c.id) {
            EXPECT_TRUE(map.empty()) << c.key.toStdString();
            continue;
        }
        // Has to be an assertion that stops the test, since reading begin() of an empty map on the
        // next line would be undefined.
        ASSERT_EQ(map.size(), 1u) << c.key.toStdString();
        EXPECT_EQ(map.begin()->first, *c.id) << c.key.toStdString();
    }
    // An unresolved key does not stop the rows after it.
    const auto map = DocumentRowDelivery::latest(
        {deliverySubmission(QStringLiteral("t"), {deliveryDestination(QStringLiteral("A"), {{QStringLiteral("x"), QStringLiteral("sent")},
                                                                                          {deliveryKey(2), QStringLiteral("sent")}})})},
        sections);
    EXPECT_TRUE(map.contains(deliveryID(2)));
}

// Two destinations of one submission report on the same row. The last report that isn't a send
// wins, and a send replaces only another send: "not_sent" then "sent" stays with A, while
// "not_sent" then "queued" moves to B as unconfirmed. A status other than the two known words
// counts as unconfirmed.
TEST(DocumentRowDelivery, OneSubmissionNeverHidesAnUndeliveredReport)
{
    const QString row = deliveryKey(1);
    struct Case {
        const char* name;
        QString first;
        QString second;
        DeliveryState state;
        const char* label;
        // True only where the final state is sent. In "sent then not sent" A did report a send,
        // yet no send time is expected, because one undelivered report cancels the send for the
        // whole submission.
        bool sentAt;
    };
    const std::vector<Case> cases{
        {"not sent then sent", QStringLiteral("not_sent"), QStringLiteral("sent"), DeliveryState::notSent, "A", false},
        {"sent then not sent", QStringLiteral("sent"), QStringLiteral("not_sent"), DeliveryState::notSent, "B", false},
        {"not sent then other", QStringLiteral("not_sent"), QStringLiteral("queued"), DeliveryState::unconfirmed, "B", false},
        {"sent twice", QStringLiteral("sent"), QStringLiteral("sent"), DeliveryState::sent, "B", true},
        {"capital Sent", QStringLiteral("Sent"), QStringLiteral("failed"), DeliveryState::unconfirmed, "B", false},
    };
    for (const Case& c : cases) {
        const auto map = DocumentRowDelivery::latest(
            {deliverySubmission(QStringLiteral("2026-03-01T10:00:00Z"),
                                {deliveryDestination(QStringLiteral("A"), {{row, c.first, QStringLiteral("from A")}}),
                                 deliveryDestination(QStringLiteral("B"), {{row, c.second, QStringLiteral("from B")}})})},
            {});
        const DocumentRowDelivery& delivery = map.at(deliveryID(1));
        EXPECT_EQ(delivery.state, c.state) << c.name;
        EXPECT_EQ(delivery.destinationLabel, QString::fromUtf8(c.label)) << c.name;
        // Message and label must come from the same destination. Mixing A's message with B's label
        // would show the user a reason that belongs elsewhere.
        EXPECT_EQ(delivery.message, QStringLiteral("from ") + QString::fromUtf8(c.label)) << c.name;
        EXPECT_EQ(delivery.lastSentAt.has_value(), c.sentAt) << c.name;
        // Both notSent and unconfirmed ask for attention; sent is the one state that doesn't.
        EXPECT_EQ(delivery.needsAttention(), c.state != DeliveryState::sent) << c.name;
    }
}

TEST(DocumentRowDelivery, TheNewestFinishedSubmissionDecidesAndTheNewestSendIsRemembered)
{
    const QString row = deliveryKey(1);
    // Builds a submission with a single report on the shared row and no message, so two of them
    // differ just in time, status, label and overall state.
    const auto report = [&](const QString& at, const QString& status, const QString& label,
                            ArtifactSubmissionResult::Status submissionStatus = ArtifactSubmissionResult::Status::submitted) {
        return deliverySubmission(at, {deliveryDestination(label, {{row, status}})}, submissionStatus);
    };
    // Nothing finished yet.
    EXPECT_TRUE(DocumentRowDelivery::latest({}, {}).empty());
    // The row already says "sent", but a submission still in progress gives no result, so even
    // that report is held back.
    EXPECT_TRUE(DocumentRowDelivery::latest({report(QStringLiteral("s"), QStringLiteral("sent"), QStringLiteral("A"),
                                                    ArtifactSubmissionResult::Status::submitting)},
                                            {})
                    .empty());

    // State and label come from S2, the newer submission, while the send time is filled in from
    // S1. The row is therefore shown as not sent now, with the earlier delivery still known.
    auto map = DocumentRowDelivery::latest({report(QStringLiteral("S2"), QStringLiteral("not_sent"), QStringLiteral("New")),
                                            report(QStringLiteral("S1"), QStringLiteral("sent"), QStringLiteral("Old"))},
                                           {});
    EXPECT_EQ(map.at(deliveryID(1)), (DocumentRowDelivery{DeliveryState::notSent, std::nullopt, QStringLiteral("S1"),
                                                          QStringLiteral("New")}));

    // With two sends the first one met, S2, keeps its time; going on to older submissions must not
    // overwrite it with S1.
    map = DocumentRowDelivery::latest({report(QStringLiteral("S2"), QStringLiteral("sent"), QStringLiteral("New")),
                                       report(QStringLiteral("S1"), QStringLiteral("sent"), QStringLiteral("Old"))},
                                      {});
    EXPECT_EQ(map.at(deliveryID(1)).lastSentAt, QStringLiteral("S2"));

    // A failed submission's rows count; a submitting one before it is skipped.
    map = DocumentRowDelivery::latest({report(QStringLiteral("S3"), QStringLiteral("not_sent"), QStringLiteral("Running"),
                                              ArtifactSubmissionResult::Status::submitting),
                                       report(QStringLiteral("S2"), QStringLiteral("sent"), QStringLiteral("Failed"),
                                              ArtifactSubmissionResult::Status::failed)},
                                      {});
    // The overall failure doesn't downgrade the row: its own report says "sent", so the state is
    // sent and S2 counts as the send time.
    EXPECT_EQ(map.at(deliveryID(1)), (DocumentRowDelivery{DeliveryState::sent, std::nullopt, QStringLiteral("S2"),
                                                          QStringLiteral("Failed")}));
}

TEST(DocumentRowDelivery, NotSentEntriesFollowTheDocumentsOrder)
{
    // Section 60: a table at position 2 and a group at position 1 whose rows
    // are stored out of order; a hidden group and a note item.
    DocumentItem table = deliveryGroup(10, 2, {deliveryRow(11, 0)}, DocumentComponentKind::table, QStringLiteral("field:observations"));
    // Row 22 is stored first but has position 5, and row 21 has position 1, so the entries must
    // come out as 21, then 22.
    DocumentItem group = deliveryGroup(20, 1, {deliveryRow(22, 5), deliveryRow(21, 1)});
    DocumentItem hidden = deliveryGroup(30, 0, {deliveryRow(31, 0)});
    hidden.hidden = true;
    DocumentItem note = deliveryGroup(40, 3, {deliveryRow(41, 0)}, DocumentComponentKind::note);
    DocumentSnapshot snapshot;
    // The braces copy the items, so table and group stay usable below for working out the expected
    // contexts.
    snapshot.sections = {deliverySection(60, QStringLiteral("work"), {table, group, hidden, note}),
                         deliverySection(70, QStringLiteral("empty"), {[] {
                                             // The only item of section 70 is inactive, so a
                                             // report on that section has no item to sit on and
                                             // gives no entry.
                                             DocumentItem inactive = deliveryGroup(71, 0, {});
                                             inactive.active = false;
                                             return inactive;
                                         }()})};

    std::map<QUuid, DocumentRowDelivery> deliveries;
    EXPECT_TRUE(CaptureMissingField::notSentFields(snapshot, deliveries).empty());
    const DocumentRowDelivery sent{DeliveryState::sent, std::nullopt, QStringLiteral("t"), QStringLiteral("A")};
    deliveries[deliveryID(11)] = sent;
    // A delivered row gives no entry; having a delivery in the map isn't enough.
    EXPECT_TRUE(CaptureMissingField::notSentFields(snapshot, deliveries).empty());

    const DocumentRowDelivery notSent{DeliveryState::notSent, std::nullopt, std::nullopt, QStringLiteral("A")};
    const DocumentRowDelivery unconfirmed{DeliveryState::unconfirmed, QStringLiteral("Check the project"), std::nullopt,
                                          QStringLiteral("A")};
    // Seven deliveries go in and four entries come out: section 60, rows 21 and 22 of the group at
    // position 1, then row 11 of the table at position 2. This assignment also replaces the sent
    // delivery stored for row 11 above.
    deliveries[deliveryID(11)] = unconfirmed;
    deliveries[deliveryID(21)] = notSent;
    deliveries[deliveryID(22)] = notSent;
    deliveries[deliveryID(31)] = notSent; // hidden item
    deliveries[deliveryID(41)] = notSent; // not a group
    deliveries[deliveryID(60)] = notSent; // the section itself
    deliveries[deliveryID(70)] = notSent; // no active, visible item

    const auto entries = CaptureMissingField::notSentFields(snapshot, deliveries);
    // Stops the test on a wrong count, because the lines below index up to entries[3].
    ASSERT_EQ(entries.size(), 4u);
    // The section's entry sits on its first shown item, the hidden one left out.
    EXPECT_EQ(entries[0], (CaptureMissingField{deliveryID(20), std::nullopt, std::nullopt, QStringLiteral("Not sent yet."),
                                               QStringLiteral("Section 60"), true, NotSentNoun::entry}));
    EXPECT_EQ(entries[1].rowID, deliveryID(21));
    EXPECT_EQ(entries[2].rowID, deliveryID(22));
    EXPECT_EQ(entries[1].notSentNoun, NotSentNoun::item);
    // rows[0] is the stored index of row 22, while the 1 is its place after sorting by position.
    // The two differ on purpose here; a summary numbered by storage order would be given 0.
    EXPECT_EQ(entries[2].context,
              KestraneDocuments::DocumentPresentation::rowSummary(group, group.rows[0], 1, {}).title);
    // The delivery's own message is used when there is one; "Not sent yet." stands in for the
    // section, whose delivery has none. The noun changes with the place too: entry for the
    // section, item for a group row, observation for this table's row.
    EXPECT_EQ(entries[3], (CaptureMissingField{deliveryID(10), deliveryID(11), std::nullopt, QStringLiteral("Check the project"),
                                               KestraneDocuments::DocumentPresentation::rowSummary(table, table.rows[0], 0, {}).title,
                                               true, NotSentNoun::observation}));
}

// Type and source have separate word lists. "capture" and "device_recording" count in either
// place, but "device" and "mobile_capture" count as a source and not as a type. Near misses such
// as "desktop_captures" or a leading space must fail, so neither prefix matching nor trimming may
// be introduced.
TEST(CaptureRecordingClassification, TypesAndSourcesAreMatchedWholeIgnoringCase)
{
    struct Case {
        const char* type;
        const char* source;
        // When true it is enough alone: the pair "anything" and "else" matches neither list and
        // still requires preferences.
        bool identity;
        bool expected;
    };
    const std::vector<Case> cases{
        {"Capture", "upload", false, true},
        {"device_recording", "", false, true},
        {"note", "DESKTOP_CAPTURE", false, true},
        {"note", "mobile_capture", false, true},
        {"note", "device", false, true},
        {"note", "capture", false, true},
        {"note", "device_recording", false, true},
        {"note", "desktop_captures", false, false},
        {"note", "desktop_captur", false, false},
        {"note", " capture", false, false},
        {"captures", "upload", false, false},
        {"device", "upload", false, false},
        {"mobile_capture", "upload", false, false},
        {"", "", false, false},
        {"anything", "else", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureRecordingClassification::requiresPreferences(QString::fromUtf8(c.type), QString::fromUtf8(c.source),
                                                                       c.identity),
                  c.expected)
            << c.type << " / " << c.source;
    }
}
