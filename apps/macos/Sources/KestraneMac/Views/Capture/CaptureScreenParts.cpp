/*
 * Builds the small widgets that the setup form and the sheet header are put together from, plus
 * the confirmation shown before a recording is thrown away. The free functions return plain Qt
 * widgets owned by the given parent and named by object name. The two widget classes paint
 * themselves: their setters store values and request a repaint, and paintEvent later draws the
 * stored background shape first and the symbol centred over it.
 */
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>

#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace KestraneMac {

namespace CaptureScreenParts {

QLabel* label(const QString& text, const QFont& font, const QColor& color, const QString& objectName,
              QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setObjectName(objectName);
    result->setFont(font);
    // QLabel otherwise guesses the format, so a text holding markup would be rendered as rich text
    // instead of shown as typed.
    result->setTextFormat(Qt::PlainText);
    setLabelColor(result, color);
    return result;
}

// The text is shown as passed; nothing here turns it into upper case.
QLabel* caption(const QString& text, qreal letterSpacing, const QColor& color, const QString& objectName,
                QWidget* parent)
{
    QFont font = KestraneFont::system(10, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return label(text, font, color, objectName, parent);
}

QPushButton* linkButton(const QString& title, const QFont& font, const QColor& color, const QString& objectName,
                        QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The button is reached with Tab, while a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setFont(font);
    // The style sheet takes the colour from name(), which is written as #rrggbb, so any
    // transparency in the colour is dropped.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; background: transparent; }").arg(color.name()));
    return button;
}

// The switch has no default, so a compiler can warn when a new mode lacks a title. A value outside
// the enum gives a null string.
QString modeTitle(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::meeting:
        return QStringLiteral("Online meeting");
    case CaptureMode::inPerson:
        return QStringLiteral("In-person meeting");
    case CaptureMode::microphone:
        return QStringLiteral("Voice note");
    }
    return {};
}

// For example "  Ann\n" gives "Ann", and a text of three spaces gives none, so a caller need not
// test for an empty string as well.
std::optional<QString> trimmedNonEmpty(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// Changes a copy of the label's own palette, so its other colour roles stay as they were. label()
// uses it for the first colour too.
void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

KestraneAlert* openDiscardConfirmation(QWidget* parent, std::function<void()> discard)
{
    auto* box = new KestraneAlert(parent);
    box->setObjectName(QStringLiteral("capture.discardConfirmation"));
    box->setWindowTitle(QStringLiteral("Discard this capture?"));
    box->setText(QStringLiteral("Discard this capture?"));
    box->setInformativeText(QStringLiteral("The recording on this Mac will be deleted and no note will be created."));
    QPushButton* discardButton = box->addButton(QStringLiteral("Discard Recording"), KestraneAlert::Role::destructive,
                                                QStringLiteral("capture.discardConfirmation.discard"));
    QPushButton* keep = box->addButton(QStringLiteral("Keep Recording"), KestraneAlert::Role::reject,
                                       QStringLiteral("capture.discardConfirmation.keep"));
    // Return picks the default button, so a hasty key press keeps the recording.
    box->setDefaultButton(keep);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The answer is told by comparing button pointers. The box is the context object, so the
    // connection and the moved-in callback go away with it. An empty callback is skipped.
    QObject::connect(box, &KestraneAlert::buttonClicked, box,
                     [discardButton, discard = std::move(discard)](QAbstractButton* button) {
                         if (button == discardButton && discard)
                             discard();
                     });
    // open() returns at once; the answer arrives later through buttonClicked. A caller that stores
    // the returned pointer must allow for the box deleting itself on close.
    box->open();
    return box;
}

} // namespace CaptureScreenParts

CaptureSymbolView::CaptureSymbolView(const QString& symbol, qreal glyphSize, const QColor& color, QSize frame,
                                     QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_glyphSize(glyphSize), m_color(color)
{
    setFixedSize(frame);
    // The dynamic property repeats the symbol's name where it can be read without knowing this
    // class; setSymbol must keep it in step with m_symbol.
    setProperty("symbolName", symbol);
}

void CaptureSymbolView::setSymbol(const QString& symbol)
{
    if (m_symbol == symbol)
        return;
    m_symbol = symbol;
    setProperty("symbolName", symbol);
    update();
}

void CaptureSymbolView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

// The radius matters only for the rounded square; the circle takes its size from the widget's
// bounds, and Tile::none draws no background.
void CaptureSymbolView::setTile(Tile tile, const QColor& fill, qreal radius)
{
    m_tile = tile;
    m_tileFill = fill;
    m_tileRadius = radius;
    update();
}

void CaptureSymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (m_tile == Tile::roundedSquare)
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(bounds, m_tileRadius), m_tileFill);
    else if (m_tile == Tile::circle)
        KestraneShape::fill(painter, KestraneShape::circle(bounds), m_tileFill);
    // The glyph's square is centred in the frame: a glyph of 14 in a 40 by 40 frame runs from 13
    // to 27 on both axes.
    const QPointF centre = bounds.center();
    KestraneSymbol::paint(painter, m_symbol,
                          QRectF(centre.x() - m_glyphSize / 2, centre.y() - m_glyphSize / 2, m_glyphSize, m_glyphSize),
                          m_color);
}

CaptureGlyphButton::CaptureGlyphButton(const QString& symbol, qreal glyphSize, const QColor& color, QSize frame,
                                       const QString& label, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_glyphSize(glyphSize), m_color(color), m_frame(frame)
{
    setFixedSize(frame);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The button has no text of its own, so the label serves as both tooltip and accessible name.
    // A caller may replace either one afterwards.
    setToolTip(label);
    setAccessibleName(label);
    setProperty("symbolName", symbol);
}

// A diameter of 0, the initial value, means no circle. The circle is independent of the frame,
// which stays the clickable area.
void CaptureGlyphButton::setCircleFill(const QColor& fill, qreal diameter)
{
    m_circleFill = fill;
    m_circleDiameter = diameter;
    update();
}

void CaptureGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to all that is painted after it, so a pressed button dims its circle,
    // glyph and focus ring together.
    if (isDown())
        painter.setOpacity(0.6);
    const QPointF centre = QRectF(rect()).center();
    // With a 30 by 30 frame, a diameter of 30 and a glyph of 11, the circle runs from 0 to 30 and
    // the glyph from 9.5 to 20.5.
    if (m_circleDiameter > 0) {
        const qreal r = m_circleDiameter / 2;
        KestraneShape::fill(painter, KestraneShape::circle(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r)),
                            m_circleFill);
    }
    KestraneSymbol::paint(painter, m_symbol,
                          QRectF(centre.x() - m_glyphSize / 2, centre.y() - m_glyphSize / 2, m_glyphSize, m_glyphSize),
                          m_color);
    // The ring is painted here because a QAbstractButton subclass draws its whole appearance
    // itself, focus included.
    if (hasFocus())
        KestraneShape::strokeOutline(painter, KestraneShape::continuousRoundedRect(
                                                  KestraneShape::insetForStroke(QRectF(rect()), 2), 6),
                                     KestraneColor::focusRing(), 2);
}

} // namespace KestraneMac
