/*
 * Draws a bundled image as a one-colour template. A paint loads the image by name, scales it to
 * device pixels, tints it with the current colour and centres it; an image that cannot be loaded
 * leaves the widget blank.
 */
#include <KestraneDocumentsViews/DocumentEvidence/DocumentControlIcon.h>

#include <KestraneDocumentsViews/Resources/DocumentResourceBundle.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>

namespace KestraneDocumentsViews {

DocumentControlIcon::DocumentControlIcon(const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(palette().color(QPalette::WindowText))
{
    setFixedSize(20, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
}

void DocumentControlIcon::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void DocumentControlIcon::paintEvent(QPaintEvent*)
{
    const QImage source = DocumentResourceBundle::image(m_name);
    if (source.isNull())
        return;
    const qreal ratio = devicePixelRatioF();
    // Scaled in device pixels for sharpness: at a ratio of 2 the source fits 40 x 40, and the
    // ratio set on the result brings it back to 20.
    QImage scaled = source.scaled(QSize(20, 20) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled = KestraneSymbol::tinted(scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied), m_color);
    scaled.setDevicePixelRatio(ratio);
    QPainter painter(this);
    const QSizeF logical = QSizeF(scaled.size()) / ratio;
    painter.drawImage(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), scaled);
}

} // namespace KestraneDocumentsViews
