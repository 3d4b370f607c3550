/*
 * Shows a Content value as a list row: a leading mark, a column of texts, a trailing widget and an
 * optional divider. setContent() stores the value and rebuilds the mark before the texts, because
 * the row's accessible name starts with the avatar's label. setTrailing() swaps the last widget
 * and composes that name again, since the trailing widget's name ends it. The background, the
 * selection and the divider are painted by the row itself, beneath its child widgets.
 */
#include "KestraneActivityRow.h"

#include "KestraneAccessibility.h"
#include "KestraneAvatar.h"
#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestraneShape.h"
#include <KestraneSymbol/KestraneSymbol.h>
#include "KestraneTextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

constexpr int markSide = 28;
constexpr int rowMinimumHeight = 68;
constexpr int activityRowHorizontalPadding = 12;
constexpr int activityRowVerticalPadding = 8;
constexpr int markSpacing = 10;
constexpr int dividerSpacing = 8; // the stack's default spacing above the divider
// 12 + 28 + 10 = 50, the left edge of the texts, so the divider starts under them and not under
// the mark.
constexpr int dividerInset = activityRowHorizontalPadding + markSide + markSpacing;

// Treats a missing text and an empty one alike: the label is hidden and adds nothing to the
// accessible name.
bool isPresent(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// The symbol on a white tile with a hairline, in place of an avatar.
class SymbolTile final : public QWidget {
public:
    SymbolTile(const QString& systemImage, const QColor& color, QWidget* parent)
        : QWidget(parent), m_systemImage(systemImage), m_color(color)
    {
        setFixedSize(markSide, markSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(0, 0, markSide, markSide);
        KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(tile, 8), KestraneColor::card());
        // Centres a symbol 14 wide in the tile of 28: (28 - 14) / 2 = 7 on each side.
        KestraneSymbol::paint(painter, m_systemImage, QRectF(7, 7, 14, 14), m_color);
        KestraneShape::strokeOutline(painter,
                                     KestraneShape::continuousRoundedRect(KestraneShape::insetForStroke(tile), 8),
                                     KestraneColor::borderHairline());
    }

private:
    QString m_systemImage;
    QColor m_color;
};

} // namespace

KestraneActivityRow::KestraneActivityRow(const Content& content, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_row(new QWidget(this))
    , m_rowLayout(new QHBoxLayout(m_row))
    , m_dividerSpace(new QWidget(this))
    , m_title(new KestraneTextLabel())
    , m_summary(new KestraneTextLabel())
    , m_metadata(new KestraneTextLabel())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_row);
    outer->addWidget(m_dividerSpace);
    // 8 for the gap and 1 for the line, which paintEvent() draws in this otherwise empty widget.
    m_dividerSpace->setFixedHeight(dividerSpacing + 1);

    m_row->setMinimumHeight(rowMinimumHeight);
    m_rowLayout->setContentsMargins(activityRowHorizontalPadding, activityRowVerticalPadding, activityRowHorizontalPadding, activityRowVerticalPadding);
    m_rowLayout->setSpacing(markSpacing);
    m_rowLayout->setAlignment(Qt::AlignTop);

    m_title->setFont(KestraneFont::ktRowTitle());
    m_title->setMaximumLines(2);
    m_summary->setFont(KestraneFont::ktInterface());
    m_summary->setColor(KestraneColor::textSecondary());
    m_summary->setMaximumLines(2);
    m_metadata->setFont(KestraneFont::system(12));
    m_metadata->setColor(KestraneColor::textSecondary());
    m_metadata->setMaximumLines(1);
    // The row is announced as one element whose name combines its texts.
    for (QWidget* part : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_summary),
                          static_cast<QWidget*>(m_metadata)})
        KestraneAccessibility::hide(part);

    auto* texts = new QVBoxLayout();
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_summary);
    texts->addWidget(m_metadata);
    // Takes up the spare height when the row's minimum exceeds the texts, keeping them at the top.
    texts->addStretch(1);

    // This empty item holds the place of the mark. Without it the first rebuildLeadingMark() would
    // take the texts' layout out of the row.
    m_rowLayout->addSpacing(0); // the leading mark goes at index 0
    // Also makes m_row the parent of the labels. That has to happen before setContent(), since
    // setVisible(true) on a label without a parent would open it as a window.
    m_rowLayout->addLayout(texts, 1);

    setContent(content);
    setTrailing(trailing);
}

