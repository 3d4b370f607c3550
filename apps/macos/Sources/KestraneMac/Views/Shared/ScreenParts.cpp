/*
 * Builds the small widgets that screens are put together from: labels, symbol pictures, hairlines,
 * buttons, a scrolling column and a painted circle. The helpers that return a text QLabel go
 * through styled(), so object name, plain-text format, font and colour are set in one place, while
 * text() sets up its own widget type. A factory hands the new widget to the parent it is given,
 * which then owns it. scrollingPage() returns a layout for the caller to fill, and clear() empties
 * such a layout again before a screen is rebuilt.
 */
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneDigitsLabel.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QFrame>
#include <QLabel>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac::ScreenParts {

namespace {

QLabel* styled(QLabel* made, const QString& text, const QFont& font, const QColor& color, const QString& objectName)
{
    made->setObjectName(objectName);
    // Left at its default, the format would be guessed from the content, and a title such as
    // "<b>x</b>" would be read as markup.
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    made->setFont(font);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, color);
    made->setPalette(palette);
    // Inside a button a label would take the button's text role instead.
    made->setForegroundRole(QPalette::WindowText);
    return made;
}

} // namespace

QLabel* label(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent)
{
    return styled(new QLabel(parent), text, font, color, objectName);
}

void makeRoundTick(QToolButton* tick, int iconSide)
{
    // Leaves 3 points on each side of the icon for the 2-point focus border and 1 point of air. An
    // icon of 16 gives a side of 22 and a corner radius of 11, half the side, which makes the
    // border a circle.
    const int side = iconSide + 6;
    tick->setIconSize(QSize(iconSide, iconSide));
    tick->setFixedSize(side, side);
    // The border is there without focus too, only transparent, so gaining focus changes its colour
    // and the icon does not move.
    tick->setStyleSheet(QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: %1px;"
                                       " background: transparent; padding: 0; outline: none; }"
                                       " QToolButton:focus { border-color: %2; }")
                            .arg(side / 2)
                            .arg(KestraneColor::focusRing().name()));
}

QLabel* digitsLabel(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent)
{
    return styled(new KestraneDigitsLabel(parent), text, font, color, objectName);
}

QLabel* wrappedLabel(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent)
{
    QLabel* made = label(text, font, color, objectName, parent);
    made->setWordWrap(true);
    return made;
}

KestraneTextLabel* text(const QString& text, const QFont& font, const QColor& color, const QString& objectName, QWidget* parent)
{
    auto* made = new KestraneTextLabel(text, parent);
    made->setObjectName(objectName);
    made->setFont(font);
    made->setColor(color);
    return made;
}

QLabel* symbol(const QString& name, int side, const QColor& color, QWidget* parent)
{
    auto* made = new QLabel(parent);
    setSymbol(made, name, side, color);
    made->setFixedSize(side, side);
    KestraneAccessibility::hide(made);
    return made;
}

void setSymbol(QLabel* label, const QString& name, int side, const QColor& color)
{
    label->setProperty("symbolName", name);
    const QWidget* parent = label->parentWidget();
    // The picture is rendered in device pixels and then marked with the ratio: a side of 16 at a
    // ratio of 2 gives a 32-pixel image that still takes 16 points. Without a parent the ratio is
    // taken as 1.
    const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
    QPixmap pixmap = QPixmap::fromImage(KestraneSymbol::image(name, int(side * ratio), color));
    pixmap.setDevicePixelRatio(ratio);
    label->setPixmap(pixmap);
}

QFrame* hairline(Qt::Orientation orientation, qreal opacity, QWidget* parent)
{
    auto* line = new QFrame(parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // Without this a child widget does not paint its Window colour, and the line would not show.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, KestraneColor::withOpacity(KestraneColor::borderHairline(), opacity));
    line->setPalette(palette);
    return line;
}

QString applicationTitle()
{
    return QStringLiteral("Kestrane");
}

void titleWindow(QWidget* view, const QString& title)
{
    // The title goes to the topmost widget above the view, so the view must already sit in its
    // window when this is called.
    if (QWidget* window = view->window())
        window->setWindowTitle(title);
}

QPushButton* quietButton(const QString& title, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    KestraneQuietButtonStyle::apply(button);
    return button;
}

QPushButton* smallButton(const QString& title, const QString& objectName, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setObjectName(objectName);
    KestraneSecondaryButtonStyle::apply(button);
    return button;
}

QVBoxLayout* scrollingPage(QWidget* host, int contentWidth, const QString& prefix)
{
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(host);
    scroll->setObjectName(prefix + QStringLiteral(".scroll"));
    // The page follows the width of the viewport, which gives the stretches beside the column room
    // to centre it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette canvas = page->palette();
    canvas.setColor(QPalette::Window, KestraneColor::canvas());
    page->setPalette(canvas);
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(page);
    column->setObjectName(prefix + QStringLiteral(".column"));
    // The width of the content plus the two side margins of 24 set below: 720 gives 768.
    column->setMaximumWidth(contentWidth + 48);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(24);
    centring->addStretch(1);
    // The large stretch factor gives the column nearly all the width until it reaches its maximum;
    // what is left is then shared equally. With 1068 points and a maximum of 768, each side gets
    // 150.
    centring->addWidget(column, 1000);
    centring->addStretch(1);
    // The page was made without a parent; the scroll area owns it from here.
    scroll->setWidget(page);
    return layout;
}

Dot::Dot(int side, QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color))
{
    setFixedSize(side, side);
}

void Dot::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void Dot::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(rect());
}

void clear(QLayout* layout)
{
    // Taking an item moves the others down, so index 0 is read until the layout gives null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Out of its parent at once, but deleted later, because the call may come from a
            // signal of this very widget.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace KestraneMac::ScreenParts
