/*
 * Small builders for the widgets that the source views share, along with helpers for emptying a
 * layout and for merging repeated rebuild requests. The builders return widgets without a parent,
 * so the caller must place them in a layout or give them one.
 */
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceViewParts.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>

#include <memory>

namespace KestraneDocumentsViews::DocumentSourceViewParts {

namespace {

class OutlinedCard final : public QWidget {
public:
    OutlinedCard(const DocumentTheme& theme, qreal cornerRadius)
        : m_theme(theme)
        , m_cornerRadius(cornerRadius)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_theme.border, 1));
        // A pen 1 wide is centred on its path, so the half-unit inset keeps the whole stroke
        // inside the widget: at a width of 100 the path runs from 0.5 to 99.5.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius, m_cornerRadius);
    }

private:
    DocumentTheme m_theme;
    qreal m_cornerRadius;
};

} // namespace

QWidget* outlinedCard(const DocumentTheme& theme, qreal cornerRadius)
{
    return new OutlinedCard(theme, cornerRadius);
}

QWidget* hairline(const DocumentTheme& theme)
{
    auto* rule = new QWidget;
    rule->setFixedHeight(1);
    // A plain QWidget does not paint its palette's window colour unless told to, and the line
    // would stay invisible.
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, theme.border);
    rule->setPalette(palette);
    return rule;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Later: the widget's own button may be what led here.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item to the caller, and deleting it does not delete the widget it
        // held.
        delete item;
    }
}

QScrollArea* scrollPage(QWidget* page)
{
    auto* scroll = new QScrollArea;
    // Lets the page take the viewport's width instead of keeping its own size.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

QWidget* progress(const QString& accessibleName, int maximumWidth)
{
    auto* bar = new QProgressBar;
    // An empty range makes the bar show a busy state without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(maximumWidth);
    bar->setAccessibleName(accessibleName);
    return bar;
}

QWidget* symbolLabel(const QString& symbol, const QString& text, const QFont& font, const QColor& color,
                     const QString& name, int symbolSide)
{
    auto* holder = new QWidget;
    holder->setObjectName(name);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(new CaptureStatusParts::SymbolView(symbol, color, symbolSide));
    auto* label = CaptureStatusParts::text(text, font, color);
    label->setObjectName(name + QStringLiteral(".text"));
    line->addWidget(label, 1);
    return holder;
}

std::function<void()> coalesced(QObject* owner, std::function<void()> rebuild)
{
    // Shared, so that copies of the returned function see the same flag; three calls in one turn
    // give one rebuild.
    auto queued = std::make_shared<bool>(false);
    QPointer<QObject> guard(owner);
    return [guard, queued, rebuild = std::move(rebuild)] {
        if (*queued || !guard)
            return;
        *queued = true;
        // The flag is cleared before rebuild() runs, so a request made during the rebuild queues
        // another pass rather than being lost.
        QMetaObject::invokeMethod(guard, [guard, queued, rebuild] {
            *queued = false;
            if (guard)
                rebuild();
        }, Qt::QueuedConnection);
    };
}

} // namespace KestraneDocumentsViews::DocumentSourceViewParts
