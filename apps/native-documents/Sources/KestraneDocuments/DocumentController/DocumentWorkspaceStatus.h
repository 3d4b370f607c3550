#pragma once

#include <KestraneDocuments/DocumentModels/DocumentRole.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <QString>

#include <optional>

namespace KestraneDocuments {

struct ArtifactDocumentProjection;
struct DocumentReadinessIssue;
struct DocumentSnapshot;

// What a document page says about the state of its document: a kind of state,
// a short title, an optional explanation and the action a "Retry" performs.
// The rules are pure: the same projection always reads the same.
struct DocumentWorkspaceStatus {
    enum class Indicator { working, saved, warning, waiting };
    enum class Retry {
        // Wake the controller's sync worker to read and send again at once.
        refresh,
        // Ask the service to regenerate the output.
        generation,
    };

    Indicator indicator = Indicator::saved;
    QString title;
    std::optional<QString> detail;
    std::optional<Retry> retry;

    bool operator==(const DocumentWorkspaceStatus&) const = default;

    // The state of one document: failures first (a refused output update, then
    // the first lasting failure, then transient ones), then work in progress,
    // generation and field checks. `failure` is the controller's own failure;
    // `checksFields` shows a stale readiness as work; `savedReview` lets a
    // saved, readable output read plainly "Saved".
    static DocumentWorkspaceStatus resolve(const ArtifactDocumentProjection& projection,
                                           std::optional<DocumentFailure> failure, DocumentRole role,
                                           bool checksFields, bool savedReview);

    // How many required fields are missing or need attention, or "Required
    // fields complete"; nothing unless the readiness describes the settled,
    // displayed document. `suppressUnanswered` leaves unanswered issues out.
    static std::optional<QString> completeness(const ArtifactDocumentProjection& projection,
                                               bool suppressUnanswered);

    // The single line the editing surface shows for a status and its
    // completeness text, or nothing.
    static std::optional<DocumentWorkspaceStatus> headline(const DocumentWorkspaceStatus& status,
                                                           const std::optional<QString>& completeness,
                                                           bool activeCapture);

    // Whether a visible, active item still lacks a required answer: a required
    // field not answered (not applicable counts where the definition allows
    // it), a table or group with fewer rows than its minimum or required with
    // none, or a row lacking an answer in a required column.
    static bool hasIncompleteRequiredFields(const DocumentSnapshot& snapshot);

    // The identity of a readiness issue, used to count distinct issues:
    // code/item/row/cell/field key, absent parts left empty.
    static QString presentationID(const DocumentReadinessIssue& issue);
};

} // namespace KestraneDocuments
