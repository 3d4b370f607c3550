/*
 * Keeps the look of Fusion but puts off loading the two tool-bar extension icons. A request for
 * either one without a style option gets a QIcon over an engine that holds only the style, the
 * icon's number and the widget. The first paint, size or null query on that icon makes the engine
 * ask the style, and later queries reuse the answer.
 */
#include <KestraneMac/Shell/KestraneApplicationStyle.h>

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QWidget>

#include <optional>

namespace KestraneMac {

namespace KestraneApplicationStyleDetail {

// A standard icon of the style, asked of it when the icon is first used.
class DeferredStandardIconEngine final : public QIconEngine {
public:
    DeferredStandardIconEngine(const QStyle* style, QStyle::StandardPixmap standardIcon, const QWidget* widget)
        : m_style(style), m_standardIcon(standardIcon), m_widget(widget)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("KestraneDeferredStandardIcon"); }
    // A copy made after loading carries the icon along; one made before asks the style for itself.
    QIconEngine* clone() const override
    {
        auto* copy = new DeferredStandardIconEngine(m_style, m_standardIcon, m_widget);
        copy->m_icon = m_icon;
        return copy;
    }

private:
    // The optional tells "not asked yet" from "asked, and the answer was empty". If the style is
    // gone by the first use, an empty icon is kept from then on.
    const QIcon& icon()
    {
        if (!m_icon)
            m_icon = m_style ? m_style->standardIcon(m_standardIcon, nullptr, m_widget) : QIcon();
        return *m_icon;
    }

    // An icon can outlive the style and the widget, so both are guarded pointers that turn null
    // when their object is deleted.
    QPointer<const QStyle> m_style;
    QStyle::StandardPixmap m_standardIcon;
    QPointer<const QWidget> m_widget;
    std::optional<QIcon> m_icon;
};

} // namespace KestraneApplicationStyleDetail

// The proxy takes ownership of the Fusion style.
KestraneApplicationStyle::KestraneApplicationStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

// The engine is given baseStyle(), not this style: its own request also has no option, so it would
// get another deferred icon back, without end.
QIcon KestraneApplicationStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                             const QWidget* widget) const
{
    // The menu bar asks without an option; any other request is answered at once.
    if (!option && (standardIcon == SP_ToolBarHorizontalExtensionButton || standardIcon == SP_ToolBarVerticalExtensionButton))
        return QIcon(new KestraneApplicationStyleDetail::DeferredStandardIconEngine(baseStyle(), standardIcon, widget));
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

} // namespace KestraneMac
