#pragma once

#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace KestraneLocalService {

using KestraneFoundation::Json;

// An error answer raised inside a route handler.
class RouteError : public std::runtime_error {
public:
    RouteError(QHttpServerResponder::StatusCode status, const QString& message)
        : std::runtime_error(message.toStdString()), m_status(status), m_message(message)
    {
    }
    QHttpServerResponder::StatusCode status() const { return m_status; }
    const QString& message() const { return m_message; }

private:
    QHttpServerResponder::StatusCode m_status;
    QString m_message;
};

// Runs a handler body, turning RouteError and malformed JSON into error answers.
template <class Body>
QHttpServerResponse guarded(Body&& body)
{
    try {
        return body();
    } catch (const RouteError& e) {
        return errorResponse(e.status(), e.message());
    } catch (const KestraneFoundation::JSONDecodingError& e) {
        return errorResponse(QHttpServerResponder::StatusCode::BadRequest, QString::fromUtf8(e.what()));
    }
}

// The account of a request with a valid bearer ID token of this service; 401 otherwise.
QString requireAccount(LocalService& service, const QHttpServerRequest& request);
// The request's body as a JSON object; 400 otherwise.
Json requestObject(const QHttpServerRequest& request);
QHttpServerResponse jsonAnswer(const Json& body,
                               QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok);

// An uploaded file is kept by its path on this service ("/__objects/files/…",
// in an artifact's or a media entry's "viewUrl"), since the service may listen
// on another port at its next start; an answer gives the file's address on
// the port it listens on now. Either takes a stored path or a full address
// (rows written before paths were kept).
Json withObjectPath(Json body);
Json withObjectAddress(const LocalService& service, Json body);
// Keeps paths in the rows of an older data folder that hold full addresses.
void keepObjectPathsInStoredRows(LocalService& service, const QString& table, const QString& keyColumn,
                                 const QString& bodyColumn);

// The artifacts of every account with their media and people, in the
// service's SQLite database; uploaded bytes live in files of the data folder
// whose names the service chooses.
class ArtifactStore {
public:
    explicit ArtifactStore(LocalService& service);

    LocalService& service() { return m_service; }
    // A path inside the data folder's "objects" folder.
    QString objectPath(const QString& name) const;

    static QString now();
    static QString newID();
    // 32 random bytes as base64url text (43 characters).
    static QString newToken();

    // Newest first, each with its position in the service's order (higher is
    // newer). Artifacts whose processing time has come are finished first.
    std::vector<std::pair<qint64, Json>> artifacts(const QString& userID);
    std::optional<Json> artifact(const QString& userID, const QString& artifactID);
    // The account's note that names this capture as its source, in either
    // letter case: an ordinary capture is known to the service only so.
    std::optional<Json> artifactOfCapture(const QString& userID, const QString& captureID);
    // 404 when the account has no such artifact.
    Json requireArtifact(const QString& userID, const QString& artifactID);
    // The artifact id is the service's own unless the caller reserved one.
    // `listed` holds further members the new artifact carries as given (a
    // living capture's document type, project and reporting date).
    Json createArtifact(const QString& userID, const Json& request, const std::optional<QString>& artifactID = std::nullopt,
                        const Json& listed = Json::object());
    void saveArtifact(const Json& artifact);
    bool deleteArtifact(const QString& userID, const QString& artifactID);
    // The main file of an artifact arrived (whole or assembled from parts).
    void recordMainFile(Json& artifact, const QString& fileName, const QString& mimeType, std::int64_t size,
                        const QString& storedName);
    // Processing is a stand-in: after a short delay the artifact is ready with
    // a title, summary and transcript derived from its upload. An audio
    // recording is decoded and transcribed instead, for a time that grows with
    // its length; asking before its recording is here is a 409.
    Json startProcessing(const QString& userID, const QString& artifactID);
    // A primary multipart upload of the artifact was opened: a recording
    // waiting for its file shows "uploading" until the file is complete.
    void primaryUploadOpened(const QString& userID, const QString& artifactID);
    // A living capture's recording is complete on the service: its notes
    // come from the session's length and segments.
    void completeLivingRecording(const QString& userID, const QString& artifactID, std::int64_t durationMs,
                                 std::int64_t segmentCount);

    static bool isAudioRecording(const Json& artifact);
    // Milliseconds of processing per second of recording
    // (KESTRANE_LOCAL_PROCESSING_MS_PER_SECOND; tests shorten it).
    static std::int64_t processingMillisecondsPerSecond();

    std::vector<Json> media(const QString& artifactID);
    Json addMedia(const QString& artifactID, const QString& mediaID, const QString& fileName, const QString& mimeType,
                  std::int64_t fileSize, const QString& type, const QString& storedName,
                  const std::optional<std::int64_t>& offsetMilliseconds);
    // A media entry stored as given (tests' entries the upload route never
    // makes); its "mediaId" keys it.
    void addMediaEntry(const QString& artifactID, const Json& media);

    std::vector<Json> people(const QString& artifactID);
    std::optional<Json> person(const QString& artifactID, const QString& personID);
    void savePerson(const QString& artifactID, const Json& person);

    static constexpr int processingDelayMs = 800;
    // Reads the artifact once its processing may be done, so that it finishes
    // then (and its change is announced) rather than at the next read.
    void finishWhenDue(const QString& userID, const QString& artifactID, std::int64_t delayMs);

private:
    void finishProcessingIfDue(Json& artifact, const QVariant& readyAt, const QVariant& titleSource);
    void finishAudioProcessingIfDue(Json& artifact, const QVariant& titleSource);
    void startAudioAnalysis(const QString& artifactID, const QString& storedName);
    void applyAudioNotes(Json& artifact, const QString& analysisText, const QVariant& titleSource);

    LocalService& m_service;
};

} // namespace KestraneLocalService
