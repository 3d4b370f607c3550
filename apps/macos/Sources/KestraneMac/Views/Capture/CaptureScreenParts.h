#pragma once

#include <KestraneMac/Models/CaptureRecords.h>

#include <QColor>
#include <QFont>
#include <QString>
#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace KestraneMac {

class KestraneAlert;

// Small pieces the capture screens share.
namespace CaptureScreenParts {

// A plain label in a font and colour.
QLabel* label(const QString& text, const QFont& font, const QColor& color, const QString& objectName,
              QWidget* parent);
// The small upper-case caption ("CAPTURE MODE"): 10 bold with letter spacing.
QLabel* caption(const QString& text, qreal letterSpacing, const QColor& color, const QString& objectName,
                QWidget* parent);
// A text button drawn as a link.
QPushButton* linkButton(const QString& title, const QFont& font, const QColor& color, const QString& objectName,
                        QWidget* parent);
// The text without surrounding white space and line breaks; none when empty.
std::optional<QString> trimmedNonEmpty(const QString& text);
// What a capture of the mode is called: "Online meeting", "In-person
// meeting", "Voice note".
QString modeTitle(CaptureMode mode);
// Recolours a label.
void setLabelColor(QLabel* label, const QColor& color);
// Opens "Discard this capture?" over the parent, window-modal; discard runs
// only when the user chooses "Discard Recording". The box deletes itself
// when closed.
KestraneAlert* openDiscardConfirmation(QWidget* parent, std::function<void()> discard);

} // namespace CaptureScreenParts

// A symbol drawn in a colour, optionally on a tile (rounded square or circle).
class CaptureSymbolView final : public QWidget {
    Q_OBJECT

public:
    enum class Tile { none, roundedSquare, circle };

    CaptureSymbolView(const QString& symbol, qreal glyphSize, const QColor& color, QSize frame,
                      QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    void setColor(const QColor& color);
    void setTile(Tile tile, const QColor& fill, qreal radius = 8);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_glyphSize;
    QColor m_color;
    Tile m_tile = Tile::none;
    QColor m_tileFill;
    qreal m_tileRadius = 8;
};

// A plain button that is only a symbol, optionally on a filled circle; its
// whole frame is the hit area. The label is its tooltip and spoken name.
class CaptureGlyphButton final : public QAbstractButton {
    Q_OBJECT

public:
    CaptureGlyphButton(const QString& symbol, qreal glyphSize, const QColor& color, QSize frame,
                       const QString& label, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    void setCircleFill(const QColor& fill, qreal diameter);
    QSize sizeHint() const override { return m_frame; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_glyphSize;
    QColor m_color;
    QSize m_frame;
    QColor m_circleFill;
    qreal m_circleDiameter = 0;
};

} // namespace KestraneMac
