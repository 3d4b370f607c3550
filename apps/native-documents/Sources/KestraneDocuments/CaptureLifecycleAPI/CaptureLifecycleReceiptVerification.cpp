// Whether a decoded receipt really answers the command that was sent.
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneDocuments {

namespace {

using Command = CaptureLifecycleCommand;
using Receipt = CaptureLifecycleReceipt;

// Ids held as text compare as the service's strings: letter case counts and
// nothing is trimmed, but canonically equivalent Unicode spellings are equal.
bool sameText(const QString& a, const QString& b)
{
    // Identical strings are settled without normalising. An "é" written as one code point equals
    // "e" followed by a combining accent, whereas "a1" and "A1" remain different.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A session answer names its capture as text; only UUID text can match.
bool namesCapture(const QString& text, const QUuid& captureID)
{
    // Compares UUID values rather than spellings; text that does not parse counts as another
    // capture.
    const auto parsed = KestraneFoundation::parseUUID(text);
    return parsed && *parsed == captureID;
}

void receiptRequire(bool condition, const char* code)
{
    // The code passed in names the broken rule, so callers use a separate one for each kind of
    // answer.
    if (!condition)
        throwContractInvalid(code);
}

// Asking for the record type is the same as asking for the kind, since no two kinds share a type.
// The reference points into the receipt and is valid only as long as that is.
template <class R>
const R& expect(const Receipt& receipt)
{
    const R* record = receipt.as<R>();
    // Has to leave by exception, because the dereference below relies on a record being there.
    if (!record)
        throwContractInvalid("receipt_kind");
    return *record;
}

// Both sides are put into lower case, because operationID() may hand back a step's own text with
// its letter case unchanged.
void checkOperationID(const QUuid& answered, const Command& command, const char* code)
{
    receiptRequire(KestraneFoundation::lowerUUIDString(answered) == command.operationID().toLower(), code);
}

// Stage one: the kind the command expects and the identities it names.
void checkIdentity(const Receipt& receipt, const Command& command)
{
    // Branches on the command, not on the receipt, so the step that was sent decides which record
    // must have come back. A receipt of another kind fails in expect() before any id is read.
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Command::SubmitOutput>) {
                // The new submission's id is unknown beforehand, so the operation id ties the
                // answer to this request.
                const auto& r = expect<ArtifactSubmissionResult>(receipt);
                receiptRequire(sameText(r.artifactId, c.artifactID) && r.operationId == c.request.operationId,
                        "submission_identity");
            } else if constexpr (std::is_same_v<C, Command::RetrySubmission>) {
                // Here the submission already exists and its id is compared; the operation id is
                // not.
                const auto& r = expect<ArtifactSubmissionResult>(receipt);
                receiptRequire(sameText(r.artifactId, c.artifactID) && r.id == c.submissionID, "submission_identity");
            } else if constexpr (std::is_same_v<C, Command::Create>) {
                // The answer brings the new artifact's id, so no artifact is compared.
                receiptRequire(expect<CreateLivingCaptureResponse>(receipt).captureId == c.request.captureId,
                        "capture_identity");
            } else if constexpr (std::is_same_v<C, Command::ApplyAction>) {
                // Covers the artifact only; the operation id of an action follows in checkContent.
                receiptRequire(sameText(expect<ApplyActionResponse>(receipt).artifactId, c.artifactID), "action_identity");
            } else if constexpr (std::is_same_v<C, Command::SetProject>) {
                receiptRequire(expect<CaptureProjectResponse>(receipt).projectId == c.request.projectId, "project_identity");
            } else if constexpr (std::is_same_v<C, Command::Begin>) {
                // The recording session's id is new in this answer, so the client's own session id
                // stands in for it.
                const auto& r = expect<RecordingSessionResponse>(receipt);
                receiptRequire(namesCapture(r.captureId, c.captureID) && sameText(r.clientSessionId, c.request.clientSessionId),
                        "session_identity");
            } else if constexpr (std::is_same_v<C, Command::Finish> || std::is_same_v<C, Command::Abandon>
                                 || std::is_same_v<C, Command::RetrySession>) {
                // These steps act on a known session, so its recordingSessionId has to come back
                // and the client's session id is not looked at.
                const auto& r = expect<RecordingSessionResponse>(receipt);
                receiptRequire(namesCapture(r.captureId, c.captureID) && r.recordingSessionId == c.sessionID,
                        "session_identity");
            } else if constexpr (std::is_same_v<C, Command::Attach>) {
                // The link is created by this step, which leaves the source artifact as the
                // identity known on both sides.
                receiptRequire(sameText(expect<InputMutationResponse>(receipt).input.sourceArtifactId,
                                 c.request.sourceArtifactId),
                        "input_identity");
            } else if constexpr (std::is_same_v<C, Command::RefreshInput> || std::is_same_v<C, Command::ExcludeInput>) {
                receiptRequire(expect<InputMutationResponse>(receipt).input.id == c.linkID, "input_identity");
            } else if constexpr (std::is_same_v<C, Command::Bind>) {
                // The destination's own id is new to the client and not compared.
                const auto& r = expect<DestinationResponse>(receipt);
                // All four references have to agree; a single difference rejects the answer.
                receiptRequire(r.definitionBindingId == c.request.definitionBindingId && r.projectId == c.request.projectId
                            && r.connectionId == c.request.connectionId
                            && r.projectExternalLinkId == c.request.projectExternalLinkId,
                        "destination_identity");
            } else if constexpr (std::is_same_v<C, Command::Prepare>) {
                const auto& r = expect<PublicationResponse>(receipt);
                // The artifact is read from the snapshot inside the publication. Only the
                // destination can be compared beside it, as the publication's id is new.
                receiptRequire(sameText(r.snapshot.artifactId, c.artifactID) && r.destinationId == c.destinationID,
                        "publication_identity");
            } else if constexpr (std::is_same_v<C, Command::Confirm> || std::is_same_v<C, Command::Cancel>
                                 || std::is_same_v<C, Command::Resume>) {
                const auto& r = expect<PublicationResponse>(receipt);
                // Unlike resolving or recreating, these steps must leave the publication's id as
                // it was.
                receiptRequire(sameText(r.snapshot.artifactId, c.artifactID) && r.id == c.publicationID,
                        "publication_identity");
            } else {
                // Resolving or recreating may answer with a new publication: only the artifact ties it to the command.
                static_assert(std::is_same_v<C, Command::Resolve> || std::is_same_v<C, Command::Recreate>);
                receiptRequire(sameText(expect<PublicationResponse>(receipt).snapshot.artifactId, c.artifactID),
                        "publication_identity");
            }
        },
        command.payload());
}

