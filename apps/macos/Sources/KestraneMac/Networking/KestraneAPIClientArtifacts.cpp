// Artifact, people and sharing operations of KestraneAPIClient.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Networking/PagedListing.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

// Page size that listArtifacts asks for. If the service fills its pages to this limit, 250
// artifacts need at least three fetches: 100, 100 and 50.
constexpr int listPageSize = 100;

// Folds an empty text into an absent one, so "" and nullopt give the same query. Nothing is
// trimmed: " " is kept as a value.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

// The id is added as one segment, so a "/" inside it does not open a further path level.
QString artifactPath(const QString& artifactID)
{
    return APIPath(QStringLiteral("/api/v3/artifacts")).segment(artifactID).text();
}

// Copies the context, unlike a helper that takes it over, so the caller's own stays usable
// afterwards.
APIRequestOptions optionsFor(const RequestContext& context)
{
    APIRequestOptions options;
    options.context = context;
    return options;
}

} // namespace

// Fetches a single page and leaves following the cursor to the caller. The limit is passed on as
// given, without a range check, so it must be one the service accepts. A cursor of nullopt or ""
// asks for the first page.
QCoro::Task<ArtifactListResponse> KestraneAPIClient::listArtifactsPage(int limit, std::optional<QString> cursor,
                                                                       std::optional<QString> search,
                                                                       std::optional<QString> type, RequestContext context)
{
    APIPath path(QStringLiteral("/api/v3/artifacts"));
    path.query(QStringLiteral("limit"), static_cast<qint64>(limit))
        .query(QStringLiteral("cursor"), nonEmpty(cursor))
        .query(QStringLiteral("search"), nonEmpty(search))
        .query(QStringLiteral("type"), nonEmpty(type));
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<ArtifactListResponse>(path.text(), "GET", std::move(options));
}

QCoro::Task<std::vector<Artifact>> KestraneAPIClient::listArtifacts(RequestContext context)
{
    // The captures live in the closure object, not in the coroutine frame, so collect has to keep
    // this callable alive while a page is being fetched. The captured this likewise requires the
    // client to outlive the whole listing. The context is captured by copy because the same one
    // serves each page.
    auto fetch = [this, context](std::optional<QString> cursor) -> QCoro::Task<ArtifactListResponse> {
        co_return co_await listArtifactsPage(listPageSize, std::move(cursor), std::nullopt, std::nullopt, context);
    };
    // The member pointer tells collect which list to take from a page. No search or type is
    // passed, so the result is the unfiltered listing.
    co_return co_await PagedListing::collect(std::move(fetch), &ArtifactListResponse::artifacts);
}

QCoro::Task<ArtifactDetailResponse> KestraneAPIClient::artifactDetail(QString id, RequestContext context)
{
    const QString path = artifactPath(id);
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<ArtifactDetailResponse>(path, "GET", std::move(options));
}

QCoro::Task<CreateArtifactResponse> KestraneAPIClient::createArtifact(CreateArtifactRequest body, RequestContext context)
{
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<CreateArtifactResponse>(QStringLiteral("/api/v3/artifacts"), "POST", std::move(body),
                                                       std::move(options));
}

// Returns the artifact from the service's answer, unwrapped, and not one assembled from the
// payload. Callers should replace their copy with it, as it may differ from what they sent.
QCoro::Task<Artifact> KestraneAPIClient::updateArtifact(QString id, ArtifactUpdateRequest payload, RequestContext context)
{
    const QString path = artifactPath(id);
    APIRequestOptions options = optionsFor(context);
    const ArtifactWrappedResponse answer =
        co_await request<ArtifactWrappedResponse>(path, "PATCH", std::move(payload), std::move(options));
    co_return answer.artifact;
}

// Convenience form that fills in only the tags and leaves the other payload fields at their
// defaults. The list is assigned even when empty.
QCoro::Task<Artifact> KestraneAPIClient::updateArtifact(QString id, std::vector<QString> tags, RequestContext context)
{
    ArtifactUpdateRequest payload;
    payload.tags = std::move(tags);
    // The second argument is now an ArtifactUpdateRequest, which selects the overload above;
    // passing the tags again would call this method endlessly.
    co_return co_await updateArtifact(std::move(id), std::move(payload), std::move(context));
}

QCoro::Task<Artifact> KestraneAPIClient::updateSpeakerAttribution(QString artifactID, QString speakerID, QString name,
                                                                  RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts")).segment(artifactID).literal(QStringLiteral("speaker-attribution")).text();
    // Filled by position, and both values are QString, so swapping them would still compile but
    // send the name as the speaker id.
    SpeakerAttributionUpdateRequest body{std::move(speakerID), std::move(name)};
    APIRequestOptions options = optionsFor(context);
    const ArtifactWrappedResponse answer =
        co_await request<ArtifactWrappedResponse>(path, "PATCH", std::move(body), std::move(options));
    co_return answer.artifact;
}

