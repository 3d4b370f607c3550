#pragma once

#include <QObject>

class QEvent;

namespace KestraneDocuments {

// Whether the application's scene is active. On the desktop that is: one of
// its windows (not a popup, tool window or tooltip) is shown and not
// minimised. Keyboard focus moving to another application does not change
// it, so a document shown beside another window keeps following changes.
// Main thread only.
class SceneActivity final : public QObject {
    Q_OBJECT

public:
    // The application's one instance, made on first use; none without a GUI
    // application.
    static SceneActivity* application();

    bool isActive() const { return m_active; }
    // What the application's windows show now.
    static bool windowsShowScene();

signals:
    void activeChanged(bool active);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SceneActivity(QObject* parent);
    void follow(QObject* window);
    void scheduleUpdate();
    void update();

    bool m_active = false;
    bool m_updateScheduled = false;
};

} // namespace KestraneDocuments
