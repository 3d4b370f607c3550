/*
 * Serves the artifacts of an account over HTTP: listing with filters and paging, creating,
 * reading, editing and deleting, taking in files and media, starting processing, and handing
 * stored bytes back. The handlers share one ArtifactStore, and most of them run inside guarded(),
 * where a thrown RouteError stands for a refusal. An edit loads the artifact as JSON, changes that
 * copy and saves it at the end, so input refused on the way leaves the stored record alone.
 * Uploads write their bytes to an object file first and then record it. The multipart, people and
 * live-meeting routes are registered last on the same store.
 */
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/ObjectByteRange.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/UUIDText.h>

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QUrlQuery>

#include <memory>

namespace KestraneLocalService {

using KestraneFoundation::decodeMember;
using KestraneFoundation::decodeOptionalMember;
using Status = QHttpServerResponder::StatusCode;

// These three are called at the end of registerArtifactRoutes, which hands each the same store.
// The declarations must match the definitions exactly, or the program will not link.
void registerMultipartUploadRoutes(LocalService& service, const std::shared_ptr<ArtifactStore>& store);
void registerArtifactPeopleRoutes(LocalService& service, const std::shared_ptr<ArtifactStore>& store);
void registerLiveMeetingRoutes(LocalService& service, const std::shared_ptr<ArtifactStore>& store);

namespace {

// Percent escapes are decoded, but a plus sign stays a plus and does not become a space. A
// parameter that is absent reads as empty, so the filters treat "not given" and "given empty"
// alike.
QString artifactQueryValue(const QHttpServerRequest& request, const QString& name)
{
    return request.query().queryItemValue(name, QUrl::FullyDecoded);
}

// Missing members and members of another type read as empty text, which lets the filters and the
// search run over incomplete records without throwing.
QString artifactJsonText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Free text over the fields a person would search, tags included (the
// duplicate lookup of a capture searches its client tag).
bool matchesSearch(const Json& artifact, const QString& search)
{
    QStringList haystack{artifactJsonText(artifact, "title"), artifactJsonText(artifact, "description"), artifactJsonText(artifact, "content"),
                         artifactJsonText(artifact, "contactName"), artifactJsonText(artifact, "phoneNumber")};
    // The subscript on a const object needs the key to exist, so contains() has to come first.
    if (artifact.contains("processing") && artifact["processing"].is_object()) {
        haystack << artifactJsonText(artifact["processing"], "summary") << artifactJsonText(artifact["processing"], "transcript");
    }
    // The tags default to an empty list, and entries that are not strings are passed over.
    for (const auto& tag : artifact.value("tags", Json::array())) {
        if (tag.is_string())
            haystack << QString::fromStdString(tag.get<std::string>());
    }
    // The fields are joined by single spaces and searched as one text, ignoring case. The search
    // is therefore one phrase, not a set of words, and it can span neighbouring fields: title
    // "Budget" and description "review" together match "budget review".
    return haystack.join(QLatin1Char(' ')).contains(search, Qt::CaseInsensitive);
}

// Every filter that is given must match; one that is absent or empty lets the artifact through.
// The free-text search comes last, so it runs only on artifacts that passed the cheaper
// comparisons.
bool matchesFilters(const Json& artifact, const QHttpServerRequest& request)
{
    const QString type = artifactJsonText(artifact, "type");
    if (const QString wanted = artifactQueryValue(request, QStringLiteral("type")); !wanted.isEmpty() && type != wanted)
        return false;
    // "calls" keeps only call recordings and "captures" keeps everything else. Any other value
    // filters nothing and is not refused.
    const QString noteKind = artifactQueryValue(request, QStringLiteral("noteKind"));
    if (noteKind == QLatin1String("calls") && type != QLatin1String("call_recording"))
        return false;
    if (noteKind == QLatin1String("captures") && type == QLatin1String("call_recording"))
        return false;
    // This id is compared without regard to case, unlike the project id below, which must match
    // exactly.
    if (const QString id = artifactQueryValue(request, QStringLiteral("actionDefinitionId"));
        !id.isEmpty() && artifactJsonText(artifact, "actionDefinitionId").compare(id, Qt::CaseInsensitive) != 0)
        return false;
    if (const QString project = artifactQueryValue(request, QStringLiteral("primaryProjectId"));
        !project.isEmpty() && artifactJsonText(artifact, "primaryProjectId") != project)
        return false;
    // Dates are compared as text, which follows the calendar only while the stored date and the
    // bounds share one format with year, month and day in that order. Both bounds are inclusive,
    // and an artifact without a date drops out as soon as either bound is given.
    const QString date = artifactJsonText(artifact, "reportingDate");
    if (const QString from = artifactQueryValue(request, QStringLiteral("reportingDateFrom")); !from.isEmpty() && (date.isEmpty() || date < from))
        return false;
    if (const QString to = artifactQueryValue(request, QStringLiteral("reportingDateTo")); !to.isEmpty() && (date.isEmpty() || to < date))
        return false;
    // Trimmed first, so a search of nothing but spaces matches everything.
    const QString search = artifactQueryValue(request, QStringLiteral("search")).trimmed();
    return search.isEmpty() || matchesSearch(artifact, search);
}

// Packs the sequence number of the last artifact on a page into text that fits a URL unescaped.
// For 42 it encodes "after:42", which gives "YWZ0ZXI6NDI".
QString encodeCursor(qint64 seq)
{
    return QString::fromLatin1(QByteArray("after:" + QByteArray::number(seq))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Reverses encodeCursor. `ok` becomes true only when the text is valid base64url, starts with the
// prefix and holds a whole number after its six characters, so each kind of damage ends in the
// same 400 and none is taken for sequence 0.
qint64 decodeCursor(const QString& cursor)
{
    const auto bytes = QByteArray::fromBase64Encoding(cursor.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    bool ok = false;
    const qint64 seq = bytes && (*bytes).startsWith("after:") ? (*bytes).mid(6).toLongLong(&ok) : 0;
    if (!ok)
        throw RouteError(Status::BadRequest, QStringLiteral("Invalid cursor"));
    return seq;
}

// Gathers what a client needs to show one artifact: the record itself, its media and its people.
// It takes the artifact by value because it moves it into the answer.
Json detailOf(ArtifactStore& store, const QString& account, Json artifact)
{
    // The id has to be read before the artifact is moved away below, since the media and people
    // are looked up by it.
    const QString id = artifactJsonText(artifact, "artifactId");
    Json detail = Json::object();
    detail["artifact"] = std::move(artifact);
    detail["media"] = Json::array();
    for (auto& media : store.media(id))
        detail["media"].push_back(std::move(media));
    detail["people"] = Json::array();
    for (auto& person : store.people(id))
        detail["people"].push_back(std::move(person));
    // Both permissions are fixed to true; callers reach this point only with an artifact obtained
    // through requireArtifact() for their account.
    detail["canEditPeople"] = true;
    detail["canManagePeople"] = true;
    detail["assistantAvailable"] = agentAssistantAvailable(store.service(), account);
    return detail;
}

// Puts a value under a single key, which gives the {"artifact": ...} shape that the creating and
// editing routes answer with.
Json wrapped(const char* key, Json value)
{
    Json object = Json::object();
    object[key] = std::move(value);
    return object;
}

} // namespace

// Creates the one store and registers all artifact routes on the service. The handlers hold the
// store by shared pointer, so it lives as long as any of them does.
void registerArtifactRoutes(LocalService& service)
{
    auto store = std::make_shared<ArtifactStore>(service);
    keepObjectPathsInStoredRows(service, QStringLiteral("artifacts"), QStringLiteral("artifact_id"), QStringLiteral("body"));
    keepObjectPathsInStoredRows(service, QStringLiteral("artifact_media"), QStringLiteral("media_id"), QStringLiteral("body"));

    service.route<>(QStringLiteral("/api/v3/artifacts"), QHttpServerRequest::Method::Get, [store](const QHttpServerRequest& request) {
        return guarded([&] {
            const QString account = requireAccount(store->service(), request);
            // A first sign-in asks for its notes and its account at once: the
            // first-use seed (sample notes included) is there for either.
            if (const auto user = requestUser(store->service(), request))
                ensureAccountSeeded(store->service(), *user);
            // Starts as true so that the default of 100 passes the test below. A limit that is not
            // a number, or is less than 1, is answered with 400.
            bool ok = true;
            const QString limitText = artifactQueryValue(request, QStringLiteral("limit"));
            const int limit = limitText.isEmpty() ? 100 : limitText.toInt(&ok);
            if (!ok || limit < 1)
                throw RouteError(Status::BadRequest, QStringLiteral("Invalid limit"));
            const QString cursorText = artifactQueryValue(request, QStringLiteral("cursor"));
            const bool hasCursor = !cursorText.isEmpty();
            const qint64 after = hasCursor ? decodeCursor(cursorText) : 0;

            // All matches are collected before the cursor is applied, because totalCount counts
            // the whole result and not just what is left after this page.
            std::vector<std::pair<qint64, Json>> matching;
            for (auto& entry : store->artifacts(account)) {
                if (matchesFilters(entry.second, request))
                    matching.push_back(std::move(entry));
            }
            Json page = Json::object();
            page["artifacts"] = Json::array();
            std::optional<qint64> last;
            std::size_t taken = 0;
            std::size_t remaining = 0;
            // Paging needs the store to yield descending sequence numbers. Take matches 9, 8, 6,
            // 4, 2 and a limit of 2: the first page holds 9 and 8 with a cursor for 8, the second
            // skips those and holds 6 and 4, the third holds 2 and has no cursor. totalCount is 5
            // each time.
            for (auto& [seq, artifact] : matching) {
                // The cursor names a sequence number and not a position, so an artifact deleted
                // between two requests does not shift the next page.
                if (hasCursor && seq >= after)
                    continue;
                if (taken < static_cast<std::size_t>(limit)) {
                    page["artifacts"].push_back(std::move(artifact));
                    last = seq;
                    ++taken;
                } else {
                    ++remaining;
                }
            }
            // `last` is set whenever something remains: the limit is at least 1, so an artifact
            // can only be left over after another was taken.
            if (remaining > 0)
                page["cursor"] = encodeCursor(*last).toStdString();
            page["totalCount"] = matching.size();
            page["hasMore"] = remaining > 0;
            return jsonAnswer(page);
        });
    });

    service.route<>(QStringLiteral("/api/v3/artifacts"), QHttpServerRequest::Method::Post, [store](const QHttpServerRequest& request) {
        return guarded([&] {
            const QString account = requireAccount(store->service(), request);
            return jsonAnswer(wrapped("artifact", store->createArtifact(account, requestObject(request))), Status::Created);
        });
    });

    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>"), QHttpServerRequest::Method::Get,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   return jsonAnswer(detailOf(*store, account, store->requireArtifact(account, id)));
                               });
                           });

    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>"), QHttpServerRequest::Method::Patch,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   // A working copy. It is saved only after every member of the
                                   // body has been decoded, so an error in a later member leaves
                                   // the earlier ones unapplied as well.
                                   Json artifact = store->requireArtifact(account, id);
                                   const Json body = requestObject(request);
                                   const KestraneFoundation::JSONPath root;
                                   // Members that the body leaves out keep their stored value, and
                                   // members this route does not handle are ignored.
                                   if (auto title = decodeOptionalMember<std::string>(body, "title", root))
                                       artifact["title"] = *title;
                                   if (auto description = decodeOptionalMember<std::string>(body, "description", root))
                                       artifact["description"] = *description;
                                   if (auto tags = decodeOptionalMember<std::vector<std::string>>(body, "tags", root))
                                       artifact["tags"] = *tags;
                                   // Only the summary can be edited here. It is required once
                                   // "processing" is present, and other members sent beside it are
                                   // ignored, so the stored transcript and speaker data stay as
                                   // they are. The path passed along lets an error name the nested
                                   // member.
                                   if (auto processing = decodeOptionalMember<Json>(body, "processing", root)) {
                                       const auto summary = decodeMember<std::string>(*processing, "summary", root.member("processing"));
                                       if (!artifact.contains("processing") || !artifact["processing"].is_object())
                                           artifact["processing"] = Json::object();
                                       // An empty summary clears it.
                                       if (summary.empty())
                                           artifact["processing"].erase("summary");
                                       else
                                           artifact["processing"]["summary"] = summary;
                                   }
                                   // The context is replaced as a whole, not merged: keys missing
                                   // from the new object are gone afterwards. The calendar-event
                                   // route, by contrast, adds to the existing context.
                                   if (auto context = decodeOptionalMember<Json>(body, "captureContext", root)) {
                                       if (!context->is_object())
                                           throw RouteError(Status::BadRequest, QStringLiteral("captureContext must be an object"));
                                       artifact["captureContext"] = *context;
                                   }
                                   artifact["updatedAt"] = ArtifactStore::now().toStdString();
                                   store->saveArtifact(artifact);
                                   return jsonAnswer(wrapped("artifact", artifact));
                               });
                           });

    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>"), QHttpServerRequest::Method::Delete,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   if (!store->deleteArtifact(account, id))
                                       throw RouteError(Status::NotFound, QStringLiteral("Artifact not found"));
                                   Json answer = Json::object();
                                   answer["success"] = true;
                                   // Echoes the id as the caller wrote it in the path.
                                   answer["artifactId"] = id.toStdString();
                                   return jsonAnswer(answer);
                               });
                           });

    // The whole file in one request; an artifact created without deferring
    // processing starts it once its file is here.
    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>/upload"), QHttpServerRequest::Method::Put,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   Json artifact = store->requireArtifact(account, id);
                                   const QByteArray body = request.body();
                                   // Refused before anything is written, so an empty request
                                   // leaves neither a file nor a changed record.
                                   if (body.isEmpty())
                                       throw RouteError(Status::BadRequest, QStringLiteral("The upload is empty"));
                                   // Each upload gets a name of its own, so a second upload does
                                   // not overwrite the bytes of the first while something may
                                   // still be reading them.
                                   const QString storedName = ArtifactStore::newID() + QStringLiteral(".bin");
                                   // The bytes are stored before the record names them; in the
                                   // other order a failed write would leave a record that points
                                   // to a file that does not exist.
                                   KestraneFoundation::writeFileAtomically(store->objectPath(storedName), body);
                                   const QString mimeType = QString::fromUtf8(request.value("Content-Type"));
                                   store->recordMainFile(artifact, artifactJsonText(artifact, "title"),
                                                         mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : mimeType,
                                                         body.size(), storedName);
                                   // "processing" marks an artifact that was waiting only for its
                                   // file. With any other status the upload just records the file,
                                   // and processing starts when the client calls the process
                                   // route.
                                   if (artifactJsonText(artifact, "status") == QLatin1String("processing"))
                                       artifact = store->startProcessing(account, id);
                                   return jsonAnswer(wrapped("artifact", artifact));
                               });
                           });

    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>/media/upload"), QHttpServerRequest::Method::Put,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   // Called for its check alone: it stops the request if the
                                   // account has no such artifact. The record itself is not
                                   // needed, because the media goes into an entry of its own.
                                   store->requireArtifact(account, id);
                                   const QByteArray body = request.body();
                                   const QString fileName = artifactQueryValue(request, QStringLiteral("fileName"));
                                   const QString mediaType = artifactQueryValue(request, QStringLiteral("mediaType"));
                                   // The file's name and media type come from the query because
                                   // the body is nothing but the file's bytes.
                                   if (body.isEmpty() || fileName.isEmpty() || mediaType.isEmpty())
                                       throw RouteError(Status::BadRequest, QStringLiteral("A file, its name and its media type are required"));
                                   // Stays unset when the parameter is absent, which is different
                                   // from an offset of 0. Given "0" it holds 0, while "-5" and
                                   // "abc" are both answered with 400, before any file is written.
                                   std::optional<std::int64_t> offset;
                                   if (const QString text = artifactQueryValue(request, QStringLiteral("offsetMilliseconds")); !text.isEmpty()) {
                                       bool ok = false;
                                       offset = text.toLongLong(&ok);
                                       if (!ok || *offset < 0)
                                           throw RouteError(Status::BadRequest, QStringLiteral("Invalid offsetMilliseconds"));
                                   }
                                   const QString mediaID = ArtifactStore::newID();
                                   // The stored name is built from the media id, so the id, the
                                   // object file and the s3Key in the answer all refer to each
                                   // other.
                                   const QString storedName = mediaID + QStringLiteral(".bin");
                                   KestraneFoundation::writeFileAtomically(store->objectPath(storedName), body);
                                   const QString mimeType = QString::fromUtf8(request.value("Content-Type"));
                                   store->addMedia(id, mediaID, fileName, mimeType, body.size(), mediaType, storedName, offset);
                                   Json answer = Json::object();
                                   answer["success"] = true;
                                   answer["mediaId"] = mediaID.toStdString();
                                   answer["s3Key"] = (QStringLiteral("objects/") + storedName).toStdString();
                                   return jsonAnswer(answer);
                               });
                           });

    // The artifact's attachable media: what the upload route stored, each with
    // its public id (the media id itself), status and content revision.
    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>/media"), QHttpServerRequest::Method::Get,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   store->requireArtifact(account, id);
                                   Json page = Json::object();
                                   page["media"] = Json::array();
                                   for (const Json& stored : store->media(id)) {
                                       Json option = Json::object();
                                       // An entry that names its own artifact keeps that id, even
                                       // if it differs from the one in the path; the id from the
                                       // path only fills a gap.
                                       option["artifactId"] = stored.value("artifactId", id.toStdString());
                                       option["mediaId"] = stored.at("mediaId");
                                       // A stored public id wins. Otherwise the media id serves as
                                       // one, but only if it is a UUID; an entry with an alias
                                       // such as "clip-1" and no public id is listed without the
                                       // member.
                                       if (stored.contains("publicId"))
                                           option["publicId"] = stored.at("publicId");
                                       else if (KestraneFoundation::isUUIDText(QString::fromStdString(stored.at("mediaId").get<std::string>())))
                                           option["publicId"] = stored.at("mediaId");
                                       // Copies only what the entry has, so a missing value is
                                       // left out of the answer and not sent as null.
                                       for (const char* key : {"fileName", "type", "status", "mimeType", "metadata"}) {
                                           if (stored.contains(key))
                                               option[key] = stored.at(key);
                                       }
                                       // Entries that carry no revision count as revision 1.
                                       option["contentRevision"] = stored.value("contentRevision", std::int64_t(1));
                                       page["media"].push_back(std::move(option));
                                   }
                                   return jsonAnswer(page);
                               });
                           });

    // POST /__local/artifacts/{id}/media {media}: a media entry as given, for
    // the cases uploads never make (not ready, excluded from the capture, an
    // alias media id, another artifact's id).
    service.route<QString>(QStringLiteral("/__local/artifacts/<arg>/media"), QHttpServerRequest::Method::Post,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const Json body = requestObject(request);
                                   // The order of the tests matters: at() throws on a missing key,
                                   // so each level is shown to exist and to be an object before
                                   // the next is opened. Only mediaId is checked; the rest of the
                                   // entry goes to the store as given.
                                   if (!body.contains("media") || !body.at("media").is_object()
                                       || !body.at("media").contains("mediaId") || !body.at("media").at("mediaId").is_string())
                                       throw RouteError(Status::BadRequest, QStringLiteral("A media entry with a mediaId is required"));
                                   store->addMediaEntry(id, body.at("media"));
                                   Json answer = Json::object();
                                   answer["success"] = true;
                                   return jsonAnswer(answer);
                               });
                           });

    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>/process"), QHttpServerRequest::Method::Post,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   // The result is dropped: the body is read only so that the same
                                   // check applies here as on the other routes, and none of its
                                   // members are used.
                                   requestObject(request);
                                   return jsonAnswer(wrapped("artifact", store->startProcessing(account, id)));
                               });
                           });

    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>/speaker-attribution"), QHttpServerRequest::Method::Patch,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   Json artifact = store->requireArtifact(account, id);
                                   const Json body = requestObject(request);
                                   const auto speakerID = decodeMember<std::string>(body, "speakerId", {});
                                   const auto name = decodeMember<std::string>(body, "name", {});
                                   // Missing containers, or ones of the wrong type, are replaced
                                   // by empty ones, so that naming a speaker also works on an
                                   // artifact that has not been processed yet.
                                   if (!artifact.contains("processing") || !artifact["processing"].is_object())
                                       artifact["processing"] = Json::object();
                                   // A reference into the artifact, not a copy: the changes made
                                   // through it below are what saveArtifact() stores.
                                   Json& processing = artifact["processing"];
                                   if (!processing.contains("speakerAttributions") || !processing["speakerAttributions"].is_array())
                                       processing["speakerAttributions"] = Json::array();
                                   bool found = false;
                                   // The loop does not stop at the first hit, so if a speaker is
                                   // listed more than once all of the entries get the new name.
                                   for (auto& attribution : processing["speakerAttributions"]) {
                                       if (attribution.value("speakerId", std::string()) == speakerID) {
                                           attribution["name"] = name;
                                           attribution["method"] = "user_confirmed";
                                           found = true;
                                       }
                                   }
                                   // A speaker not listed so far gets a complete entry. On a
                                   // second call with the same speakerId the loop above finds it
                                   // and only the name and method are set again, so no duplicate
                                   // appears.
                                   if (!found) {
                                       Json attribution = Json::object();
                                       attribution["speakerId"] = speakerID;
                                       attribution["speakerLabel"] = "Speaker";
                                       attribution["name"] = name;
                                       attribution["source"] = "system";
                                       attribution["confidence"] = "high";
                                       attribution["method"] = "user_confirmed";
                                       processing["speakerAttributions"].push_back(attribution);
                                   }
                                   // The transcript segments carry their own copy of the speaker's
                                   // name. They must change together with the attribution, or the
                                   // transcript would go on showing the old name.
                                   if (processing.contains("transcriptSegments") && processing["transcriptSegments"].is_array()) {
                                       for (auto& segment : processing["transcriptSegments"]) {
                                           if (segment.value("speakerId", std::string()) == speakerID)
                                               segment["speakerName"] = name;
                                       }
                                   }
                                   artifact["updatedAt"] = ArtifactStore::now().toStdString();
                                   store->saveArtifact(artifact);
                                   return jsonAnswer(wrapped("artifact", artifact));
                               });
                           });

    service.route<QString>(QStringLiteral("/api/v3/artifacts/<arg>/calendar-event"), QHttpServerRequest::Method::Post,
                           [store](const QString& id, const QHttpServerRequest& request) {
                               return guarded([&] {
                                   const QString account = requireAccount(store->service(), request);
                                   Json artifact = store->requireArtifact(account, id);
                                   const Json event = decodeMember<Json>(requestObject(request), "event", {});
                                   const KestraneFoundation::JSONPath at = KestraneFoundation::JSONPath().member("event");
                                   // Starts from a copy of the existing context, so keys that have
                                   // nothing to do with the calendar survive. The copy goes back
                                   // into the artifact only after the whole event has been
                                   // decoded.
                                   Json context = artifact.contains("captureContext") && artifact["captureContext"].is_object()
                                       ? artifact["captureContext"] : Json::object();
                                   // The id, title, start and end are required. The names differ
                                   // between the event and the context, for instance startAt is
                                   // stored as scheduledStartAt.
                                   context["calendarEventId"] = decodeMember<std::string>(event, "eventId", at);
                                   context["meetingTitle"] = decodeMember<std::string>(event, "title", at);
                                   context["scheduledStartAt"] = decodeMember<std::string>(event, "startAt", at);
                                   context["scheduledEndAt"] = decodeMember<std::string>(event, "endAt", at);
                                   // These are stored under the names they arrive with. One that
                                   // the event leaves out keeps whatever value the context already
                                   // had.
                                   for (const char* key : {"recurringEventId", "calendarConnectionId", "calendarId", "organizerEmail"}) {
                                       if (auto value = decodeOptionalMember<std::string>(event, key, at))
                                           context[key] = *value;
                                   }
                                   // Kept apart from the list above because the name changes: the
                                   // event's joinUrl is the context's meetingUrl.
                                   if (auto join = decodeOptionalMember<std::string>(event, "joinUrl", at))
                                       context["meetingUrl"] = *join;
                                   // Makes sure both lists are present, as empty ones if need be,
                                   // and leaves lists that already exist untouched.
                                   for (const char* list : {"participants", "speakerEvents"}) {
                                       if (!context.contains(list))
                                           context[list] = Json::array();
                                   }
                                   artifact["captureContext"] = context;
                                   artifact["updatedAt"] = ArtifactStore::now().toStdString();
                                   store->saveArtifact(artifact);
                                   return jsonAnswer(wrapped("artifact", artifact));
                               });
                           });

    // Uploaded files, for players and for checking what arrived. Names are the
    // service's own, never a caller's path.
    service.route<QString>(QStringLiteral("/__objects/files/<arg>"), QHttpServerRequest::Method::Get,
                           [store](const QString& name, const QHttpServerRequest& request) {
                               // The name may hold letters, digits and hyphens before ".bin",
                               // which fits the names the upload routes build. Slashes and further
                               // dots do not match, so a request cannot step out of the object
                               // directory.
                               static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9-]+\\.bin$"));
                               if (!safe.match(name).hasMatch() || !QFileInfo::exists(store->objectPath(name)))
                                   return errorResponse(Status::NotFound, QStringLiteral("No such object"));
                               // A player seeks by asking for a run of bytes.
                               QFile file(store->objectPath(name));
                               if (!file.open(QIODevice::ReadOnly))
                                   return errorResponse(Status::NotFound, QStringLiteral("No such object"));
                               const QString path = store->objectPath(name);
                               // Both callbacks refer to local variables of this handler, so they
                               // can be called only until it returns. One answers with the whole
                               // file, the other reads the requested part.
                               return objectRangeAnswer(
                                   request.value("Range"), file.size(),
                                   QMimeDatabase().mimeTypeForFile(path).name().toUtf8(),
                                   [&path] { return QHttpServerResponse::fromFile(path); },
                                   [&file](qint64 first, qint64 last) {
                                       // Both ends of a range are inclusive, hence the plus one: a
                                       // request for bytes 0 to 99 reads 100 bytes, and one for
                                       // 100 to 100 reads a single byte.
                                       file.seek(first);
                                       return file.read(last - first + 1);
                                   });
                           });

    // The remaining groups of routes get the same store object, so all artifact routes work
    // through one instance.
    registerMultipartUploadRoutes(service, store);
    registerArtifactPeopleRoutes(service, store);
    registerLiveMeetingRoutes(service, store);
}

} // namespace KestraneLocalService
