#pragma once

#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace KestraneMac {

class KestraneMenuButton;
class KestraneStatusPill;
class MacCapabilityStore;
class MicrophoneRecorder;

// Ten capsules lit by the microphone level while the input is monitored.
class MicrophoneLevelMeter final : public QWidget {
    Q_OBJECT

public:
    explicit MicrophoneLevelMeter(QWidget* parent = nullptr);
    void setLevel(float level, bool isActive);
    float level() const { return m_level; }
    bool isActive() const { return m_isActive; }
    // How many capsules the level lights: capsule i lights from (i + 1) / 12.
    static int litCapsules(float level, bool isActive);
    // "Sound detected", "Listening" or "Not listening".
    QString accessibilityValue() const;

    QSize sizeHint() const override { return {48, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float m_level = 0;
    bool m_isActive = false;
};

// The microphone chooser of the capture screens: the input in use, every
// input in a menu (or following the system default), the live input level
// while on screen, the permission state with the action that fits it, and a
// link to the desktop's sound settings.
class MicrophoneInputControl final : public QWidget {
    Q_OBJECT

public:
    MicrophoneInputControl(MicrophoneRecorder& microphone, MacCapabilityStore& capabilities, bool compact,
                           QWidget* parent = nullptr);
    ~MicrophoneInputControl() override;

    QString selectedDeviceTitle() const;
    static QString systemDefaultTitle() { return QStringLiteral("System Default \u2014 Recommended"); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildMenu();
    void updateTitle();
    void updateMeter();
    void updateMessage();
    void updatePermissionAction();
    void updateMenuEnabled();
    QCoro::Task<void> monitorWhileShown();
    QCoro::Task<void> testMicrophone();
    QCoro::Task<void> refreshCapabilities();
    // Holds a task while it runs; finished ones are let go.
    void keep(QCoro::Task<void> task);

    MicrophoneRecorder& m_microphone;
    MacCapabilityStore& m_capabilities;
    bool m_compact;
    QMenu* m_menu = nullptr;
    KestraneMenuButton* m_menuButton = nullptr;
    MicrophoneLevelMeter* m_meter = nullptr;
    QLabel* m_message = nullptr;
    QStackedWidget* m_permission = nullptr;
    KestraneStatusPill* m_availablePill = nullptr;
    KestraneStatusPill* m_listeningPill = nullptr;
    KestraneStatusPill* m_restrictedPill = nullptr;
    KestraneStatusPill* m_unavailablePill = nullptr;
    QPushButton* m_testButton = nullptr;
    QPushButton* m_openSettingsButton = nullptr;
    QWidget* m_checking = nullptr;
    std::optional<QCoro::Task<void>> m_monitorTask;
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
