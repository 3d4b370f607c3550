/*
 * Two POST handlers put test-like state straight into the artifact store: one creates finished
 * notes for a user, the other edits the search fields of one artifact. Both decode the JSON body,
 * change an in-memory artifact and hand it to saveArtifact, so edits reach the store only at that
 * call. The handlers keep no state of their own and work through the LocalService passed in.
 * Nothing is reachable until registerFeedSeedRoutes has bound both paths to that service.
 */
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QHttpServerRequest>

namespace KestraneLocalService {

namespace {

using FeedSeedStatus = QHttpServerResponder::StatusCode;

// POST /__local/feed-notes {userId, notes: [{title, reportingDate?,
// actionDefinitionId?, primaryProjectId?}]}: finished notes as living
// captures leave them, for the notes feed to search. Answers
// {artifactIds: [...]} in the order given.
QHttpServerResponse seedFeedNotes(LocalService& service, const QHttpServerRequest& request)
{
    return guarded([&] {
        using KestraneFoundation::decodeMember;
        using KestraneFoundation::decodeOptionalMember;
        const Json body = requestObject(request);
        const auto userID = decodeMember<QString>(body, "userId", {});
        // Checked before the loop, so an unknown user gets 404 and no note is created.
        if (!service.database().scalar(QStringLiteral("SELECT 1 FROM user_profiles WHERE user_id = ?"), {userID}))
            return errorResponse(FeedSeedStatus::NotFound, QStringLiteral("Unknown user."));
        const auto notes = decodeMember<std::vector<Json>>(body, "notes", {});
        ArtifactStore store(service);
        // Starts as an explicit array so that an empty notes list answers [] rather than null.
        Json ids = Json::array();
        for (const Json& note : notes) {
            // Read as std::string so it can be joined below: the title "Standup" gives the
            // description "Notes of Standup".
            const auto title = decodeMember<std::string>(note, "title", {});
            Json artifact = store.createArtifact(userID, Json{{"type", "note"},
                                                              {"source", "desktop"},
                                                              {"title", title},
                                                              {"description", "Notes of " + title},
                                                              {"deferProcessing", true},
                                                              {"shouldSaveRecording", false},
                                                              {"tags", Json::array()},
                                                              {"titleSource", "user"}});
            // Replaces whatever status createArtifact returned, in the local copy only until
            // saveArtifact runs.
            artifact["status"] = "ready";
            // A key the note leaves out is not touched, so the artifact keeps whatever
            // createArtifact gave it.
            for (const char* key : {"reportingDate", "actionDefinitionId", "primaryProjectId"}) {
                if (auto value = decodeOptionalMember<std::string>(note, key, {}))
                    artifact[key] = *value;
            }
            // Must come before the filing step, which receives only ids and not the edited JSON
            // held here.
            store.saveArtifact(artifact);
            // Tests the artifact rather than the note, so a project id already set by
            // createArtifact is filed too.
            if (artifact.contains("primaryProjectId"))
                fileArtifactUnderProject(service, QString::fromStdString(artifact["artifactId"].get<std::string>()),
                                         QString::fromStdString(artifact["primaryProjectId"].get<std::string>()));
            ids.push_back(artifact["artifactId"]);
        }
        return jsonAnswer(Json{{"artifactIds", ids}}, FeedSeedStatus::Created);
    });
}

// POST /__local/artifacts/{artifact}/search-state {userId, searchReady?,
// quellisSyncStatus?}: what the service reports of a library document's
// indexing. A member given sets the field, a null removes it, a member left
// out keeps it. Answers the artifact.
QHttpServerResponse setSearchState(LocalService& service, const QString& artifactID, const QHttpServerRequest& request)
{
    return guarded([&] {
        using KestraneFoundation::decodeMember;
        const Json body = requestObject(request);
        const auto userID = decodeMember<QString>(body, "userId", {});
        ArtifactStore store(service);
        // Looked up with both user and artifact id. The result is a working copy, so a throw
        // further down leaves the stored artifact as it was.
        Json artifact = store.requireArtifact(userID, artifactID);
        if (body.contains("searchReady")) {
            const Json& ready = body.at("searchReady");
            // Only real JSON booleans pass: true is accepted, while the text "true" or the number
            // 1 answers BadRequest.
            if (!ready.is_null() && !ready.is_boolean())
                throw RouteError(FeedSeedStatus::BadRequest, QStringLiteral("searchReady must be true, false or null"));
            if (ready.is_null())
                artifact.erase("searchReady");
            else
                artifact["searchReady"] = ready;
        }
        // Checked after searchReady has been applied to the copy, yet a bad value here still
        // discards both changes, because the save comes last.
        if (body.contains("quellisSyncStatus")) {
            const Json& status = body.at("quellisSyncStatus");
            if (!status.is_null() && !status.is_string())
                throw RouteError(FeedSeedStatus::BadRequest, QStringLiteral("quellisSyncStatus must be a text or null"));
            if (status.is_null())
                artifact.erase("quellisSyncStatus");
            else
                artifact["quellisSyncStatus"] = status;
        }
        // Stamped on each successful call, even when the body names neither field.
        artifact["updatedAt"] = ArtifactStore::now().toStdString();
        store.saveArtifact(artifact);
        return jsonAnswer(artifact);
    });
}

} // namespace

// The handlers capture the service by reference, so it must outlive the routes registered on it.
void registerFeedSeedRoutes(LocalService& service)
{
    service.route<QString>(QStringLiteral("/__local/artifacts/<arg>/search-state"), QHttpServerRequest::Method::Post,
                           [&service](const QString& artifactID, const QHttpServerRequest& request) {
                               return setSearchState(service, artifactID, request);
                           });
    service.route<>(QStringLiteral("/__local/feed-notes"), QHttpServerRequest::Method::Post,
                    [&service](const QHttpServerRequest& request) { return seedFeedNotes(service, request); });
}

} // namespace KestraneLocalService
