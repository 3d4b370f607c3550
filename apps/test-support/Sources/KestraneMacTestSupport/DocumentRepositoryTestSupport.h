/*
 * Builds two-item documents and changes that fit them, answers service calls from documents held
 * in memory, and passes journal and cache bytes through to disk with faults a test can switch on.
 * Every service call first goes through one shared step that records it, waits and may throw; only
 * after that does the call read or raise a stored revision. Answers to mutations and undos then
 * pass a last hook that can alter what the caller receives but not what is stored. The storage
 * wrapper counts and fails only calls made through the storage interface, while its inspection
 * methods read the disk directly.
 */
#pragma once

// The document repository over the account's storage on a real disk, with a
// document service whose answers each test scripts, and a storage wrapper
// that can fail or hold a write, as a full disk or a slow one would.

#include "LifecycleTestSupport.h"

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentAPI.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>
#include <KestraneDocuments/DocumentRepository/DocumentStorage.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>

namespace KestraneMacTests {

using KestraneFoundation::Json;

// Both items have these ids in the output document and in the live notes, so one change can be
// aimed at either role. They must match the ids written out in the snapshot builder below.
inline const QUuid documentRepositoryNoteItem = *KestraneFoundation::parseUUID(QStringLiteral("0E000000-0000-4000-8000-000000000100"));
inline const QUuid documentRepositoryCheckItem = *KestraneFoundation::parseUUID(QStringLiteral("0E000000-0000-4000-8000-000000000101"));
inline const QString documentRepositoryArtifact = QStringLiteral("artifact-1");

// A small document: one section with a note and a checkbox.
inline KestraneDocuments::DocumentSnapshot documentRepositorySnapshot(KestraneDocuments::DocumentRole role,
                                                                      std::int64_t revision,
                                                                      const QString& note = QStringLiteral("Start"),
                                                                      const QString& artifact = documentRepositoryArtifact)
{
    // The role picks the document id, the section id and the role text. Everything else, the item
    // ids included, is the same for both roles.
    const bool output = role == KestraneDocuments::DocumentRole::output;
    // The revisions inside the section stay at 1 whatever document revision is asked for: a
    // snapshot at revision 5 still has a note with value revision 1.
    Json section{{"id", output ? "0E000000-0000-4000-8000-000000000010" : "0E000000-0000-4000-8000-000000000011"},
                 {"stableKey", "site"},
                 {"title", "Site"},
                 {"position", 0},
                 {"revision", 1},
                 {"titleEditable", true},
                 {"items",
                  {{{"id", "0E000000-0000-4000-8000-000000000100"},
                    {"stableKey", "summary"},
                    {"title", "Summary"},
                    {"position", 0},
                    {"definition", {{"type", "note"}, {"required", false}, {"allowsNotApplicable", false}, {"format", "plain_text"}, {"maxLength", 4000}}},
                    {"definitionRevision", 1},
                    {"definitionOwner", "user"},
                    {"value", {{"state", "answered"}, {"data", note.toStdString()}}},
                    {"valueRevision", 1},
                    {"rows", Json::array()},
                    {"hidden", false},
                    {"active", true},
                    {"evidence", Json::array()}},
                   {{"id", "0E000000-0000-4000-8000-000000000101"},
                    {"stableKey", "checked"},
                    {"title", "Checked"},
                    {"position", 1},
                    {"definition", {{"type", "checkbox"}, {"required", false}, {"allowsNotApplicable", false}}},
                    {"definitionRevision", 1},
                    {"definitionOwner", "user"},
                    {"value", {{"state", "unanswered"}, {"data", nullptr}}},
                    {"valueRevision", 1},
                    {"rows", Json::array()},
                    {"hidden", false},
                    {"active", true},
                    {"evidence", Json::array()}}}}};
    const Json snapshot{{"schemaVersion", 1},
                        {"id", output ? "0E000000-0000-4000-8000-000000000001" : "0E000000-0000-4000-8000-000000000002"},
                        {"artifactId", artifact.toStdString()},
                        {"role", output ? "output" : "live_notes"},
                        {"revision", revision},
                        {"sections", Json::array({section})},
                        {"generation", {{"status", "idle"}, {"retryable", false}, {"acceptedCoverage", Json::array()}, {"availableCoverage", Json::array()}}}};
    // The snapshot is written as JSON and decoded, so the fixture takes the same form as a
    // document read from JSON and has to keep to the fields and texts the decoder accepts.
    return KestraneFoundation::decodeJSON<KestraneDocuments::DocumentSnapshot>(snapshot);
}

// Answers the note with the given text. The default revision 1 equals the value revision the
// snapshot builder gives the note; pass another one to build a change made against a different
// state.
inline KestraneDocuments::DocumentChange documentRepositorySetNote(const QString& text, std::int64_t revision = 1)
{
    return KestraneDocuments::DocumentChange::SetValue{
        documentRepositoryNoteItem, std::nullopt, std::nullopt, revision,
        KestraneDocuments::DocumentValue{KestraneDocuments::DocumentValueState::answered,
                                         KestraneDocuments::DocumentJSON::fromString(text)},
        std::nullopt};
}

// Hides the checkbox, or shows it again when given false. The revision is fixed at 1, like the
// item revisions in a new snapshot.
inline KestraneDocuments::DocumentChange documentRepositoryHideCheck(bool hidden = true)
{
    return KestraneDocuments::DocumentChange::SetVisibility{documentRepositoryCheckItem, 1, hidden};
}

// A document service of one artifact that accepts every operation by default,
// raising the revision; each test overrides what it needs.
class ScriptedDocumentAPI final : public KestraneDocuments::ArtifactDocumentAPI {
public:
    using DocumentRole = KestraneDocuments::DocumentRole;
    using DocumentAddress = KestraneDocuments::DocumentAddress;
    using DocumentMutationResponse = KestraneDocuments::DocumentMutationResponse;

