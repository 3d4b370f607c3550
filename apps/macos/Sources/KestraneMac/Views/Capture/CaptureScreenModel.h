#pragma once

#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/UserProfile.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

class CaptureCoordinator;
class MacCapabilityStore;

// What the capture screens read and call of the application model. The
// screens start the model's verbs and neither await nor cancel them: each
// verb runs to its end as a task the model side keeps. Main thread only.
class CaptureScreenModel : public QObject {
    Q_OBJECT

public:
    // The account's creator of living captures while nothing records.
    struct IdleCreationStatus {
        bool busy = false;
        std::optional<QString> failureMessage;
        bool operator==(const IdleCreationStatus&) const = default;
    };

    explicit CaptureScreenModel(QObject* parent = nullptr) : QObject(parent) {}

    virtual CaptureCoordinator& capture() const = 0;
    virtual MacCapabilityStore& capabilities() const = 0;

    virtual bool isCapturePresented() const = 0;
    // The sheet closed by the user clears the flag.
    virtual void setIsCapturePresented(bool value) = 0;
    virtual bool livingCapturesEnabled() const = 0;
    // None while the account has no creator.
    virtual std::optional<IdleCreationStatus> idleCreation() const = 0;
    virtual std::optional<UserProfile> profile() const = 0;
    virtual std::vector<OrgDirectoryUser> directoryUsers() const = 0;
    virtual bool isLoadingDirectory() const = 0;
    virtual std::vector<CalendarEvent> calendarEvents() const = 0;
    virtual void setAlertMessage(const QString& message) = 0;

    // The verbs, each started and left to run.
    virtual void startConfiguredCapture() = 0;
    virtual void openConfiguredCapture() = 0;
    virtual void finishCapture() = 0;
    virtual void cancelCapture() = 0;
    virtual void toggleCapturePause() = 0;
    virtual void loadOrganizationDirectory() = 0;
    virtual QCoro::Task<void> uploadLiveCaptureAttachments() = 0;
    // Keeps a task of a screen running after the screen is gone.
    virtual void keep(QCoro::Task<void> task) = 0;

    // Asks the application to quit; its quit gate decides.
    virtual void requestQuit() = 0;

signals:
    void isCapturePresentedChanged();
    void livingCapturesEnabledChanged();
    void idleCreationChanged();
    void profileChanged();
    void directoryUsersChanged();
    void isLoadingDirectoryChanged();
    void calendarEventsChanged();
};

} // namespace KestraneMac
