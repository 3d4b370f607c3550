/*
 * Both doubles keep their state in plain public members, which tests set beforehand and inspect
 * afterwards. Journals live in a map, and counters say how many coming loads or saves fail. A
 * command takes the next queued answer, or the one receiptFor builds when the queue is empty.
 * Errors thrown on either side become a DocumentFailure through classifyTestError. Nothing here
 * locks, so use it from one thread.
 */
#pragma once

// Doubles and builders for the lifecycle outbox and controller tests: an
// in-memory document storage with injectable failures and waits, and a
// lifecycle service whose answers each test scripts.

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleAPI.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentRepository/DocumentStorage.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/EventTimeout.h>

#include <QCoroTask>

#include <deque>
#include <functional>
#include <map>
#include <stdexcept>

namespace KestraneDocumentsTests {

using namespace KestraneDocuments;
using KestraneFoundation::Json;
using KestraneFoundation::RequestContext;

// A storage failure, as the file system would raise it.
struct StorageFailure : std::runtime_error {
    StorageFailure() : std::runtime_error("disk full") {}
};

// Service failures the tests classify.
struct OfflineFailure : std::runtime_error {
    OfflineFailure() : std::runtime_error("offline") {}
};
struct RetryableFailure : std::runtime_error {
    RetryableFailure() : std::runtime_error("server error") {}
};
struct NotFoundFailure : std::runtime_error {
    NotFoundFailure() : std::runtime_error("not found") {}
};
struct ConflictFailure : std::runtime_error {
    ConflictFailure() : std::runtime_error("conflict") {}
};

// Rethrows the error to sort it by type, so the pointer must not be null. The named failures are
// unrelated siblings, which makes the order of their handlers free, but the catch-all has to stay
// last.
inline DocumentFailure classifyTestError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OfflineFailure&) {
        return DocumentFailure::offline;
    } catch (const RetryableFailure&) {
        return DocumentFailure::retryable;
    } catch (const NotFoundFailure&) {
        return DocumentFailure::notFound;
    } catch (const ConflictFailure&) {
        return DocumentFailure::conflict;
    } catch (const DocumentContractError& e) {
        // Only corrupt durable work counts as a storage problem; every other contract error is
        // reported as an invalid change.
        return e.kind() == DocumentContractError::Kind::corruptDurableWork ? DocumentFailure::storage
                                                                          : DocumentFailure::invalid;
    } catch (...) {
        // StorageFailure ends up here, and so does any exception a test did not plan for.
        return DocumentFailure::storage;
    }
}

// Keeps journals only. The cache functions accept every call but store nothing, so a cache load
// always comes back empty.
class MemoryDocumentStorage final : public DocumentStorage {
public:
    std::map<QString, QByteArray> journals;
    // Holds the bytes in the order they were moved aside, without their address.
    std::vector<QByteArray> setAside;
    // Counts only saves that stored their data, whereas journalLoads also counts loads that fail.
    int journalSaves = 0;
    int journalLoads = 0;
    // Makes every operation suspend, as a disk would.
    std::chrono::milliseconds delay{0};
    // The number of coming saves to fail, each failure taking one off: with 2, two saves throw and
    // the third stores. failLoads works the same way for loads.
    int failSaves = 0;
    int failLoads = 0;
    // Runs while a save is in progress (after the delay, before storing).
    std::function<void()> duringSave;

    // Reads the entry at the repository's address directly, so it neither waits, nor fails, nor
    // changes the load count.
    std::optional<QByteArray> journal() const
    {
        const auto it = journals.find(key(CaptureLifecycleRepository::address()));
        if (it == journals.end())
            return std::nullopt;
        return it->second;
    }
    // Seeds or overwrites the journal without going through saveJournal: no delay, no hook and no
    // count.
    void setJournal(const QByteArray& bytes) { journals[key(CaptureLifecycleRepository::address())] = bytes; }

