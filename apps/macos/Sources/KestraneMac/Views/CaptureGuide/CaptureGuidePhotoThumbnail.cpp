/*
 * Draws one photo of a capture guide, finding its address first if none was given and then loading
 * the picture. The first show starts the address fetch, its answer leads to loadImage, and the
 * picture's answer leads to refresh, which publishes the state and repaints. Each step is a
 * coroutine with its own stop source, and a late answer is checked against what the widget now
 * wants before it is kept. A failure in either step arrives as an empty optional, so the callbacks
 * handle no exceptions.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuidePhotoThumbnail.h>

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneDesignSystem/KestraneColor.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QCoroCore>
#include <QPainter>

namespace KestraneMac {

namespace {

// Parameters are taken by value because the coroutine keeps its own copies across the await; a
// reference to the caller's data could dangle while the fetch runs. An empty result stands alike
// for a missing coordinator, a source without an address, an unusable address and a thrown error.
QCoro::Task<std::optional<QUrl>> thumbnailResolveURL(QPointer<CaptureGuideCoordinator> coordinator, QString captureID,
                                                     CaptureGuideEvidence evidence, std::stop_token stop)
{
    if (!coordinator)
        co_return std::nullopt;
    try {
        auto fetching = coordinator->source(captureID, evidence, stop);
        const CaptureGuideSource source = co_await std::move(fetching);
        if (!source.url)
            co_return std::nullopt;
        // Strict parsing makes a malformed address invalid instead of repairing it, and the scheme
        // check turns away relative ones: "photos/1.jpg" parses but has no scheme, so the result
        // is empty.
        const QUrl url(*source.url, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            co_return std::nullopt;
        co_return url;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QImage>> thumbnailLoadImage(CaptureGuideViewEnvironment::ImageLoader load, QUrl url, int side,
                                                      std::stop_token stop)
{
    if (!load)
        co_return std::nullopt;
    try {
        auto loading = load(url, side, stop);
        co_return co_await std::move(loading);
    } catch (...) {
        co_return std::nullopt;
    }
}

void thumbnailStop(std::unique_ptr<std::stop_source>& task)
{
    if (task)
        task->request_stop();
    task.reset();
}

} // namespace

CaptureGuidePhotoThumbnail::CaptureGuidePhotoThumbnail(CaptureGuideViewEnvironment environment, QString captureID,
                                                       CaptureGuideEvidence evidence, std::optional<QUrl> mediaURL,
                                                       ContentMode mode, QWidget* parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_captureID(std::move(captureID))
    , m_evidence(std::move(evidence))
    , m_mediaURL(std::move(mediaURL))
    , m_mode(mode)
{
    setObjectName(QStringLiteral("captureGuidePhotoThumbnail"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    refresh();
}

CaptureGuidePhotoThumbnail::~CaptureGuidePhotoThumbnail()
{
    thumbnailStop(m_sourceTask);
    thumbnailStop(m_imageTask);
}

void CaptureGuidePhotoThumbnail::setEvidence(const CaptureGuideEvidence& evidence, const std::optional<QUrl>& mediaURL)
{
    // Compared before m_evidence is overwritten, or the ids would always match. Before the first
    // show no address fetch starts here; showEvent does that later with the newest evidence.
    const bool newSource = evidence.sourceId != m_evidence.sourceId;
    m_evidence = evidence;
    m_mediaURL = mediaURL;
    if (newSource && m_started)
        start();
    else
        loadImage();
    refresh();
}

void CaptureGuidePhotoThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        start();
    }
}

void CaptureGuidePhotoThumbnail::start()
{
    thumbnailStop(m_sourceTask);
    // Raised even when an address was given, so an answer still on its way from an earlier fetch
    // no longer matches and is dropped.
    const std::uint64_t run = ++m_sourceRun;
    // Until the new fetch answers, the earlier address stays.
    if (!m_mediaURL) {
        m_sourceTask = std::make_unique<std::stop_source>();
        QCoro::connect(thumbnailResolveURL(m_environment.coordinator, m_captureID, m_evidence, m_sourceTask->get_token()), this,
                       [this, run](std::optional<QUrl> url) {
                           // The answer for a photo since replaced is not this one's address.
                           if (run != m_sourceRun)
                               return;
                           m_sourceTask.reset();
                           m_resolvedURL = std::move(url);
                           loadImage();
                           refresh();
                       });
    }
    loadImage();
}

void CaptureGuidePhotoThumbnail::loadImage()
{
    const auto url = imageURL();
    // The same address keeps its picture, or its failure, without another load; two empty
    // addresses also count as equal.
    if (url == m_loadedURL)
        return;
    thumbnailStop(m_imageTask);
    m_loadedURL = url;
    m_image.reset();
    m_imageFailed = false;
    if (!url)
        return;
    m_imageTask = std::make_unique<std::stop_source>();
    const int side = 1024;
    QCoro::connect(thumbnailLoadImage(m_environment.loadImage, *url, side, m_imageTask->get_token()), this,
                   [this, loaded = *url](std::optional<QImage> image) {
                       if (m_loadedURL != loaded)
                           return;
                       m_imageTask.reset();
                       m_image = std::move(image);
                       m_imageFailed = !m_image;
                       refresh();
                   });
    refresh();
}

QString CaptureGuidePhotoThumbnail::displayState() const
{
    // An address with neither picture nor failure yet means loading. Without an address only the
    // status "processing" reads as loading, so a fetch under way for any other status shows the
    // placeholder.
    if (imageURL()) {
        if (m_image)
            return QStringLiteral("image");
        if (m_imageFailed)
            return QStringLiteral("failed");
        return QStringLiteral("loading");
    }
    return m_evidence.sourceStatus == QStringLiteral("processing") ? QStringLiteral("loading") : QStringLiteral("placeholder");
}

void CaptureGuidePhotoThumbnail::refresh()
{
    const QString state = displayState();
    QString symbol;
    if (state == QStringLiteral("failed"))
        symbol = QStringLiteral("photo.badge.exclamationmark");
    else if (state == QStringLiteral("placeholder"))
        symbol = QStringLiteral("photo");
    // Read before the property is overwritten; the signal goes out only after both properties are
    // set, so a listener sees matching values.
    const bool changed = property("displayState").toString() != state;
    setProperty("displayState", state);
    setProperty("symbolName", symbol);
    update();
    if (changed)
        emit displayStateChanged();
}

void CaptureGuidePhotoThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    if (m_image && !m_image->isNull()) {
        QSizeF size = m_image->size();
        // Scaling keeps the proportions and the target is centred: a 200 by 100 picture in a 36 by
        // 36 box becomes 72 by 36 at x -18 with fill, cut by the clip, or 36 by 18 at y 9 with
        // fit.
        size.scale(box.size(), m_mode == ContentMode::fit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                            size.height());
        painter.setClipRect(box);
        painter.drawImage(target, *m_image);
        return;
    }
    painter.fillRect(box, KestraneColor::surfaceInset());
    const QString symbol = property("symbolName").toString();
    if (!symbol.isEmpty()) {
        const qreal side = std::min<qreal>(20, std::min(box.width(), box.height()) * 0.5);
        KestraneSymbol::paint(painter, symbol, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
                              KestraneColor::textSecondary());
    } else {
        // A still spinner mark: the mini progress indicator's ring.
        const qreal side = 12;
        QPen pen(KestraneColor::textSecondary(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock, so the arc
        // starts at the top and leaves the upper right quarter open.
        painter.drawArc(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), 90 * 16, 270 * 16);
    }
}

} // namespace KestraneMac
