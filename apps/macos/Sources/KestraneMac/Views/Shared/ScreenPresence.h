#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

class QHideEvent;

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

// Whether a view is on screen for the work it does there: from the show that
// brings it up until a hide the application makes. A hide the window system
// sends (a minimised window) leaves it on screen, and a show while on screen
// is no new appearance. Called from the view's showEvent and hideEvent.
class ScreenPresence {
public:
    bool isOnScreen() const { return m_onScreen; }
    // True when this show brings the view on screen.
    bool shown();
    // True when this hide takes the view off screen.
    bool hidden(const QHideEvent& event);

private:
    bool m_onScreen = false;
};

// A load a view runs while on screen: started each time the view comes on
// screen, started afresh by restart(), cancelled when the view leaves the
// screen and when it goes. The work sees the stop request through its token.
class OnScreenTask {
public:
    using Work = std::function<QCoro::Task<void>(std::stop_token)>;

    explicit OnScreenTask(Work work);
    ~OnScreenTask();
    OnScreenTask(const OnScreenTask&) = delete;
    OnScreenTask& operator=(const OnScreenTask&) = delete;

    bool isOnScreen() const { return m_presence.isOnScreen(); }
    void shown();
    void hidden(const QHideEvent& event);
    // Cancels the running load and starts another.
    void restart();

private:
    void cancel();

    Work m_work;
    ScreenPresence m_presence;
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_task;
};

} // namespace KestraneMac
