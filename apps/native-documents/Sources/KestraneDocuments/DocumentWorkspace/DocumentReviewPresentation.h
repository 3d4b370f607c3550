#pragma once

#include <KestraneDocuments/DocumentModels/DocumentRole.h>

#include <QString>

#include <optional>

namespace KestraneDocuments {

struct DocumentSnapshot;

// The processing state of a captured artifact as its host reports it for
// review.
struct DocumentReviewProcessing {
    enum class Kind { failed, processing, available, finished, unfinished, notCapture };

    Kind kind = Kind::processing;
    // The service's failure code of a failed capture.
    std::optional<QString> reason;

    static DocumentReviewProcessing failed(std::optional<QString> reason = std::nullopt)
    {
        return {Kind::failed, std::move(reason)};
    }
    static DocumentReviewProcessing processing() { return {Kind::processing, std::nullopt}; }
    static DocumentReviewProcessing available() { return {Kind::available, std::nullopt}; }
    static DocumentReviewProcessing finished() { return {Kind::finished, std::nullopt}; }
    static DocumentReviewProcessing unfinished() { return {Kind::unfinished, std::nullopt}; }
    static DocumentReviewProcessing notCapture() { return {Kind::notCapture, std::nullopt}; }

    // The state behind a capture record's status texts; none when they say
    // nothing a review can use. Never `notCapture`: callers choose that one.
    static std::optional<DocumentReviewProcessing> capture(const QString& status,
                                                           const std::optional<QString>& analysisStatus,
                                                           const std::optional<QString>& errorCode,
                                                           const std::optional<QString>& finalOutputState,
                                                           bool pendingSave, bool pendingSaveFailed);

    bool operator==(const DocumentReviewProcessing&) const = default;
};

// What the review of a capture shows: which document, whether it waits for
// processing instead, and the warning above the document.
struct DocumentReviewPresentation {
    DocumentRole role = DocumentRole::output;
    // Never true together with a warning.
    bool isProcessing = false;
    std::optional<QString> warning;

    // `preserveReadableOutput`: an output already readable stays on screen.
    static DocumentReviewPresentation resolve(const std::optional<DocumentSnapshot>& output, bool hasLiveNotes,
                                              std::optional<DocumentRole> selection,
                                              const std::optional<DocumentReviewProcessing>& processing,
                                              bool loadFailed, bool outputRefreshed, bool accessDenied,
                                              bool preserveReadableOutput);

    bool operator==(const DocumentReviewPresentation&) const = default;

private:
    static std::optional<QString> failureReason(const std::optional<QString>& code);
};

} // namespace KestraneDocuments
