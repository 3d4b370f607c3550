// Whole-file and media uploads, processing and file sizes of KestraneAPIClient.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/ArtifactUpdateRequests.h>
#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Models/FileAccessError.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

// Uploads stream from disk and may take long; the transfer may idle this long.
constexpr std::chrono::milliseconds uploadTimeout{1800 * 1000};

// Sends at most twice, in the same way as a recording segment: the first 401 refreshes the session
// and starts over with canRetryAuth false, and a second one goes to validate.
QCoro::Task<Artifact> uploadWholeFile(KestraneAPIClient& client, QString id, QString filePath, QString mimeType,
                                      bool canRetryAuth, RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts")).segment(id).literal(QStringLiteral("upload")).text();
    APIRequest request = co_await client.makeRequest(path, "PUT", true, context);
    request.setHeader("Content-Type", mimeType.toUtf8());
    request.timeout = uploadTimeout;
    // The upload is given the path of the file and not its bytes, so a retry can start again from
    // the file. That is why filePath is not moved here.
    const APIResponse response = co_await client.performUpload(std::move(request), filePath, context);
    // Has to precede validate, or the 401 would be judged before the session could be refreshed.
    if (response.statusCode == 401 && canRetryAuth) {
        co_await client.refreshSession(context);
        co_return co_await uploadWholeFile(client, std::move(id), std::move(filePath), std::move(mimeType), false,
                                           std::move(context));
    }
    KestraneAPIClient::validate(response);
    // The decoder's own error reaches the caller here, as it does for the media upload.
    co_return KestraneFoundation::decodeJSONBytes<CreateArtifactResponse>(response.body).artifact;
}

} // namespace

// Returns a size of at least 1 or throws, so callers need no test for zero. The size holds for the
// moment of the call only; a file still being written can grow afterwards.
qint64 KestraneAPIClient::currentFileSize(const QString& filePath)
{
    struct stat info {};
    // stat takes the path in the file system's own encoding, hence encodeName. A failure here,
    // such as a missing file, carries the system's error text, unlike the fixed message below.
    if (::stat(QFile::encodeName(filePath).constData(), &info) != 0)
        throw FileAccessError(filePath, QString::fromLocal8Bit(std::strerror(errno)));
    // stat also succeeds for directories and pipes, whose size says nothing about a capture, so
    // only regular files pass. A file of 0 bytes is refused; one of 1 byte is accepted.
    if (!S_ISREG(info.st_mode) || info.st_size <= 0)
        throw KestraneAPIError::serverMessage(QStringLiteral("The local capture file is empty or unavailable."));
    return static_cast<qint64>(info.st_size);
}

// Starts with the one retry allowed, so an expired session does not by itself fail the upload.
QCoro::Task<Artifact> KestraneAPIClient::uploadDocumentArtifact(QString id, QString filePath, QString mimeType,
                                                                RequestContext context)
{
    co_return co_await uploadWholeFile(*this, std::move(id), std::move(filePath), std::move(mimeType), true,
                                       std::move(context));
}

// Sends once: there is no refresh and resend here as in uploadWholeFile, so a 401 goes to validate
// like any other status.
QCoro::Task<ArtifactMediaUploadResponse> KestraneAPIClient::uploadArtifactMedia(QString artifactID, QString filePath,
                                                                                QString mimeType, QString mediaType,
                                                                                qint64 offsetMilliseconds,
                                                                                std::optional<qint64> captureSequence,
                                                                                RequestContext context)
{
    APIPath path(QStringLiteral("/api/v3/artifacts"));
    // Only the last part of the local path is sent as the name: /tmp/a/b.jpg becomes b.jpg, and
    // the folders stay on this machine.
    path.segment(artifactID)
        .literal(QStringLiteral("media/upload"))
        .query(QStringLiteral("fileName"), QFileInfo(filePath).fileName())
        .query(QStringLiteral("mediaType"), mediaType)
        .query(QStringLiteral("offsetMilliseconds"), offsetMilliseconds);
    // Tests whether a sequence was given, not its value, so a sequence of 0 is still sent.
    if (captureSequence)
        path.query(QStringLiteral("captureSequence"), *captureSequence);
    APIRequest request = co_await makeRequest(path.text(), "PUT", true, context);
    request.setHeader("Content-Type", mimeType.toUtf8());
    request.timeout = uploadTimeout;
    const APIResponse response = co_await performUpload(std::move(request), filePath, context);
    // The order matters: the HTTP status is judged first, then the body is decoded, and only then
    // can its success flag be read.
    validate(response);
    const auto answer = KestraneFoundation::decodeJSONBytes<ArtifactMediaUploadResponse>(response.body);
    // A refusal must not read as a stored photo.
    if (!answer.success)
        throw KestraneAPIError::serverMessage(
            serverMessage(response.body).value_or(QStringLiteral("The service did not store the photo.")));
    co_return answer;
}

QCoro::Task<Artifact> KestraneAPIClient::processArtifact(QString id, RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts")).segment(id).literal(QStringLiteral("process")).text();
    APIRequestOptions options;
    options.context = context;
    // Passing a body, even one without content, selects the request overload that encodes JSON;
    // the other overload would send no body.
    EmptyRequest body;
    const ArtifactWrappedResponse answer = co_await request<ArtifactWrappedResponse>(path, "POST", body, std::move(options));
    co_return answer.artifact;
}

} // namespace KestraneMac