    // The service's current state, one document per role, both starting at revision 1. The members
    // are mutable because the interface's methods are const and still have to record calls and
    // change documents. Only the role of an address selects a document; its artifact id is
    // ignored.
    mutable std::map<DocumentRole, KestraneDocuments::DocumentSnapshot> documents{
        {DocumentRole::output, documentRepositorySnapshot(DocumentRole::output, 1)},
        {DocumentRole::liveNotes, documentRepositorySnapshot(DocumentRole::liveNotes, 1)}};
    // One line per call, in order: "document output", "mutate <id>", "undo <id>",
    // "refresh <id>", "readiness", "source".
    mutable std::vector<QString> calls;
    // Runs at the start of every call; may throw to fail it.
    mutable std::function<void(const QString& call)> onCall;
    // Failures for the next calls, oldest first.
    mutable std::deque<std::exception_ptr> failures;
    // Each call waits this long first, as a network call would.
    mutable std::chrono::milliseconds delay{0};
    // Changes an answer before it is returned.
    mutable std::function<void(DocumentMutationResponse&)> tamper;
    // The next mutations answer conflict with the current document.
    mutable int conflicts = 0;
    // Left without an artifact id, this is completed from the call and the output document; see
    // readiness().
    mutable KestraneDocuments::OutputReadiness readinessAnswer;

