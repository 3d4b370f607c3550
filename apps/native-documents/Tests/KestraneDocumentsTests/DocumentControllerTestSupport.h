/*
 * Gives controller tests a starting document, an edit that fits it, and a fake service to run both
 * against. Service calls pass through one shared step that counts the call, holds it while paused,
 * then throws the next scripted failure; only after that does the call touch the stored documents.
 * A test can therefore swap documents or add a failure while a call is held. The state is public
 * and mutable because the service methods are const, and no lock guards it, so tests and calls
 * must stay on one thread.
 */
#pragma once

// Doubles for the document controller tests: an in-memory document service
// whose answers, failures and pauses each test scripts, and the shared
// sleeper that waits until the test lets it go.

#include "LifecycleOutboxSupport.h"

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentAPI.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/EventTimeout.h>

#include <QTest>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace KestraneDocumentsTests {

// A document of one section with one answered note.
inline DocumentSnapshot controllerSnapshot(const DocumentAddress& address, std::int64_t revision,
                                           DocumentGenerationStatus status = DocumentGenerationStatus::caughtUp)
{
    // The note's id and its value revision of 1 match what controllerNoteChange uses by default.
    // Change them together, or the edit no longer fits this document.
    DocumentItem note;
    note.id = QUuid(QStringLiteral("11111111-1111-1111-1111-111111111111"));
    note.stableKey = QStringLiteral("notes");
    note.title = QStringLiteral("Notes");
    note.active = true;
    note.definition.type = DocumentComponentKind::note;
    note.definition.format = DocumentTextFormat::plainText;
    note.definition.maxLength = 4000;
    note.value = DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(QStringLiteral("First"))};
    note.valueRevision = 1;
    DocumentSection section;
    section.id = QUuid(QStringLiteral("22222222-2222-2222-2222-222222222222"));
    section.stableKey = QStringLiteral("main");
    section.title = QStringLiteral("Main");
    section.revision = 1;
    // The braces copy the note, so it must be complete by now. The same holds for the section when
    // it goes into the snapshot.
    section.items = {note};
    DocumentSnapshot snapshot;
    snapshot.id = QUuid(QStringLiteral("33333333-3333-3333-3333-333333333333"));
    snapshot.artifactId = address.artifactId;
    snapshot.role = address.role;
    snapshot.revision = revision;
    snapshot.sections = {section};
    snapshot.generation.status = status;
    return snapshot;
}

// With neither row nor cell, the edit addresses the note item's value as a whole.
inline DocumentChange controllerNoteChange(const QString& text, std::int64_t expectedRevision = 1)
{
    return DocumentChange::SetValue{QUuid(QStringLiteral("11111111-1111-1111-1111-111111111111")), std::nullopt, std::nullopt,
                                    expectedRevision, DocumentValue{DocumentValueState::answered, DocumentJSON::fromString(text)},
                                    std::nullopt};
}

// Returns an empty string when the snapshot, section or item is missing or the data is not a
// string, so an empty result does not prove that the note exists and is blank.
inline QString controllerNoteText(const std::optional<DocumentSnapshot>& snapshot)
{
    if (!snapshot || snapshot->sections.empty() || snapshot->sections[0].items.empty())
        return {};
    return snapshot->sections[0].items[0].value.data.string().value_or(QString());
}

// The document service in memory: it accepts every mutation and answers the
// latest document, unless a test scripted a failure or a pause.
class ScriptedDocumentService final : public ArtifactDocumentAPI {
public:
    // A test must put a document here before mutate, undo or refresh, whose at() throws
    // std::out_of_range for an unknown address. Only document() turns that case into a
    // NotFoundFailure.
    mutable std::unordered_map<DocumentAddress, DocumentSnapshot> documents;
    mutable std::optional<OutputReadiness> readinessAnswer;
    // Counts calls as they begin, so paused and failed ones are included. The keys here and in the
    // maps below are method names such as "mutate"; a misspelt name matches no call and has no
    // effect.
    mutable std::map<std::string, int> calls;
    mutable std::map<std::string, std::deque<std::exception_ptr>> failures;
    mutable std::map<std::string, bool> paused;
    // How often a paused call looked whether it may go on.
    mutable std::map<std::string, int> pausedChecks;
    mutable std::optional<DocumentSourceResponse> sourceAnswer;

