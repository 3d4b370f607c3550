#pragma once

#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace KestraneMac {

class ActivationHandback;
class CaptureElapsedTicker;
class DesktopPanelModel;
class MacAppModel;
class PhoneCoordinator;
struct MeetingCandidate;

// Keeps the floating panels in step with the application model: the recorder
// while a capture records or is paused, the meeting prompt while a meeting is
// offered (dismissed once after its visible seconds). It also tells the
// meeting detector whether a capture runs. Panels are frameless tool windows
// above the others, shown without taking the focus, on every desktop; one
// the user clicked into gives the keyboard back when it hides.
class DesktopPanelBridge final : public QObject {
    Q_OBJECT

public:
    // Runs `action` once after `delay` unless `context` is gone; tests step it by hand.
    using Scheduler = std::function<void(QObject* context, std::chrono::milliseconds delay, std::function<void()> action)>;
    struct Seams {
        Scheduler schedule;
        std::function<QDateTime()> clock;
        // The clock of the recorder's time, shared with the window's view of
        // the capture; the recorder has one of its own over `clock` when none.
        QPointer<CaptureElapsedTicker> ticker;
        // The frame (in screen coordinates) the recorder is kept off when it
        // opens: the main window's while it shows; empty for none.
        std::function<QRect()> keepClearOf;
        // The main window's title bar (in screen coordinates) while it
        // shows; empty for none. The panels at the top right open below it,
        // so that they never cover its buttons.
        std::function<QRect()> titleBarOf;
    };

    explicit DesktopPanelBridge(DesktopPanelModel& model, Seams seams = {}, QObject* parent = nullptr);
    ~DesktopPanelBridge() override;

    // The panel update; runs on every change of the model.
    void update();
    // Cancels the prompt's dismissal and closes every panel.
    void close();

    // The call windows follow the phone from now on: the incoming-call panel
    // while a call waits to be taken, the in-call window while one runs.
    // `showMainWindow` brings the main window forward.
    void attachPhone(MacAppModel& model, PhoneCoordinator& phone, std::function<void()> showMainWindow);

    QWidget* recorderPanel() const { return m_recorderPanel; }
    QWidget* callPanel() const { return m_callPanel; }
    QWidget* incomingCallPanel() const { return m_incomingCallPanel; }
    QWidget* meetingPanel() const { return m_meetingPanel; }
    const QString& meetingPromptSignature() const { return m_meetingPromptSignature; }
    bool hasMeetingDismissTask() const { return static_cast<bool>(m_meetingDismissToken); }

private:
    void showRecorder();
    void showMeeting(const MeetingCandidate& candidate);
    void hideMeeting();
    void updateCallPanels();
    QWidget* makePanel(const QString& name, const QString& title, bool canBecomeKey);
    static void place(QWidget* panel, bool bottomCentre, const QRect& keepClearOf = {});
    // Top right, below the main window's title bar where it would cover it.
    void placeTopRight(QWidget* panel) const;

    QPointer<DesktopPanelModel> m_model;
    Seams m_seams;
    QPointer<QWidget> m_recorderPanel;
    QPointer<QWidget> m_meetingPanel;
    QPointer<MacAppModel> m_appModel;
    QPointer<PhoneCoordinator> m_phone;
    std::function<void()> m_showMainWindow;
    QPointer<QWidget> m_callPanel;
    QPointer<QWidget> m_incomingCallPanel;
    std::shared_ptr<bool> m_meetingDismissToken;
    QString m_meetingPromptSignature;
    ActivationHandback* m_handback = nullptr;
};

} // namespace KestraneMac
