// Sending one lifecycle command: its route, its body, and the receipt that
// must answer it.
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>

#include <KestraneFoundation/UUIDText.h>

namespace KestraneDocuments {

using namespace KestraneFoundation;

namespace {

using Command = CaptureLifecycleCommand;

// One row of the routing table: where the command goes, with its body and the
// record its answer is read as.
struct Route {
    QString method;
    // Complete from the leading slash on, with the payload's ids already written in; the request
    // is sent to it as it stands.
    QString path;
    // The encoded request record alone, without the payload's ids.
    QByteArray body;
    // Chosen in the same row as the path, so execute() can decode the answer without knowing the
    // command's type.
    CaptureLifecycleReceipt (*decode)(const QByteArray& answer);
};

// Fixes the receipt's kind by the type it decodes: decodeAs<DestinationResponse> can only yield
// Kind::destination. The kind thus follows from the route taken, not from a marker in the answer.
template <class Response>
CaptureLifecycleReceipt decodeAs(const QByteArray& answer)
{
    return CaptureLifecycleReceipt(decodeJSONBytes<Response>(answer));
}

// The capture id is lower case in a path; every other UUID in a path is upper case.
QString executorCapturePath(const QUuid& captureID)
{
    // Ends without a slash, so callers begin what they append with one.
    return QStringLiteral("/api/v4/captures/") + lowerUUIDString(captureID);
}

// With the step "finish" this gives /api/v4/captures/<capture id>/sessions/<SESSION ID>/finish,
// the two ids differing in letter case as described above.
QString sessionPath(const QUuid& captureID, const QUuid& sessionID, const char* step)
{
    return executorCapturePath(captureID) + QStringLiteral("/sessions/") + upperUUIDString(sessionID) + QLatin1Char('/')
        + QLatin1String(step);
}

// Appends `rest` unchanged, so it has to bring its own leading slash, as "/inputs" does.
QString artifactPath(const QString& artifactID, const QString& rest)
{
    return CaptureLifecycleClient::artifact(artifactID) + rest;
}

// Addresses something inside an artifact and sets the slashes itself: "inputs", a link id and
// "refresh" become /inputs/<LINK ID>/refresh after the artifact's path. Only `step` may contain a
// slash of its own, as "publications/prepare" does.
QString artifactPath(const QString& artifactID, const char* collection, const QUuid& id, const char* step)
{
    return CaptureLifecycleClient::artifact(artifactID) + QLatin1Char('/') + QLatin1String(collection)
        + QLatin1Char('/') + upperUUIDString(id) + QLatin1Char('/') + QLatin1String(step);
}

// Picks the row by the payload's type while compiling, so each instantiation of the visitor
// contains a single return. Path, body and decoder stand together in that row; changing the
// decoder also means changing the record type that checkIdentity expects for the same command.
Route routeOf(const Command& command)
{
    // Shared by all the rows but SetProject, which is sent with PUT.
    const QString post = QStringLiteral("POST");
    return std::visit(
        [&](const auto& c) -> Route {
            using C = std::decay_t<decltype(c)>;
            // Works for each payload because they all name their record `request`; a new payload
            // has to keep that member name.
            const QByteArray body = encodeJSONBytes(c.request);
            if constexpr (std::is_same_v<C, Command::SubmitOutput>)
                return {post, artifactPath(c.artifactID, QStringLiteral("/submissions")), body,
                        decodeAs<ArtifactSubmissionResult>};
            else if constexpr (std::is_same_v<C, Command::RetrySubmission>)
                return {post, artifactPath(c.artifactID, "submissions", c.submissionID, "retry"), body,
                        decodeAs<ArtifactSubmissionResult>};
            else if constexpr (std::is_same_v<C, Command::Create>)
                return {post, QStringLiteral("/api/v4/captures"), body, decodeAs<CreateLivingCaptureResponse>};
            else if constexpr (std::is_same_v<C, Command::ApplyAction>)
                return {post, artifactPath(c.artifactID, QStringLiteral("/action")), body,
                        decodeAs<ApplyActionResponse>};
            else if constexpr (std::is_same_v<C, Command::SetProject>)
                return {QStringLiteral("PUT"), artifactPath(c.artifactID, QStringLiteral("/action/project")), body,
                        decodeAs<CaptureProjectResponse>};
            else if constexpr (std::is_same_v<C, Command::Begin>)
                return {post, executorCapturePath(c.captureID) + QStringLiteral("/sessions"), body,
                        decodeAs<RecordingSessionResponse>};
            else if constexpr (std::is_same_v<C, Command::Finish>)
                return {post, sessionPath(c.captureID, c.sessionID, "finish"), body,
                        decodeAs<RecordingSessionResponse>};
            else if constexpr (std::is_same_v<C, Command::Abandon>)
                return {post, sessionPath(c.captureID, c.sessionID, "abandon"), body,
                        decodeAs<RecordingSessionResponse>};
            else if constexpr (std::is_same_v<C, Command::RetrySession>)
                return {post, sessionPath(c.captureID, c.sessionID, "retry"), body,
                        decodeAs<RecordingSessionResponse>};
            else if constexpr (std::is_same_v<C, Command::Attach>)
                return {post, artifactPath(c.artifactID, QStringLiteral("/inputs")), body,
                        decodeAs<InputMutationResponse>};
            else if constexpr (std::is_same_v<C, Command::RefreshInput>)
                return {post, artifactPath(c.artifactID, "inputs", c.linkID, "refresh"), body,
                        decodeAs<InputMutationResponse>};
            else if constexpr (std::is_same_v<C, Command::ExcludeInput>)
                return {post, artifactPath(c.artifactID, "inputs", c.linkID, "exclude"), body,
                        decodeAs<InputMutationResponse>};
            else if constexpr (std::is_same_v<C, Command::Bind>)
                return {post, artifactPath(c.artifactID, QStringLiteral("/destinations")), body,
                        decodeAs<DestinationResponse>};
            else if constexpr (std::is_same_v<C, Command::Prepare>)
                // Preparing addresses the destination, not a publication.
                return {post, artifactPath(c.artifactID, "destinations", c.destinationID, "publications/prepare"),
                        body, decodeAs<PublicationResponse>};
            else if constexpr (std::is_same_v<C, Command::Confirm>)
                return {post, artifactPath(c.artifactID, "publications", c.publicationID, "confirm"), body,
                        decodeAs<PublicationResponse>};
            else if constexpr (std::is_same_v<C, Command::Cancel>)
                return {post, artifactPath(c.artifactID, "publications", c.publicationID, "cancel"), body,
                        decodeAs<PublicationResponse>};
            else if constexpr (std::is_same_v<C, Command::Resume>)
                return {post, artifactPath(c.artifactID, "publications", c.publicationID, "resume"), body,
                        decodeAs<PublicationResponse>};
            else if constexpr (std::is_same_v<C, Command::Resolve>)
                return {post, artifactPath(c.artifactID, "publications", c.publicationID, "resolve"), body,
                        decodeAs<PublicationResponse>};
            else {
                // Tested only for a type that falls through the branches above. A payload added
                // without its own branch therefore stops the build here, instead of being sent
                // along the route of Recreate.
                static_assert(std::is_same_v<C, Command::Recreate>);
                return {post, artifactPath(c.artifactID, "publications", c.publicationID, "recreate"), body,
                        decodeAs<PublicationResponse>};
            }
        },
        command.payload());
}

} // namespace

// The arguments are taken by value because this is a coroutine: its frame keeps them across the
// wait, where references to a caller's temporaries could dangle. The frame does not keep the
// client itself alive, so that stays the caller's duty. Failures of the check, the sending, the
// decoding and the verification all reach the caller when the task is awaited.
QCoro::Task<CaptureLifecycleReceipt> CaptureLifecycleClient::execute(QString accountID,
                                                                     CaptureLifecycleCommand command,
                                                                     RequestContext context) const
{
    // Nothing is built or sent for a command that fails its own check.
    command.validate();
    // Kept as a local so that path, body and decoder live in the coroutine frame until the answer
    // has been read.
    const Route route = routeOf(command);
    const QByteArray answer = co_await sendDocumentRequest(m_request, accountID, route.path, route.method, route.body,
                                                           context);
    // Success here shows only that the bytes have the expected shape; the next step decides
    // whether they belong to this command.
    CaptureLifecycleReceipt receipt = route.decode(answer);
    // Returns the receipt itself, so the result can be dropped; the call matters for what it
    // raises. The service has already answered by now, so an exception from here does not mean
    // that the command had no effect.
    receipt.validated(command);
    co_return receipt;
}

} // namespace KestraneDocuments
