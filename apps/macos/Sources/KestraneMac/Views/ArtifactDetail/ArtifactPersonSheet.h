#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAssignedTasksSection.h>

#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace KestraneMac {

class MacAppModel;

// One meeting person: who they are and how they stand towards the user's
// organization; naming their transcript speaker and linking an e-mail (the
// capture owner); inviting or adding them (an organization admin); their
// tasks; and, for a meeting that may be shared, their own private link.
// Presentation state only; failures show in the model's alert.
//
// Object names: "personSheet.close", ".displayName", ".status", ".nameRow",
// ".nameValue", ".editName", ".nameEditor", ".chooseName" (its items
// ".chooseName.<index>"), ".nameField", ".emailRow", ".emailValue",
// ".editEmail", ".emailEditor", ".emailField", ".tasksTitle", ".shareTasks"
// (items ".shareTasks.copy", ".shareTasks.email"), ".task.<taskId>",
// ".linkRegion", ".link", ".copyLink", ".emailLink", ".linkStatus",
// ".action", ".working", ".adminNote", ".ownerNote", all under "personSheet".
class ArtifactPersonSheet final : public QDialog {
    Q_OBJECT

public:
    struct Operations {
        std::function<QCoro::Task<bool>(Artifact, QString speakerID, QString name)> renameSpeaker;
        std::function<QCoro::Task<bool>(Artifact, QString personID, QString email)> linkEmail;
        std::function<QCoro::Task<ArtifactPersonActionResponse>(QString artifactID, QString personID)> inviteOrAdd;
        std::function<void(const ArtifactPerson&)> replacePerson;
        std::function<QCoro::Task<ArtifactPersonMeetingShareResponse>(QString artifactID)> createMeetingLink;
        std::function<QCoro::Task<ArtifactPersonMeetingShareResponse>(QString artifactID, QString personID, QString token)>
            emailMeetingLink;
        std::function<void(const QString&)> showAlert;
        // The clipboard, mail opener and date format of the task share menu.
        ArtifactAssignedTasksSection::Operations share;
        KestraneFoundation::Sleeper sleeper;
        // The model's verbs and client, its alert, the system clipboard and
        // real sleeping.
        static Operations of(MacAppModel& model);
    };

    ArtifactPersonSheet(Artifact artifact, ArtifactPerson person, bool canEditPeople, bool canManagePeople,
                        std::vector<KestraneTask> tasks, Operations operations, QWidget* parent = nullptr);
    ~ArtifactPersonSheet() override;

    bool didCopyMeetingShare() const { return m_didCopy; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<QString>& meetingShareStatus() const { return m_linkStatus; }

private:
    void saveName();
    void linkEmail();
    void runMembershipAction();
    void createMeetingLink();
    QCoro::Task<void> createMeetingLinkIfNeeded();
    void copyMeetingLink();
    void emailMeetingLink();
    void startEditingName();
    void startEditingEmail();
    void render();

    Artifact m_artifact;
    ArtifactPerson m_person;
    bool m_canEditPeople;
    bool m_canManagePeople;
    std::vector<KestraneTask> m_personTasks;
    Operations m_operations;

    QString m_displayName;
    bool m_isEditingName = false;
    bool m_isEditingEmail = false;
    bool m_isWorking = false;
    std::optional<ArtifactPersonMeetingShareResponse> m_meetingShare;
    bool m_isCreatingLink = false;
    bool m_isEmailingLink = false;
    bool m_didCopy = false;
    std::unique_ptr<std::stop_source> m_copyReset;
    std::optional<QString> m_linkStatus;
    KestraneFoundation::TaskSet m_running;

    QLabel* m_header = nullptr;
    QWidget* m_nameRow = nullptr;
    QLabel* m_nameValue = nullptr;
    QPushButton* m_editName = nullptr;
    QWidget* m_nameEditor = nullptr;
    QLineEdit* m_nameField = nullptr;
    QWidget* m_emailRow = nullptr;
    QWidget* m_emailEditor = nullptr;
    QLineEdit* m_emailField = nullptr;
    QLabel* m_link = nullptr;
    QPushButton* m_copyLink = nullptr;
    QPushButton* m_emailLink = nullptr;
    QLabel* m_linkStatusLabel = nullptr;
    QPushButton* m_action = nullptr;
    QProgressBar* m_working = nullptr;
    QLabel* m_adminNote = nullptr;
    QLabel* m_ownerNote = nullptr;
};

} // namespace KestraneMac
