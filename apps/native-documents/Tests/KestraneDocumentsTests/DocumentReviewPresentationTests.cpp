/*
 * Checks how the review of a capture settles on one document role, a waiting flag and an optional
 * warning. Processing::capture first reduces the status strings and save flags of a capture record
 * to a processing state, or to nothing if it does not know them.
 * DocumentReviewPresentation::resolve then weighs that state against the output, the live notes,
 * the user's selection and the load, refresh and access flags. The tests are tables run through
 * one loop each, and many rows combine conflicting conditions, so they fix the order of precedence
 * as well as the single outcomes.
 */
#include "DocumentActivityTestSupport.h"

#include <KestraneDocuments/DocumentWorkspace/DocumentReviewPresentation.h>

#include <gtest/gtest.h>

using namespace KestraneDocuments;
using DocumentActivityTestSupport::activityDocument;

namespace {

using Processing = DocumentReviewProcessing;
using Status = DocumentGenerationStatus;

// The rows fill these fields by position, in the order of resolve's parameters with the expected
// result last. The four flags are neighbouring bools, so swapping two of them still compiles;
// every row therefore has to spell out all four before the result.
struct ReviewCase {
    const char* name;
    // Empty means there is no output document at all, which is not the same as a document with
    // blank text: with processing unknown, the first waits and the second simply shows the live
    // notes.
    std::optional<DocumentSnapshot> output;
    bool hasLiveNotes;
    std::optional<DocumentRole> selection;
    // Empty means nothing is known about processing, which is different from notCapture and from
    // finished.
    std::optional<Processing> processing;
    bool loadFailed = false;
    bool outputRefreshed = false;
    bool accessDenied = false;
    bool preserveReadableOutput = false;
    DocumentReviewPresentation expected;
};

// Shorthand for the possible outcomes. A result either waits or carries a warning, or does
// neither; none of the rows expects both at once.
DocumentReviewPresentation show(DocumentRole role) { return {role, false, std::nullopt}; }
DocumentReviewPresentation wait(DocumentRole role) { return {role, true, std::nullopt}; }
DocumentReviewPresentation warn(DocumentRole role, const QString& warning) { return {role, false, warning}; }

// Appended directly to a failure sentence, hence the leading space. The notes ending is expected
// if there are live notes and the content ending if there are none, whichever role is shown.
const QString notesKept = QStringLiteral(" Your live notes are saved.");
const QString contentKept = QStringLiteral(" Your saved content has been kept.");

} // namespace

