#pragma once

#include <KestraneDocuments/DocumentModels/DocumentRole.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/OutputReadiness.h>
#include <KestraneDocuments/DocumentWorkspace/DocumentReviewPresentation.h>

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace KestraneDocuments {

// What the page of one living artifact decides from its two documents, the
// capture's state and its host's wishes: which role shows, whether the
// review waits for processing, which pane is selected and which parts
// around it show. A plain value read afresh on every change.
struct LivingArtifactPageRules {
    // The output controller's displayed document and the one prepared before it.
    std::optional<DocumentSnapshot> output;
    std::optional<DocumentSnapshot> preparedOutput;
    bool hasLiveNotesController = false;
    std::optional<DocumentSnapshot> liveNotes;
    // The capture is in progress; it runs a capture action.
    bool active = false;
    bool hasAction = false;
    // In review the host holds the reviewer's choice of role.
    bool inReview = false;
    std::optional<DocumentRole> reviewSelection;
    // The host's view of the role outside review, when it holds one.
    std::optional<DocumentRole> activeRole;
    // The role chosen on the page.
    DocumentRole role = DocumentRole::output;
    std::optional<DocumentReviewProcessing> reviewProcessing;
    // The output controller's read state.
    bool outputLoadFailed = false;
    bool outputRefreshed = false;
    bool outputAccessDenied = false;

    std::optional<DocumentGeneration> outputGeneration() const;
    // The capture writes its live document into the output.
    bool actionOutput() const;
    bool showsNotes() const;
    bool liveNotesOnly() const;
    // The live notes are offered in the sources as earlier notes.
    bool hasHistoricalNotes() const;
    DocumentReviewPresentation reviewPresentation() const;
    bool isProcessing() const;
    DocumentRole visibleRole() const;
    bool showsOutputWhileProcessing() const;
    bool notesWithoutOutput() const;

    // The panes are the output, the live notes when there is a controller,
    // and an empty placeholder while a review waits for the output.
    bool hasPlaceholderPane() const;
    int selectedPane() const;
    bool showsTabs(bool headerOwnsStatus) const;
    bool showsNotice(bool headerOwnsStatus) const;
    bool showsProcessingCard(bool headerOwnsStatus) const;
    // The role an add-note request switches to.
    DocumentRole noteRole() const;
};

// The rules of the page's action row.
struct LivingArtifactActionRules {
    // Whether the output has somewhere to be submitted: destinations known to
    // the lifecycle, or a readiness issue about the output as a whole.
    static bool hasDestinations(bool hasLifecycle, bool lifecycleHasDestinations,
                                const std::optional<OutputReadiness>& readiness);
    // `hasSubmittedOutput` is the lifecycle controller's question; empty
    // without a lifecycle controller.
    static bool isSubmitted(const std::optional<QString>& blockedReason,
                            const std::function<bool(std::optional<std::int64_t>)>& hasSubmittedOutput,
                            std::optional<std::int64_t> outputRevision);
    static QString submissionTitle(bool isSubmitted, const std::optional<QString>& blockedReason);
    // Whether the document of the visible role may be exported: never while
    // the capture runs, only once the service accepted a copy.
    static bool canExport(bool active, bool hasExport, DocumentRole visibleRole, bool outputAccepted,
                          bool hasLiveNotesController, bool liveNotesAccepted);
};

} // namespace KestraneDocuments
