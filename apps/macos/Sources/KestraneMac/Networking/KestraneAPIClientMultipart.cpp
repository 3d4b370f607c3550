// The resumable multipart upload of KestraneAPIClient.
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Networking/CaptureUploadSizePolicy.h>
#include <KestraneMac/Models/MultipartUpload.h>
#include <KestraneMac/Networking/APIPath.h>
#include <KestraneMac/Models/FileAccessError.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneMac/Networking/MultipartUploadPlan.h>
#include <KestraneSupport/SHA256Digest.h>

#include <KestraneFoundation/UUIDText.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QPromise>
#include <QThreadPool>

#include <deque>
#include <memory>
#include <stop_token>
#include <utility>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

constexpr int extraPresignsPerPart = 2;
constexpr std::chrono::milliseconds partUploadTimeout{1800 * 1000};
const QString changedFileMessage = QStringLiteral("The local capture file changed during upload.");
// Files are read and copied in blocks of this size: a part is never held
// whole in memory.
constexpr qint64 partBlockBytes = 1024 * 1024;
// How many checkpoints may wait to be reported while parts go on: a slow
// durable write of the caller's is absorbed without holding up the transfer.
// Such a write takes a few milliseconds, but now and then, while the disk
// commits its journal under the upload's own writes, more than half a second,
// which is some ten parts on a fast link. A checkpoint is a few hundred bytes.
constexpr std::size_t checkpointsWaitingAtMost = 16;

// Removes the part's temporary file when the part is left, however it ends.
struct TemporaryPartFile {
    QString path;
    TemporaryPartFile() = default;
    explicit TemporaryPartFile(QString file) : path(std::move(file)) {}
    TemporaryPartFile(TemporaryPartFile&& other) noexcept : path(std::exchange(other.path, QString())) {}
    TemporaryPartFile& operator=(TemporaryPartFile&&) = delete;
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

// Opens the source at a part's offset.
void openPartSource(QFile& source, qint64 offset)
{
    if (!source.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw FileAccessError(source.fileName(), source.errorString());
    if (!source.seek(offset))
        throw FileAccessError(source.fileName(), source.errorString());
}

// Reads the next block of a part; what remains of the part when the source
// ends early, which is then a changed file.
qint64 readPartBlock(QFile& source, QByteArray& block, qint64 remaining)
{
    const qint64 n = source.read(block.data(), std::min<qint64>(block.size(), remaining));
    if (n < 0)
        throw FileAccessError(source.fileName(), source.errorString());
    if (n == 0)
        throw KestraneAPIError::serverMessage(changedFileMessage);
    return n;
}

// Copies a part of the source into a new temporary file on a worker thread,
// digesting its bytes on the way: one read of the source per part. Gives the
// part's checksum; the new file is removed if copying fails.
QCoro::Task<QString> preparePartFile(QString sourcePath, MultipartUploadPlan::Part part, QString path)
{
    struct Outcome {
        QString checksum;
        std::exception_ptr failure;
    };
    auto outcome = std::make_shared<Outcome>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([sourcePath, part, path, outcome, promise] {
        QFile file(path);
        try {
            QFile source(sourcePath);
            openPartSource(source, part.offset);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner))
                throw FileAccessError(path, file.errorString());
            SHA256Stream digest;
            QByteArray block(std::min<qint64>(part.length, partBlockBytes), Qt::Uninitialized);
            for (qint64 remaining = part.length; remaining > 0;) {
                const qint64 n = readPartBlock(source, block, remaining);
                digest.add(QByteArrayView(block.constData(), n));
                if (file.write(block.constData(), n) != n)
                    throw FileAccessError(path, file.errorString());
                remaining -= n;
            }
            file.close();
            if (file.error() != QFileDevice::NoError)
                throw FileAccessError(path, file.errorString());
            outcome->checksum = QString::fromLatin1(digest.finish().toBase64());
        } catch (...) {
            outcome->failure = std::current_exception();
            file.close();
            QFile::remove(path);
        }
        promise->finish();
    });
    co_await done;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return outcome->checksum;
}

// A part on its way: its file being written and digested. Its checksum is
// known once `preparing` has been awaited.
struct PreparedPart {
    TemporaryPartFile file;
    std::optional<QCoro::Task<QString>> preparing;
    QString checksum;
};

// Checkpoints waiting to be reported to the caller, who keeps each one on
// disk. They are reported one at a time, in order, while later parts go on
// transferring; a failure stops that transfer at once and wins over
// whatever it caused.
struct CheckpointQueue {
    std::deque<MultipartUploadCheckpoint> waiting;
    std::exception_ptr failure;
};

QCoro::Task<void> reportCheckpoints(KestraneAPIClient::MultipartCheckpointHandler onCheckpoint,
                                    std::shared_ptr<CheckpointQueue> queue, std::shared_ptr<std::stop_source> halt)
{
    while (!queue->waiting.empty() && !queue->failure) {
        MultipartUploadCheckpoint state = std::move(queue->waiting.front());
        queue->waiting.pop_front();
        try {
            auto reporting = onCheckpoint(std::move(state));
            co_await std::move(reporting);
        } catch (...) {
            queue->failure = std::current_exception();
            queue->waiting.clear();
            halt->request_stop();
        }
    }
}

// Waits until every checkpoint given so far has been reported.
QCoro::Task<void> finishReporting(std::optional<QCoro::Task<void>>& reporter)
{
    if (!reporter)
        co_return;
    auto joining = std::move(*reporter);
    reporter.reset();
    co_await std::move(joining);
}