    // Counts recorded calls by prefix, failed ones included. "mutate" counts every mutation, and
    // "mutate " followed by an upper-case id counts the attempts of that one operation.
    int count(const QString& prefix) const
    {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const QString& c) { return c.startsWith(prefix); }));
    }

    // Returns the stored document as it is; the tamper hook is not applied here.
    QCoro::Task<KestraneDocuments::DocumentSnapshot> document(QString, DocumentAddress address, KestraneFoundation::RequestContext) const override
    {
        const QString call = QStringLiteral("document ") + QLatin1String(KestraneFoundation::wireString(address.role));
        co_await begin(call);
        co_return KestraneDocuments::DocumentSnapshot(documents.at(address.role)); // a copy, not moved out
    }
    // Applies the request to the stored document and answers with the result, unless a conflict is
    // due. From revision 1, an accepted mutation leaves the store at revision 2 and returns that
    // document.
    QCoro::Task<DocumentMutationResponse> mutate(QString, DocumentAddress address,
                                                 KestraneDocuments::DocumentMutationRequest request, KestraneFoundation::RequestContext) const override
    {
        const QString call = QStringLiteral("mutate ") + KestraneFoundation::upperUUIDString(request.operationId);
        co_await begin(call);
        // Looked up only after the shared step, so a document replaced by onCall or during the
        // delay is the one that gets used.
        auto& current = documents.at(address.role);
        // With conflicts set to 2, the next two mutations that get past the shared step are
        // refused and the third is accepted. A call that throws earlier uses none up.
        if (conflicts > 0) {
            --conflicts;
            DocumentMutationResponse answer{request.operationId, KestraneDocuments::DocumentMutationDisposition::conflict,
                                            current.revision, current, {}};
            KestraneDocuments::DocumentConflict conflict;
            // The conflict names the item of the first change, so the request must hold at least
            // one. The revisions 1 and 2 are fixed and do not follow the stored document, which
            // stays unchanged.
            conflict.itemId = request.changes.front().itemId();
            conflict.expectedRevision = 1;
            conflict.actualRevision = 2;
            answer.conflicts.push_back(conflict);
            co_return finish(answer);
        }
        // Uses the repository's own projection to apply the changes, so the service's result
        // agrees with what the repository computes for the same pending operation. The document
        // revision is raised separately afterwards.
        current = KestraneDocuments::ArtifactDocumentRepository::project(
            current, {KestraneDocuments::PendingDocumentOperation::make(KestraneDocuments::DocumentOperationPayload::mutation(request))});
        ++current.revision;
        co_return finish(DocumentMutationResponse{request.operationId, KestraneDocuments::DocumentMutationDisposition::accepted,
                                                  current.revision, current, {}});
    }
    // Raises the revision but reverts no content, and ignores which operation is to be undone. A
    // test that needs the old values back has to put them into documents itself or alter the
    // answer.
    QCoro::Task<DocumentMutationResponse> undo(QString, DocumentAddress address, QUuid, QUuid operationID, KestraneFoundation::RequestContext) const override
    {
        const QString call = QStringLiteral("undo ") + KestraneFoundation::upperUUIDString(operationID);
        co_await begin(call);
        auto& current = documents.at(address.role);
        ++current.revision;
        co_return finish(DocumentMutationResponse{operationID, KestraneDocuments::DocumentMutationDisposition::accepted,
                                                  current.revision, current, {}});
    }
    QCoro::Task<KestraneDocuments::OutputReadiness> readiness(QString, QString artifactID, KestraneFoundation::RequestContext) const override
    {
        const QString call = QStringLiteral("readiness");
        co_await begin(call);
        auto answer = readinessAnswer;
        // The artifact id decides whether the answer is completed: when it is empty, both the id
        // and the revision are filled in. A test that sets the id must therefore set the revision
        // too. The copy keeps the scripted answer unfilled, so each later call picks up the
        // current revision.
        if (answer.artifactId.isEmpty()) {
            answer.artifactId = artifactID;
            answer.documentRevision = documents.at(DocumentRole::output).revision;
        }
        co_return answer;
    }
    // Completes at once: the output document keeps its content, its revision goes up by one, and
    // the answer carries a new random job id.
    QCoro::Task<KestraneDocuments::DocumentRefreshResponse> refresh(QString, QString, QUuid operationID, KestraneFoundation::RequestContext) const override
    {
        const QString call = QStringLiteral("refresh ") + KestraneFoundation::upperUUIDString(operationID);
        co_await begin(call);
        auto& current = documents.at(DocumentRole::output);
        ++current.revision;
        KestraneDocuments::DocumentRefreshResponse answer{operationID, QUuid::createUuid(),
                                                           KestraneDocuments::DocumentJobStatus::completed, current};
        // The tamper hook takes a mutation response, so the refresh answer is presented as one.
        // Only the operation id is carried back; other changes the hook makes are dropped for a
        // refresh.
        DocumentMutationResponse asMutation{operationID, {}, current.revision, current, {}};
        if (tamper) {
            tamper(asMutation);
            answer.operationId = asMutation.operationId;
        }
        co_return answer;
    }
    QCoro::Task<KestraneDocuments::DocumentSourceResponse> source(QString, QString,
                                                                  KestraneDocuments::DocumentEvidenceLocator locator, KestraneFoundation::RequestContext) const override
    {
        const QString call = QStringLiteral("source");
        co_await begin(call);
        KestraneDocuments::DocumentSourceResponse answer;
        answer.locator = locator;
        co_return answer;
    }