    QCoro::Task<std::optional<QByteArray>> loadJournal(DocumentAddress address) override
    {
        // The wait comes first, so the load returns the journal as it stands after the delay,
        // including changes made meanwhile.
        co_await pause();
        ++journalLoads;
        if (failLoads > 0) {
            --failLoads;
            throw StorageFailure();
        }
        const auto it = journals.find(key(address));
        if (it == journals.end())
            co_return std::nullopt;
        // A copy: QCoro moves from an lvalue of another type than the result.
        co_return std::optional<QByteArray>(it->second);
    }
    // Data and address are taken by value, so the coroutine keeps them alive across the wait.
    QCoro::Task<void> saveJournal(QByteArray data, DocumentAddress address) override
    {
        co_await pause();
        // Runs before failSaves is looked at, so the hook can still make this very save fail.
        if (duringSave)
            duringSave();
        // Throws before the map is touched, so a failed save leaves the earlier journal in place.
        if (failSaves > 0) {
            --failSaves;
            throw StorageFailure();
        }
        ++journalSaves;
        journals[key(address)] = data;
    }
    QCoro::Task<std::optional<QByteArray>> loadCache(DocumentAddress) override { co_return std::nullopt; }
    QCoro::Task<void> saveCache(QByteArray, DocumentAddress) override { co_return; }
    QCoro::Task<void> moveCacheAside(DocumentAddress) override { co_return; }
    QCoro::Task<void> moveJournalAside(DocumentAddress address) override
    {
        co_await pause();
        const auto it = journals.find(key(address));
        // Having no journal to move is not an error, and nothing is added to setAside.
        if (it == journals.end())
            co_return;
        // The bytes are copied out before the erase, which invalidates the iterator.
        setAside.push_back(it->second);
        journals.erase(it);
    }

private:
    // The role is part of the key, so the output and live notes journals of one artifact do not
    // overwrite each other.
    static QString key(const DocumentAddress& address)
    {
        return address.artifactId + QLatin1Char('|') + QString::fromLatin1(KestraneFoundation::wireString(address.role));
    }
    QCoro::Task<void> pause()
    {
        // Without a delay nothing suspends, and the storage operation finishes within the call
        // that started it.
        if (delay.count() > 0)
            co_await KestraneFoundation::sleepFor(delay);
    }
};

// ---- Records

inline Json snapshotJSON(const QString& artifactID, const char* role)
{
    // An idle snapshot at revision 0 without sections. Each call makes a new id, so two snapshots
    // of one artifact can be told apart.
    return Json{{"schemaVersion", 1},
                {"id", KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()).toStdString()},
                {"artifactId", artifactID.toStdString()},
                {"role", role},
                {"revision", 0},
                {"sections", Json::array()},
                {"generation",
                 {{"status", "idle"}, {"retryable", false}, {"acceptedCoverage", Json::array()}, {"availableCoverage", Json::array()}}}};
}

inline std::string upper(const QUuid& id) { return KestraneFoundation::upperUUIDString(id).toStdString(); }

inline CreateLivingCaptureResponse captureResponse(const QUuid& operationID, const QUuid& captureID, const QString& artifactID)
{
    // Goes through the real decoder rather than setting fields, so the response holds what a
    // service answer would produce. Both snapshots carry the same artifact id and differ in role.
    return KestraneFoundation::decodeJSON<CreateLivingCaptureResponse>(
        Json{{"operationId", upper(operationID)},
             {"captureId", upper(captureID)},
             {"artifactId", artifactID.toStdString()},
             {"output", snapshotJSON(artifactID, "output")},
             {"liveNotes", snapshotJSON(artifactID, "live_notes")}});
}

inline RecordingSessionResponse sessionResponse(const QUuid& captureID, const QUuid& sessionID,
                                                const QString& clientSessionID = QStringLiteral("client"))
{
    // Describes a session still recording, with no segments and nothing assembled. The capture id
    // is written in lower case and the session id in upper case, so a test comparing them as text
    // has to mind the case.
    return KestraneFoundation::decodeJSON<RecordingSessionResponse>(
        Json{{"captureId", KestraneFoundation::lowerUUIDString(captureID).toStdString()},
             {"artifactId", "artifact"},
             {"status", "recording"},
             {"protocol", "segmented_v1"},
             {"segments", Json::array()},
             {"missingSegmentIds", Json::array()},
             {"assemblyComplete", false},
             {"localAudioCleanupAllowed", false},
             {"contentSequence", 0},
             {"mediaSequence", 0},
             {"recordingSessionId", upper(sessionID)},
             {"clientSessionId", clientSessionID.toStdString()},
             {"recordedAt", "2026-01-01T12:00:00Z"},
             {"initialSession", true},
             {"finalizationPhase", "recording"},
             {"durationMs", 0}});
}

