/*
 * Turns a projection of a document into the short texts a page shows about it. resolve() gathers
 * the known failures and hands them to lasting() or transient(); without a failure, settled()
 * walks a fixed ladder of checks in which the first match wins. completeness() separately counts
 * the distinct readiness issues, and headline() merges its text with the resolved status into one
 * line or nothing. The functions keep no state between calls, so the order of the checks is what
 * decides which message wins.
 */
#include <KestraneDocuments/DocumentController/DocumentWorkspaceStatus.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <algorithm>
#include <set>
#include <vector>

namespace KestraneDocuments {

namespace DocumentWorkspaceStatusDetail {

// Not applicable settles a value only where the definition permits it; otherwise a required field
// with that state still counts as missing.
bool isAnswered(const DocumentValue& value, const DocumentDefinition& definition)
{
    return value.state == DocumentValueState::answered
        || (value.state == DocumentValueState::notApplicable && definition.allowsNotApplicable);
}

// A plain field is judged by its own value, while a group is judged by its row count and then by
// the cells in its required columns.
bool isIncomplete(const DocumentItem& item)
{
    const DocumentDefinition& definition = item.definition;
    if (!isGroup(definition.type))
        return definition.required && !isAnswered(item.value, definition);
    const auto rows = static_cast<std::int64_t>(item.rows.size());
    // The minimum applies even to a group that is not required: with a minimum of 2, a single row
    // leaves it incomplete.
    if (definition.minRows && rows < *definition.minRows)
        return true;
    if (definition.required && rows == 0)
        return true;
    if (!definition.columns)
        return false;
    // An optional group without rows passes, since there is no row in which a required column
    // could lack an answer.
    for (const DocumentRow& row : item.rows) {
        for (const DocumentColumn& column : *definition.columns) {
            if (!column.definition.required)
                continue;
            const auto cell = std::find_if(row.cells.begin(), row.cells.end(),
                                           [&](const DocumentCell& c) { return c.columnKey == column.key; });
            // A row that has no cell at all for a required column counts the same as one whose
            // cell is unanswered.
            if (cell == row.cells.end() || !isAnswered(cell->value, column.definition))
                return true;
        }
    }
    return false;
}

using Status = DocumentWorkspaceStatus;
using Indicator = DocumentWorkspaceStatus::Indicator;

Status plain(Indicator indicator, const QString& title)
{
    return Status{indicator, title, std::nullopt, std::nullopt};
}

Status lasting(DocumentFailure failure)
{
    // Each lasting failure offers the refresh retry, whichever text it shows.
    const auto warning = [](const char16_t* title, const char16_t* detail) {
        return Status{Indicator::warning, QString::fromUtf16(title), QString::fromUtf16(detail), Status::Retry::refresh};
    };
    switch (failure) {
    case DocumentFailure::unauthorized:
        return warning(u"Access changed", u"Your access has changed. Your unsent changes remain saved on this device.");
    case DocumentFailure::notFound:
        return warning(u"Document unavailable", u"This document is no longer available. Your unsent changes remain saved.");
    case DocumentFailure::conflict:
        return warning(u"Changes need review",
                       u"Couldn\u2019t save because this field changed elsewhere. Your changes remain on this device.");
    case DocumentFailure::invalid:
        return warning(u"Changes need attention", u"This change needs attention before it can sync.");
    // These three have no text of their own and take the general recovery message after the
    // switch.
    case DocumentFailure::storage:
    case DocumentFailure::offline:
    case DocumentFailure::retryable:
        break;
    }
    return warning(u"Saved changes need recovery", u"Saved changes need recovery. They have not been removed.");
}

// Only transient failures: the edits are safe here and sync resumes by itself.
Status transient(const ArtifactDocumentProjection& projection, DocumentFailure first)
{
    if (projection.admittingLocalChanges)
        return plain(Indicator::working, QStringLiteral("Saving changes\u2026"));
    // Only the first failure picks the wording, so a later offline failure does not change the
    // text.
    const bool offline = first == DocumentFailure::offline;
    // Waiting edits take precedence over the state of the displayed copy, and this status carries
    // no retry. With nothing pending, the failure concerns reading only, and a refresh is offered.
    if (!projection.pending.empty())
        return Status{Indicator::waiting, QStringLiteral("Saved on this Mac"),
                      offline ? QStringLiteral("Your edits sync automatically when you\u2019re back online.")
                              : QStringLiteral("Your edits sync automatically when Kestrane can reach the server."),
                      std::nullopt};
    return Status{Indicator::waiting, offline ? QStringLiteral("Offline") : QStringLiteral("Couldn\u2019t refresh"),
                  QStringLiteral("Showing the copy saved on this Mac."), Status::Retry::refresh};
}

// Reached only when neither the caller, the projection nor a pending operation reports a failure
// value. Each check assumes the earlier ones did not match, so moving one changes which message
// wins.
Status settled(const ArtifactDocumentProjection& projection, DocumentRole role, bool checksFields, bool savedReview)
{
    if (projection.admittingLocalChanges)
        return plain(Indicator::working, QStringLiteral("Saving changes\u2026"));
    // Catches operations marked conflict or failed that carry no failure value; those that carry
    // one were already handled in resolve().
    const bool needsReview = std::any_of(projection.pending.begin(), projection.pending.end(), [](const auto& operation) {
        return operation.status == PendingDocumentOperationStatus::conflict
            || operation.status == PendingDocumentOperationStatus::failed;
    });
    if (needsReview)
        return plain(Indicator::warning, QStringLiteral("Changes need review"));
    // Stays null until a document is loaded, which makes generationIs() answer false for any
    // status.
    const DocumentGeneration* generation = projection.document ? &projection.document->generation : nullptr;
    const auto generationIs = [&](DocumentGenerationStatus status) { return generation && generation->status == status; };
    const bool isOutput = role == DocumentRole::output;
    if (generationIs(DocumentGenerationStatus::failed)) {
        const bool retries = isOutput && generation->retryable;
        // With savedReview, a failed generation is passed over unless an output can be retried.
        // The later checks then decide, so pending edits still read as syncing.
        if (!savedReview || retries)
            return Status{Indicator::warning, QStringLiteral("Couldn\u2019t update"),
                          QStringLiteral("Couldn\u2019t update \u00b7 your content is saved"),
                          retries ? std::optional{Status::Retry::generation} : std::nullopt};
    }
    // Comes before the loading check, so edits queued without a loaded document read as syncing,
    // not loading.
    if (!projection.pending.empty())
        return plain(Indicator::working, QStringLiteral("Syncing changes\u2026"));
    if (!projection.document)
        return plain(Indicator::working, QStringLiteral("Loading\u2026"));
    if (generationIs(DocumentGenerationStatus::running))
        return plain(Indicator::working, QStringLiteral("Updating\u2026"));
    if (generationIs(DocumentGenerationStatus::pending))
        return plain(Indicator::working, QStringLiteral("Update queued\u2026"));
    // Placed after the running and queued checks, so an update under way still shows, but before
    // the readiness checks, which it skips. A disabled generation is excluded so that it can reach
    // its warning below.
    if (savedReview && DocumentPresentation::hasReadableOutput(projection.document)
        && !generationIs(DocumentGenerationStatus::disabled))
        return plain(Indicator::saved, QStringLiteral("Saved"));
    if (isOutput && checksFields && projection.readinessStale)
        return plain(Indicator::working, QStringLiteral("Checking fields\u2026"));
    // Readiness details count only while they are current; a stale readiness that the caller did
    // not ask to show falls through to the last two results.
    if (isOutput && !projection.readinessStale && projection.readiness
        && (projection.readiness->pendingInputs || projection.readiness->pendingUploads > 0))
        return plain(Indicator::working, QStringLiteral("Processing sources\u2026"));
    if (generationIs(DocumentGenerationStatus::disabled))
        return plain(Indicator::warning, QStringLiteral("Automatic updates unavailable"));
    return plain(Indicator::saved, QStringLiteral("Saved"));
}

bool hasRequiredField(const DocumentSnapshot& snapshot)
{
    for (const DocumentSection& section : snapshot.sections) {
        for (const DocumentItem& item : section.items) {
            if (!item.active || item.hidden)
                continue;
            if (item.definition.required)
                return true;
            // A required column counts even when the table has no rows. An optional, empty table
            // with one required column therefore makes this true while isIncomplete() stays false,
            // and completeness() can report the fields complete.
            if (item.definition.columns
                && std::any_of(item.definition.columns->begin(), item.definition.columns->end(),
                               [](const DocumentColumn& column) { return column.definition.required; }))
                return true;
        }
    }
    return false;
}

} // namespace DocumentWorkspaceStatusDetail

DocumentWorkspaceStatus DocumentWorkspaceStatus::resolve(const ArtifactDocumentProjection& projection,
                                                         std::optional<DocumentFailure> failure, DocumentRole role,
                                                         bool checksFields, bool savedReview)
{
    using namespace DocumentWorkspaceStatusDetail;
    if (!failure && !projection.failure) {
        // Looks only at the first pending operation with a failure; a refused output update behind
        // another failed operation goes through the general ranking instead.
        const auto firstFailed = std::find_if(projection.pending.begin(), projection.pending.end(),
                                              [](const auto& operation) { return operation.failure.has_value(); });
        if (firstFailed != projection.pending.end() && firstFailed->outputRefreshWasRejected())
            return Status{Indicator::warning, QStringLiteral("Output update unavailable"), firstFailed->recoveryMessage(),
                          std::nullopt};
    }
    // The order is the priority: the caller's failure, then the projection's, then those of the
    // pending operations in queue order.
    std::vector<DocumentFailure> failures;
    if (failure)
        failures.push_back(*failure);
    if (projection.failure)
        failures.push_back(*projection.failure);
    for (const PendingDocumentOperation& operation : projection.pending) {
        if (operation.failure)
            failures.push_back(*operation.failure);
    }
    // A transient failure earlier in the list does not hide a lasting one behind it.
    const auto firstLasting =
        std::find_if(failures.begin(), failures.end(), [](DocumentFailure f) { return !isTransient(f); });
    if (firstLasting != failures.end())
        return lasting(*firstLasting);
    if (!failures.empty())
        return transient(projection, failures.front());
    return settled(projection, role, checksFields, savedReview);
}

std::optional<QString> DocumentWorkspaceStatus::completeness(const ArtifactDocumentProjection& projection,
                                                             bool suppressUnanswered)
{
    const auto& document = projection.document;
    const auto& readiness = projection.readiness;
    // The document and readiness are tested for presence before their revisions are compared, so
    // the order of these conditions matters. A readiness computed for another revision yields no
    // text.
    if (projection.readinessStale || !projection.pending.empty() || projection.failure || !document || !readiness
        || readiness->documentRevision != document->revision || readiness->pendingInputs
        || readiness->pendingUploads != 0)
        return std::nullopt;
    // A set, so that issues with the same identity are counted once.
    std::set<QString> identities;
    bool needsAttention = false;
    for (const DocumentReadinessIssue& issue : readiness->issues) {
        const bool unanswered = issue.code == DocumentReadinessIssueCode::unanswered;
        if (suppressUnanswered && unanswered)
            continue;
        // One issue of another kind changes the wording for the whole count: two unanswered fields
        // and one other issue read "3 fields need attention", while three unanswered ones read "3
        // required fields missing".
        needsAttention = needsAttention || !unanswered;
        identities.insert(presentationID(issue));
    }
    if (!identities.empty()) {
        const auto count = identities.size();
        const QString number = QString::number(count);
        if (needsAttention)
            return number + (count == 1 ? QStringLiteral(" field needs") : QStringLiteral(" fields need"))
                + QStringLiteral(" attention");
        return number + QStringLiteral(" required ") + (count == 1 ? QStringLiteral("field") : QStringLiteral("fields"))
            + QStringLiteral(" missing");
    }
    // Also guards the suppressed case: when unanswered issues were skipped above, the snapshot
    // itself still has to show no gap before the fields are called complete.
    if (!DocumentWorkspaceStatusDetail::hasRequiredField(*document) || hasIncompleteRequiredFields(*document))
        return std::nullopt;
    return QStringLiteral("Required fields complete");
}

std::optional<DocumentWorkspaceStatus> DocumentWorkspaceStatus::headline(const DocumentWorkspaceStatus& status,
                                                                         const std::optional<QString>& completeness,
                                                                         bool activeCapture)
{
    switch (status.indicator) {
    case Indicator::working:
    case Indicator::waiting:
        if (activeCapture)
            return std::nullopt;
        return status;
    case Indicator::saved:
        // Compares against the exact text completeness() returns. The two literals must change
        // together, or the complete message would start to appear as a headline.
        if (!completeness || *completeness == QLatin1String("Required fields complete"))
            return std::nullopt;
        return DocumentWorkspaceStatus{Indicator::saved, *completeness, std::nullopt, std::nullopt};
    // Warnings pass through unchanged, even during an active capture, and the completeness text is
    // ignored.
    case Indicator::warning:
        break;
    }
    return status;
}

QString DocumentWorkspaceStatus::presentationID(const DocumentReadinessIssue& issue)
{
    const auto uuid = [](const std::optional<QUuid>& id) {
        return id ? KestraneFoundation::upperUUIDString(*id) : QString();
    };
    // The separators stay when a part is absent, so an item id cannot be mistaken for a row id. An
    // issue with only a field key reads as its code, four slashes and the key.
    return QString::fromUtf8(KestraneFoundation::wireString(issue.code)) + u'/' + uuid(issue.itemId) + u'/'
        + uuid(issue.rowId) + u'/' + uuid(issue.cellId) + u'/' + issue.fieldKey.value_or(QString());
}

bool DocumentWorkspaceStatus::hasIncompleteRequiredFields(const DocumentSnapshot& snapshot)
{
    for (const DocumentSection& section : snapshot.sections) {
        for (const DocumentItem& item : section.items) {
            // Inactive and hidden items are skipped here just as in hasRequiredField(), so both
            // judge the same set of items.
            if (item.active && !item.hidden && DocumentWorkspaceStatusDetail::isIncomplete(item))
                return true;
        }
    }
    return false;
}

} // namespace KestraneDocuments