// Stage two: the echoed operation id and the documents the answer carries.
void checkContent(const Receipt& receipt, const Command& command)
{
    // Can branch on the receipt because stage one has already matched its kind to the command.
    // Session, project, destination and submission answers have no branch here, so for them the
    // checks end with stage one.
    if (const auto* capture = receipt.as<CreateLivingCaptureResponse>()) {
        checkOperationID(capture->operationId, command, "capture_receipt");
        // The command knows no artifact id yet, so the answer's own is used; both documents must
        // belong to that one artifact, each in its own role.
        capture->output.validated(capture->artifactId, DocumentRole::output);
        capture->liveNotes.validated(capture->artifactId, DocumentRole::liveNotes);
    } else if (const auto* action = receipt.as<ApplyActionResponse>()) {
        checkOperationID(action->operationId, command, "action_receipt");
        // Stage one matched this artifact id to the command, which ties the output to the command
        // as well.
        action->output.validated(action->artifactId, DocumentRole::output);
    } else if (const auto* input = receipt.as<InputMutationResponse>()) {
        checkOperationID(input->operationId, command, "input_receipt");
    } else if (const auto* publication = receipt.as<PublicationResponse>()) {
        // The snapshot is checked against its own artifact id, which suffices because stage one
        // has compared that id with the command's.
        publication->snapshot.validated(publication->snapshot.artifactId, DocumentRole::output);
    }
}

} // namespace

// Identity goes first, so a wrong kind is reported as "receipt_kind" before any document is
// examined. The result refers to this same object, so it must not be kept when called on a
// temporary.
const CaptureLifecycleReceipt& CaptureLifecycleReceipt::validated(const CaptureLifecycleCommand& command) const
{
    checkIdentity(*this, command);
    checkContent(*this, command);
    return *this;
}

} // namespace KestraneDocuments
