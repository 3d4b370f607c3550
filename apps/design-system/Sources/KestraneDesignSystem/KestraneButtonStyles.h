#pragma once

#include <QColor>
#include <QFont>
#include <QProxyStyle>
#include <QRectF>

class QAbstractButton;
class QPainter;

namespace KestraneMac {

// The shared button styles. Any QAbstractButton adopts one with the style's
// apply(); the button keeps its own text, icon and click handling, and the
// style paints it (its hover, pressed and enabled state drive the drawing) and,
// for push and tool buttons, gives its size hint. Icons are drawn as
// monochrome symbols tinted with the label colour, so give buttons icons from
// KestraneSymbol::icon().
//
// Style objects are shared and immutable: one per configuration, alive for
// the whole process. Changing a setting (a sidebar row's selection) applies
// the style of the new configuration.
class KestraneButtonStyle : public QProxyStyle {
    Q_OBJECT

public:
    // What the painter needs of a button at one moment.
    struct ButtonState {
        QRectF rect;
        QString text;
        QIcon icon;
        bool enabled = true;
        bool pressed = false;
        bool hovered = false;
        qreal pressScale = 1.0;
    };

    // Paints a button in a state: used for the button itself and by tests and
    // galleries that draw a state directly.
    virtual void paint(QPainter& painter, const ButtonState& state) const = 0;
    virtual QFont labelFont() const = 0;
    // The size the style gives a label of the given text and icon.
    QSize sizeFor(const QString& text, bool hasIcon) const;

    // The current press scale of a button (1 when not pressed or when reduce
    // motion is on), and the state the style reads from a button.
    static qreal pressScale(const QAbstractButton* button);
    static ButtonState stateOf(const QAbstractButton* button);
    // The style adopts and lets go of buttons; the palette and application
    // overloads stay the proxied style's.
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;

protected:
    KestraneButtonStyle();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void adopt(QAbstractButton* button);

    // Size of the whole button around a label of the given size.
    virtual QSize buttonSize(const QSize& labelSize) const = 0;
    virtual bool stretchesHorizontally() const { return false; }
    // Whether pressing scales the button (primary only).
    virtual bool animatesPress() const { return false; }

    // Label layout shared by the styles: icon then text, centred or leading.
    static QSize labelSize(const QFont& font, const QString& text, bool hasIcon);
    static void paintLabel(QPainter& painter, const QRectF& rect, const QFont& font, const QColor& color,
                           const QString& text, const QIcon& icon, Qt::Alignment alignment);

private:
    void startPressAnimation(QAbstractButton* button, bool pressed);
};

// The filled call-to-action button, in three tones, standard or compact
// ("workspace density").
class KestranePrimaryButtonStyle final : public KestraneButtonStyle {
    Q_OBJECT

public:
    enum class Tone { brand, accent, destructive };

    struct Options {
        bool isFullWidth = false;
        Tone tone = Tone::brand;
        bool usesWorkspaceDensity = false;
    };

    static KestranePrimaryButtonStyle* shared(const Options& options);
    static void apply(QAbstractButton* button, const Options& options);

    const Options& options() const { return m_options; }
    QColor fillColor() const;
    QColor labelColor() const;

    void paint(QPainter& painter, const ButtonState& state) const override;
    QFont labelFont() const override;

protected:
    QSize buttonSize(const QSize& labelSize) const override;
    bool stretchesHorizontally() const override { return m_options.isFullWidth; }
    bool animatesPress() const override { return true; }

private:
    explicit KestranePrimaryButtonStyle(const Options& options);
    Options m_options;
};

// The outlined white capsule of secondary actions.
class KestraneSecondaryButtonStyle final : public KestraneButtonStyle {
    Q_OBJECT

public:
    static KestraneSecondaryButtonStyle* shared();
    static void apply(QAbstractButton* button);

    void paint(QPainter& painter, const ButtonState& state) const override;
    QFont labelFont() const override;

protected:
    QSize buttonSize(const QSize& labelSize) const override;

private:
    KestraneSecondaryButtonStyle() = default;
};

// A text-only action in the quiet green.
class KestraneQuietButtonStyle final : public KestraneButtonStyle {
    Q_OBJECT

public:
    static KestraneQuietButtonStyle* shared();
    static void apply(QAbstractButton* button);

    void paint(QPainter& painter, const ButtonState& state) const override;
    QFont labelFont() const override;

protected:
    QSize buttonSize(const QSize& labelSize) const override;

private:
    KestraneQuietButtonStyle() = default;
};

// A full-width row of the sidebar, filled when selected and tinted on hover.
class KestraneSidebarButtonStyle final : public KestraneButtonStyle {
    Q_OBJECT

public:
    static KestraneSidebarButtonStyle* shared(bool isSelected);
    static void apply(QAbstractButton* button, bool isSelected);

    bool isSelected() const { return m_isSelected; }

    void paint(QPainter& painter, const ButtonState& state) const override;
    QFont labelFont() const override;

protected:
    QSize buttonSize(const QSize& labelSize) const override;
    bool stretchesHorizontally() const override { return true; }

private:
    explicit KestraneSidebarButtonStyle(bool isSelected);
    bool m_isSelected;
};

} // namespace KestraneMac