// Lets a part that will not be sent finish writing its file before the file is
// removed, so that nothing writes or makes the file after.
QCoro::Task<void> settleAbandonedPart(PreparedPart part)
{
    if (!part.preparing)
        co_return;
    try {
        auto preparing = std::move(*part.preparing);
        part.preparing.reset();
        co_await std::move(preparing);
    } catch (...) {
    }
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
    // A part's presign and transfer stop when the caller stops, and when a
    // checkpoint of an earlier part, kept meanwhile, fails.
    auto halt = std::make_shared<std::stop_source>();
    const std::stop_callback forwardStop(context.stopToken, [halt] { halt->request_stop(); });
    RequestContext partContext = context;
    partContext.stopToken = halt->get_token();
    APIRequestOptions partOptions = options;
    partOptions.context = partContext;
    // Begins a part: its file is written and digested on a worker thread.
    const auto prepare = [&](std::size_t index) {
        const MultipartUploadPlan::Part& part = missing[index];
        TemporaryPartFile file(temporaryPartPath(uploadToken, part.number));
        auto preparing = preparePartFile(filePath, part, file.path);
        return PreparedPart{std::move(file), std::move(preparing), QString()};
    };
    // The next part, begun while the part before it is on the wire.
    std::optional<PreparedPart> next;
    // Reports the checkpoints of accepted parts while later parts transfer;
    // the upload waits for every one of them before it assembles.
    std::optional<QCoro::Task<void>> reporter;
    const auto checkpoints = std::make_shared<CheckpointQueue>();
    for (std::size_t index = 0; index < missing.size(); ++index) {
        const MultipartUploadPlan::Part& part = missing[index];
        std::optional<PreparedPart> current;
        std::optional<MultipartUploadedPart> accepted;
        std::exception_ptr partFailure;
        try {
            if (next) {
                current.emplace(std::move(*next));
                next.reset();
            } else {
                current.emplace(prepare(index));
            }
            partContext.throwIfCancelled();
            {
                // The file is whole, or gone with the error, before anything
                // more is done with the part.
                auto preparing = std::move(*current->preparing);
                current->preparing.reset();
                current->checksum = co_await std::move(preparing);
            }
            const QString& checksum = current->checksum;
            const QString presignPath = sessionPath + QStringLiteral("/parts/") + QString::number(part.number);

            for (int extraPresigns = 0; !accepted;) {
                PresignMultipartPartRequest presignBody{part.length, checksum};
                auto presigning = request<PresignMultipartPartResponse>(presignPath, "POST", std::move(presignBody), partOptions);
                const PresignMultipartPartResponse presigned = co_await std::move(presigning);
                const QUrl url(presigned.uploadUrl, QUrl::StrictMode);
                // The part's bytes go only to a secure address (plain http only on this machine).
                if (!url.isValid() || url.isRelative() || !isSecureServiceURL(url))
                    throw KestraneAPIError::invalidResponse();

                // The next part's file is written and digested while this part
                // is on the wire: for that while two part files exist. Its
                // address is asked for only once this part is accepted.
                if (!next && index + 1 < missing.size())
                    next.emplace(prepare(index + 1));

                // Object storage gets the bytes, their length and their checksum
                // and nothing else: no credentials and no client headers.
                APIRequest put;
                put.url = url;
                put.method = "PUT";
                put.timeout = partUploadTimeout;
                put.setHeader("Content-Length", QByteArray::number(part.length));
                put.setHeader("x-amz-checksum-sha256", checksum.toLatin1());
                auto sending = storage.performUpload(std::move(put), current->file.path, partContext);
                const APIResponse response = co_await std::move(sending);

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
        } catch (...) {
            partFailure = std::current_exception();
        }
        if (partFailure) {
            if (current) {
                auto settling = settleAbandonedPart(std::move(*current));
                current.reset();
                co_await std::move(settling);
            }
            if (next) {
                auto settling = settleAbandonedPart(std::move(*next));
                next.reset();
                co_await std::move(settling);
            }
            // The checkpoint of the part before comes first: its failure is
            // what stopped this part.
            auto joining = finishReporting(reporter);
            co_await std::move(joining);
            if (checkpoints->failure)
                std::rethrow_exception(checkpoints->failure);
            std::rethrow_exception(partFailure);
        }

        state.recordPart(*accepted);
        // The part has ended and its file goes.
        current.reset();
        // This part's checkpoint is reported once those before it are, while
        // the next part transfers. One that is kept at once (or fails at
        // once) is dealt with here, before anything more is sent; the
        // transfer waits only when too many checkpoints are still waiting.
        checkpoints->waiting.push_back(state);
        if (!reporter || reporter->isReady())
            reporter.emplace(reportCheckpoints(onCheckpoint, checkpoints, halt));
        if (!reporter->isReady() && checkpoints->waiting.size() >= checkpointsWaitingAtMost) {
            auto catchingUp = finishReporting(reporter);
            co_await std::move(catchingUp);
        }
        const std::exception_ptr stopped = checkpoints->failure;
        if (stopped) {
            if (next) {
                auto settling = settleAbandonedPart(std::move(*next));
                next.reset();
                co_await std::move(settling);
            }
            std::rethrow_exception(stopped);
        }
    }
    auto lastReported = finishReporting(reporter);
    co_await std::move(lastReported);
    if (checkpoints->failure)
        std::rethrow_exception(checkpoints->failure);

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
