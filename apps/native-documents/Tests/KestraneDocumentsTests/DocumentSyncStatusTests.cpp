/*
 * Checks how the sync states of several documents are merged into one status. SyncControllers
 * makes controllers and sets their projection and failure directly, so no loading or sending has
 * to run first. One test checks which state wins in a list and that it agrees with the waiting
 * flag, the other checks the title and detail text.
 */
#include "DocumentActivityTestSupport.h"

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>
#include <KestraneDocuments/DocumentWorkspace/DocumentSyncStatus.h>

#include <gtest/gtest.h>

using namespace KestraneDocuments;
using namespace DocumentActivityTestSupport;

namespace {

using Indicator = DocumentWorkspaceStatus::Indicator;

// Controllers whose projection and failure the test sets; their repository
// is never asked for anything.
struct SyncControllers {
    std::shared_ptr<ArtifactDocumentRepository> repository = std::make_shared<ArtifactDocumentRepository>(
        QStringLiteral("acc"), nullptr, nullptr, [](std::exception_ptr) { return DocumentFailure::storage; });

    // The repository member is already built when this body runs, so it is invalidated before make
    // can hand it to a controller.
    SyncControllers() { repository->invalidate(); }

    // Pending operations come in through the projection and the failure separately, so a test can
    // combine them freely. Controllers from one instance share its repository and the same
    // artifact id; only the role may differ.
    std::shared_ptr<ArtifactDocumentController> make(ArtifactDocumentProjection projection,
                                                     std::optional<DocumentFailure> failure = std::nullopt,
                                                     DocumentRole role = DocumentRole::output)
    {
        ArtifactDocumentController::Dependencies dependencies;
        dependencies.repository = repository;
        dependencies.classify = [](std::exception_ptr) { return DocumentFailure::storage; };
        auto controller = ArtifactDocumentController::create(DocumentAddress{QStringLiteral("a1"), role}, true, dependencies);
        controller->setProjection(std::move(projection));
        controller->setFailure(failure);
        return controller;
    }
};

} // namespace

TEST(DocumentSyncStatusTests, StateOfSeveralDocuments)
{
    SyncControllers c;
    // Neither a pending operation nor a failure, so this one adds nothing to the merged state.
    const auto settled = c.make(activityProjection(activityDocument()));
    // "Offline": nothing pending, the last copy shown, with a retry.
    const auto offlineCopy = c.make(activityProjection(activityDocument()), DocumentFailure::offline);
    // "Saved on this Mac": edits waiting, no retry.
    const auto waitingEdits = c.make(activityProjection(activityDocument(), {activityOperation()}), DocumentFailure::offline,
                                     DocumentRole::liveNotes);
    // This failure counts as a warning and not as waiting. In the last case it leaves the result
    // empty although the other document has edits to send.
    const auto warning = c.make(activityProjection(activityDocument()), DocumentFailure::notFound);

    // The two "edits to send" rows hold the same controllers in opposite order, which shows that
    // unsent edits outrank an offline copy by rule and not by position.
    const struct {
        const char* name;
        DocumentSyncStatus::Controllers controllers;
        std::optional<QString> title;
    } cases[] = {
        {"no controllers", {}, std::nullopt},
        {"all settled", {settled, settled}, std::nullopt},
        {"the shown copy", {settled, offlineCopy}, QStringLiteral("Offline")},
        {"edits to send win, first", {waitingEdits, offlineCopy}, QStringLiteral("Saved on this Mac")},
        {"edits to send win, second", {offlineCopy, waitingEdits}, QStringLiteral("Saved on this Mac")},
        {"a warning silences the button", {waitingEdits, warning}, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto state = DocumentSyncStatus::state(test.controllers);
        EXPECT_EQ(state ? std::optional(state->title) : std::nullopt, test.title);
        // The flag and the state must agree: waiting is true exactly when a title is expected.
        EXPECT_EQ(DocumentSyncStatus::isWaiting(test.controllers), test.title.has_value());
        if (state) {
            EXPECT_EQ(state->indicator, Indicator::waiting);
        }
    }
}

// The flag passed last chooses the wording. With true the detail speaks of being back online, even
// though the controller has no failure; with false, one unreachable document is enough for the
// detail to speak of reaching the server.
TEST(DocumentSyncStatusTests, PresentationReadsProjectionsAndFailures)
{
    SyncControllers c;
    // One pending operation and no failure is what reads as "Syncing".
    const auto sending = c.make(activityProjection(activityDocument(), {activityOperation()}));
    const auto unreachable = c.make(activityProjection(activityDocument()), DocumentFailure::retryable);
    EXPECT_EQ(DocumentSyncStatus::presentation({}, false), std::nullopt);
    EXPECT_EQ(DocumentSyncStatus::presentation({sending}, false)->title, QStringLiteral("Syncing"));
    EXPECT_EQ(DocumentSyncStatus::presentation({sending, unreachable}, false)->detail,
              QStringLiteral("Your edits sync automatically when Kestrane can reach the server."));
    EXPECT_EQ(DocumentSyncStatus::presentation({sending}, true)->detail,
              QStringLiteral("Your edits sync automatically when you’re back online."));
}
