#pragma once

#include <KestraneFoundation/HTTPByteStream.h>

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QUrl>

class QIODevice;

#include <optional>
#include <stop_token>

namespace KestraneDocuments {

// Fetches the picture behind an evidence and decodes it straight into a small
// image, on a worker thread while the body arrives: neither the whole file nor
// the whole picture is held at once. Keeps no cache: every call fetches again,
// through the opener the application hands in (an ephemeral one: no cookies,
// no cache, no stored credentials).
class DocumentEvidenceImageLoader {
public:
    static constexpr qint64 maximumBytes = 16777216;
    // At most this much of a body waits for its decoder; the download waits
    // while the decoder catches up.
    static constexpr qint64 bufferedBytes = 262144;

    explicit DocumentEvidenceImageLoader(KestraneFoundation::HTTPByteStreamOpener open);

    // The image at the URL with neither side above maxPixelSize, or none when
    // the URL is not https (or http to a loopback host), the answer is not an
    // HTTP 200 image of at most 16 MiB, or the bytes do not decode. Transport
    // errors are passed on; a stop requested by the end of the body throws
    // CancellationError.
    QCoro::Task<std::optional<QImage>> image(QUrl url, int maxPixelSize, std::stop_token stop = {}) const;

    // The image in the bytes, turned upright and scaled down while decoding so
    // that its longer side is at most maxPixelSize; none when it does not decode.
    static std::optional<QImage> downsample(const QByteArray& data, int maxPixelSize);
    // The same from a device read from its current position, which may be a
    // sequential one whose reads wait for the bytes.
    static std::optional<QImage> downsample(QIODevice& device, int maxPixelSize);

    // https, or http to a loopback host: evidence images never travel in the
    // clear over a network.
    static bool isAllowedURL(const QUrl& url);

private:
    KestraneFoundation::HTTPByteStreamOpener m_open;
};

} // namespace KestraneDocuments
