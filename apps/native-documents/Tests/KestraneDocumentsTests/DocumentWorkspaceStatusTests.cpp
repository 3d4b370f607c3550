/*
 * Tests four static functions that turn a document projection into what the workspace shows:
 * resolve picks one status, completeness words the state of the required fields, headline decides
 * what is shown of those two, and presentationID makes a text key for a readiness issue. Each test
 * is a table. For resolve and completeness, a row starts from a settled projection, its arrange
 * function changes that copy, and the result is compared with the row's expected value. Every row
 * gets its own projection, so rows can be added or reordered without affecting each other.
 */
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentController/DocumentWorkspaceStatus.h>

#include <gtest/gtest.h>

#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

using namespace KestraneDocuments;

namespace {

using WorkspaceStatus = DocumentWorkspaceStatus;
using WorkspaceIndicator = WorkspaceStatus::Indicator;
using WorkspaceRetry = WorkspaceStatus::Retry;
using F = DocumentFailure;
using G = DocumentGenerationStatus;

// Pads n with zeros to the twelve digits of the last UUID group, so 2 gives
// 00000000-0000-4000-8000-000000000002, the text PresentationIDTable spells out. Keep n at zero or
// above: a minus sign would make the text no valid UUID, and QUuid would then hold a null id.
QUuid workspaceStatusID(int n)
{
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

// Builds an active note. An empty text becomes a JSON null, which is how the unanswered items here
// come to carry no value; the state and the text are not checked against each other, so the caller
// has to pass a pair that fits.
DocumentItem statusItem(bool required, DocumentValueState state, const QString& text = {})
{
    DocumentItem item;
    // A random id keeps items apart when several go into one section.
    item.id = QUuid::createUuid();
    item.active = true;
    item.definition.type = DocumentComponentKind::note;
    item.definition.required = required;
    item.value = DocumentValue{state, text.isEmpty() ? DocumentJSON::null() : DocumentJSON::fromString(text)};
    return item;
}

// A document of revision 4 with one answered note (readable output).
DocumentSnapshot statusDocument(G generation = G::idle, bool retryable = false)
{
    DocumentSnapshot snapshot;
    // settledProjection copies this revision into the readiness. The completeness row for an older
    // revision sets the readiness to 3 to break that match.
    snapshot.revision = 4;
    snapshot.generation.status = generation;
    snapshot.generation.retryable = retryable;
    DocumentSection section;
    // The note is optional, so this document has no required field. Completeness rows that need
    // one push a further item into sections[0], which therefore has to exist.
    section.items = {statusItem(false, DocumentValueState::answered, QStringLiteral("Dry and clear"))};
    snapshot.sections = {section};
    return snapshot;
}

// Failure and status are set independently, so a row can describe an operation that is in conflict
// or failed but has no failure attached. With refresh set the payload is a refresh instead of an
// undo, which is what the rows about a refused output update depend on.
PendingDocumentOperation statusOperation(std::optional<F> failure = std::nullopt,
                                         PendingDocumentOperationStatus status = PendingDocumentOperationStatus::pending,
                                         bool refresh = false)
{
    auto operation = PendingDocumentOperation::make(refresh ? DocumentOperationPayload::refresh(QUuid::createUuid())
                                                            : DocumentOperationPayload::undo(QUuid::createUuid(),
                                                                                             QUuid::createUuid()));
    operation.failure = failure;
    operation.status = status;
    return operation;
}

// The quiet starting point for the tables: the accepted and shown documents are the same, nothing
// is pending or failed, and the readiness is fresh and of the same revision. Left unchanged,
// resolve is expected to give "Saved" and completeness to give nothing.
ArtifactDocumentProjection settledProjection(DocumentSnapshot document = statusDocument())
{
    ArtifactDocumentProjection projection;
    projection.accepted = document;
    projection.document = document;
    projection.readinessStale = false;
    // The readiness must hold a value before its revision is set, and the rows also write through
    // p.readiness without checking it.
    projection.readiness = OutputReadiness{};
    projection.readiness->documentRevision = document.revision;
    return projection;
}

// Takes a UTF-16 literal so that rows can write the ellipsis as an escape in a u"" string. The
// literal has to end in a null character, because no length is passed on.
WorkspaceStatus working(const char16_t* title)
{
    return WorkspaceStatus{WorkspaceIndicator::working, QString::fromUtf16(title), std::nullopt, std::nullopt};
}

// The title can be replaced because headline is expected to put the missing-fields text in place
// of "Saved" while keeping the indicator.
WorkspaceStatus saved(const QString& title = QStringLiteral("Saved"))
{
    return WorkspaceStatus{WorkspaceIndicator::saved, title, std::nullopt, std::nullopt};
}

// The rows fix an order of precedence. Lasting failures come before transient ones, and transient
// ones before operations in conflict without a failure. A failed generation comes before syncing,
// then follow running or queued generation, field checks and source processing. "Saved" is left
// when nothing else applies.
TEST(DocumentWorkspaceStatus, ResolveTable)
{
    // The failure here is the controller's own, handed to resolve beside the projection, whereas
    // arrange can set a failure on the projection or on a pending operation. The rows cover all
    // three sources and how they rank.
    struct Case {
        const char* name;
        std::function<void(ArtifactDocumentProjection&)> arrange;
        std::optional<F> failure;
        DocumentRole role;
        bool checksFields;
        bool savedReview;
        WorkspaceStatus expected;
    };
    // Kept as one object because the expected detail below is read from this operation's own
    // recoveryMessage. The row thus checks that resolve passes that message on, not how it is
    // worded.
    const auto refreshRejected = statusOperation(F::conflict, PendingDocumentOperationStatus::conflict, true);
    const WorkspaceStatus rejected{WorkspaceIndicator::warning, QStringLiteral("Output update unavailable"), refreshRejected.recoveryMessage(),
                          std::nullopt};
    // Expected when a conflict stands behind an offline failure: the offline one may pass by
    // itself, so it is skipped and the conflict is reported.
    const WorkspaceStatus needsReview{WorkspaceIndicator::warning, QStringLiteral("Changes need review"),
                             QStringLiteral("Couldn\u2019t save because this field changed elsewhere. Your changes remain on "
                                            "this device."),
                             WorkspaceRetry::refresh};
    // Expected for notFound, whether it sits on the projection or on an operation queued behind a
    // retryable failure.
    const WorkspaceStatus unavailable{WorkspaceIndicator::warning, QStringLiteral("Document unavailable"),
                             QStringLiteral("This document is no longer available. Your unsent changes remain saved."),
                             WorkspaceRetry::refresh};
    // This and the next status differ only in the detail, which follows the first transient
    // failure found. With offline from the controller and retryable on an operation, the offline
    // wording is expected, so the controller's failure is looked at first.
    const WorkspaceStatus savedHere{WorkspaceIndicator::waiting, QStringLiteral("Saved on this Mac"),
                           QStringLiteral("Your edits sync automatically when you\u2019re back online."), std::nullopt};
    const WorkspaceStatus unreachable{WorkspaceIndicator::waiting, QStringLiteral("Saved on this Mac"),
                             QStringLiteral("Your edits sync automatically when Kestrane can reach the server."),
                             std::nullopt};
    // With no edits pending there is nothing to promise about syncing, so this status and the next
    // speak of the saved copy and offer a refresh.
    const WorkspaceStatus offline{WorkspaceIndicator::waiting, QStringLiteral("Offline"), QStringLiteral("Showing the copy saved on this Mac."),
                         WorkspaceRetry::refresh};
    const WorkspaceStatus couldntRefresh{WorkspaceIndicator::waiting, QStringLiteral("Couldn\u2019t refresh"),
                                QStringLiteral("Showing the copy saved on this Mac."), WorkspaceRetry::refresh};
    // The retry is a parameter because only a retryable failure in the output role offers one. The
    // same failed generation in the live notes role expects none.
    const auto couldntUpdate = [](std::optional<WorkspaceRetry> retry) {
        return WorkspaceStatus{WorkspaceIndicator::warning, QStringLiteral("Couldn\u2019t update"),
                      QStringLiteral("Couldn\u2019t update \u00b7 your content is saved"), retry};
    };
    // The list is captured by value, since the row calls the returned function long after this
    // parameter is gone.
    const auto pending = [](std::vector<PendingDocumentOperation> operations) {
        return [operations](ArtifactDocumentProjection& p) { p.pending = operations; };
    };
    // Replaces only the shown document, and the accepted one stays idle. The new document also has
    // revision 4, so the readiness still matches it.
    const auto generation = [](G status, bool retryable = false) {
        return [=](ArtifactDocumentProjection& p) { p.document = statusDocument(status, retryable); };
    };
    const auto none = [](ArtifactDocumentProjection&) {};
    const auto O = DocumentRole::output;
    const auto L = DocumentRole::liveNotes;

    // A refused output update is named as such only while it is the sole failure. Next to a
    // pending operation without a failure it still gives "Output update unavailable". Next to an
    // offline operation, or with offline from the controller, it becomes an ordinary conflict and
    // "Changes need review" is expected.
    const std::vector<Case> cases = {
        {"nothing at all is loading", [](auto& p) { p = ArtifactDocumentProjection{}; }, {}, O, false, false,
         working(u"Loading\u2026")},
        {"settled document", none, {}, O, false, false, saved()},
        {"refused output update", pending({statusOperation(), refreshRejected}), {}, O, false, false, rejected},
        {"refused output update behind another failure", pending({statusOperation(F::offline), refreshRejected}), {}, O,
         false, false, needsReview},
        {"refused output update with a projection failure",
         [&](auto& p) {
             // The refused refresh alone would expect its own wording. The notFound on the
             // projection is a second failure and takes its place.
             p.pending = {refreshRejected};
             p.failure = F::notFound;
         },
         {}, O, false, false, unavailable},
        {"refused output update with the controller's failure", pending({refreshRejected}), F::offline, O, false, false,
         needsReview},
        {"lasting failure after a transient one", pending({statusOperation(F::retryable), statusOperation(F::notFound)}), {},
         O, false, false, unavailable},
        {"controller's failure first", none, F::unauthorized, O, false, false,
         WorkspaceStatus{WorkspaceIndicator::warning, QStringLiteral("Access changed"),
                QStringLiteral("Your access has changed. Your unsent changes remain saved on this device."), WorkspaceRetry::refresh}},
        {"invalid change", pending({statusOperation(F::invalid)}), {}, L, false, false,
         WorkspaceStatus{WorkspaceIndicator::warning, QStringLiteral("Changes need attention"),
                QStringLiteral("This change needs attention before it can sync."), WorkspaceRetry::refresh}},
        {"storage", [](auto& p) { p.failure = F::storage; }, {}, L, false, false,
         WorkspaceStatus{WorkspaceIndicator::warning, QStringLiteral("Saved changes need recovery"),
                QStringLiteral("Saved changes need recovery. They have not been removed."), WorkspaceRetry::refresh}},
        {"offline with edits", pending({statusOperation()}), F::offline, O, false, false, savedHere},
        {"unreachable with edits", pending({statusOperation(F::retryable)}), {}, O, false, false, unreachable},
        {"first transient failure names the detail", pending({statusOperation(F::retryable)}), F::offline, O, false, false,
         savedHere},
        {"offline with nothing pending", none, F::offline, O, false, false, offline},
        {"unreachable with nothing pending", [](auto& p) { p.failure = F::retryable; }, {}, O, false, false,
         couldntRefresh},
        {"transient failure while admitting edits", [](auto& p) { p.admittingLocalChanges = true; }, F::offline, O, false,
         false, working(u"Saving changes\u2026")},
        {"admitting edits", [](auto& p) { p.admittingLocalChanges = true; }, {}, O, false, false,
         working(u"Saving changes\u2026")},
        {"conflicting operation without a failure",
         pending({statusOperation(std::nullopt, PendingDocumentOperationStatus::conflict)}), {}, O, false, false,
         WorkspaceStatus{WorkspaceIndicator::warning, QStringLiteral("Changes need review"), std::nullopt, std::nullopt}},
        {"failed operation without a failure",
         pending({statusOperation(std::nullopt, PendingDocumentOperationStatus::failed)}), {}, L, false, false,
         WorkspaceStatus{WorkspaceIndicator::warning, QStringLiteral("Changes need review"), std::nullopt, std::nullopt}},
        {"failed generation", generation(G::failed), {}, O, false, false, couldntUpdate(std::nullopt)},
        {"failed retryable output generation", generation(G::failed, true), {}, O, false, true,
         couldntUpdate(WorkspaceRetry::generation)},
        {"failed retryable live notes generation", generation(G::failed, true), {}, L, false, false,
         couldntUpdate(std::nullopt)},
        {"failed generation in a saved review", generation(G::failed), {}, O, false, true, saved()},
        {"failed live notes generation in a saved review", generation(G::failed, true), {}, L, false, true, saved()},
        {"failed generation beside edits", [](auto& p) {
             // The pending edit alone would expect "Syncing changes", so this row pins that a
             // failed generation is reported first.
             p.document = statusDocument(G::failed);
             p.pending = {statusOperation()};
         },
         {}, O, false, false, couldntUpdate(std::nullopt)},
        {"syncing", pending({statusOperation()}), {}, O, false, false, working(u"Syncing changes\u2026")},
        {"running", generation(G::running), {}, O, false, true, working(u"Updating\u2026")},
        {"queued", generation(G::pending), {}, O, false, false, working(u"Update queued\u2026")},
        {"stale readiness in a saved review", [](auto& p) { p.readinessStale = true; }, {}, O, true, true, saved()},
        {"checking fields", [](auto& p) { p.readinessStale = true; }, {}, O, true, false,
         working(u"Checking fields\u2026")},
        {"stale readiness without checking", [](auto& p) { p.readinessStale = true; }, {}, O, false, false, saved()},
        {"live notes never check fields", [](auto& p) { p.readinessStale = true; }, {}, L, true, false, saved()},
        {"processing sources", [](auto& p) { p.readiness->pendingInputs = true; }, {}, O, true, false,
         working(u"Processing sources\u2026")},
        {"processing uploads", [](auto& p) { p.readiness->pendingUploads = 2; }, {}, O, false, false,
         working(u"Processing sources\u2026")},
        {"live notes never process sources", [](auto& p) { p.readiness->pendingUploads = 2; }, {}, L, false, false, saved()},
        {"stale pending inputs", [](auto& p) {
             // Pending inputs count only while the readiness is fresh. Made stale on the next
             // line, and with field checks off, it expects "Saved" instead of "Processing
             // sources".
             p.readiness->pendingInputs = true;
             p.readinessStale = true;
         },
         {}, O, false, false, saved()},
        {"disabled", generation(G::disabled), {}, O, false, false,
         WorkspaceStatus{WorkspaceIndicator::warning, QStringLiteral("Automatic updates unavailable"), std::nullopt, std::nullopt}},
        {"disabled in a saved review", generation(G::disabled), {}, L, false, true,
         WorkspaceStatus{WorkspaceIndicator::warning, QStringLiteral("Automatic updates unavailable"), std::nullopt, std::nullopt}},
        {"disabled while checking fields", [](auto& p) {
             // The row with stale readiness in a saved review passes the same role and flags but
             // has an idle document, and expects "Saved". The disabled generation is the only
             // difference, and with it the field check is shown.
             p.document = statusDocument(G::disabled);
             p.readinessStale = true;
         },
         {}, O, true, true, working(u"Checking fields\u2026")},
    };
    for (const Case& c : cases) {
        // Built anew for each row, because arrange may replace the document, the pending list or
        // the readiness.
        ArtifactDocumentProjection projection = settledProjection();
        c.arrange(projection);
        EXPECT_EQ(WorkspaceStatus::resolve(projection, c.failure, c.role, c.checksFields, c.savedReview), c.expected) << c.name;
    }
}

// Completeness is expected to stay silent unless the projection is settled: a document, fresh
// readiness of the same revision, no failure, and no pending operation, input or upload. Only then
// are issues counted, and only without issues can the required fields be called complete.
TEST(DocumentWorkspaceStatus, CompletenessTable)
{
    DocumentReadinessIssue unanswered;
    unanswered.code = DocumentReadinessIssueCode::unanswered;
    unanswered.itemId = workspaceStatusID(1);
    // Same code and same field with another message. The pair counts once, so the wording is no
    // part of what makes an issue distinct.
    DocumentReadinessIssue sameField = unanswered;
    sameField.message = QStringLiteral("another wording");
    DocumentReadinessIssue otherField = unanswered;
    otherField.itemId = workspaceStatusID(2);
    // Same field as the first issue but another code, which counts separately. With otherField
    // added, two fields therefore give a count of 3.
    DocumentReadinessIssue invalid = unanswered;
    invalid.code = DocumentReadinessIssueCode::invalid;

    DocumentSnapshot requiredAnswered = statusDocument();
    requiredAnswered.sections[0].items.push_back(statusItem(true, DocumentValueState::answered, QStringLiteral("Yes")));
    // The readiness reports no issue for this unanswered field. Nothing is expected, because
    // "complete" would be wrong while the document itself shows a gap.
    DocumentSnapshot requiredMissing = statusDocument();
    requiredMissing.sections[0].items.push_back(statusItem(true, DocumentValueState::unanswered));
    // An unanswered required field that is hidden yields no line at all, neither a missing one nor
    // a complete one.
    DocumentSnapshot requiredHidden = statusDocument();
    requiredHidden.sections[0].items.push_back(statusItem(true, DocumentValueState::unanswered));
    requiredHidden.sections[0].items.back().hidden = true;
    // The requirement sits on a column, not on the table item. It gives the document something
    // required, while a table without rows leaves nothing unfilled, so "Required fields complete"
    // is expected.
    DocumentSnapshot requiredColumn = statusDocument();
    DocumentItem group = statusItem(false, DocumentValueState::unanswered);
    group.definition.type = DocumentComponentKind::table;
    DocumentDefinition column;
    column.type = DocumentComponentKind::integer;
    column.required = true;
    group.definition.columns = std::vector<DocumentColumn>{{QStringLiteral("n"), QStringLiteral("N"), column}};
    requiredColumn.sections[0].items.push_back(group);

    // An expected value of nullopt means that no line is shown.
    struct Case {
        const char* name;
        std::function<void(ArtifactDocumentProjection&)> arrange;
        bool suppressUnanswered;
        std::optional<QString> expected;
    };
    const auto issues = [](std::vector<DocumentReadinessIssue> list) {
        return [list](ArtifactDocumentProjection& p) { p.readiness->issues = list; };
    };
    // Sets the document and the readiness revision together, since readiness of another revision
    // would silence the result whatever the document holds.
    const auto document = [](const DocumentSnapshot& snapshot) {
        return [snapshot](ArtifactDocumentProjection& p) {
            p.document = snapshot;
            p.readiness->documentRevision = snapshot.revision;
        };
    };
    // The wording depends on the mix: only unanswered issues are "missing", and a single issue of
    // another code turns the whole count into "need attention". Leaving out unanswered ones
    // happens before counting, so an unanswered and an invalid issue give 1.
    const std::vector<Case> cases = {
        {"no required field", [](auto&) {}, false, std::nullopt},
        {"required fields answered", document(requiredAnswered), false, QStringLiteral("Required fields complete")},
        {"required field unanswered without an issue", document(requiredMissing), false, std::nullopt},
        {"hidden required field", document(requiredHidden), false, std::nullopt},
        {"required column with no rows", document(requiredColumn), false, QStringLiteral("Required fields complete")},
        {"one missing", issues({unanswered}), false, QStringLiteral("1 required field missing")},
        {"the same field twice", issues({unanswered, sameField}), false, QStringLiteral("1 required field missing")},
        {"two missing", issues({unanswered, otherField}), false, QStringLiteral("2 required fields missing")},
        {"one needs attention", issues({invalid}), false, QStringLiteral("1 field needs attention")},
        {"codes count apart", issues({unanswered, invalid, otherField}), false, QStringLiteral("3 fields need attention")},
        {"unanswered left out", issues({unanswered, invalid}), true, QStringLiteral("1 field needs attention")},
        {"only unanswered left out", issues({unanswered}), true, std::nullopt},
        {"only unanswered left out, fields complete",
         [&](auto& p) {
             // The helper returns a function, which is applied to p straight away. The unanswered
             // issue set next is left out by the flag, so the answered required field decides the
             // result.
             document(requiredAnswered)(p);
             p.readiness->issues = {unanswered};
         },
         true, QStringLiteral("Required fields complete")},
        {"readiness of an older revision", [&](auto& p) {
             document(requiredAnswered)(p);
             // Has to follow the helper, which has just set the readiness to the document's
             // revision 4.
             p.readiness->documentRevision = 3;
         },
         false, std::nullopt},
        {"stale readiness", [&](auto& p) {
             document(requiredAnswered)(p);
             p.readinessStale = true;
         },
         false, std::nullopt},
        {"anything pending", [&](auto& p) {
             // The issue alone would expect "1 required field missing". In this row and the next
             // three, the second change has to silence it.
             issues({unanswered})(p);
             p.pending = {statusOperation()};
         },
         false, std::nullopt},
        {"projection failure", [&](auto& p) {
             issues({unanswered})(p);
             p.failure = F::offline;
         },
         false, std::nullopt},
        {"pending inputs", [&](auto& p) {
             issues({unanswered})(p);
             p.readiness->pendingInputs = true;
         },
         false, std::nullopt},
        {"pending uploads", [&](auto& p) {
             issues({unanswered})(p);
             p.readiness->pendingUploads = 1;
         },
         false, std::nullopt},
        {"no readiness", [](auto& p) { p.readiness.reset(); }, false, std::nullopt},
        {"no document", [](auto& p) { p.document.reset(); }, false, std::nullopt},
    };
    for (const Case& c : cases) {
        ArtifactDocumentProjection projection = settledProjection();
        c.arrange(projection);
        EXPECT_EQ(WorkspaceStatus::completeness(projection, c.suppressUnanswered), c.expected) << c.name;
    }
}

// A warning always gets through. Working and waiting are held back during an active capture, and
// "Saved" is replaced by the missing-fields text or dropped when there is none.
TEST(DocumentWorkspaceStatus, HeadlineTable)
{
    const WorkspaceStatus waiting{WorkspaceIndicator::waiting, QStringLiteral("Offline"), QStringLiteral("Showing the copy saved on this Mac."),
                         WorkspaceRetry::refresh};
    const WorkspaceStatus warning{WorkspaceIndicator::warning, QStringLiteral("Couldn\u2019t update"), QStringLiteral("detail"),
                         WorkspaceRetry::generation};
    // The same text that CompletenessTable expects for two unanswered fields, so the two tables
    // have to change together.
    const QString missing = QStringLiteral("2 required fields missing");
    struct Case {
        const char* name;
        WorkspaceStatus status;
        std::optional<QString> completeness;
        bool activeCapture;
        std::optional<WorkspaceStatus> expected;
    };
    // Saved with "Required fields complete" expects nothing, while saved with "2 required fields
    // missing" expects that text as the title, even during a capture.
    const std::vector<Case> cases = {
        {"working", working(u"Syncing changes\u2026"), missing, false, working(u"Syncing changes\u2026")},
        {"working during a capture", working(u"Syncing changes\u2026"), std::nullopt, true, std::nullopt},
        {"waiting", waiting, std::nullopt, false, waiting},
        {"waiting during a capture", waiting, missing, true, std::nullopt},
        {"saved without completeness", saved(), std::nullopt, false, std::nullopt},
        {"saved and complete", saved(), QStringLiteral("Required fields complete"), false, std::nullopt},
        {"saved with missing fields", saved(), missing, false, saved(missing)},
        {"saved with missing fields during a capture", saved(), missing, true, saved(missing)},
        {"warning", warning, missing, true, warning},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkspaceStatus::headline(c.status, c.completeness, c.activeCapture), c.expected) << c.name;
}

// The key joins code, item, row, cell and field key with slashes. An absent part stays as an empty
// place, so there are four separators even when only the code is set.
TEST(DocumentWorkspaceStatus, PresentationIDTable)
{
    DocumentReadinessIssue bare;
    bare.code = DocumentReadinessIssueCode::notApplicable;
    DocumentReadinessIssue full;
    full.code = DocumentReadinessIssueCode::configurationStale;
    // Written in lower case with letters in it, so the row shows that ids are put in upper case.
    // The ids from workspaceStatusID contain only digits and could not show that.
    full.itemId = QUuid(QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d"));
    full.rowId = workspaceStatusID(2);
    full.cellId = workspaceStatusID(3);
    full.fieldKey = QStringLiteral("site.weather");
    // The expected key has three slashes before the cell id, so a cell on its own cannot be taken
    // for an item or a row with the same id.
    DocumentReadinessIssue cellOnly;
    cellOnly.code = DocumentReadinessIssueCode::permissionDenied;
    cellOnly.cellId = workspaceStatusID(3);
    DocumentReadinessIssue keyOnly;
    keyOnly.code = DocumentReadinessIssueCode::unanswered;
    keyOnly.fieldKey = QStringLiteral("k");
    keyOnly.message = QStringLiteral("not part of the identity");

    const std::vector<std::pair<DocumentReadinessIssue, QString>> cases = {
        {bare, QStringLiteral("not_applicable////")},
        {full, QStringLiteral("configuration_stale/A0B1C2D3-E4F5-4A6B-8C7D-9E0F1A2B3C4D/00000000-0000-4000-8000-000000000002/"
                              "00000000-0000-4000-8000-000000000003/site.weather")},
        {cellOnly, QStringLiteral("permission_denied///00000000-0000-4000-8000-000000000003/")},
        {keyOnly, QStringLiteral("unanswered////k")},
    };
    // These rows have no name, so the expected key labels a failure.
    for (const auto& [issue, expected] : cases)
        EXPECT_EQ(WorkspaceStatus::presentationID(issue), expected) << expected.toStdString();
}

} // namespace
