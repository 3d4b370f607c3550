#include <KestraneDocuments/DocumentEvidence/DocumentEvidenceImageLoader.h>

#include <KestraneFoundation/Cancellation.h>

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace KestraneDocuments {

namespace DocumentEvidenceImageLoaderDetail {

bool isLoopbackHost(const QString& host)
{
    const QString lower = host.toLower();
    if (lower == QLatin1String("localhost") || lower == QLatin1String("::1") || lower == QLatin1String("[::1]"))
        return true;
    const QStringList parts = lower.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
    }
    return true;
}

} // namespace DocumentEvidenceImageLoaderDetail

DocumentEvidenceImageLoader::DocumentEvidenceImageLoader(KestraneFoundation::HTTPByteStreamOpener open)
    : m_open(std::move(open))
{
}

bool DocumentEvidenceImageLoader::isAllowedURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("http") && DocumentEvidenceImageLoaderDetail::isLoopbackHost(url.host());
}

QCoro::Task<std::optional<QImage>> DocumentEvidenceImageLoader::image(QUrl url, int maxPixelSize,
                                                                       std::stop_token stop) const
{
    if (!isAllowedURL(url) || !m_open)
        co_return std::nullopt;
    KestraneFoundation::HTTPStreamRequest request;
    request.url = url;
    request.method = "GET";
    request.idleTimeout = std::chrono::seconds(30);
    KestraneFoundation::HTTPByteStreamOpener open = m_open;
    const std::unique_ptr<KestraneFoundation::HTTPByteStream> response = co_await open(std::move(request), stop);

    if (!response || response->statusCode() != 200)
        co_return std::nullopt;
    const auto contentType = response->contentType();
    if (!contentType || !KestraneFoundation::mediaType(*contentType).startsWith("image/"))
        co_return std::nullopt;
    if (const auto length = response->expectedContentLength(); length && *length > maximumBytes)
        co_return std::nullopt;

    QByteArray body;
    while (true) {
        const QByteArray chunk = co_await response->read(stop);
        if (chunk.isEmpty())
            break;
        if (body.size() + chunk.size() > maximumBytes)
            co_return std::nullopt;
        body.append(chunk);
    }
    KestraneFoundation::throwIfCancelled(stop);
    co_return downsample(body, maxPixelSize);
}

std::optional<QImage> DocumentEvidenceImageLoader::downsample(const QByteArray& data, int maxPixelSize)
{
    if (maxPixelSize <= 0 || data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Decoders that can scale (JPEG) then never hold the full picture; Qt's
    // allocation limit still refuses a picture too large to decode at all.
    const QSize size = reader.size();
    const int longer = std::max(size.width(), size.height());
    if (size.isValid() && longer > maxPixelSize) {
        const double factor = double(maxPixelSize) / double(longer);
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * factor))),
                                   std::max(1, int(std::lround(size.height() * factor)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > maxPixelSize)
        image = image.scaled(maxPixelSize, maxPixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace KestraneDocuments
