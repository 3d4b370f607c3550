/*
 * Tracks whether the application has a window on screen and signals when that changes. Window
 * signals and an application-wide event filter both lead to one queued update, which checks the
 * top-level windows again and emits only on a difference. The shared instance needs a
 * QGuiApplication; before one exists the accessor returns null.
 */
#include <KestraneDocuments/Support/SceneActivity.h>

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace KestraneDocuments {

SceneActivity* SceneActivity::application()
{
    // The application owns the object, and QPointer turns null once it is destroyed, so no stale
    // pointer is returned.
    static QPointer<SceneActivity> instance;
    if (!instance && qGuiApp)
        instance = new SceneActivity(qGuiApp);
    return instance;
}

SceneActivity::SceneActivity(QObject* parent) : QObject(parent)
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        follow(window);
    // Windows made later are followed from their first show or state change.
    qGuiApp->installEventFilter(this);
    m_active = windowsShowScene();
}

bool SceneActivity::windowsShowScene()
{
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        const Qt::WindowType type = window->type();
        // Popups, tool tips and other window types do not count as the scene.
        if (type != Qt::Window && type != Qt::Dialog)
            continue;
        if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized))
            return true;
    }
    return false;
}

bool SceneActivity::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
    case QEvent::PlatformSurface:
        // The cast in follow is unchecked, so only window objects may reach it.
        if (watched->isWindowType()) {
            follow(watched);
            scheduleUpdate();
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void SceneActivity::follow(QObject* object)
{
    auto* window = static_cast<QWindow*>(object);
    // A window is followed again on each such event; the unique connection keeps one signal from
    // being connected twice.
    connect(window, &QWindow::visibilityChanged, this, &SceneActivity::scheduleUpdate, Qt::UniqueConnection);
    connect(window, &QObject::destroyed, this, &SceneActivity::scheduleUpdate, Qt::UniqueConnection);
}

// Read once the change is through: several changes of one step count once.
void SceneActivity::scheduleUpdate()
{
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QMetaObject::invokeMethod(this, &SceneActivity::update, Qt::QueuedConnection);
}

void SceneActivity::update()
{
    // Cleared before the signal goes out, so a change made by a receiver can queue another update.
    m_updateScheduled = false;
    const bool active = windowsShowScene();
    if (active == m_active)
        return;
    m_active = active;
    emit activeChanged(active);
}

} // namespace KestraneDocuments
