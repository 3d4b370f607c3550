/*
 * Remembers the last active window outside a watched set and activates it again when a watched
 * window hides while holding the keyboard. follow updates the memory on every focus change, and
 * eventFilter uses it at the hide. Windows are held by QPointer, so a destroyed one reads as null.
 */
#include <KestraneMac/Shell/ActivationHandback.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace KestraneMac {

ActivationHandback::ActivationHandback(QObject* parent)
    : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ActivationHandback::follow);
    // The signal tells only of changes, so the window focused now is taken up here.
    follow();
}

void ActivationHandback::watch(QWidget* window)
{
    if (!window || isWatched(window))
        return;
    // Entries of destroyed windows have become null and are dropped before the list grows.
    m_watched.erase(std::remove(m_watched.begin(), m_watched.end(), nullptr), m_watched.end());
    m_watched.emplace_back(window);
    window->installEventFilter(this);
    if (m_userWindow == window)
        m_userWindow = nullptr;
}

void ActivationHandback::follow()
{
    QWindow* focus = QGuiApplication::focusWindow();
    if (!focus) {
        // With the focus in another application, a panel that hides must not pull the keyboard
        // back.
        m_userWindow = nullptr;
        return;
    }
    for (const QPointer<QWidget>& window : m_watched) {
        // The remembered window stays: it is the one to return to.
        if (window && window->windowHandle() == focus)
            return;
    }
    if (QWidget* active = QApplication::activeWindow())
        m_userWindow = active;
}

bool ActivationHandback::isWatched(const QWidget* window) const
{
    return std::find(m_watched.begin(), m_watched.end(), window) != m_watched.end();
}

bool ActivationHandback::eventFilter(QObject* watched, QEvent* event)
{
    // By the hide event the application no longer counts the window as
    // active, but the window system still gives it the keys.
    if (event->type() == QEvent::Hide) {
        // The cast holds because watch installs this filter on widgets only.
        const QWindow* hidden = static_cast<QWidget*>(watched)->windowHandle();
        QWidget* back = m_userWindow;
        if (hidden && hidden == QGuiApplication::focusWindow() && back && back->isVisible() && !back->isMinimized())
            back->activateWindow();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace KestraneMac