inline ArtifactInputDescriptor inputDescriptor(const QUuid& linkID, const QString& source, std::int64_t revision,
                                               bool active = true)
{
    // The revision argument is that of the link, while the source revision stays 1. The snapshot
    // id is new on each call, so two descriptors of one link are not identical.
    return KestraneFoundation::decodeJSON<ArtifactInputDescriptor>(Json{{"id", upper(linkID)},
                                                                        {"sourceArtifactId", source.toStdString()},
                                                                        {"snapshotId", upper(QUuid::createUuid())},
                                                                        {"sourceRevision", 1},
                                                                        {"fingerprint", "f"},
                                                                        {"active", active},
                                                                        {"revision", revision},
                                                                        {"accessible", true},
                                                                        {"newerSnapshotAvailable", false}});
}

inline InputMutationResponse inputResponse(const QUuid& operationID, const ArtifactInputDescriptor& input)
{
    InputMutationResponse response{operationID, input};
    return response;
}

inline ArtifactSubmissionResult submissionResult(const QString& artifactID, const char* status,
                                                 std::int64_t revision = 1, const std::vector<std::pair<QUuid, const char*>>& destinations = {})
{
    // Starts as an array so that a result without destinations carries an empty list instead of
    // null.
    Json list = Json::array();
    for (const auto& [id, destinationStatus] : destinations)
        list.push_back(Json{{"destinationId", upper(id)}, {"label", "Destination"}, {"status", destinationStatus}});
    // The submission and operation ids are random, so a test that needs them has to read them from
    // the result. The status strings are in wire form and go through the decoder.
    return KestraneFoundation::decodeJSON<ArtifactSubmissionResult>(Json{{"id", upper(QUuid::createUuid())},
                                                                         {"artifactId", artifactID.toStdString()},
                                                                         {"operationId", upper(QUuid::createUuid())},
                                                                         {"documentRevision", revision},
                                                                         {"status", status},
                                                                         {"canRetry", false},
                                                                         {"destinations", list},
                                                                         {"supportReference", "SUB-1"},
                                                                         {"createdAt", "2026-01-01T12:00:00Z"}});
}

inline PublicationResponse publicationResponse(const QString& artifactID, const char* status,
                                               const QUuid& id = QUuid::createUuid())
{
    // Pass the same id twice to show one publication moving from one status to another; the other
    // ids are new on each call.
    return KestraneFoundation::decodeJSON<PublicationResponse>(Json{{"id", upper(id)},
                                                                    {"operationId", upper(QUuid::createUuid())},
                                                                    {"destinationId", upper(QUuid::createUuid())},
                                                                    {"documentRevision", 1},
                                                                    {"status", status},
                                                                    {"fingerprint", "fp"},
                                                                    {"snapshot", snapshotJSON(artifactID, "output")},
                                                                    {"result", Json::object()}});
}

inline DestinationResponse destinationResponse(const QUuid& id, bool active, const Json& requirements = Json::object())
{
    return KestraneFoundation::decodeJSON<DestinationResponse>(Json{{"id", upper(id)},
                                                                    {"definitionBindingId", upper(QUuid::createUuid())},
                                                                    {"projectId", upper(QUuid::createUuid())},
                                                                    {"connectionId", upper(QUuid::createUuid())},
                                                                    {"projectExternalLinkId", upper(QUuid::createUuid())},
                                                                    {"revision", 1},
                                                                    {"requirements", requirements},
                                                                    {"active", active}});
}

// ---- Commands

inline CaptureLifecycleCommand attachCommand(const QString& artifactID, const QString& source = QStringLiteral("source"),
                                             const QUuid& operationID = QUuid::createUuid())
{
    // The operation id is new unless one is given, so attaching the same source twice makes two
    // operations.
    return CaptureLifecycleCommand::Attach{artifactID, AttachInputRequest{operationID, source}};
}

inline CaptureLifecycleCommand excludeCommand(const QString& artifactID, const QUuid& linkID)
{
    // The operation id cannot be chosen here; a test that needs it reads it from the command.
    return CaptureLifecycleCommand::ExcludeInput{artifactID, linkID, InputMutationRequest{QUuid::createUuid()}};
}

