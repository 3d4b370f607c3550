/*
 * Works in two stages. The status texts of a capture record are first reduced to one processing
 * kind; that kind, the output snapshot and the caller's load and access flags are then reduced to
 * a document role, a waiting flag and an optional warning. Both stages are ladders of early
 * returns, so the order of the tests is the precedence, and moving one changes which state wins
 * when several hold. Failure codes become sentences through one table, used for capture failures
 * and generation errors alike.
 */
#include <KestraneDocuments/DocumentWorkspace/DocumentReviewPresentation.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <utility>

namespace KestraneDocuments {

namespace {

using Kind = DocumentReviewProcessing::Kind;

// A capture still recording or waiting to be finished: its local save decides.
DocumentReviewProcessing unsavedCapture(bool pendingSave, bool pendingSaveFailed)
{
    // A failed save outranks a pending one when both flags are set; the code given here has its
    // own row in the sentence table.
    if (pendingSaveFailed)
        return DocumentReviewProcessing::failed(QStringLiteral("capture_sync_failed"));
    if (pendingSave)
        return DocumentReviewProcessing::processing();
    return DocumentReviewProcessing::unfinished();
}

bool isOneOf(const QString& value, std::initializer_list<const char*> candidates)
{
    for (const char* candidate : candidates)
        if (value == QLatin1String(candidate))
            return true;
    return false;
}

} // namespace

std::optional<DocumentReviewProcessing> DocumentReviewProcessing::capture(const QString& status,
                                                                          const std::optional<QString>& analysisStatus,
                                                                          const std::optional<QString>& errorCode,
                                                                          const std::optional<QString>& finalOutputState,
                                                                          bool pendingSave, bool pendingSaveFailed)
{
    // The final output state outranks the other texts: available with a status of failed still
    // gives available. A value not listed falls through to the status tests.
    if (finalOutputState) {
        if (*finalOutputState == QLatin1String("failed"))
            return failed(errorCode);
        if (isOneOf(*finalOutputState, {"processing", "uploading"}))
            return processing();
        if (isOneOf(*finalOutputState, {"recording", "awaiting_finish"}))
            return unsavedCapture(pendingSave, pendingSaveFailed);
        if (*finalOutputState == QLatin1String("available"))
            return available();
    }
    if (status == QLatin1String("recording"))
        return unsavedCapture(pendingSave, pendingSaveFailed);
    // An unset analysis status compares unequal to the text, so no check is needed. A failed
    // analysis wins even over a status of ready.
    if (status == QLatin1String("failed") || analysisStatus == QStringLiteral("failed"))
        return failed(errorCode);
    if (isOneOf(status, {"uploading", "queued", "processing"}))
        return processing();
    // Must precede the ready test: a status of ready with a running analysis is still processing.
    if (analysisStatus && isOneOf(*analysisStatus, {"pending", "queued", "running", "processing"}))
        return processing();
    if (isOneOf(status, {"ready", "completed"}))
        return finished();
    return std::nullopt;
}

// Codes are matched with case. None means the code is missing or unknown, which lets callers try
// another code or fall back to the general sentence.
std::optional<QString> DocumentReviewPresentation::failureReason(const std::optional<QString>& code)
{
    if (!code)
        return std::nullopt;
    // One row per code; codes that share a sentence repeat it.
    static constexpr std::pair<const char*, const char*> sentences[] = {
        {"capture_sync_failed", "Your capture couldn’t finish syncing."},
        {"transcription_failed", "The recording couldn’t be transcribed."},
        {"media_failed", "A recording or photo couldn’t be processed."},
        {"unreadable_media", "A recording or photo couldn’t be processed."},
        {"required_media_failed", "A recording or photo couldn’t be processed."},
        {"required_photo_failed", "A recording or photo couldn’t be processed."},
        {"recording_upload_incomplete", "Part of the recording never uploaded from the phone."},
        {"media_upload_incomplete", "A photo or file never finished uploading."},
        {"recording_failed", "The recording couldn’t be processed."},
        {"recording_finalization_failed", "The recording couldn’t be processed."},
        {"finish_deadline", "Processing took too long to finish."},
        {"required_work_timeout", "Processing took too long to finish."},
        {"processing_timeout", "Processing took too long to finish."},
        {"timeout", "Processing took too long to finish."},
        {"summary_failed", "The finalized output couldn’t be created."},
        {"output_generation_failed", "The finalized output couldn’t be created."},
        {"source_access_changed", "A source needed for processing is no longer available."},
        {"output_access_denied", "Your access to the finalized output has changed."},
        {"output_load_failed", "The finalized output couldn’t be loaded."},
        {"output_disabled", "Automatic output is unavailable for this capture."},
        {"empty_output", "No finalized output was created."},
    };
    for (const auto& [known, sentence] : sentences)
        if (*code == QLatin1String(known))
            return QString::fromUtf8(sentence);
    if (code->startsWith(QLatin1String("agent_failed:")))
        return QStringLiteral("The finalized output couldn’t be created.");
    return std::nullopt;
}

DocumentReviewPresentation DocumentReviewPresentation::resolve(const std::optional<DocumentSnapshot>& output,
                                                               bool hasLiveNotes, std::optional<DocumentRole> selection,
                                                               const std::optional<DocumentReviewProcessing>& processing,
                                                               bool loadFailed, bool outputRefreshed, bool accessDenied,
                                                               bool preserveReadableOutput)
{
    const bool readable = DocumentPresentation::hasReadableOutput(output);
    // No optional of the status: GCC's optimiser takes its unset value for one
    // that may be read.
    const auto generationIs = [&](DocumentGenerationStatus status) {
        return output && output->generation.status == status;
    };
    const std::optional<QString> generationError = output ? output->generation.errorCode : std::nullopt;
    const DocumentRole reviewRole = DocumentPresentation::reviewRole(output, hasLiveNotes, selection);
    // A warning sits above the output only if there are no live notes, or the user picked an
    // output that can be read; with notes and an unreadable output picked, it sits above the
    // notes.
    const DocumentRole warningRole = !hasLiveNotes || (selection == DocumentRole::output && readable)
        ? DocumentRole::output
        : DocumentRole::liveNotes;
    const DocumentRole waitingRole = hasLiveNotes ? DocumentRole::liveNotes : DocumentRole::output;
    const QString suffix = hasLiveNotes ? QStringLiteral(" Your live notes are saved.")
                                        : QStringLiteral(" Your saved content has been kept.");
    const QString unknownFailure = QStringLiteral("Capture processing couldn’t finish.");

    const auto show = [](DocumentRole role) { return DocumentReviewPresentation{role, false, std::nullopt}; };
    const DocumentReviewPresentation wait{waitingRole, true, std::nullopt};
    const auto warn = [&](const QString& sentence) {
        return DocumentReviewPresentation{warningRole, false, sentence + suffix};
    };
    // False for each kind when no processing state is given, so the output and the flags decide
    // alone.
    const auto is = [&](Kind kind) { return processing && processing->kind == kind; };

    if (is(Kind::notCapture))
        return show(reviewRole);
    // Holds readable text in place through reprocessing, and even through a failed capture; a
    // failed generation or denied access goes on to the tests below.
    if (preserveReadableOutput && !accessDenied && readable && !generationIs(DocumentGenerationStatus::failed))
        return show(reviewRole);
    // With no output yet, this shows the output page with neither progress nor warning, where the
    // later tests would wait or warn. A failed capture with live notes is excluded so that its
    // warning appears.
    if (preserveReadableOutput && !output && !loadFailed && !accessDenied
        && (is(Kind::available) || is(Kind::finished) || (is(Kind::failed) && !hasLiveNotes)))
        return show(DocumentRole::output);
    // The generation error is the first choice: timeout there and media_failed as the reason gives
    // the sentence about taking too long.
    if (is(Kind::failed)) {
        if (auto sentence = failureReason(generationError))
            return warn(*sentence);
        return warn(failureReason(processing->reason).value_or(unknownFailure));
    }
    if (accessDenied)
        return warn(QStringLiteral("Your access to the finalized output has changed."));
    // Comes before the load test, so a failed load during processing shows as waiting.
    if (is(Kind::processing))
        return wait;
    if (!output && loadFailed)
        return warn(QStringLiteral("The finalized output couldn’t be loaded."));
    if (is(Kind::unfinished))
        return show(warningRole);
    // Until the output has been refreshed, a held copy that is failed, still generating or
    // unreadable may be out of date, so it leads to waiting, or to a load warning. After the
    // refresh the same failed copy gets its own warning below.
    if (is(Kind::available) && !outputRefreshed) {
        if (!output)
            return wait;
        if (!readable || generationIs(DocumentGenerationStatus::failed) || generationIs(DocumentGenerationStatus::pending)
            || generationIs(DocumentGenerationStatus::running))
            return loadFailed ? warn(QStringLiteral("The finalized output couldn’t be loaded.")) : wait;
    }
    if (generationIs(DocumentGenerationStatus::failed))
        return warn(failureReason(generationError).value_or(unknownFailure));
    if (generationIs(DocumentGenerationStatus::pending) || generationIs(DocumentGenerationStatus::running))
        return wait;
    if (!output)
        return wait;
    if (generationIs(DocumentGenerationStatus::disabled) && !readable)
        return warn(QStringLiteral("Automatic output is unavailable for this capture."));
    // Generation is neither failed, pending nor running here, and the capture is done, so an
    // unreadable output counts as empty rather than as still coming.
    if ((is(Kind::available) || is(Kind::finished)) && !readable)
        return warn(QStringLiteral("No finalized output was created."));
    return show(reviewRole);
}

} // namespace KestraneDocuments