QCoro::Task<Artifact> KestraneAPIClient::linkArtifactCalendarEvent(QString artifactID, CalendarEvent event,
                                                                   RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts")).segment(artifactID).literal(QStringLiteral("calendar-event")).text();
    // The whole event is sent, not just an identifier, and is moved since it is not needed again.
    // The answer has the same wrapper as updateArtifact.
    ArtifactCalendarEventLinkRequest body{std::move(event)};
    APIRequestOptions options = optionsFor(context);
    const ArtifactWrappedResponse answer =
        co_await request<ArtifactWrappedResponse>(path, "POST", std::move(body), std::move(options));
    co_return answer.artifact;
}

QCoro::Task<void> KestraneAPIClient::deleteArtifact(QString id, RequestContext context)
{
    const QString path = artifactPath(id);
    APIRequestOptions options = optionsFor(context);
    // This DELETE carries a body, the encoding of an empty request object, where agentDeleteThread
    // sends none.
    QByteArray body = KestraneFoundation::encodeJSONBytes(EmptyRequest{});
    // The raw bytes are fetched instead of a decoded type because they are read twice: once for
    // the success flag and, on refusal, once more for the service's own message.
    const QByteArray data = co_await requestData(path, "DELETE", std::move(body), std::move(options));
    // An answer can get through requestData and still say success = false. The method then throws
    // the message found in the data, or the fixed sentence if serverMessage finds none, so a
    // normal return means the service reported the deletion.
    const auto answer = decodeAPIResponse<DeleteArtifactResponse>(data);
    // A refusal must not read as a deletion.
    if (!answer.success)
        throw KestraneAPIError::serverMessage(
            serverMessage(data).value_or(QStringLiteral("The service did not delete the note.")));
}

// ---- People and sharing

QCoro::Task<ArtifactPerson> KestraneAPIClient::linkArtifactPerson(QString artifactID, QString personID, QString email,
                                                                  RequestContext context)
{
    // The person already has an id here and is changed with PATCH, the email going in the body.
    // addArtifactPerson instead POSTs to the collection without a person id.
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts")).segment(artifactID).literal(QStringLiteral("people")).segment(personID).text();
    ArtifactPersonLinkRequest body{std::move(email)};
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<ArtifactPerson>(path, "PATCH", std::move(body), std::move(options));
}

QCoro::Task<ArtifactPerson> KestraneAPIClient::addArtifactPerson(QString artifactID, std::optional<QString> name,
                                                                 std::optional<QString> email, RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts")).segment(artifactID).literal(QStringLiteral("people")).text();
    // Positional again: name first, then email, both of the same type. Either or both may be
    // absent; nothing is rejected before sending.
    AddArtifactPersonRequest body{std::move(name), std::move(email)};
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<ArtifactPerson>(path, "POST", std::move(body), std::move(options));
}

// Whether the person is invited or added is not decided here. The request names just the artifact
// and the person, and the caller has to read the outcome from the response.
QCoro::Task<ArtifactPersonActionResponse> KestraneAPIClient::inviteOrAddArtifactPerson(QString artifactID, QString personID,
                                                                                       RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts"))
                             .segment(artifactID)
                             .literal(QStringLiteral("people"))
                             .segment(personID)
                             .literal(QStringLiteral("invite"))
                             .text();
    APIRequestOptions options = optionsFor(context);
    // With options as the third argument the request has no body; calls that send one put it
    // before the options.
    co_return co_await request<ArtifactPersonActionResponse>(path, "POST", std::move(options));
}

QCoro::Task<ArtifactShareLinkResponse> KestraneAPIClient::createArtifactShareLink(QString artifactID, RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts")).segment(artifactID).literal(QStringLiteral("share")).text();
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<ArtifactShareLinkResponse>(path, "POST", std::move(options));
}

// Starts from the token alone, under its own root path, so the caller need not know the artifact
// id beforehand. The token is one segment, like an id.
QCoro::Task<ArtifactShareTargetResponse> KestraneAPIClient::resolveArtifactShareTarget(QString token, RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifact-shares")).segment(token).literal(QStringLiteral("target")).text();
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<ArtifactShareTargetResponse>(path, "GET", std::move(options));
}

// Creates the link for the meeting as a whole, so no person appears in the path.
// emailArtifactMeeting answers with the same type but works on one person.
QCoro::Task<ArtifactPersonMeetingShareResponse> KestraneAPIClient::createArtifactMeetingLink(QString artifactID,
                                                                                             RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts"))
                             .segment(artifactID)
                             .literal(QStringLiteral("meeting-share/link"))
                             .text();
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<ArtifactPersonMeetingShareResponse>(path, "POST", std::move(options));
}

QCoro::Task<ArtifactPersonMeetingShareResponse> KestraneAPIClient::emailArtifactMeeting(QString artifactID, QString personID,
                                                                                        QString shareToken,
                                                                                        RequestContext context)
{
    // For "a1" and "p1" this gives /api/v3/artifacts/a1/people/p1/meeting-share. The share token
    // stays out of the path and travels in the body.
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts"))
                             .segment(artifactID)
                             .literal(QStringLiteral("people"))
                             .segment(personID)
                             .literal(QStringLiteral("meeting-share"))
                             .text();
    ArtifactPersonMeetingShareEmailRequest body{std::move(shareToken)};
    APIRequestOptions options = optionsFor(context);
    co_return co_await request<ArtifactPersonMeetingShareResponse>(path, "POST", std::move(body), std::move(options));
}

} // namespace KestraneMac
