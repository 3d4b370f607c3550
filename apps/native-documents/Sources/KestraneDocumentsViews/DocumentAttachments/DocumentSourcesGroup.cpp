/*
 * Draws a titled card around content supplied by the caller, and a wide button that adds an entry.
 * The group only stacks title and card in a column; the card paints its own background and lets
 * its layout place the content. The button paints itself and passes each click to the action it
 * was given.
 */
#include <KestraneDocumentsViews/DocumentAttachments/DocumentSourcesGroup.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace {

// The outline is moved in by half a point so that the 1-wide pen, centred on the path, falls
// wholly inside the widget: on the left it covers 0 to 1. Fill and border share one path, so their
// corners match.
class DocumentSourcesCard final : public QWidget {
public:
    explicit DocumentSourcesCard(const DocumentTheme& theme)
        : m_theme(theme)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(card, m_theme.canvas);
        painter.setPen(QPen(m_theme.border, 1));
        painter.drawPath(card);
    }

private:
    DocumentTheme m_theme;
};

} // namespace

DocumentSourcesGroup::DocumentSourcesGroup(const DocumentEnvironment& environment, const QString& title, QWidget* content,
                                           QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("document.sources-group.title"));
    m_title->setFont(DocumentTextStyle::headline());
    m_title->setProperty("accessibilityTraits", QStringLiteral("header"));
    column->addWidget(m_title);
    m_card = new DocumentSourcesCard(environment.documentTheme);
    auto* inside = new QVBoxLayout(m_card);
    // A margin of 1 equals the border's width and keeps the content from covering it.
    inside->setContentsMargins(1, 1, 1, 1);
    inside->addWidget(content);
    column->addWidget(m_card);
}

DocumentAddEntryButton::DocumentAddEntryButton(const DocumentEnvironment& environment, const QString& title,
                                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(environment.documentTheme)
{
    setText(title);
    setAccessibleName(title);
    setFont(DocumentTextStyle::body(QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The action lives in the connection and goes away with the button. An empty action makes a
    // click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QSize DocumentAddEntryButton::sizeHint() const
{
    // The first 20 are the column paintEvent() keeps for the plus, so both places must use the
    // same number. A title 130 wide asks for 150.
    return QSize(20 + fontMetrics().horizontalAdvance(text()), std::max(44, fontMetrics().height()));
}

void DocumentAddEntryButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The plus is a square as tall as the font's ascent, so it grows with the text. With an ascent
    // of 15 in a height of 44 it starts at 14.5.
    const int symbol = fontMetrics().ascent();
    KestraneSymbol::paint(painter, QStringLiteral("plus"), QRectF(0, (height() - symbol) / 2.0, symbol, symbol), m_theme.quiet);
    painter.setPen(m_theme.quiet);
    painter.drawText(QRect(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace KestraneDocumentsViews