void KestraneActivityRow::setContent(const Content& content)
{
    m_content = content;
    rebuildLeadingMark();
    updateTexts();
    // A hidden widget takes no room in the layout, so a row without a divider is 9 shorter.
    m_dividerSpace->setVisible(content.showsDivider);
    update();
}

void KestraneActivityRow::setTrailing(QWidget* trailing)
{
    // Needed for more than speed: going on with the same widget would delete it and then add it
    // again.
    if (m_trailing == trailing)
        return;
    // The row owns its trailing widget. If that was already deleted elsewhere, the QPointer is
    // null and this does nothing.
    delete m_trailing;
    m_trailing = trailing;
    if (trailing)
        m_rowLayout->addWidget(trailing, 0, Qt::AlignTop);
    updateTexts();
}

void KestraneActivityRow::rebuildLeadingMark()
{
    // takeAt() hands over the item but leaves its widget alive, so both are deleted here, the
    // widget first because it is reached through the item. On the first call the item is the
    // placeholder, whose widget() is null.
    QLayoutItem* old = m_rowLayout->takeAt(0);
    if (old) {
        delete old->widget();
        delete old;
    }
    // The old mark is gone; updateTexts() tests m_avatar to decide whether the name begins with
    // its label.
    m_avatar = nullptr;
    m_symbolTile = nullptr;
    QWidget* mark;
    // Any name that is set selects the avatar, even an empty one; the symbol is used only when
    // there is none.
    if (m_content.avatarName) {
        m_avatar = new KestraneAvatar(*m_content.avatarName, markSide, m_row);
        // The hidden avatar serves as the store for this label, which updateTexts() reads back.
        m_avatar->setAccessibleName(m_content.avatarLabel.value_or(*m_content.avatarName));
        KestraneAccessibility::hide(m_avatar);
        mark = m_avatar;
    } else {
        m_symbolTile = new SymbolTile(m_content.systemImage,
                                      m_content.isDestructive ? KestraneColor::destructive()
                                                              : KestraneColor::interactiveFill(),
                                      m_row);
        KestraneAccessibility::hide(m_symbolTile);
        mark = m_symbolTile;
    }
    m_rowLayout->insertWidget(0, mark, 0, Qt::AlignTop);
}

void KestraneActivityRow::updateTexts()
{
    m_title->setText(m_content.title);
    m_title->setColor(m_content.isDestructive ? KestraneColor::destructive() : KestraneColor::textPrimary());
    m_summary->setText(m_content.summary.value_or(QString()));
    m_summary->setVisible(isPresent(m_content.summary));
    m_metadata->setText(m_content.metadata.value_or(QString()));
    m_metadata->setVisible(isPresent(m_content.metadata));

    // The row reads as one element: the mark's label, then the texts.
    QStringList parts;
    if (m_avatar)
        parts.append(m_avatar->accessibleName());
    parts.append(m_content.title);
    if (isPresent(m_content.summary))
        parts.append(*m_content.summary);
    if (isPresent(m_content.metadata))
        parts.append(*m_content.metadata);
    // Read at this moment, so a trailing widget should have its accessible name before it is
    // passed in.
    if (m_trailing && !m_trailing->accessibleName().isEmpty())
        parts.append(m_trailing->accessibleName());
    // Drops empty parts so no stray separator is left: the title "Build" with an empty avatar
    // label and the metadata "2 min" reads "Build, 2 min".
    parts.removeAll(QString());
    setAccessibleName(parts.join(QStringLiteral(", ")));
}

QRect KestraneActivityRow::rowRect() const
{
    return m_row->geometry();
}

void KestraneActivityRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::card());
    if (m_content.isSelected)
        painter.fillRect(rowRect(), KestraneColor::surfaceInset());
    if (m_content.showsDivider) {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. A row 68 high has
        // its bottom at 67, so the line is at 67 + 1 + 8 = 76, the last pixel row of a widget 77
        // high.
        const int y = rowRect().bottom() + 1 + dividerSpacing;
        // At a width of 300 the line is 250 long; below 50 the length is held at 0 instead of
        // going negative.
        painter.fillRect(QRect(dividerInset, y, std::max(0, width() - dividerInset), 1),
                         KestraneColor::borderHairline());
    }
}

} // namespace KestraneMac
