/*
 * Provides the parts of a sheet's list: selectable rows, symbol tiles, section headings and the
 * row for a new entry. A KestraneSheetRow places its children by hand: heightForWidth() works out
 * the height its wrapped texts need, and layOutParts() repeats the same arithmetic on each resize
 * to position them. The two must therefore change together. The new-entry row instead paints its
 * circle and its single line of text itself. Colours come from the theme copied at construction.
 */
#include <KestraneDocumentsViews/SheetKit/KestraneSheetRow.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneSymbol/KestraneSymbol.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneDocumentsViews {

namespace KestraneSheetRowDetail {

constexpr int rowSpacing = 12;
constexpr int rowMinimumHeight = 52;
// Together with the minimum height this means that texts up to 32 high fit in a 52 high row;
// taller ones make it grow.
constexpr int rowVerticalPadding = 10;

// A label of at most two lines: the text is cut after the second.
QLabel* twoLineLabel(const QString& text, const QFont& font, QWidget* parent)
{
    // The label itself knows no line limit; the cut comes from the capped height that
    // twoLineHeight() gives its geometry. Top alignment makes the overflow fall off below, so the
    // first two lines stay visible.
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Lets clicks on the text reach the row, which is the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Four wrapped lines with a line spacing of 18 need 72 and are capped to 36, while a single line
// keeps its own height. The width is held at 1 or more, because callers may subtract more than a
// narrow row has.
int twoLineHeight(const QLabel* label, int width)
{
    const QFontMetrics metrics(label->font());
    const int full = label->heightForWidth(std::max(1, width));
    return std::min(full > 0 ? full : metrics.height(), 2 * metrics.lineSpacing());
}

void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    // WindowText is the role a QLabel draws its text with; the rest of the palette is kept.
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace KestraneSheetRowDetail

KestraneSheetRow::KestraneSheetRow(const DocumentEnvironment& environment, const QString& title, Options options,
                                   std::function<void()> action, QWidget* leading, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(environment.documentTheme)
    , m_options(std::move(options))
    , m_leading(leading)
{
    using namespace KestraneSheetRowDetail;
    // Button text treats an ampersand as a shortcut mark, so the title goes through literal()
    // here, while the label and the accessible name take it unchanged.
    setText(KestraneMac::KestraneMnemonicText::literal(title));
    setObjectName(m_options.identifier.value_or(title));
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Lets a layout ask heightForWidth(), so that the row's height follows how its texts wrap at
    // the width it is given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (m_leading) {
        m_leading->setParent(this);
        // This covers the widget's children as well, so a control placed inside the leading widget
        // gets no clicks; they go to the row.
        m_leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_title = twoLineLabel(title, DocumentTextStyle::body(), this);
    m_title->setObjectName(QStringLiteral("sheet.row.title"));
    if (m_options.detail) {
        m_detail = twoLineLabel(*m_options.detail, DocumentTextStyle::subheadline(), this);
        m_detail->setObjectName(QStringLiteral("sheet.row.detail"));
    }
    if (m_options.mark)
        m_mark = new KestraneSelectionMark(environment, *m_options.mark, m_options.isSelected, this);
    // The selected state reads as the checked state, with or without a mark.
    setCheckable(true);
    // Fixed for the row's lifetime, as nothing in the class changes m_options.isSelected later.
    setChecked(m_options.isSelected);
    // A checkable button has already flipped when clicked arrives: an unselected row turns
    // checked, is set back to unchecked here, and then the action runs. The toggled signal
    // therefore fires twice for one tap and is no sign of a selection.
    connect(this, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        // A tap does not change the selection: the host decides.
        setChecked(m_options.isSelected);
        if (action)
            action();
    });
    applyColours();
}

// Also the left edge of the texts: a 28 wide tile gives 28 + 12 = 40, and no leading widget gives
// 0.
int KestraneSheetRow::dividerStart() const
{
    return m_leading ? m_leading->sizeHint().width() + KestraneSheetRowDetail::rowSpacing : 0;
}

QSize KestraneSheetRow::sizeHint() const
{
    // The current width is used once it exceeds 280, so that the hinted height matches the
    // wrapping at that width.
    const int width = std::max(this->width(), 280);
    return {width, heightForWidth(width)};
}

int KestraneSheetRow::heightForWidth(int width) const
{
    using namespace KestraneSheetRowDetail;
    // At width 280 with a 28 wide tile and a mark, 280 - 40 - 34 leaves 206 for the texts. A title
    // 36 high and a detail 16 high then make 36 + 2 + 16 = 54, and with the padding the row is 74
    // high.
    const int textWidth = width - dividerStart() - (m_mark ? 22 + rowSpacing : 0);
    int textHeight = twoLineHeight(m_title, textWidth);
    if (m_detail)
        textHeight += 2 + twoLineHeight(m_detail, textWidth);
    int height = std::max(rowMinimumHeight, textHeight + 2 * rowVerticalPadding);
    if (m_leading)
        height = std::max(height, m_leading->sizeHint().height());
    return height;
}

QSize KestraneSheetRow::minimumSizeHint() const
{
    // The 44 is shared by the texts and the mark, if there is one.
    return {dividerStart() + 44, KestraneSheetRowDetail::rowMinimumHeight};
}

void KestraneSheetRow::layOutParts()
{
    using namespace KestraneSheetRowDetail;
    const int h = height();
    int x = 0;
    if (m_leading) {
        const QSize leadingSize = m_leading->sizeHint();
        m_leading->setGeometry(0, (h - leadingSize.height()) / 2, leadingSize.width(), leadingSize.height());
        x = leadingSize.width() + rowSpacing;
    }
    // Works inwards from the right edge: in a row 320 wide with a mark, the mark starts at 298 and
    // the texts end at 286.
    int right = width();
    if (m_mark) {
        right -= 22;
        m_mark->setGeometry(right, (h - 22) / 2, 22, 22);
        right -= rowSpacing;
    }
    const int textWidth = std::max(1, right - x);
    const int titleHeight = twoLineHeight(m_title, textWidth);
    const int detailHeight = m_detail ? twoLineHeight(m_detail, textWidth) : 0;
    const int total = titleHeight + (m_detail ? 2 + detailHeight : 0);
    // Title and detail are centred as one block, so a 54 high block in a 74 high row starts at 10.
    int y = (h - total) / 2;
    m_title->setGeometry(x, y, textWidth, titleHeight);
    if (m_detail)
        m_detail->setGeometry(x, y + titleHeight + 2, textWidth, detailHeight);
}

// Nothing else positions the children, so a change to their sizes without a resize would leave
// them where they were.
void KestraneSheetRow::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    layOutParts();
}

// The detail is secondary in both states, so disabling a row shows in its title alone.
void KestraneSheetRow::applyColours()
{
    KestraneSheetRowDetail::setTextColour(m_title, isEnabled() ? m_theme.text : m_theme.secondary);
    if (m_detail)
        KestraneSheetRowDetail::setTextColour(m_detail, m_theme.secondary);
}

void KestraneSheetRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyColours();
}