TEST(DocumentReviewPresentationTests, ResolvesRoleProcessingAndWarning)
{
    const auto readable = activityDocument();
    // Holds only spaces, which must count as unreadable. It shows how much the processing state
    // matters: if finished, the result warns that no output was created; if unknown, the live
    // notes appear without a warning.
    const auto blank = activityDocument(Status::caughtUp, QStringLiteral("  "));
    // The generation is still running although its text is readable, so a row using it waits where
    // the caught-up document would be shown.
    const auto running = activityDocument(Status::running);
    // Carries a failure code of its own. Combined with a capture that failed with "timeout", the
    // warning must be about the transcription, so the generation's code is preferred.
    const auto failedWithCode = activityDocument(Status::failed, QStringLiteral("x"), QStringLiteral("transcription_failed"));
    // A code without a sentence of its own must lead to the general one and never appear in the
    // warning.
    const auto failedUnknown = activityDocument(Status::failed, QStringLiteral("x"), QStringLiteral("mystery"));
    const auto disabledBlank = activityDocument(Status::disabled, QStringLiteral(""));
    const auto L = DocumentRole::liveNotes;
    const auto O = DocumentRole::output;
    // The rows fix an order. Not being a capture comes first and ignores access and load. Failed
    // processing precedes denied access, unless preserving keeps the output on show. Available
    // output that has not been refreshed is shown if readable and caught up, but running or absent
    // output still waits; once refreshed, blank output warns. A selected output is kept beside
    // many warnings, yet with disabled, blank output the live notes are shown instead.
    const std::vector<ReviewCase> cases = {
        {"notCapture ignores access and load", readable, true, std::nullopt, Processing::notCapture(), true, false, true, false, show(O)},
        {"notCapture follows readability", blank, true, std::nullopt, Processing::notCapture(), false, false, false, false, show(L)},
        {"kept readable output of a failed capture", readable, true, std::nullopt, Processing::failed(QStringLiteral("timeout")), false, false, false, true, show(O)},
        {"failed capture without preserving warns", readable, true, std::nullopt, Processing::failed(QStringLiteral("timeout")), false, false, false, false,
         warn(L, QStringLiteral("Processing took too long to finish.") + notesKept)},
        {"preserve, no output, finished shows output", std::nullopt, true, std::nullopt, Processing::finished(), false, false, false, true, show(O)},
        {"preserve, no output, failed without notes shows output", std::nullopt, false, std::nullopt, Processing::failed(), false, false, false, true, show(O)},
        {"unknown failure code", std::nullopt, true, std::nullopt, Processing::failed(QStringLiteral("nope")), false, false, false, false,
         warn(L, QStringLiteral("Capture processing couldn’t finish.") + notesKept)},
        {"agent failure prefix", std::nullopt, false, std::nullopt, Processing::failed(QStringLiteral("agent_failed:x")), false, false, false, false,
         warn(O, QStringLiteral("The finalized output couldn’t be created.") + contentKept)},
        {"generation code wins over the capture's", failedWithCode, true, DocumentRole::output, Processing::failed(QStringLiteral("timeout")), false, false, false, false,
         warn(O, QStringLiteral("The recording couldn’t be transcribed.") + notesKept)},
        {"failure before access", std::nullopt, true, std::nullopt, Processing::failed(QStringLiteral("empty_output")), false, false, true, false,
         warn(L, QStringLiteral("No finalized output was created.") + notesKept)},
        {"access denied", readable, true, DocumentRole::output, std::nullopt, false, false, true, false,
         warn(O, QStringLiteral("Your access to the finalized output has changed.") + notesKept)},
        {"processing waits on live notes", readable, true, std::nullopt, Processing::processing(), false, false, false, false, wait(L)},
        {"processing without notes waits on output", readable, false, std::nullopt, Processing::processing(), false, false, false, false, wait(O)},
        {"no output and load failed", std::nullopt, false, std::nullopt, std::nullopt, true, false, false, false,
         warn(O, QStringLiteral("The finalized output couldn’t be loaded.") + contentKept)},
        {"unfinished shows the warning role", readable, true, std::nullopt, Processing::unfinished(), false, false, false, false, show(L)},
        {"available, unrefreshed, caught up shows", readable, true, std::nullopt, Processing::available(), false, false, false, false, show(O)},
        {"available, unrefreshed, running waits", running, true, std::nullopt, Processing::available(), false, false, false, false, wait(L)},
        {"available, unrefreshed, no output waits", std::nullopt, true, std::nullopt, Processing::available(), false, false, false, false, wait(L)},
        {"available, unrefreshed, blank output, load failed", blank, false, std::nullopt, Processing::available(), true, false, false, false,
         warn(O, QStringLiteral("The finalized output couldn’t be loaded.") + contentKept)},
        {"refreshed blank output, available", blank, false, std::nullopt, Processing::available(), false, true, false, false,
         warn(O, QStringLiteral("No finalized output was created.") + contentKept)},
        {"failed generation", failedUnknown, false, std::nullopt, std::nullopt, false, false, false, false,
         warn(O, QStringLiteral("Capture processing couldn’t finish.") + contentKept)},
        {"running generation waits", running, false, std::nullopt, Processing::finished(), false, false, false, false, wait(O)},
        {"nothing known and no output waits", std::nullopt, true, std::nullopt, std::nullopt, false, false, false, false, wait(L)},
        {"disabled and blank", disabledBlank, true, DocumentRole::output, std::nullopt, false, false, false, false,
         warn(L, QStringLiteral("Automatic output is unavailable for this capture.") + notesKept)},
        {"finished blank output", blank, true, std::nullopt, Processing::finished(), false, false, false, false,
         warn(L, QStringLiteral("No finalized output was created.") + notesKept)},
        {"absent processing with blank output shows review role", blank, true, std::nullopt, std::nullopt, false, false, false, false, show(L)},
        {"chosen live notes", readable, true, DocumentRole::liveNotes, Processing::finished(), false, false, false, false, show(L)},
        {"without live notes always output", blank, false, DocumentRole::liveNotes, std::nullopt, false, false, false, false, show(O)},
    };
    for (const ReviewCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments follow the field order of ReviewCase, so a change to either has to be made
        // in both.
        const auto result = DocumentReviewPresentation::resolve(c.output, c.hasLiveNotes, c.selection, c.processing, c.loadFailed,
                                                                c.outputRefreshed, c.accessDenied, c.preserveReadableOutput);
        // The three parts are compared one by one, so a failure shows whether the role, the
        // waiting or the warning is wrong.
        EXPECT_EQ(result.role, c.expected.role);
        EXPECT_EQ(result.isProcessing, c.expected.isProcessing);
        EXPECT_EQ(result.warning, c.expected.warning);
    }
}

