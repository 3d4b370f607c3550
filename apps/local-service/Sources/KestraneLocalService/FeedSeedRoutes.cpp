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
        if (!service.database().scalar(QStringLiteral("SELECT 1 FROM user_profiles WHERE user_id = ?"), {userID}))
            return errorResponse(FeedSeedStatus::NotFound, QStringLiteral("Unknown user."));
        const auto notes = decodeMember<std::vector<Json>>(body, "notes", {});
        ArtifactStore store(service);
        Json ids = Json::array();
        for (const Json& note : notes) {
            const auto title = decodeMember<std::string>(note, "title", {});
            Json artifact = store.createArtifact(userID, Json{{"type", "note"},
                                                              {"source", "desktop"},
                                                              {"title", title},
                                                              {"description", "Notes of " + title},
                                                              {"deferProcessing", true},
                                                              {"shouldSaveRecording", false},
                                                              {"tags", Json::array()},
                                                              {"titleSource", "user"}});
            artifact["status"] = "ready";
            for (const char* key : {"reportingDate", "actionDefinitionId", "primaryProjectId"}) {
                if (auto value = decodeOptionalMember<std::string>(note, key, {}))
                    artifact[key] = *value;
            }
            store.saveArtifact(artifact);
            ids.push_back(artifact["artifactId"]);
        }
        return jsonAnswer(Json{{"artifactIds", ids}}, FeedSeedStatus::Created);
    });
}

} // namespace

void registerFeedSeedRoutes(LocalService& service)
{
    service.route<>(QStringLiteral("/__local/feed-notes"), QHttpServerRequest::Method::Post,
                    [&service](const QHttpServerRequest& request) { return seedFeedNotes(service, request); });
}

} // namespace KestraneLocalService