private:
    // The shared start of every call. The call is recorded before the wait, so a test can see it
    // while it is still in progress, and a call that fails is recorded as well. The reference
    // stays valid across the wait because the calling coroutine holds the string in its frame.
    QCoro::Task<void> begin(const QString& call) const
    {
        calls.push_back(call);
        if (delay.count() > 0)
            co_await KestraneFoundation::sleepFor(delay);
        // The hook runs before the failure queue is looked at, so if it throws, the queued failure
        // is kept for a later call.
        if (onCall)
            onCall(call);
        if (!failures.empty()) {
            // Removed before it is thrown, so each queued failure hits one call and a retry meets
            // the next entry or succeeds.
            const auto failure = failures.front();
            failures.pop_front();
            std::rethrow_exception(failure);
        }
    }
    // Works on its own copy of the answer, so tampering never reaches the stored documents.
    DocumentMutationResponse finish(DocumentMutationResponse answer) const
    {
        if (tamper)
            tamper(answer);
        return answer;
    }
};

// The account's storage on disk, with writes that can fail or wait.
class TestDocumentStorage final : public KestraneDocuments::DocumentStorage {
public:
    using DocumentAddress = KestraneDocuments::DocumentAddress;

    TestDocumentStorage(QString accountID, QString folder) : disk(std::move(accountID), std::move(folder)) {}

    // The real storage behind the wrapper. Going through it directly bypasses the counters and
    // faults below.
    KestraneMac::ArtifactDocumentStorage disk;
    // Each fail counter is the number of coming calls that throw; it drops by one per failure, so
    // 1 means fail once and then work again.
    int failJournalSaves = 0;
    int failCacheSaves = 0;
    int failCacheLoads = 0;
    // Loads are counted before a possible failure, so failed ones are included. Saves are counted
    // after that check, so a save refused by a fail counter is left out.
    int cacheLoads = 0;
    int journalSaves = 0;
    int cacheSaves = 0;
    // Holds each journal save this long before it is written.
    std::chrono::milliseconds journalSaveDelay{0};

    QCoro::Task<std::optional<QByteArray>> loadJournal(DocumentAddress address) override
    {
        co_return co_await disk.loadJournal(address);
    }
    QCoro::Task<void> saveJournal(QByteArray data, DocumentAddress address) override
    {
        // The wait comes before the failure check, so a fail counter set while a save is being
        // held still makes that save fail.
        if (journalSaveDelay.count() > 0)
            co_await KestraneFoundation::sleepFor(journalSaveDelay);
        if (failJournalSaves > 0) {
            --failJournalSaves;
            // Thrown before the disk is touched, so the previously saved journal stays in place.
            throw KestraneFoundation::FileWriteError("disk full");
        }
        ++journalSaves;
        co_await disk.saveJournal(data, address);
    }
    QCoro::Task<std::optional<QByteArray>> loadCache(DocumentAddress address) override
    {
        ++cacheLoads;
        if (failCacheLoads > 0) {
            --failCacheLoads;
            throw KestraneFoundation::FileWriteError("unreadable");
        }
        co_return co_await disk.loadCache(address);
    }
    QCoro::Task<void> saveCache(QByteArray data, DocumentAddress address) override
    {
        if (failCacheSaves > 0) {
            --failCacheSaves;
            throw KestraneFoundation::FileWriteError("disk full");
        }
        ++cacheSaves;
        co_await disk.saveCache(data, address);
    }
    // Moving a file aside is passed straight on, with no counter or fault.
    QCoro::Task<void> moveJournalAside(DocumentAddress address) override { co_await disk.moveJournalAside(address); }
    QCoro::Task<void> moveCacheAside(DocumentAddress address) override { co_await disk.moveCacheAside(address); }

    // What is on disk now.
    std::optional<QByteArray> journalBytes(const DocumentAddress& address)
    {
        return KestraneTestSupport::runTask(disk.loadJournal(address));
    }
    // A journal that was never saved reads as an empty one, so a test can look for pending
    // operations without first checking that the file exists.
    KestraneDocuments::DocumentJournal journal(const DocumentAddress& address)
    {
        const auto bytes = journalBytes(address);
        return bytes ? KestraneFoundation::decodeJSONBytes<KestraneDocuments::DocumentJournal>(*bytes)
                     : KestraneDocuments::DocumentJournal();
    }
    // Unlike the journal, a missing cache is reported as no value. Reading through the disk member
    // leaves cacheLoads and failCacheLoads untouched, so checking the cache does not disturb what
    // a test counts.
    std::optional<KestraneDocuments::DocumentCache> cache(const DocumentAddress& address)
    {
        const auto bytes = KestraneTestSupport::runTask(disk.loadCache(address));
        if (!bytes)
            return std::nullopt;
        return KestraneFoundation::decodeJSONBytes<KestraneDocuments::DocumentCache>(*bytes);
    }
};

} // namespace KestraneMacTests
