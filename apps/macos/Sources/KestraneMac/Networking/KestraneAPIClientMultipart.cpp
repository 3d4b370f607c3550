// The resumable multipart upload of KestraneAPIClient.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Capture/CaptureUploadSizePolicy.h>
#include <KestraneMac/Models/MultipartUpload.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Networking/FileAccessError.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Networking/MultipartUploadPlan.h>
#include <KestraneMac/Support/SHA256Digest.h>

#include <KestraneFoundation/UUIDText.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

constexpr int extraPresignsPerPart = 2;
constexpr std::chrono::milliseconds partUploadTimeout{1800 * 1000};
const QString changedFileMessage = QStringLiteral("The local capture file changed during upload.");

// The bytes of one part and their checksum, read on a worker thread.
struct PartBytes {
    QByteArray bytes;
    QString checksum;
    std::exception_ptr failure;
};

// A part being read while the one before it uploads.
struct PendingPartRead {
    std::shared_ptr<PartBytes> result;
    QFuture<void> done;
};

// Removes the part's temporary file when the part is left, however it ends.
struct TemporaryPartFile {
    QString path;
    ~TemporaryPartFile()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

// The temporary file name is made of local values only: the service's
// session id never becomes part of a path.
QString temporaryPartPath(const QString& uploadToken, qint64 partNumber)
{
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("kestrane-multipart-") + uploadToken + QStringLiteral("-part-") + QString::number(partNumber)
                  + QLatin1Char('-') + KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()));
}

// Reads [offset, offset + length) of the file and digests it.
void readPart(PartBytes& part, const QString& sourcePath, qint64 offset, qint64 length)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw FileAccessError(sourcePath, source.errorString());
    if (!source.seek(offset))
        throw FileAccessError(sourcePath, source.errorString());
    part.bytes.resize(length);
    qint64 read = 0;
    while (read < length) {
        const qint64 n = source.read(part.bytes.data() + read, length - read);
        if (n < 0)
            throw FileAccessError(sourcePath, source.errorString());
        if (n == 0)
            break;
        read += n;
    }
    if (read != length)
        throw KestraneAPIError::serverMessage(changedFileMessage);
    part.checksum = QString::fromLatin1(sha256Digest(part.bytes).toBase64());
}

// Starts reading a part on a worker thread. The next part is read and digested
// while the current one uploads from its file, so at most one part is ever
// held in memory and digesting costs no upload time.
PendingPartRead startPartRead(const QString& sourcePath, const MultipartUploadPlan::Part& part)
{
    PendingPartRead pending;
    pending.result = std::make_shared<PartBytes>();
    auto promise = std::make_shared<QPromise<void>>();
    pending.done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([result = pending.result, promise, sourcePath, part] {
        try {
            readPart(*result, sourcePath, part.offset, part.length);
        } catch (...) {
            result->failure = std::current_exception();
            result->bytes = QByteArray();
        }
        promise->finish();
    });
    return pending;
}

// Writes a part's bytes to a new temporary file on a worker thread and lets go
// of them. The file is removed if writing fails.
QCoro::Task<QString> writeTemporaryPart(std::shared_ptr<PartBytes> part, QString path)
{
    auto failure = std::make_shared<std::exception_ptr>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([part, path, failure, promise] {
        try {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                throw FileAccessError(path, file.errorString());
            if (file.write(part->bytes) != part->bytes.size() || !file.flush()) {
                const QString reason = file.errorString();
                file.close();
                QFile::remove(path);
                throw FileAccessError(path, reason);
            }
        } catch (...) {
            *failure = std::current_exception();
        }
        part->bytes = QByteArray();
        promise->finish();
    });
    co_await done;
    if (*failure)
        std::rethrow_exception(*failure);
    co_return path;
}

bool isGoneSession(const KestraneAPIError& error)
{
    return error.kind() == KestraneAPIError::Kind::httpError && (error.statusCode() == 404 || error.statusCode() == 410);
}

} // namespace

