#pragma once

#include <KestraneMac/Updates/KestraneUpdateChannel.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace KestraneMac {

class KestraneUpdateCoordinator;

// What the sidebar's update card says; none when there is nothing to do.
struct SidebarUpdatePresentation {
    enum class Tone { ready, waiting, failed };
    enum class Action { quitAndUpdate, retry };

    Tone tone = Tone::ready;
    QString systemImage;
    QString title;
    QString reason;
    QString actionTitle;
    Action action = Action::quitAndUpdate;
    bool actionEnabled = false;

    // The quit safety and blocked-update text are asked only for a
    // downloaded or held update.
    static std::optional<SidebarUpdatePresentation> make(KestraneUpdateStatus status,
                                                         std::optional<KestraneUpdateStatus> dismissedStatus,
                                                         const std::function<bool()>& canTerminateSafely,
                                                         const std::function<QString()>& blockedUpdateMessage,
                                                         bool canCheckForUpdates);
    bool operator==(const SidebarUpdatePresentation&) const = default;
};

// The card in the main window's sidebar about a downloaded, held or failed
// update, with its one action and a dismiss button. It follows the update
// coordinator by itself; the owner calls refresh() when the quit safety or
// the blocked-update text changes.
class SidebarUpdateStatus final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        std::function<bool()> canTerminateSafely;
        std::function<QString()> blockedUpdateMessage;
        // The application's quit request (through the quit gate).
        std::function<void()> requestQuit;
    };

    SidebarUpdateStatus(KestraneUpdateCoordinator& updates, Inputs inputs, QWidget* parent = nullptr);

    const std::optional<SidebarUpdatePresentation>& presentation() const { return m_presentation; }
    std::optional<KestraneUpdateStatus> dismissedStatus() const { return m_dismissedStatus; }

public slots:
    void refresh();

private:
    void statusChanged();
    void act();

    QPointer<KestraneUpdateCoordinator> m_updates;
    Inputs m_inputs;
    std::optional<KestraneUpdateStatus> m_dismissedStatus;
    std::optional<SidebarUpdatePresentation> m_presentation;
    QWidget* m_card;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_reason;
    QToolButton* m_dismiss;
    QPushButton* m_action;
};

} // namespace KestraneMac
