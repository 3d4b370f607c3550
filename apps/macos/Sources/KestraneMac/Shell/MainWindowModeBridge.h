#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <optional>

class QScreen;
class QWidget;

namespace KestraneMac {

// Switches the main window into the narrow meeting layout at the right edge of
// the screen while the meeting workspace is presented, and brings back its
// frame, minimum size and background afterwards. The switch runs one event
// loop turn after the change, once the window is placed.
class MainWindowModeBridge final : public QObject {
    Q_OBJECT

public:
    explicit MainWindowModeBridge(QWidget* window, QObject* parent = nullptr);
    ~MainWindowModeBridge() override;

    // The model's isMeetingWorkspacePresented, on every change.
    void update(bool meetingWorkspacePresented);
    void restoreIfNeeded();
    bool isInMeetingMode() const { return m_snapshot.has_value(); }

private:
    struct Snapshot {
        QRect frame;
        QSize minSize;
        QColor backgroundColor;
        bool autoFillBackground = false;
    };
    void enterMeetingMode();
    QScreen* screen() const;

    QPointer<QWidget> m_window;
    std::optional<Snapshot> m_snapshot;
};

} // namespace KestraneMac
