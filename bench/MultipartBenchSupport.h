// Bare presigned part PUTs against the local service's object store: the
// wire work of a multipart upload with the service storing and digesting
// every part as it does the client's, and nothing else. Shared by the
// benchmarks whose reference is that work.
#pragma once

#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/MultipartUpload.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>
#include <KestraneSupport/SHA256Digest.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/UUIDText.h>

#include "LocalServiceBenchSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>
#include <vector>

namespace MultipartBench {

using namespace KestraneMac;
using namespace KestraneFoundation;

// Bytes [offset, offset + length) of a file, read as the client reads its
// part files.
class FileWindow : public QIODevice {
public:
    FileWindow(const QString& path, qint64 offset, qint64 length) : m_file(path), m_offset(offset), m_length(length) {}
    bool open(OpenMode mode) override
    {
        return m_file.open(QIODevice::ReadOnly) && m_file.seek(m_offset) && QIODevice::open(mode);
    }
    qint64 size() const override { return m_length; }
    bool seek(qint64 position) override { return QIODevice::seek(position) && m_file.seek(m_offset + position); }

protected:
    qint64 readData(char* data, qint64 maximum) override
    {
        return m_file.read(data, std::min(maximum, m_length - pos()));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_offset;
    qint64 m_length;
};

struct BarePart {
    qint64 offset = 0;
    qint64 length = 0;
    QString checksum;
    QUrl url;
};

// Opens an upload session of its own and presigns every part of the
// service's part size, untimed.
inline QCoro::Task<std::vector<BarePart>> presignBareParts(KestraneAPIClient& client, QString path)
{
    const qint64 size = QFileInfo(path).size();
    const auto created = co_await client.createArtifact(CreateArtifactRequest::finishedCapture(
        makeUUID(), QStringLiteral("Audio capture"), std::nullopt, size, true, std::nullopt));
    InitiateMultipartUploadRequest initiate;
    initiate.clientUploadId = lowerUUIDString(makeUUID());
    initiate.target = QStringLiteral("primary");
    initiate.fileName = QFileInfo(path).fileName();
    initiate.contentType = QStringLiteral("audio/mp4");
    initiate.fileSize = size;
    const QString uploads = QStringLiteral("/api/v3/artifacts/") + created.artifact.artifactId + QStringLiteral("/multipart-uploads");
    const auto session = co_await client.request<MultipartUploadSession>(uploads, "POST", std::move(initiate));
    std::vector<BarePart> parts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || session.partSize < 1)
        co_return parts;
    for (qint64 offset = 0, number = 1; offset < size; offset += session.partSize, ++number) {
        BarePart part;
        part.offset = offset;
        part.length = std::min<qint64>(session.partSize, size - offset);
        file.seek(offset);
        part.checksum = QString::fromLatin1(sha256Digest(file.read(part.length)).toBase64());
        PresignMultipartPartRequest presign{part.length, part.checksum};
        const auto presigned = co_await client.request<PresignMultipartPartResponse>(
            uploads + QLatin1Char('/') + session.sessionId + QStringLiteral("/parts/") + QString::number(number), "POST",
            std::move(presign));
        part.url = QUrl(presigned.uploadUrl);
        parts.push_back(part);
    }
    co_return parts;
}

// The bare PUTs of the parts, one after another.
inline QCoro::Task<double> barePartPuts(QNetworkAccessManager& network, QString path, std::vector<BarePart> parts)
{
    QElapsedTimer timer;
    timer.start();
    for (const BarePart& part : parts) {
        FileWindow body(path, part.offset, part.length);
        if (!body.open(QIODevice::ReadOnly))
            co_return -1.0;
        QNetworkRequest request(part.url);
        request.setHeader(QNetworkRequest::ContentLengthHeader, part.length);
        request.setRawHeader("x-amz-checksum-sha256", part.checksum.toLatin1());
        std::unique_ptr<QNetworkReply> reply(network.put(request, &body));
        co_await awaitReply(reply.get());
        if (reply->error() != QNetworkReply::NoError || reply->rawHeader("ETag").isEmpty())
            co_return -1.0;
    }
    co_return timer.nsecsElapsed() / 1e6;
}

} // namespace MultipartBench
