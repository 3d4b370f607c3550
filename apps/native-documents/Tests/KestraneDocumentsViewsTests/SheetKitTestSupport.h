#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// A shown, active top-level window for the kit's widgets, so that focus
// moves as it does for a user, and a palette whose colours tell apart.
namespace SheetKitTestSupport {

inline KestraneDocumentsViews::DocumentTheme distinctTheme()
{
    return KestraneDocumentsViews::DocumentTheme::make(
        QColor(0xff, 0xff, 0xff), QColor(0x11, 0x11, 0x11), QColor(0x88, 0x88, 0x88), QColor(0xcc, 0x00, 0xcc),
        QColor(0x00, 0x55, 0xff), QColor(0xff, 0xff, 0xff), QColor(0xff, 0x99, 0x00), std::nullopt, std::nullopt,
        QColor(0x00, 0xaa, 0x00), QColor(0xee, 0xee, 0x00), QColor(0xdd, 0x00, 0x00), QColor(0x00, 0x99, 0x99),
        std::nullopt);
}

inline KestraneDocumentsViews::DocumentEnvironment distinctEnvironment()
{
    return KestraneDocumentsViews::DocumentEnvironment().with(&KestraneDocumentsViews::DocumentEnvironment::documentTheme,
                                                              distinctTheme());
}

class ActiveHost : public QWidget {
public:
    ActiveHost()
    {
        setObjectName(QStringLiteral("host"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        QPalette white = palette();
        white.setColor(QPalette::Window, Qt::white);
        setPalette(white);
        setAutoFillBackground(true);
        resize(420, 560);
    }

    // Adds a widget and shows the window active.
    template <typename W>
    W* hold(W* widget)
    {
        layout()->addWidget(widget);
        return widget;
    }

    bool showActive()
    {
        show();
        activateWindow();
        QApplication::setActiveWindow(this);
        return QTest::qWaitForWindowActive(this);
    }

    template <typename W = QWidget>
    W* find(const QString& name) const
    {
        return findChild<W*>(name);
    }
};

// Whether a widget would be seen: shown inside a shown window.
inline bool seen(const QWidget* widget)
{
    return widget && widget->isVisibleTo(widget->window()) && widget->window()->isVisible();
}

} // namespace SheetKitTestSupport