inline CaptureLifecycleCommand createCommand(const QUuid& captureID, const QUuid& operationID = QUuid::createUuid())
{
    CreateLivingCaptureRequest request;
    request.operationId = operationID;
    request.captureId = captureID;
    request.title = QStringLiteral("Site walk");
    return CaptureLifecycleCommand::Create{request};
}

inline CaptureLifecycleCommand beginCommand(const QUuid& captureID)
{
    // This request holds its ids as text, written in upper case. The client session id is what
    // receiptFor hands back in the session it builds.
    BeginRecordingSessionRequest request;
    request.operationId = KestraneFoundation::upperUUIDString(QUuid::createUuid());
    request.clientSessionId = KestraneFoundation::upperUUIDString(QUuid::createUuid());
    request.recordedAt = QStringLiteral("2026-01-01T12:00:00Z");
    return CaptureLifecycleCommand::Begin{captureID, request};
}

// A receipt of the right kind for the command, as a service that accepts it
// would answer.
inline CaptureLifecycleReceipt receiptFor(const CaptureLifecycleCommand& command)
{
    using Kind = CaptureLifecycleCommand::Kind;
    // The pointers from as() are used without a check, because each case has already settled which
    // alternative the command holds.
    switch (command.kind()) {
    // Echoes the operation and capture ids. The artifact id is fixed, so two captures created this
    // way share one artifact.
    case Kind::create: {
        const auto& request = command.as<CaptureLifecycleCommand::Create>()->request;
        return captureResponse(request.operationId, request.captureId, QStringLiteral("artifact-of-capture"));
    }
    // The session id is new, as the service would assign it, while the client session id is the
    // one the command sent.
    case Kind::begin: {
        const auto* begin = command.as<CaptureLifecycleCommand::Begin>();
        return sessionResponse(begin->captureID, QUuid::createUuid(), begin->request.clientSessionId);
    }
    // Each attach gets a new link id at revision 1.
    case Kind::attach: {
        const auto* attach = command.as<CaptureLifecycleCommand::Attach>();
        return inputResponse(attach->request.operationId, inputDescriptor(QUuid::createUuid(), attach->request.sourceArtifactId, 1));
    }
    // Keeps the command's link id and answers with revision 2 and inactive, the state that follows
    // the revision 1 given by an attach.
    case Kind::excludeInput: {
        const auto* exclude = command.as<CaptureLifecycleCommand::ExcludeInput>();
        return inputResponse(exclude->request.operationId, inputDescriptor(exclude->linkID, QStringLiteral("source"), 2, false));
    }
    // Kinds without a case above get a project receipt, so a test that needs another type of
    // receipt has to queue it with answerWith.
    default:
        return CaptureProjectResponse{QUuid::createUuid(), 0, std::nullopt};
    }
}

// A lifecycle service whose command answers are scripted one per send (or
// answered by receiptFor), and whose reads answer what the test set.
class ScriptedLifecycleAPI final : public CaptureLifecycleAPI {
public:
    using Answer = std::function<QCoro::Task<CaptureLifecycleReceipt>(const CaptureLifecycleCommand&)>;

    // The service functions are const, so everything they record or use up has to be mutable.
    mutable std::vector<CaptureLifecycleCommand> sent;
    // Used from the front, one per command, whatever the command's kind.
    mutable std::deque<Answer> answers;
    // Runs when a send starts, before it is answered.
    mutable std::function<void(const CaptureLifecycleCommand&)> onSend;

    mutable std::function<std::vector<RecordingSessionResponse>()> sessionsAnswer = [] {
        return std::vector<RecordingSessionResponse>{};
    };
    mutable std::function<std::vector<ArtifactInputDescriptor>()> inputsAnswer = [] {
        return std::vector<ArtifactInputDescriptor>{};
    };
    mutable std::function<std::vector<DestinationResponse>()> destinationsAnswer = [] {
        return std::vector<DestinationResponse>{};
    };
    mutable std::function<std::vector<PublicationResponse>()> publicationsAnswer = [] {
        return std::vector<PublicationResponse>{};
    };
    mutable std::function<std::vector<ArtifactSubmissionResult>()> submissionsAnswer = [] {
        return std::vector<ArtifactSubmissionResult>{};
    };
    // This and the next one have no default. Reading playback or the original video before the
    // test sets them throws std::bad_function_call.
    mutable std::function<RecordingPlaybackResponse(const QUuid&)> playbackAnswer;
    mutable std::function<OriginalVideoPlaybackResponse()> originalVideoAnswer;
    mutable std::function<void()> deleteAnswer = [] {};
    // Each read waits this long first, as a network call would.
    mutable std::chrono::milliseconds readDelay{0};
    // Reads begun, counted before their wait.
    mutable int readsStarted = 0;
    // These three go up after the wait, so a read still waiting is already in readsStarted but not
    // yet here.
    mutable int sessionReads = 0;
    mutable int inputReads = 0;
    mutable int publicationReads = 0;

