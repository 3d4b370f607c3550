/*
 * Draws the row of capture mode cards and reports which one the user clicks.
 * CaptureModePresentation::of supplies texts and symbol by mode, and a card looks them up again
 * when it measures or paints, so it stores just its mode and selected flag. Measuring and painting
 * share titleRect() and summaryRect(), which keeps the height a card asks for in step with what it
 * draws. Selection is controlled from outside: a click emits selectionPicked() and changes nothing
 * here, and the highlight moves once the owner calls setSelection().
 */
#include <KestraneMac/Views/Capture/CaptureModePicker.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneMac/Views/Capture/CaptureScreenParts.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KestraneMac {

namespace CaptureModePickerDetail {
constexpr qreal padding = 16;
constexpr qreal tileSide = 40;
constexpr qreal spacing = 12;
constexpr qreal checkSide = 18;
constexpr qreal lineSpacing = 5;

QFont titleFont() { return KestraneFont::system(14, QFont::Bold); }
QFont summaryFont() { return KestraneFont::system(11); }
} // namespace CaptureModePickerDetail

// There is no default label, so a compiler that checks switches over enums can report a new mode
// that has no texts yet.
CaptureModePresentation CaptureModePresentation::of(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::meeting:
        return {QStringLiteral("Online meeting"), QStringLiteral("Mac audio + mic"),
                QStringLiteral("macbook.and.iphone"),
                QStringLiteral("Captures the sound played by your Mac and what you say. No bot joins the call.")};
    case CaptureMode::inPerson:
        return {QStringLiteral("In-person meeting"), QStringLiteral("Multiple voices on mic"),
                QStringLiteral("person.3.fill"),
                QStringLiteral("Listens for each distinct voice around your Mac using the selected microphone.")};
    case CaptureMode::microphone:
        return {QStringLiteral("Voice note"), QStringLiteral("Just you on mic"), QStringLiteral("mic.fill"),
                QStringLiteral("Captures only you from the selected Mac microphone.")};
    }
    // Reached only by a value that matches no case; the four strings are then empty.
    return {};
}

