// Capture guide endpoints of KestraneAPIClient.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Models/CaptureGuideMutation.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

// The body of one edit: the operation id always, the rest only when present.
struct CaptureGuideMutationBody {
    QString operationId;
    std::optional<QString> clientNoteId;
    std::optional<QString> text;
    std::optional<QString> sectionId;
    // Filled only for a note, like the three members above it except the operation id.
    std::optional<std::vector<QString>> mediaIds;
    std::optional<std::int64_t> definitionRevision;
    // Stays empty unless the action is a response, where a missing revision is filled in as 0.
    std::optional<std::int64_t> expectedAnswerRevision;
    std::optional<CaptureGuideResponse> response;

    // Pairs each JSON key with its member; a member added to the struct has to be listed here as
    // well to take part.
    static auto jsonFields()
    {
        using T = CaptureGuideMutationBody;
        return std::tuple{field("operationId", &T::operationId),
                          field("clientNoteId", &T::clientNoteId),
                          field("text", &T::text),
                          field("sectionId", &T::sectionId),
                          field("mediaIds", &T::mediaIds),
                          field("definitionRevision", &T::definitionRevision),
                          field("expectedAnswerRevision", &T::expectedAnswerRevision),
                          field("response", &T::response)};
    }
};

// Filled by position in requestCaptureGuideEvaluation. Both members are strings, so swapping their
// order here would still compile and would exchange the two values.
struct CaptureGuideEvaluationBody {
    QString operationId;
    QString trigger;

    static auto jsonFields()
    {
        using T = CaptureGuideEvaluationBody;
        return std::tuple{field("operationId", &T::operationId), field("trigger", &T::trigger)};
    }
};

// Gives the common start of the capture guide endpoints as an unfinished path, so that each caller
// adds its own ending before taking the text. The capture id is lowercased here, so ids that
// differ only in case lead to the same path; ids added later by callers keep their case.
APIPath captureGuidePath(const QString& captureID)
{
    APIPath path(QStringLiteral("/api/v4/captures"));
    path.segment(captureID.toLower());
    return path;
}

} // namespace

QCoro::Task<CaptureGuideSnapshot> KestraneAPIClient::captureGuide(QString id, RequestContext context)
{
    const QString path = captureGuidePath(id).literal(QStringLiteral("guide")).text();
    APIRequestOptions options;
    options.context = context;
    co_return co_await request<CaptureGuideSnapshot>(path, "GET", std::move(options));
}

// The kind and the source id are added as two separate segments, in that order and in the case the
// caller gave; only the capture id is lowercased.
QCoro::Task<CaptureGuideSource> KestraneAPIClient::captureGuideSource(QString captureID, QString kind, QString sourceID,
                                                                      RequestContext context)
{
    const QString path = captureGuidePath(captureID).literal(QStringLiteral("sources")).segment(kind).segment(sourceID).text();
    APIRequestOptions options;
    options.context = context;
    co_return co_await request<CaptureGuideSource>(path, "GET", std::move(options));
}

// The action decides both the end of the path and which optional body members are filled. A
// mutation that lacks what its action needs ends in an invalidSnapshot error before any request is
// made, and the caller sees that error on awaiting the task.
QCoro::Task<CaptureGuideMutationReceipt> KestraneAPIClient::applyCaptureGuideMutation(CaptureGuideMutation mutation,
                                                                                      RequestContext context)
{
    APIPath path = captureGuidePath(mutation.captureId);
    CaptureGuideMutationBody body;
    body.operationId = mutation.operationId;
    // Each case has to extend the path as well as fill the body. An action without a case would
    // post to the capture's own path with nothing but the operation id.
    switch (mutation.action) {
    case CaptureGuideMutationAction::note:
        // A note adds to the item collection, so its path carries no item id. Its values are
        // handed on without a check here.
        path.literal(QStringLiteral("guide/items"));
        body.clientNoteId = mutation.clientNoteId;
        body.text = mutation.text;
        body.sectionId = mutation.sectionId;
        body.mediaIds = mutation.mediaIds;
        break;
    // Both actions change an existing item and send only the operation id; the last part of the
    // path tells them apart. Hiding is called "dismiss" there, so hiding item 7 ends in
    // guide/items/7/dismiss and restoring it in guide/items/7/restore.
    case CaptureGuideMutationAction::hide:
    case CaptureGuideMutationAction::restore:
        // The item id is dereferenced for the path just below, so it has to be present by then.
        if (!mutation.itemId)
            throw CaptureGuideError::invalidSnapshot();
        path.literal(QStringLiteral("guide/items"))
            .segment(*mutation.itemId)
            .literal(mutation.action == CaptureGuideMutationAction::hide ? QStringLiteral("dismiss") : QStringLiteral("restore"));
        break;
    case CaptureGuideMutationAction::respond:
        // The item, the answer and the definition revision are all required. The expected answer
        // revision is not, since it has a fallback below.
        if (!mutation.itemId || !mutation.response || !mutation.definitionRevision)
            throw CaptureGuideError::invalidSnapshot();
        path.literal(QStringLiteral("guide/items")).segment(*mutation.itemId).literal(QStringLiteral("response"));
        body.definitionRevision = mutation.definitionRevision;
        // A response always states a revision: an expected 3 is sent as 3, and a missing one as 0.
        body.expectedAnswerRevision = mutation.expectedAnswerRevision.value_or(0);
        body.response = mutation.response;
        break;
    }
    APIRequestOptions options;
    options.context = context;
    // The path is turned into text only here, after the switch has added the action's part to it.
    co_return co_await request<CaptureGuideMutationReceipt>(path.text(), "POST", std::move(body), std::move(options));
}

QCoro::Task<CaptureGuideMutationReceipt> KestraneAPIClient::requestCaptureGuideEvaluation(QString captureID, QString trigger,
                                                                                          QString operationID,
                                                                                          RequestContext context)
{
    const QString path = captureGuidePath(captureID).literal(QStringLiteral("evaluation")).text();
    // The order follows the members of the struct, operation id first, which is the reverse of
    // this method's parameters.
    CaptureGuideEvaluationBody body{operationID, trigger};
    APIRequestOptions options;
    options.context = context;
    co_return co_await request<CaptureGuideMutationReceipt>(path, "POST", std::move(body), std::move(options));
}

// Builds the request for the event stream and hands it back unsent, so opening the stream and
// reading it are up to the caller.
QCoro::Task<APIRequest> KestraneAPIClient::captureGuideStreamRequest(QString id, bool refresh, RequestContext context)
{
    // The refresh comes before makeRequest so that the request is built after the session was
    // renewed. If the refresh throws, no request is built.
    if (refresh)
        co_await refreshSession(context);
    const QString path = captureGuidePath(id).literal(QStringLiteral("events")).text();
    APIRequest request = co_await makeRequest(path, "GET", true, context);
    request.setHeader("Accept", "text/event-stream");
    request.setHeader("Cache-Control", "no-cache");
    // Set after makeRequest, so it replaces whatever timeout the request came with.
    request.timeout = std::chrono::seconds(120);
    co_return request;
}

} // namespace KestraneMac
