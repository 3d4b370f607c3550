/*
 * Loads an evidence picture in a coroutine and paints it to fill the frame, or paints a symbol in
 * its place. Showing the widget, or changing its evidence or controller while visible, goes
 * through reload(), which stops the running load, drops the old picture and starts afresh. Hiding
 * and destruction stop the load. A result is stored with the key it was started for, and painting
 * compares that key with the current one.
 */
#include <KestraneDocumentsViews/DocumentEvidence/DocumentEvidenceThumbnail.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>

namespace KestraneDocumentsViews {

namespace {

// Parameters are taken by value because the coroutine outlives the call that starts it; references
// could dangle after the first suspension. The shared controller stays alive for the load, while
// the view is held weakly.
QCoro::Task<void> thumbnailLoad(QPointer<DocumentEvidenceThumbnail> view,
                                               std::shared_ptr<KestraneDocuments::ArtifactDocumentController> controller,
                                               KestraneDocuments::DocumentEvidence evidence,
                                               std::shared_ptr<std::stop_source> source,
                                               std::function<void(DocumentEvidenceThumbnail&, QImage)> apply)
{
    const std::stop_token stop = source->get_token();
    std::optional<QImage> image;
    try {
        image = co_await controller->image(evidence, KestraneDocuments::ArtifactDocumentController::thumbnailPixelSize, stop);
    } catch (...) {
        // No picture and no message: the placeholder stays.
        co_return;
    }
    // The view may have been destroyed, hidden or given another key during the wait, so this is
    // checked before touching it.
    if (!view || stop.stop_requested() || !image)
        co_return;
    apply(*view, std::move(*image));
}

} // namespace

DocumentEvidenceThumbnail::DocumentEvidenceThumbnail(const DocumentEnvironment& environment,
                                                     KestraneDocuments::DocumentEvidence evidence, QWidget* parent)
    : QWidget(parent)
    , m_theme(environment.documentTheme)
    , m_controller(environment.documentEvidenceController)
    , m_evidence(std::move(evidence))
{
    setObjectName(QStringLiteral("document.evidence-thumbnail"));
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

DocumentEvidenceThumbnail::~DocumentEvidenceThumbnail()
{
    cancel();
}

DocumentEvidenceThumbnail::Identity DocumentEvidenceThumbnail::identity() const
{
    return Identity{m_controller.data(), m_evidence};
}

bool DocumentEvidenceThumbnail::showsImage() const
{
    // The comparison matters for a hidden view: a new evidence or controller changes the key there
    // without clearing the old picture.
    return m_loaded && m_loaded->identity == identity();
}

QString DocumentEvidenceThumbnail::placeholderSymbol() const
{
    return m_evidence.status == KestraneDocuments::DocumentEvidenceStatus::unavailable
               ? QStringLiteral("photo.badge.exclamationmark")
               : QStringLiteral("photo");
}

void DocumentEvidenceThumbnail::setEvidence(KestraneDocuments::DocumentEvidence evidence)
{
    if (m_evidence == evidence)
        return;
    m_evidence = std::move(evidence);
    // A hidden view waits for showEvent() to load.
    if (isVisible())
        reload();
    update();
}

void DocumentEvidenceThumbnail::setController(KestraneDocuments::ArtifactDocumentController* controller)
{
    if (m_controller.data() == controller)
        return;
    m_controller = controller;
    if (isVisible())
        reload();
    update();
}

void DocumentEvidenceThumbnail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    reload();
}

void DocumentEvidenceThumbnail::hideEvent(QHideEvent* event)
{
    cancel();
    QWidget::hideEvent(event);
}

void DocumentEvidenceThumbnail::cancel()
{
    // The coroutine shares the stop source, so dropping the handle alone would let the load run to
    // its end.
    if (m_load)
        m_load->request_stop();
    m_load.reset();
}

void DocumentEvidenceThumbnail::reload()
{
    cancel();
    // Cleared before the early return, so evidence that is not available falls back to the
    // placeholder.
    m_loaded.reset();
    if (m_evidence.status != KestraneDocuments::DocumentEvidenceStatus::available || !m_controller)
        return;
    ++m_loads;
    m_load = std::make_shared<std::stop_source>();
    // Fixed at the start: the picture is filed under what was asked for, not under what is current
    // when it arrives.
    const Identity key = identity();
    // Runs on after its handle is dropped; the stop source ends it early.
    auto loading = thumbnailLoad(QPointer<DocumentEvidenceThumbnail>(this), m_controller->shared_from_this(), m_evidence,
                                 m_load, [key](DocumentEvidenceThumbnail& view, QImage image) {
                                     view.m_loaded = Loaded{key, std::move(image)};
                                     view.update();
                                 });
    Q_UNUSED(loading);
}

void DocumentEvidenceThumbnail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    if (showsImage()) {
        const QImage& image = m_loaded->image;
        // Covers the frame and centres the excess, which the clip cuts off: a 400 x 200 picture in
        // a 100 x 100 frame becomes 200 x 100, drawn from x = -50.
        const QSize filled = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - filled.width()) / 2, (height() - filled.height()) / 2, filled.width(), filled.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
        return;
    }
    painter.fillRect(rect(), m_theme.canvas);
    const int side = std::min(24, std::min(width(), height()));
    KestraneSymbol::paint(painter, placeholderSymbol(),
                          QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), m_theme.secondary);
}

} // namespace KestraneDocumentsViews