    void answerWith(Answer answer) const { answers.push_back(std::move(answer)); }
    // Joins the end of the queue, so it hits the very next command only when no other answer is
    // waiting.
    void failNextWith(std::exception_ptr error) const
    {
        answers.push_back([error](const CaptureLifecycleCommand&) -> QCoro::Task<CaptureLifecycleReceipt> {
            std::rethrow_exception(error);
            // Never reached, but it makes the lambda a coroutine. The error is then kept in the
            // task and comes out at the co_await in execute, as a failed request would.
            co_return CaptureProjectResponse{};
        });
    }

    QCoro::Task<CaptureLifecycleReceipt> execute(QString, CaptureLifecycleCommand command, RequestContext context) const override
    {
        // A command cancelled beforehand throws here and is not recorded in sent.
        context.throwIfCancelled();
        sent.push_back(command);
        // Runs after the command is recorded and before the queue is checked, so the hook can see
        // it in sent and can still queue its answer.
        if (onSend)
            onSend(command);
        if (answers.empty())
            co_return receiptFor(command);
        // Moved into a local first, because pop_front destroys the queued element. A coroutine
        // lambda reads its captures from the lambda object, which must therefore live until the
        // co_await ends.
        auto answer = std::move(answers.front());
        answers.pop_front();
        // The answer gets only the command, not the context, so a cancellation after the check
        // above does not reach it.
        co_return co_await answer(command);
    }
    QCoro::Task<std::vector<ArtifactSubmissionResult>> submissions(QString, QString, RequestContext context) const override
    {
        // The wait comes before the answer function is called, here as in the other reads, so a
        // test can change the answer while a read is under way.
        co_await pause(context);
        co_return submissionsAnswer();
    }
    QCoro::Task<std::vector<RecordingSessionResponse>> sessions(QString, QUuid, RequestContext context) const override
    {
        co_await pause(context);
        ++sessionReads;
        co_return sessionsAnswer();
    }
    QCoro::Task<RecordingPlaybackResponse> playback(QString, QUuid, QUuid sessionID, RequestContext context) const override
    {
        co_await pause(context);
        co_return playbackAnswer(sessionID);
    }
    QCoro::Task<OriginalVideoPlaybackResponse> originalVideo(QString, QString, RequestContext context) const override
    {
        co_await pause(context);
        co_return originalVideoAnswer();
    }
    QCoro::Task<void> deleteOriginalVideo(QString, QString, RequestContext context) const override
    {
        co_await pause(context);
        deleteAnswer();
    }
    QCoro::Task<ArtifactInputsResponse> inputs(QString, QString artifactID, RequestContext context) const override
    {
        co_await pause(context);
        ++inputReads;
        // Returns the artifact id that was asked for, so the response fits the request whichever
        // artifact the test uses.
        co_return ArtifactInputsResponse{artifactID, inputsAnswer()};
    }
    QCoro::Task<std::vector<DestinationResponse>> destinations(QString, QString, RequestContext context) const override
    {
        co_await pause(context);
        co_return destinationsAnswer();
    }
    // The unnamed arguments are ignored, so the optional id does not narrow the list.
    QCoro::Task<std::vector<PublicationResponse>> publications(QString, QString, std::optional<QUuid>, RequestContext context) const override
    {
        co_await pause(context);
        ++publicationReads;
        co_return publicationsAnswer();
    }

private:
    // A stop ends the wait at once, as it aborts a request in flight.
    QCoro::Task<void> pause(RequestContext context) const
    {
        // Checked before counting, so a read cancelled beforehand does not appear in readsStarted.
        context.throwIfCancelled();
        ++readsStarted;
        if (readDelay.count() > 0)
            co_await KestraneFoundation::sleepFor(readDelay, context.stopToken);
    }
};

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = KestraneTestSupport::eventTimeoutMs);

} // namespace KestraneDocumentsTests