// The accessible name joins title and description, as in "Voice note. Captures only you from the
// selected Mac microphone." The summary is drawn but is not part of that name.
CaptureModeCard::CaptureModeCard(CaptureMode mode, bool isSelected, QWidget* parent)
    : QAbstractButton(parent), m_mode(mode), m_isSelected(isSelected)
{
    KestraneAccessibility::install();
    const CaptureModePresentation presentation = CaptureModePresentation::of(mode);
    setObjectName(QStringLiteral("capture.mode.") + rawValue(mode));
    setText(presentation.title);
    setAccessibleName(presentation.title + QStringLiteral(". ") + presentation.description);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the card, but a mouse click does not give it focus, so clicking alone brings up
    // no focus ring.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CaptureModeCard::setSelected(bool isSelected)
{
    // Lets setSelection() call this on every card while only the cards that flip are announced and
    // repainted.
    if (m_isSelected == isSelected)
        return;
    // The flag changes before the announcement so that code reading isSelected() during it gets
    // the new state.
    m_isSelected = isSelected;
    KestraneAccessibility::announceSelectionChange(this);
    update();
}

QString CaptureModeCard::checkSymbol() const
{
    return m_isSelected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

QRectF CaptureModeCard::titleRect(qreal width) const
{
    using namespace CaptureModePickerDetail;
    // The text column starts after the tile: 16 + 40 + 12 = 68.
    const qreal left = padding + tileSide + spacing;
    // Leaves room for the check mark, its gap and the right padding: a card 200 wide gives 200 -
    // 68 - 12 - 18 - 16 = 86. Below a width of 134 the floor of 20 takes over and keeps the wrap
    // width positive.
    const qreal textWidth = std::max(20.0, width - left - spacing - checkSide - padding);
    // Titles wrap rather than cut off, like the summary.
    const QRectF bounds = QFontMetricsF(titleFont())
                              .boundingRect(QRectF(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                            CaptureModePresentation::of(m_mode).title);
    return {left, padding, textWidth, bounds.height()};
}

QRectF CaptureModeCard::summaryRect(qreal width) const
{
    using namespace CaptureModePickerDetail;
    // The summary hangs below the measured title, so a title that wraps to a second line pushes it
    // down.
    const QRectF title = titleRect(width);
    const QRectF bounds = QFontMetricsF(summaryFont())
                              .boundingRect(QRectF(0, 0, title.width(), 10000), Qt::TextWordWrap,
                                            CaptureModePresentation::of(m_mode).summary);
    return {title.left(), title.bottom() + lineSpacing, title.width(), bounds.height()};
}

int CaptureModeCard::heightForWidth(int width) const
{
    using namespace CaptureModePickerDetail;
    const QRectF summary = summaryRect(width);
    // Text height is counted from below the top padding and is at least the tile's. If the summary
    // ends at 80, the content is 64 and the card 96 high; if it ends at 52, the tile's 40 wins and
    // gives 72, which minimumHeight raises to 82.
    const qreal content = std::max(tileSide, summary.bottom() - padding);
    return std::max(minimumHeight, int(std::ceil(content + 2 * padding)));
}

QSize CaptureModeCard::sizeHint() const
{
    return {200, heightForWidth(200)};
}

QSize CaptureModeCard::minimumSizeHint() const
{
    return {140, minimumHeight};
}

// Paints from back to front. The fonts and wrap flag must match those in titleRect() and
// summaryRect(), or the text no longer fits the height that was reserved for it.
void CaptureModeCard::paintEvent(QPaintEvent*)
{
    using namespace CaptureModePickerDetail;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF bounds(rect());
    const QPainterPath shape = KestraneShape::continuousRoundedRect(bounds, 12);
    const QColor onFill = KestraneColor::interactiveOnFill();
    KestraneShape::fill(painter, shape, m_isSelected ? KestraneColor::interactiveFill() : KestraneColor::sheet());
    // Only an unselected card gets the hairline. The focus ring below does not depend on
    // selection, so a card can show its fill and the ring together.
    if (!m_isSelected)
        KestraneShape::strokeOutline(painter,
                                     KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(bounds), 12),
                                     KestraneColor::borderHairline());
    if (hasFocus())
        KestraneShape::strokeOutline(painter,
                                     KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(bounds, 2), 12),
                                     KestraneColor::focusRing(), 2);

    const CaptureModePresentation presentation = CaptureModePresentation::of(m_mode);
    const QRectF tile(padding, padding, tileSide, tileSide);
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(tile, 8),
                        m_isSelected ? KestraneColor::withOpacity(onFill, 0.16) : KestraneColor::surfaceInset());
    // The inset of 11 leaves an 18 by 18 symbol in the middle of the 40 by 40 tile.
    KestraneSymbol::paint(painter, presentation.symbol, tile.adjusted(11, 11, -11, -11),
                          m_isSelected ? onFill : KestraneColor::interactiveFill());

    const QRectF title = titleRect(bounds.width());
    const QRectF summary = summaryRect(bounds.width());
    painter.setFont(titleFont());
    painter.setPen(m_isSelected ? onFill : KestraneColor::textPrimary());
    painter.drawText(title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, presentation.title);
    painter.setFont(summaryFont());
    painter.setPen(m_isSelected ? onFill : KestraneColor::textSecondary());
    painter.drawText(summary, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, presentation.summary);

    // On a card 200 wide this spans x 166 to 184, which starts 12 after the text column ends at
    // 154.
    const QRectF check(bounds.width() - padding - checkSide, padding, checkSide, checkSide);
    KestraneSymbol::paint(painter, checkSymbol(), check.adjusted(1.5, 1.5, -1.5, -1.5),
                          m_isSelected ? onFill : KestraneColor::accent());
}

CaptureModePicker::CaptureModePicker(CaptureMode selection, QWidget* parent) : QWidget(parent), m_selection(selection)
{
    setObjectName(QStringLiteral("capture.modePicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(CaptureScreenParts::caption(QStringLiteral("CAPTURE MODE"), 0.7, KestraneColor::textTertiary(),
                                                  QStringLiteral("capture.modePicker.caption"), this));
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // The cards are children of this widget, which deletes them; m_cards only points to them. Each
    // click handler captures its mode by value because the loop variable is gone by the time of a
    // click.
    for (CaptureMode mode : allCaptureModes) {
        auto* card = new CaptureModeCard(mode, mode == selection, this);
        connect(card, &QAbstractButton::clicked, this, [this, mode] { emit selectionPicked(mode); });
        row->addWidget(card, 1);
        m_cards.push_back(card);
    }
    column->addLayout(row);
}

// Does not emit selectionPicked(), so a handler of that signal can call it without a loop.
void CaptureModePicker::setSelection(CaptureMode selection)
{
    m_selection = selection;
    for (CaptureModeCard* card : m_cards)
        card->setSelected(card->mode() == selection);
}

// Gives null when no card has the mode. The picker keeps ownership of the returned card.
CaptureModeCard* CaptureModePicker::card(CaptureMode mode) const
{
    for (CaptureModeCard* card : m_cards)
        if (card->mode() == mode)
            return card;
    return nullptr;
}

} // namespace KestraneMac
