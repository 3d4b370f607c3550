#pragma once

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleJournal.h>
#include <KestraneDocuments/CaptureLifecycleModels/ArtifactSubmissionResult.h>
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace KestraneDocuments {

// What the publication sheet reads of the artifact's lifecycle controller and
// of its output document's controller, at one moment.
struct DocumentPublicationInputs {
    std::vector<ArtifactSubmissionResult> submissions;
    bool hasLoadedSubmissions = false;
    std::vector<PendingCaptureLifecycleOperation> pending;
    std::optional<DocumentFailure> failure;
    bool online = true;
    bool canEdit = true;
    // The output's projection with the edits still being admitted applied.
    ArtifactDocumentProjection projection;
    std::optional<QString> submissionBlockedReason;
};

// The sheet's own memory of what the user did in it; a new presentation
// starts from the defaults.
struct DocumentPublicationViewState {
    // The submission the user retried: it stays current while it exists.
    std::optional<QUuid> selectedSubmissionID;
    // A submission was started from this sheet.
    bool started = false;
    std::optional<std::int64_t> submittedRevision;
    // Submissions replaced by "Submit current Output", ignored from then on.
    std::set<QUuid> supersededSubmissionIDs;
};

// The content of the sheet's status block.
enum class DocumentPublicationStatus { submitting, submitted, failed, attention, starting, issues, finishing, offline, checking };

// The sheet's rules, as pure functions of what it reads and remembers.
struct DocumentPublicationState {
    // The first submission not superseded, or the retried one while it exists.
    static std::optional<ArtifactSubmissionResult> result(const DocumentPublicationInputs& inputs,
                                                          const DocumentPublicationViewState& state);
    // The readiness's issues then each destination's, repeats left out.
    static std::vector<DocumentReadinessIssue> issues(const ArtifactDocumentProjection& projection);
    // Issues of a field, and issues of the setup as a whole (no item and an
    // unsupported, unresolved, stale-configuration or permission code).
    static bool isSetupIssue(const DocumentReadinessIssue& issue);
    static std::vector<DocumentReadinessIssue> fieldIssues(const std::vector<DocumentReadinessIssue>& issues);
    static std::vector<DocumentReadinessIssue> setupIssues(const std::vector<DocumentReadinessIssue>& issues);
    static bool pendingInputs(const ArtifactDocumentProjection& projection);
    // Everything that submitting needs holds, including that no submission
    // is still submitting (the controller would decline it).
    static bool canSubmit(const DocumentPublicationInputs& inputs);
    // Whether the status block tells about the current submission.
    static bool showsResult(const ArtifactSubmissionResult& result, const DocumentPublicationInputs& inputs,
                            const DocumentPublicationViewState& state);
    static std::optional<ArtifactSubmissionResult> shownResult(const DocumentPublicationInputs& inputs,
                                                               const DocumentPublicationViewState& state);
    static DocumentPublicationStatus status(const DocumentPublicationInputs& inputs, const DocumentPublicationViewState& state);
    // Whether opening the sheet, or submitting becoming possible, submits the
    // current revision (start() then makes its own checks).
    static bool wantsAutomaticStart(const DocumentPublicationInputs& inputs, const DocumentPublicationViewState& state);
    // The revision start() submits, with the state marked as started; none
    // when nothing may start.
    static std::optional<std::int64_t> start(const DocumentPublicationInputs& inputs, DocumentPublicationViewState& state);
    // "Submit current Output": every submission known now is superseded.
    static void supersede(const DocumentPublicationInputs& inputs, DocumentPublicationViewState& state);
    // "Back to document" is left out once the current submission succeeded.
    static bool showsBackToDocument(const DocumentPublicationInputs& inputs, const DocumentPublicationViewState& state);
};

} // namespace KestraneDocuments