TEST(DocumentReviewPresentationTests, FailureSentences)
{
    // Several codes share a sentence, and each is listed so that dropping one from the mapping
    // shows up. The agent failure is the exception to whole-code matching: "agent_failed:planner"
    // matches by its beginning, colon included, while plain "agent_failed" gets the general
    // sentence.
    const struct {
        const char* code;
        const char* sentence;
    } cases[] = {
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
        {"agent_failed:planner", "The finalized output couldn’t be created."},
        {"source_access_changed", "A source needed for processing is no longer available."},
        {"output_access_denied", "Your access to the finalized output has changed."},
        {"output_load_failed", "The finalized output couldn’t be loaded."},
        {"output_disabled", "Automatic output is unavailable for this capture."},
        {"empty_output", "No finalized output was created."},
        // Exact matches only.
        {"TIMEOUT", "Capture processing couldn’t finish."},
        {"agent_failed", "Capture processing couldn’t finish."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // There is no output, no live notes and no flag set, so the capture's code is the only
        // possible source of the warning.
        const auto result = DocumentReviewPresentation::resolve(std::nullopt, false, std::nullopt,
                                                                Processing::failed(QString::fromUtf8(c.code)), false, false,
                                                                false, false);
        // The ending about saved content belongs here because live notes are absent. For "timeout"
        // the full text is "Processing took too long to finish. Your saved content has been kept."
        // The sentences contain typographic apostrophes, so they have to be read as UTF-8.
        EXPECT_EQ(result.warning, QString::fromUtf8(c.sentence) + contentKept);
    }
}

// The final output state is looked at first, so "available" wins over a failed status, and an
// unknown one such as "other" leaves the decision to the status and analysis. Of those, a failure
// in either gives failed, and a queued or running analysis still means processing even if the
// status is already "completed".
TEST(DocumentReviewPresentationTests, ProcessingOfCaptureRecords)
{
    const std::optional<QString> none;
    const auto text = [](const char* value) { return std::optional<QString>(QString::fromUtf8(value)); };
    // Passed in every row, including those that do not fail, so it must be ignored there. A failed
    // save reports "capture_sync_failed" instead of this code.
    const std::optional<QString> code = text("timeout");
    const struct {
        const char* name;
        const char* status;
        std::optional<QString> analysis;
        std::optional<QString> finalOutput;
        // The two save flags matter in the rows where the capture or its final output is still
        // recording or awaiting its finish. A failed save is considered first, so with both flags
        // true the result is failed; a pending save alone means processing, and neither means
        // unfinished.
        bool pendingSave;
        bool pendingSaveFailed;
        // Empty is the expected answer for a status that is not recognised, including "Ready" with
        // a capital letter, because strings are compared exactly.
        std::optional<Processing> expected;
    } cases[] = {
        {"final failed", "ready", none, text("failed"), false, false, Processing::failed(code)},
        {"final processing", "ready", none, text("processing"), false, false, Processing::processing()},
        {"final uploading", "ready", none, text("uploading"), false, false, Processing::processing()},
        {"final recording, save failed", "ready", none, text("recording"), true, true, Processing::failed(text("capture_sync_failed"))},
        {"final awaiting finish, saving", "ready", none, text("awaiting_finish"), true, false, Processing::processing()},
        {"final recording, nothing saving", "ready", none, text("recording"), false, false, Processing::unfinished()},
        {"final available beats a failed status", "failed", none, text("available"), false, false, Processing::available()},
        {"unknown final state falls through", "ready", none, text("other"), false, false, Processing::finished()},
        {"recording with a pending save", "recording", none, none, true, false, Processing::processing()},
        {"recording, save failed", "recording", none, none, false, true, Processing::failed(text("capture_sync_failed"))},
        {"recording", "recording", none, none, false, false, Processing::unfinished()},
        {"failed status", "failed", none, none, false, false, Processing::failed(code)},
        {"failed analysis", "ready", text("failed"), none, false, false, Processing::failed(code)},
        {"uploading", "uploading", none, none, false, false, Processing::processing()},
        {"queued", "queued", none, none, false, false, Processing::processing()},
        {"processing", "processing", none, none, false, false, Processing::processing()},
        {"analysis running", "ready", text("running"), none, false, false, Processing::processing()},
        {"analysis queued before completed", "completed", text("queued"), none, false, false, Processing::processing()},
        {"ready", "ready", none, none, false, false, Processing::finished()},
        {"completed", "completed", text("done"), none, false, false, Processing::finished()},
        {"unknown", "archived", none, none, false, false, std::nullopt},
        {"letter case counts", "Ready", none, none, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The shared code goes in third, between analysis and final output, so the arguments do
        // not line up with the columns of the table.
        EXPECT_EQ(Processing::capture(QString::fromUtf8(c.status), c.analysis, code, c.finalOutput, c.pendingSave,
                                      c.pendingSaveFailed),
                  c.expected);
    }
}