void KestraneSheetRow::paintEvent(QPaintEvent*)
{
    if (!m_options.showsDivider)
        return;
    QPainter painter(this);
    // Half a point, but never thinner than one device pixel.
    const qreal hairline = std::max(0.5, 1.0 / devicePixelRatioF());
    // At a pixel ratio of 1 the line is 1 thick, at 2 it is 0.5. It is measured up from the bottom
    // edge so that it stays inside the row.
    painter.fillRect(QRectF(dividerStart(), height() - hairline, width() - dividerStart(), hairline), m_theme.border);
}

KestraneSheetRowTile::KestraneSheetRowTile(const DocumentEnvironment& environment, const QString& symbol, QWidget* parent)
    : QWidget(parent)
    , m_theme(environment.documentTheme)
    , m_symbol(symbol)
{
    setFixedSize(28, 28);
    setObjectName(QStringLiteral("sheet.row.tile"));
}

void KestraneSheetRowTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0, 0, 28, 28), 7, 7);
    painter.fillPath(tile, m_theme.inset);
    // An inset of 7 on each side centres the 14 x 14 symbol in the tile.
    KestraneSymbol::paint(painter, m_symbol, QRectF(7, 7, 14, 14), m_theme.text);
}

KestraneSheetSectionHeader::KestraneSheetSectionHeader(const DocumentEnvironment& environment, const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sheet.section"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    // The larger space above ties the heading to the rows that follow it.
    layout->setContentsMargins(0, 16, 0, 4);
    m_label = new QLabel(title, this);
    m_label->setObjectName(QStringLiteral("sheet.section.title"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(DocumentTextStyle::headline());
    m_label->setWordWrap(true);
    KestraneSheetRowDetail::setTextColour(m_label, environment.documentTheme.text);
    layout->addWidget(m_label);
}

QString KestraneSheetSectionHeader::title() const
{
    return m_label->text();
}

KestraneSheetNewRow::KestraneSheetNewRow(const DocumentEnvironment& environment, const QString& title,
                                         const std::optional<QString>& identifier, std::function<void()> action,
                                         QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(environment.documentTheme)
{
    setText(KestraneMac::KestraneMnemonicText::literal(title));
    setObjectName(identifier.value_or(QStringLiteral("sheet.new")));
    setFont(DocumentTextStyle::body());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // An empty action is allowed; the tap then does nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QSize KestraneSheetNewRow::sizeHint() const
{
    // The stored text is the literal() form, so it is turned back with shown() before measuring,
    // just as paintEvent() does before drawing.
    return {28 + KestraneSheetRowDetail::rowSpacing + fontMetrics().horizontalAdvance(KestraneMac::KestraneMnemonicText::shown(text())), KestraneSheetRowDetail::rowMinimumHeight};
}

void KestraneSheetNewRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, (height() - 28) / 2.0, 28, 28);
    painter.setPen(QPen(m_theme.border, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a unit inwards keeps the 1 wide outline within the 28 x 28 box instead of straddling
    // its edge.
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    KestraneSymbol::paint(painter, QStringLiteral("plus"), circle.adjusted(8, 8, -8, -8), m_theme.quiet);
    painter.setPen(m_theme.quiet);
    painter.setFont(font());
    // Starts at 40, which lines the text up with rows that carry a 28 wide leading tile. Text that
    // does not fit is elided on one line, not wrapped.
    const QRectF label(28 + KestraneSheetRowDetail::rowSpacing, 0, width() - 28 - KestraneSheetRowDetail::rowSpacing, height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(KestraneMac::KestraneMnemonicText::shown(text()), Qt::ElideRight, int(label.width())));
}

} // namespace KestraneDocumentsViews