    // Failures queue up per method and are used in order. After fail("mutate", error, 2) the next
    // two mutate calls throw and the third goes through.
    void fail(const std::string& call, std::exception_ptr error, int times = 1) const
    {
        for (int i = 0; i < times; ++i)
            failures[call].push_back(error);
    }

    QCoro::Task<DocumentSnapshot> document(QString, DocumentAddress address, KestraneFoundation::RequestContext) const override
    {
        co_await step("document");
        const auto found = documents.find(address);
        if (found == documents.end())
            throw NotFoundFailure();
        // Copies: co_return of a stored value would move it out.
        DocumentSnapshot answer = found->second;
        co_return answer;
    }

    QCoro::Task<DocumentMutationResponse> mutate(QString, DocumentAddress address, DocumentMutationRequest request, KestraneFoundation::RequestContext) const override
    {
        co_await step("mutate");
        // Looked up after the wait, so a document replaced during a pause is the one that gets
        // edited.
        DocumentSnapshot& current = documents.at(address);
        DocumentSnapshot next = ArtifactDocumentRepository::project(
            current, {PendingDocumentOperation::make(DocumentOperationPayload::mutation(request))});
        // Counted from the stored document, so revision 4 becomes 5 whatever the projection left
        // in next. This must come before the assignment below, which overwrites current.
        next.revision = current.revision + 1;
        current = next;
        DocumentMutationResponse answer{request.operationId, DocumentMutationDisposition::accepted, next.revision, next, {}};
        co_return answer;
    }

    // Raises the revision and leaves the content as it stands; the id of the operation to undo is
    // ignored.
    QCoro::Task<DocumentMutationResponse> undo(QString, DocumentAddress address, QUuid, QUuid operationID, KestraneFoundation::RequestContext) const override
    {
        co_await step("undo");
        DocumentSnapshot& current = documents.at(address);
        ++current.revision;
        DocumentMutationResponse answer{operationID, DocumentMutationDisposition::accepted, current.revision, current, {}};
        co_return answer;
    }

    QCoro::Task<OutputReadiness> readiness(QString, QString artifactID, KestraneFoundation::RequestContext) const override
    {
        co_await step("readiness");
        OutputReadiness answer;
        // A scripted answer is returned whole, with its own artifact id. Otherwise the revision is
        // that of the output document, or 0 if there is none.
        if (readinessAnswer) {
            answer = *readinessAnswer;
            co_return answer;
        }
        answer.artifactId = artifactID;
        const auto found = documents.find(DocumentAddress{artifactID, DocumentRole::output});
        answer.documentRevision = found == documents.end() ? 0 : found->second.revision;
        co_return answer;
    }

    QCoro::Task<DocumentRefreshResponse> refresh(QString, QString artifactID, QUuid operationID, KestraneFoundation::RequestContext) const override
    {
        co_await step("refresh");
        DocumentRefreshResponse answer;
        answer.operationId = operationID;
        answer.jobId = QUuid::createUuid();
        answer.output = documents.at(DocumentAddress{artifactID, DocumentRole::output});
        co_return answer;
    }

    QCoro::Task<DocumentSourceResponse> source(QString, QString, DocumentEvidenceLocator locator, KestraneFoundation::RequestContext) const override
    {
        co_await step("source");
        DocumentSourceResponse answer = sourceAnswer.value_or(DocumentSourceResponse());
        // Overwrites the locator of a scripted answer too, so the reply always names the place
        // that was asked for.
        answer.locator = locator;
        co_return answer;
    }

private:
    // Takes the name by reference, which holds because callers await the task in the same
    // expression and the temporary string lives until that ends. Storing the task and awaiting it
    // later would leave the reference dangling.
    QCoro::Task<void> step(const std::string& call) const
    {
        ++calls[call];
        // Looks again every 2 ms until the test clears the flag. A growing pausedChecks count
        // tells a test that the call has arrived and is being held.
        while (paused[call]) {
            ++pausedChecks[call];
            co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(2));
        }
        auto& queue = failures[call];
        if (!queue.empty()) {
            const auto error = queue.front();
            // Removed before the throw, which leaves the function; otherwise the same failure
            // would hit every later call.
            queue.pop_front();
            std::rethrow_exception(error);
        }
    }
};

using KestraneTestSupport::ControllableSleeper;

// qWaitFor runs the event loop between checks, which lets pending coroutines move on. It returns
// false on timeout, so the caller has to check the result.
inline bool controllerSettle(const std::function<bool()>& condition, int timeoutMs = KestraneTestSupport::eventTimeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace KestraneDocumentsTests
