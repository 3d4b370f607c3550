/*
 * Checks how DocumentHeaderActivity::resolve reduces several document projections, an extra list
 * of failures and an offline flag to at most one header status. The constants hold the expected
 * kinds and texts, and the single test builds its projections once and then runs a table of cases
 * over them. An expected std::nullopt means that resolve reports no activity at all. The cases
 * also fix which condition wins when several hold at once.
 */
#include "DocumentActivityTestSupport.h"

#include <KestraneDocuments/DocumentWorkspace/DocumentHeaderActivity.h>

#include <gtest/gtest.h>

using namespace KestraneDocuments;
using namespace DocumentActivityTestSupport;

namespace {

using Activity = DocumentHeaderActivity;
using Kind = DocumentHeaderActivity::Kind;
using OpStatus = PendingDocumentOperationStatus;

// This and savedUnreachable differ only in the detail text: an offline cause promises a sync once
// back online, a retryable one a sync once the server can be reached.
const Activity savedOffline{Kind::waiting, QStringLiteral("Saved on this Mac"),
                            QStringLiteral("Your edits sync automatically when you’re back online.")};
const Activity savedUnreachable{Kind::waiting, QStringLiteral("Saved on this Mac"),
                                QStringLiteral("Your edits sync automatically when Kestrane can reach the server.")};
// Expected when a transient failure meets no unsent work, so the text speaks of the saved copy and
// not of edits. couldNotRefresh has the same detail and differs in its title.
const Activity offline{Kind::waiting, QStringLiteral("Offline"),
                       QStringLiteral("Showing the copy saved on this Mac. Kestrane will try again automatically.")};
const Activity couldNotRefresh{Kind::waiting, QStringLiteral("Couldn’t refresh"),
                               QStringLiteral("Showing the copy saved on this Mac. Kestrane will try again automatically.")};
const Activity syncing{Kind::syncing, QStringLiteral("Syncing"), QStringLiteral("Your changes are saved on this Mac and are syncing.")};
const Activity processing{Kind::processing, QStringLiteral("Processing"), QStringLiteral("Kestrane is preparing your notes.")};
const Activity loading{Kind::processing, QStringLiteral("Loading"), QStringLiteral("Kestrane is loading your note.")};

} // namespace

TEST(DocumentHeaderActivityTests, SumsUpSeveralDocuments)
{
    // The arguments are the document, its pending operations, the projection's own failure and
    // whether local changes are being admitted.
    const auto settled = activityProjection(activityDocument());
    const auto empty = activityProjection(std::nullopt);
    const auto pendingGeneration = activityProjection(activityDocument(DocumentGenerationStatus::pending));
    const auto runningGeneration = activityProjection(activityDocument(DocumentGenerationStatus::running));
    const auto sending = activityProjection(activityDocument(), {activityOperation()});
    // Here the failure sits on the operation and not on the projection, so the case built from it
    // passes only if resolve looks inside the operations too.
    const auto sendingOffline = activityProjection(activityDocument(), {activityOperation(OpStatus::retry, DocumentFailure::offline)});
    const auto conflicted = activityProjection(activityDocument(), {activityOperation(OpStatus::pending, std::nullopt, true)});
    // These two stopped operations separate the rule: without a failure the work does not count as
    // active, with a retryable one it does and gives savedUnreachable.
    const auto stoppedWithoutFailure = activityProjection(activityDocument(), {activityOperation(OpStatus::failed)});
    const auto stoppedTransient = activityProjection(activityDocument(), {activityOperation(OpStatus::conflict, DocumentFailure::retryable)});
    const auto notFound = activityProjection(activityDocument(), {}, DocumentFailure::notFound);
    const auto offlineProjection = activityProjection(activityDocument(), {}, DocumentFailure::offline);
    const auto admitting = activityProjection(activityDocument(), {}, std::nullopt, true);
    const auto emptyWithStopped = activityProjection(std::nullopt, {activityOperation(OpStatus::conflict)});

    // Failures passed as an argument are looked at before those of the projections: retryable
    // there and offline in a projection give savedUnreachable, not savedOffline. Loading needs
    // each projection to lack a document, with no failure and no stopped operation, so {empty,
    // settled} gives nothing and {empty, empty} gives loading.
    const struct {
        const char* name;
        std::vector<ArtifactDocumentProjection> projections;
        std::vector<DocumentFailure> failures;
        bool offline;
        std::optional<Activity> expected;
    } cases[] = {
        {"nothing at all", {}, {}, false, std::nullopt},
        {"offline with no projections", {}, {}, true, offline},
        {"settled", {settled}, {}, false, std::nullopt},
        {"sending", {settled, sending}, {}, false, syncing},
        {"admitting", {admitting}, {}, false, syncing},
        {"offline flag with active work", {sending}, {}, true, savedOffline},
        {"offline operation", {sendingOffline}, {}, false, savedOffline},
        {"first transient entry is the argument's", {offlineProjection, sending}, {DocumentFailure::retryable}, false, savedUnreachable},
        {"retryable without active work", {settled}, {DocumentFailure::retryable}, false, couldNotRefresh},
        {"offline projection without active work", {offlineProjection}, {}, false, offline},
        {"non-transient before transient is passed over", {sending}, {DocumentFailure::unauthorized, DocumentFailure::offline}, false, savedOffline},
        {"non-transient alone never loads", {empty}, {DocumentFailure::notFound}, false, std::nullopt},
        {"non-transient projection with a settled document", {notFound}, {}, false, std::nullopt},
        {"non-transient with work still syncs", {sending}, {DocumentFailure::notFound}, false, syncing},
        {"conflicts are never active", {conflicted}, {}, false, std::nullopt},
        {"stopped without failure is not active", {stoppedWithoutFailure}, {}, false, std::nullopt},
        {"stopped with a transient failure is active", {stoppedTransient}, {}, false, savedUnreachable},
        {"one loading beside a settled one", {empty, settled}, {}, false, std::nullopt},
        {"pending generation beside a loading one", {empty, pendingGeneration}, {}, false, processing},
        {"running generation", {runningGeneration}, {}, false, processing},
        {"all loading", {empty, empty}, {}, false, loading},
        {"loading with a stopped operation", {emptyWithStopped}, {}, false, std::nullopt},
    };
    // The trace puts the case name into the failure message, since the compared values alone would
    // not tell which row failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentHeaderActivity::resolve(c.projections, c.failures, c.offline), c.expected);
    }
}
