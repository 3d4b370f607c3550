/*
 * Lays out a prompt from top to bottom in one constructor and paints its two kinds of action
 * button by hand. The host creates the buttons and passes them in as plain widgets, so the prompt
 * knows nothing of their type or their clicks. The buttons read their pressed and enabled state at
 * each paint, and take their fixed heights from their size hints.
 */
#include <KestraneDocumentsViews/SheetKit/KestranePromptSheet.h>

#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace KestranePromptSheetDetail {

// The symbol at 26 points, semibold, centred in a 56 x 56 tile.
class SymbolTile final : public QWidget {
public:
    // The theme is copied, so a later change to the caller's environment does not reach an
    // existing tile.
    SymbolTile(const DocumentEnvironment& environment, const QString& symbol, QWidget* parent)
        : QWidget(parent)
        , m_theme(environment.documentTheme)
        , m_symbol(symbol)
    {
        setFixedSize(56, 56);
        setObjectName(QStringLiteral("sheet.prompt.symbol"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0, 0, 56, 56), 14, 14);
        painter.fillPath(tile, m_theme.inset);
        // The margin of 15 on each side centres the symbol: 15 + 26 + 15 = 56.
        KestraneSymbol::paint(painter, m_symbol, QRectF(15, 15, 26, 26), m_theme.text);
    }

private:
    DocumentTheme m_theme;
    QString m_symbol;
};

QLabel* wrappingLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text shows any markup in the host's title or message literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Pressed buttons of the prompt draw dimmed (and the primary one slightly
// smaller about its centre).
void paintCapsuleButton(QPainter& painter, const QRectF& bounds, qreal scale, const QColor& fill)
{
    // Moves the centre to the origin, scales, and moves back. At 0.98 a 100 x 56 button is drawn
    // 98 x 54.88. The transform stays on the painter, so a label drawn afterwards shrinks along
    // with the capsule.
    painter.translate(bounds.center());
    painter.scale(scale, scale);
    painter.translate(-bounds.center());
    QPainterPath capsule;
    // A corner radius of half the height turns the two ends into half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, fill);
}

} // namespace KestranePromptSheetDetail

KestranePromptSheet::KestranePromptSheet(const DocumentEnvironment& environment, const QString& symbol, const QString& title,
                                         const QString& message, std::function<void()> onClose, QWidget* detail,
                                         std::vector<QWidget*> actions, QWidget* parent)
    : QWidget(parent)
{
    using namespace KestranePromptSheetDetail;
    setObjectName(QStringLiteral("sheet.prompt"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 12, 20, 20);
    stack->setSpacing(20);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("sheet.prompt.header"));
    // The height is fixed so that the tile starts at the same place with or without a close
    // button: 12 + 44 + 20 = 76 from the top.
    header->setFixedHeight(44);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    // An empty callback means no button, and closeButton() then returns null. The check comes
    // before the callback is moved into the handler.
    if (onClose) {
        auto* close = new KestraneSheetCloseButton(environment.documentTheme, std::nullopt, header);
        connect(close, &QPushButton::clicked, this, [onClose = std::move(onClose)] { onClose(); });
        headerRow->addWidget(close);
        m_close = close;
    }
    headerRow->addStretch(1);
    stack->addWidget(header);

    m_tile = new SymbolTile(environment, symbol, this);
    stack->addWidget(m_tile, 0, Qt::AlignLeft);

    auto* text = new QVBoxLayout();
    text->setSpacing(8);
    m_title = wrappingLabel(title, DocumentTextStyle::title2(QFont::Bold), environment.documentTheme.text, this);
    m_title->setObjectName(QStringLiteral("sheet.prompt.title"));
    m_message = wrappingLabel(message, DocumentTextStyle::body(), environment.documentTheme.secondary, this);
    m_message->setObjectName(QStringLiteral("sheet.prompt.message"));
    text->addWidget(m_title);
    text->addWidget(m_message);
    stack->addLayout(text);

    if (detail) {
        // Reparenting hands ownership to the prompt, which then deletes the widget along with
        // itself.
        detail->setParent(this);
        stack->addWidget(detail);
    }

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("sheet.prompt.actions"));
    auto* column = new QVBoxLayout(m_actions);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    // Actions appear from top to bottom in the order given, and the entries must not be null.
    // Reparenting makes the column their owner.
    for (QWidget* action : actions) {
        action->setParent(m_actions);
        column->addWidget(action);
    }
    stack->addWidget(m_actions);
    // Takes up spare height below the actions, so a taller sheet does not spread the parts out.
    stack->addStretch(1);
}

KestranePromptPrimaryStyle::KestranePromptPrimaryStyle(const DocumentEnvironment& environment, const QString& text,
                                                       bool destructive, QWidget* parent)
    : QPushButton(text, parent)
    , m_theme(environment.documentTheme)
    , m_destructive(destructive)
{
    setFont(DocumentTextStyle::headline());
    setCursor(Qt::PointingHandCursor);
    // The button stretches across its column while its height stays at the size hint's 56.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize KestranePromptPrimaryStyle::sizeHint() const
{
    // The 16 on each side matches the inset used when painting the label. A text 80 wide asks for
    // 80 + 32 = 112, and the minimum size is the same.
    return {fontMetrics().horizontalAdvance(text()) + 2 * 16, 56};
}

void KestranePromptPrimaryStyle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool pressed = isDown();
    // Opacity is set before anything is drawn, so it dims the capsule and the label alike.
    painter.setOpacity(pressed ? 0.82 : 1.0);
    // Being disabled outranks being destructive: a disabled destructive button is drawn in the
    // inset colour, not the error colour.
    const QColor fill = !isEnabled() ? m_theme.inset : m_destructive ? m_theme.error : m_theme.action;
    const QRectF bounds = QRectF(rect());
    KestranePromptSheetDetail::paintCapsuleButton(painter, bounds, pressed ? 0.98 : 1.0, fill);
    painter.setPen(isEnabled() ? m_theme.actionText : m_theme.secondary);
    painter.setFont(font());
    painter.drawText(bounds.adjusted(16, 0, -16, 0), Qt::AlignCenter, text());
}

KestranePromptQuietStyle::KestranePromptQuietStyle(const DocumentEnvironment& environment, const QString& text, QWidget* parent)
    : QPushButton(text, parent)
    , m_theme(environment.documentTheme)
{
    setFont(DocumentTextStyle::subheadline(QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize KestranePromptQuietStyle::sizeHint() const
{
    // No side padding is added, because there is no capsule edge to keep clear of.
    return {fontMetrics().horizontalAdvance(text()), 44};
}

// The base class does not paint, so the button is its text alone, and colour and opacity are what
// show its state.
void KestranePromptQuietStyle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.7 : 1.0);
    painter.setPen(isEnabled() ? m_theme.quiet : m_theme.secondary);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace KestraneDocumentsViews
