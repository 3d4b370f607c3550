#include <KestraneDocuments/DocumentEvidence/DocumentEvidenceImageLoader.h>

#include <KestraneFoundation/Cancellation.h>

#include <QBuffer>
#include <QScopeGuard>
#include <QCoroFuture>
#include <QFuture>
#include <QImageReader>
#include <QPromise>
#include <QThreadPool>

#include <cmath>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <mutex>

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

// The bytes of one body on their way from the download, on the main thread,
// to its decoder on a worker thread.
class BodyPipe {
public:
    explicit BodyPipe(qint64 capacity) : m_capacity(capacity) {}

    // The download's side.
    void push(QByteArray chunk)
    {
        const std::lock_guard lock(m_mutex);
        // A decoder that ended takes nothing more; the download still runs
        // to its end to learn the body's length.
        if (m_decoderEnded || chunk.isEmpty())
            return;
        m_buffered += chunk.size();
        m_chunks.push_back(std::move(chunk));
        m_changed.notify_all();
    }
    // Once the whole body is in: the decoder sees its end.
    void finish()
    {
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }
    // The download stopped short: the decoder fails.
    void abandon()
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
        m_changed.notify_all();
    }
    // Done once the download may go on: the decoder took enough, or ended.
    QFuture<void> room()
    {
        const std::lock_guard lock(m_mutex);
        auto waiter = std::make_shared<QPromise<void>>();
        waiter->start();
        if (m_decoderEnded || m_buffered < m_capacity) {
            waiter->finish();
        } else {
            if (m_roomWaiter)
                m_roomWaiter->finish();
            m_roomWaiter = waiter;
        }
        return waiter->future();
    }

    // The decoder's side: waits until maxSize bytes or the end arrived. -1
    // once the download was abandoned.
    qint64 read(char* data, qint64 maxSize)
    {
        std::unique_lock lock(m_mutex);
        qint64 copied = 0;
        while (true) {
            if (m_abandoned)
                return -1;
            while (copied < maxSize && !m_chunks.empty()) {
                const QByteArray& front = m_chunks.front();
                const qint64 taken = std::min<qint64>(maxSize - copied, front.size() - m_offset);
                std::memcpy(data + copied, front.constData() + m_offset, std::size_t(taken));
                copied += taken;
                m_offset += taken;
                m_buffered -= taken;
                if (m_offset == front.size()) {
                    m_chunks.pop_front();
                    m_offset = 0;
                }
            }
            if (m_roomWaiter && m_buffered < m_capacity) {
                m_roomWaiter->finish();
                m_roomWaiter.reset();
            }
            if (copied == maxSize || m_finished)
                return copied;
            m_changed.wait(lock);
        }
    }
    bool drained()
    {
        const std::lock_guard lock(m_mutex);
        return m_abandoned || (m_finished && m_chunks.empty());
    }
    qint64 buffered()
    {
        const std::lock_guard lock(m_mutex);
        return m_buffered;
    }
    void decoderEnded()
    {
        const std::lock_guard lock(m_mutex);
        m_decoderEnded = true;
        m_chunks.clear();
        m_buffered = 0;
        if (m_roomWaiter) {
            m_roomWaiter->finish();
            m_roomWaiter.reset();
        }
    }

private:
    const qint64 m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_chunks;
    qint64 m_offset = 0;
    qint64 m_buffered = 0;
    bool m_finished = false;
    bool m_abandoned = false;
    bool m_decoderEnded = false;
    std::shared_ptr<QPromise<void>> m_roomWaiter;
};

// The pipe as the sequential device an image reader reads, on the decoder's
// thread.
class BodyPipeDevice final : public QIODevice {
public:
    explicit BodyPipeDevice(std::shared_ptr<BodyPipe> pipe) : m_pipe(std::move(pipe)) {}
    bool isSequential() const override { return true; }
    bool atEnd() const override { return QIODevice::atEnd() && m_pipe->drained(); }
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + m_pipe->buffered(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return m_pipe->read(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<BodyPipe> m_pipe;
};

// One decode on a worker thread: its picture once `done` finished.
struct BodyDecode {
    QPromise<void> promise;
    QFuture<void> done;
    std::optional<QImage> image;
};

// Decoders wait for their bytes: they get threads of their own, not the
// application's shared pool where they could hold up short jobs.
QThreadPool& bodyDecoders()
{
    static QThreadPool pool;
    static const bool sized = [] {
        pool.setMaxThreadCount(4);
        pool.setExpiryTimeout(30000);
        return true;
    }();
    (void)sized;
    return pool;
}

std::shared_ptr<BodyDecode> decodeOnWorker(std::shared_ptr<BodyPipe> pipe, int maxPixelSize)
{
    auto decode = std::make_shared<BodyDecode>();
    decode->done = decode->promise.future();
    decode->promise.start();
    bodyDecoders().start([pipe = std::move(pipe), decode, maxPixelSize] {
        std::optional<QImage> image;
        try {
            BodyPipeDevice device(pipe);
            device.open(QIODevice::ReadOnly);
            image = DocumentEvidenceImageLoader::downsample(device, maxPixelSize);
        } catch (...) {
            image.reset();
        }
        decode->image = std::move(image);
        pipe->decoderEnded();
        decode->promise.finish();
    });
    return decode;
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
    if (!isAllowedURL(url) || !m_open || maxPixelSize <= 0)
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

    namespace Detail = DocumentEvidenceImageLoaderDetail;
    auto pipe = std::make_shared<Detail::BodyPipe>(bufferedBytes);
    // Whatever ends this load early (a failure, a stop, the load dropped)
    // ends its decoder too; after the whole body it changes nothing.
    const auto release = qScopeGuard([pipe] { pipe->abandon(); });
    const std::shared_ptr<Detail::BodyDecode> decode = Detail::decodeOnWorker(pipe, maxPixelSize);
    qint64 received = 0;
    while (true) {
        const QByteArray chunk = co_await response->read(stop);
        if (chunk.isEmpty())
            break;
        received += chunk.size();
        if (received > maximumBytes)
            co_return std::nullopt;
        pipe->push(chunk);
        co_await pipe->room();
    }
    KestraneFoundation::throwIfCancelled(stop);
    pipe->finish();
    co_await decode->done;
    co_return decode->image;
}

std::optional<QImage> DocumentEvidenceImageLoader::downsample(const QByteArray& data, int maxPixelSize)
{
    if (maxPixelSize <= 0 || data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return downsample(buffer, maxPixelSize);
}

std::optional<QImage> DocumentEvidenceImageLoader::downsample(QIODevice& device, int maxPixelSize)
{
    if (maxPixelSize <= 0)
        return std::nullopt;
    QImageReader reader(&device);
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
