#pragma once

#include <KestraneDocuments/CaptureActions/CaptureActionDestination.h>
#include <KestraneDocuments/CaptureActions/DocumentProjectLink.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace KestraneDocuments {
class CaptureLifecycleController;
class DestinationSetupController;
class LifecycleTask;
}

namespace KestraneDocumentsViews {

class DocumentPrimaryButton;
class KestraneSheetFrame;
class LifecyclePendingOperationsView;

// The title-bar status of destination setup while saved data is shown: a
// spinner while a refresh runs, else a crossed-out cloud; a tap shows the
// details in a popover.
class DestinationSetupStatusButton final : public QPushButton {
    Q_OBJECT

public:
    explicit DestinationSetupStatusButton(QWidget* parent = nullptr);
    void setState(bool loading, std::optional<QString> failure);
    bool loading() const { return m_loading; }
    const std::optional<QString>& failure() const { return m_failure; }
    QString title() const;
    bool showsDetails() const { return m_popover != nullptr; }
    QFrame* popover() const { return m_popover; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showDetails();

    bool m_loading = false;
    std::optional<QString> m_failure;
    QTimer* m_spin;
    int m_angle = 0;
    QPointer<QFrame> m_popover;
};

// What tests replace in the destination setup screen.
struct DestinationSetupViewSeams {
    // Waits between automatic retries.
    KestraneFoundation::Sleeper sleep = KestraneFoundation::realSleeper();
    KestraneFoundation::UUIDSource makeOperationID = KestraneFoundation::systemUUIDSource();
};

// The screen that binds a destination of the artifact's pinned action to a
// ready external link of its project. It owns no data: it reads the
// destination setup controller and the artifact's lifecycle controller, sends
// one bind per tap through the latter, and closes itself once the bound
// destination shows up in the lifecycle's destinations. A failed refresh
// with saved data on screen is retried on its own when the failure is
// transient.
class DocumentDestinationSetupView final : public QWidget {
    Q_OBJECT

public:
    using Seams = DestinationSetupViewSeams;

    // The screen shares the controller: the account's tear-down stops it but
    // does not free it under an open screen.
    DocumentDestinationSetupView(std::shared_ptr<KestraneDocuments::DestinationSetupController> controller,
                                 std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle,
                                 bool retriesAutomatically, Seams seams = {}, QWidget* parent = nullptr);
    ~DocumentDestinationSetupView() override;

    // The view framed as its sheet, with its status button in the title bar.
    static KestraneSheetFrame* present(std::shared_ptr<KestraneDocuments::DestinationSetupController> controller,
                                       std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle,
                                       bool retriesAutomatically, QWidget* parent, Seams seams = {});

    // Derived from the controllers and the choices made.
    std::optional<KestraneDocuments::CaptureActionDestination> currentTemplate() const;
    std::vector<KestraneDocuments::DocumentProjectLink> availableLinks() const;
    std::optional<KestraneDocuments::DocumentProjectLink> currentLink() const;
    bool waitsToRetry() const;
    bool canUseDestination() const;

    bool submitted() const { return m_submitted; }
    const std::optional<QString>& submittedOperationID() const { return m_submittedOperationID; }
    std::int64_t retries() const { return m_retries; }
    DestinationSetupStatusButton* statusButton() const { return m_statusButton; }

    // Whether the application's scene is active (a window on screen); follows
    // the scene's activity, settable for tests.
    void setSceneActive(bool active);

signals:
    // The screen closed itself.
    void dismissed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct AutoRetry {
        bool waiting = false;
        bool online = false;
        bool active = false;
        std::int64_t retries = 0;
        bool operator==(const AutoRetry&) const = default;
    };

    void render();
    void renderDestinations();
    void renderLinks();
    void useDestination();
    void checkDestinations();
    void onPendingChanged();
    void onLifecycleFailureChanged();
    void retryNowIfWaiting();
    void updateAutoRetry();
    void dismiss();
    static QCoro::Task<void> retryAfter(QPointer<DocumentDestinationSetupView> self, KestraneFoundation::Sleeper sleep,
                                        std::chrono::milliseconds delay, std::stop_token stop);

    std::shared_ptr<KestraneDocuments::DestinationSetupController> m_controller;
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> m_lifecycle;
    bool m_retriesAutomatically;
    Seams m_seams;

    std::optional<QUuid> m_templateID;
    std::optional<QUuid> m_linkID;
    bool m_submitted = false;
    std::optional<QString> m_submittedOperationID;
    std::int64_t m_retries = 0;
    bool m_sceneActive;
    bool m_loadedOnShow = false;
    bool m_dismissed = false;

    std::optional<AutoRetry> m_autoRetry;
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_retryTask;

    LifecyclePendingOperationsView* m_pending;
    QLabel* m_loadingLabel;
    QLabel* m_failureLabel;
    QPushButton* m_retryButton;
    QLabel* m_noActionLabel;
    QWidget* m_actionContent;
    QLabel* m_nameLabel;
    QLabel* m_versionLabel;
    QLabel* m_noDestinationLabel;
    QWidget* m_destinationContent;
    QVBoxLayout* m_destinationRows;
    QLabel* m_noLinkLabel;
    QVBoxLayout* m_linkRows;
    QLabel* m_lifecycleFailureLabel;
    DocumentPrimaryButton* m_useButton;
    QLabel* m_checkingLabel;
    DestinationSetupStatusButton* m_statusButton;
    std::vector<QUuid> m_shownDestinations;
    std::vector<QUuid> m_shownLinks;
};

} // namespace KestraneDocumentsViews
