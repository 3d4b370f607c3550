/*
 * Paints one row and keeps its few bits of state. The setters skip unchanged values, store the new
 * one and schedule a repaint, and paintEvent() derives the whole picture from those fields on each
 * pass. sizeHint() and paintEvent() share the paddings below and measure the same mnemonic-free
 * title, so a change to the spacing in one has to be matched in the other.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillRowButton.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillTextStyle.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QPainter>

#include <algorithm>

namespace KestraneAssistantSkillsViews {

namespace {

constexpr int skillRowPadding = 16;
constexpr int skillRowGlyph = 12;

} // namespace

SkillRowButton::SkillRowButton(Kind kind, const AssistantSkillsAppearance& appearance, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_appearance(appearance)
{
    KestraneMac::KestraneAccessibility::install();
    setFont(skillFont(SkillTextStyle::body));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void SkillRowButton::setValue(const QString& value)
{
    if (m_value == value)
        return;
    // The size hint measures the value too, so the layout is told to ask again, not just the
    // paint.
    m_value = value;
    // The value is read out after the title.
    setAccessibleDescription(value);
    updateGeometry();
    update();
}

void SkillRowButton::setShowsChevron(bool chevron)
{
    if (m_chevron == chevron)
        return;
    // No geometry update is needed: sizeHint() reserves the glyph's room whether or not it shows.
    m_chevron = chevron;
    update();
}

void SkillRowButton::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    // Stored before the announcement, so isSelected() already gives the new state while it is
    // made.
    m_selected = selected;
    KestraneMac::KestraneAccessibility::announceSelectionChange(this);
    update();
}

QSize SkillRowButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The 48 covers the 12 between title and value, the 12 before the glyph and the glyph's own
    // 12, with 12 to spare.
    const int width = metrics.horizontalAdvance(KestraneMac::KestraneMnemonicText::shown(text())) + metrics.horizontalAdvance(m_value) + 2 * skillRowPadding + 48;
    // The 28 matches the 14 taken off top and bottom when painting: a 16 high font asks for 44 and
    // gets 64.
    return {width, std::max(64, metrics.height() + 28)};
}

void SkillRowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.fillRect(rect(), m_appearance.inset);
    QRect content = rect().adjusted(skillRowPadding, 14, -skillRowPadding, -14);
    painter.setFont(font());
    const bool trailingGlyph = m_kind == Kind::link ? m_chevron : m_selected;
    QRect glyph;
    if (trailingGlyph) {
        // QRect::right() is the last pixel inside, hence the + 1: in a 300 wide row content ends
        // at 283, the glyph covers 272 to 283 and the text then ends at 260.
        glyph = QRect(content.right() - skillRowGlyph + 1, rect().center().y() - skillRowGlyph / 2, skillRowGlyph,
                      skillRowGlyph);
        KestraneSymbol::paint(painter, m_kind == Kind::link ? QStringLiteral("chevron.right") : QStringLiteral("checkmark"),
                              glyph, m_kind == Kind::link ? m_appearance.secondary : m_appearance.quiet);
        content.setRight(glyph.left() - 12);
    }
    // Measured on the painter: its device decides the advances.
    const QFontMetrics metrics = painter.fontMetrics();
    // The title takes its width first and is elided only when it exceeds the content; the value
    // gets what remains.
    const int titleWidth = std::min(metrics.horizontalAdvance(KestraneMac::KestraneMnemonicText::shown(text())) + 1, content.width());
    painter.setPen(m_appearance.foreground);
    painter.drawText(QRect(content.left(), content.top(), titleWidth, content.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(KestraneMac::KestraneMnemonicText::shown(text()), Qt::ElideRight, titleWidth));
    if (m_kind == Kind::link && !m_value.isEmpty()) {
        const QRect valueRect(content.left() + titleWidth + 12, content.top(), content.width() - titleWidth - 12,
                              content.height());
        painter.setPen(m_appearance.secondary);
        painter.drawText(valueRect, Qt::AlignVCenter | Qt::AlignRight | Qt::TextWordWrap, m_value);
    }
    if (hasFocus()) {
        painter.setPen(QPen(m_appearance.quiet, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
}

} // namespace KestraneAssistantSkillsViews
