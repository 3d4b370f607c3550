#pragma once

#include <KestraneMac/Updates/KestraneUpdateChannel.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace KestraneMac {

class KestraneUpdateCoordinator;

// The body of the settings screen's "Updates" card: automatic download and
// installation, what the updater is doing, the build's version line and
// "Check Now". It follows the update coordinator and keeps nothing.
class UpdatesCard final : public QWidget {
    Q_OBJECT

public:
    // The version line, read again on every change; the running build's
    // when empty.
    using VersionLine = std::function<QString()>;

    explicit UpdatesCard(KestraneUpdateCoordinator& coordinator, VersionLine versionLine = {}, QWidget* parent = nullptr);

    static QString statusText(KestraneUpdateStatus status);
    // Whether the small progress indicator shows for the status.
    static bool showsProgress(KestraneUpdateStatus status);

private:
    void render();

    QPointer<KestraneUpdateCoordinator> m_coordinator;
    VersionLine m_versionLine;
    QCheckBox* m_automatic = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_version = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_check = nullptr;
};

} // namespace KestraneMac