QCoro::Task<MultipartUploadCompletion> KestraneAPIClient::uploadArtifactMultipart(
    QString artifactID, QString filePath, QString mimeType, QString target, std::optional<QString> mediaType,
    std::optional<qint64> offsetMilliseconds, std::optional<qint64> captureSequence, std::optional<QUuid> recordingSessionID,
    std::optional<MultipartUploadCheckpoint> checkpoint, MultipartCheckpointHandler onCheckpoint, RequestContext context)
{
    const qint64 fileSize = currentFileSize(filePath);
    if (fileSize > CaptureUploadSizePolicy::maximumUploadBytes)
        throw CaptureFileSizeError(fileSize, CaptureUploadSizePolicy::maximumUploadBytes);

    // A new upload reports its own id before the service first sees it, so a
    // restart after a crash opens the same session again.
    MultipartUploadCheckpoint state;
    if (checkpoint) {
        state = *checkpoint;
    } else {
        state = MultipartUploadCheckpoint::fresh(KestraneFoundation::makeUUID());
        co_await onCheckpoint(state);
    }

    APIRequestOptions options;
    options.context = context;
    const QString uploadsPath =
        APIPath(QStringLiteral("/api/v3/artifacts")).segment(artifactID).literal(QStringLiteral("multipart-uploads")).text();

    MultipartUploadSession session;
    bool needsSession = !state.sessionId;
    if (state.sessionId) {
        bool gone = false;
        try {
            const QString path = APIPath(uploadsPath).segment(*state.sessionId).text();
            session = co_await request<MultipartUploadSession>(path, "GET", options);
        } catch (const KestraneAPIError& error) {
            if (!isGoneSession(error))
                throw;
            gone = true;
        }
        if (gone) {
            // The service no longer knows the session (lapsed or dropped):
            // asking for it again would fail for ever, so start a new upload.
            state = MultipartUploadCheckpoint::fresh(KestraneFoundation::makeUUID());
            co_await onCheckpoint(state);
            needsSession = true;
        }
    }
    if (needsSession) {
        InitiateMultipartUploadRequest body;
        body.clientUploadId = state.clientUploadId;
        body.target = target;
        body.fileName = QFileInfo(filePath).fileName();
        body.contentType = mimeType;
        body.fileSize = fileSize;
        body.mediaType = mediaType;
        if (offsetMilliseconds)
            body.offsetMilliseconds = std::max<qint64>(*offsetMilliseconds, 0);
        body.captureSequence = captureSequence;
        body.recordingSessionId = recordingSessionID;
        session = co_await request<MultipartUploadSession>(uploadsPath, "POST", std::move(body), options);
    }

    // The service's list of parts wins over the one kept locally.
    state = MultipartUploadCheckpoint::bound(state.clientUploadId, session);
    co_await onCheckpoint(state);
    if (session.fileSize != fileSize || session.partSize < 1)
        throw KestraneAPIError::serverMessage(changedFileMessage);
    const auto plan = MultipartUploadPlan::make(fileSize, session.partSize);
    if (!plan)
        throw KestraneAPIError::invalidResponse();

    const QString sessionPath = APIPath(uploadsPath).segment(session.sessionId).text();
    // Parts travel on connections of their own, which end with this attempt: a
    // connection that object storage dropped is never handed to the next
    // attempt or to the client's other requests.
    QNetworkAccessManager storageNetwork;
    KestraneAPIClient storage(baseURL(), sharedCredentialStore(), &storageNetwork, metadata());
    const QString uploadToken = KestraneFoundation::lowerUUIDString(KestraneFoundation::makeUUID());
    const std::vector<MultipartUploadPlan::Part> missing = plan->missingParts(session.uploadedParts);
    std::optional<PendingPartRead> pending;
    if (!missing.empty())
        pending = startPartRead(filePath, missing.front());
    // The next part's file, begun while the checkpoint of the part before it
    // is kept.
    struct NextPartFile {
        QString path;
        QString checksum;
        QCoro::Task<QString> writing;
        // Its address, asked for while the checkpoint is kept.
        QCoro::Task<PresignMultipartPartResponse> presigning;
    };
    std::optional<NextPartFile> next;
    for (std::size_t index = 0; index < missing.size(); ++index) {
        const MultipartUploadPlan::Part& part = missing[index];
        TemporaryPartFile temporary;
        QString checksum;
        std::optional<QCoro::Task<QString>> writing;
        std::optional<QCoro::Task<PresignMultipartPartResponse>> presigning;
        if (next) {
            // A stop is seen by the presign below, once the file is complete.
            temporary.path = std::move(next->path);
            checksum = std::move(next->checksum);
            writing = std::move(next->writing);
            presigning = std::move(next->presigning);
            next.reset();
        } else {
            context.throwIfCancelled();
            co_await pending->done;
            const std::shared_ptr<PartBytes> bytes = pending->result;
            pending.reset();
            if (bytes->failure)
                std::rethrow_exception(bytes->failure);
            checksum = bytes->checksum;
            temporary.path = temporaryPartPath(uploadToken, part.number);
            // The part's file is written while its address is asked for: the
            // presign needs only the length and the checksum.
            writing = writeTemporaryPart(bytes, temporary.path);
        }
        bool written = false;
        const QString presignPath = sessionPath + QStringLiteral("/parts/") + QString::number(part.number);

        std::optional<MultipartUploadedPart> accepted;
        for (int extraPresigns = 0; !accepted;) {
            PresignMultipartPartRequest presignBody{part.length, checksum};
            std::optional<PresignMultipartPartResponse> answer;
            std::exception_ptr presignFailure;
            try {
                if (presigning) {
                    auto early = std::move(*presigning);
                    presigning.reset();
                    answer = co_await std::move(early);
                } else {
                    answer = co_await request<PresignMultipartPartResponse>(presignPath, "POST", std::move(presignBody), options);
                }
            } catch (...) {
                presignFailure = std::current_exception();
            }
            if (!written) {
                // Finished, however the presign went, before the part is left,
                // so that its file is never written after it was removed. A
                // failed write comes first, as it did before the presign.
                written = true;
                co_await std::move(*writing);
                if (!presignFailure && index + 1 < missing.size())
                    pending = startPartRead(filePath, missing[index + 1]);
            }
            if (presignFailure)
                std::rethrow_exception(presignFailure);
            const PresignMultipartPartResponse& presigned = *answer;
            const QUrl url(presigned.uploadUrl, QUrl::StrictMode);
            // The part's bytes go only to a secure address (plain http only on this machine).
            if (!url.isValid() || url.isRelative() || !isSecureServiceURL(url))
                throw KestraneAPIError::invalidResponse();

            // Object storage gets the bytes, their length and their checksum and
            // nothing else: no credentials and no client headers.
            APIRequest put;
            put.url = url;
            put.method = "PUT";
            put.timeout = partUploadTimeout;
            put.setHeader("Content-Length", QByteArray::number(part.length));
            put.setHeader("x-amz-checksum-sha256", checksum.toLatin1());
            const APIResponse response = co_await storage.performUpload(std::move(put), temporary.path, context);

            if (response.statusCode == 403 && extraPresigns < extraPresignsPerPart) {
                ++extraPresigns;
                continue;
            }
            const auto etag = response.header("ETag");
            if (response.statusCode < 200 || response.statusCode > 299 || !etag || etag->isEmpty())
                throw KestraneAPIError::httpError(
                    response.statusCode, QStringLiteral("The upload service rejected part %1.").arg(part.number));
            accepted = MultipartUploadedPart{part.number, QString::fromLatin1(*etag), part.length, checksum};
        }
        state.recordPart(*accepted);
        // The part has ended and its file goes. While its checkpoint is kept,
        // the next part's file is written if its bytes are ready.
        QFile::remove(temporary.path);
        temporary.path.clear();
        if (pending && pending->done.isFinished() && !pending->result->failure) {
            const std::shared_ptr<PartBytes> bytes = pending->result;
            pending.reset();
            const MultipartUploadPlan::Part& following = missing[index + 1];
            const QString path = temporaryPartPath(uploadToken, following.number);
            PresignMultipartPartRequest presignBody{following.length, bytes->checksum};
            const QString followingPresignPath = sessionPath + QStringLiteral("/parts/") + QString::number(following.number);
            auto writingFile = writeTemporaryPart(bytes, path);
            auto presignTask =
                request<PresignMultipartPartResponse>(followingPresignPath, "POST", std::move(presignBody), options);
            next = NextPartFile{path, bytes->checksum, std::move(writingFile), std::move(presignTask)};
        }
        std::exception_ptr stopped;
        try {
            co_await onCheckpoint(state);
        } catch (...) {
            stopped = std::current_exception();
        }
        if (stopped) {
            if (next) {
                // Complete before it is removed, so that nothing writes it after.
                TemporaryPartFile abandoned{next->path};
                try {
                    co_await std::move(next->writing);
                } catch (...) {
                }
                try {
                    co_await std::move(next->presigning);
                } catch (...) {
                }
            }
            std::rethrow_exception(stopped);
        }
    }

    // Parts are listed once each, in ascending order, as the plan cuts them.
    const auto parts = plan->assembly(state.completedParts);
    if (!parts)
        throw KestraneAPIError::invalidResponse();
    CompleteMultipartUploadRequest completion;
    for (const MultipartUploadedPart& part : *parts) {
        if (!part.checksumSha256)
            throw KestraneAPIError::serverMessage(
                QStringLiteral("The upload service did not return a checksum for part %1.").arg(part.partNumber));
        completion.parts.push_back({part.partNumber, part.etag, *part.checksumSha256});
    }
    QByteArray completionBody = KestraneFoundation::encodeJSONBytes(completion);
    const QByteArray data =
        co_await requestData(sessionPath + QStringLiteral("/complete"), "POST", std::move(completionBody), options);
    auto answer = decodeAPIResponse<CompleteMultipartUploadResponse>(data);
    // A refused assembly must not read as a finished upload.
    if (!answer.success)
        throw KestraneAPIError::serverMessage(
            serverMessage(data).value_or(QStringLiteral("The upload service could not assemble the file.")));
    if (answer.artifact)
        co_return MultipartUploadCompletion{std::move(*answer.artifact)};
    if (answer.media)
        co_return MultipartUploadCompletion{std::move(*answer.media)};
    throw KestraneAPIError::invalidResponse();
}

QCoro::Task<void> KestraneAPIClient::abortArtifactMultipartUpload(QString artifactID, QString sessionID,
                                                                  RequestContext context)
{
    const QString path = APIPath(QStringLiteral("/api/v3/artifacts"))
                             .segment(artifactID)
                             .literal(QStringLiteral("multipart-uploads"))
                             .segment(sessionID)
                             .text();
    APIRequestOptions options;
    options.context = context;
    co_await request<MultipartUploadSession>(path, "DELETE", std::move(options));
}

} // namespace KestraneMac
