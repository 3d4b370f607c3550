#pragma once

#include <KestraneMac/Views/Capture/CaptureScreenModel.h>

#include <KestraneFoundation/TaskSet.h>

#include <QPointer>

#include <functional>
#include <vector>

namespace KestraneMac {

class IdleCaptureCreating;
class MacAppModel;

// The capture screens over the application model: its capture coordinator,
// its capture verbs (kept running here until they end) and the values the
// screens read, with their change signals.
class MacAppModelCaptureScreens final : public CaptureScreenModel {
    Q_OBJECT

public:
    struct Actions {
        // The application's quit gate; QCoreApplication::quit when empty.
        std::function<void()> requestQuit;
        // Loads the organization directory into the model; nothing when empty.
        std::function<void()> loadOrganizationDirectory;
    };

    MacAppModelCaptureScreens(MacAppModel& model, Actions actions = {}, QObject* parent = nullptr);
    ~MacAppModelCaptureScreens() override;

    CaptureCoordinator& capture() const override;
    MacCapabilityStore& capabilities() const override;
    bool isCapturePresented() const override;
    void setIsCapturePresented(bool value) override;
    bool livingCapturesEnabled() const override;
    std::optional<IdleCreationStatus> idleCreation() const override;
    std::optional<UserProfile> profile() const override;
    std::vector<OrgDirectoryUser> directoryUsers() const override;
    bool isLoadingDirectory() const override;
    std::vector<CalendarEvent> calendarEvents() const override;
    void setAlertMessage(const QString& message) override;

    void startConfiguredCapture() override;
    void openConfiguredCapture() override;
    void finishCapture() override;
    void cancelCapture() override;
    void toggleCapturePause() override;
    void loadOrganizationDirectory() override;
    QCoro::Task<void> uploadLiveCaptureAttachments() override;
    void keep(QCoro::Task<void> task) override;
    void requestQuit() override;

private:
    void watchIdleCreation();

    MacAppModel& m_model;
    Actions m_actions;
    IdleCaptureCreating* m_watchedIdleCreation = nullptr;
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
