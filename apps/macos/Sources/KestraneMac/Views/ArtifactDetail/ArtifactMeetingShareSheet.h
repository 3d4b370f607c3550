#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/SharedArtifactLink.h>

#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class CaptureGuideClipboard;
class MacAppModel;

// The notes whose "Email everyone" run is under way, and the people each
// note's e-mails are being sent to at this moment, for one model: a run goes
// on after its sheet closes, and a sheet opened again for that note shows it,
// starts no second one, and e-mails no one twice at once.
class ArtifactMeetingShareRuns final : public QObject {
    Q_OBJECT

public:
    explicit ArtifactMeetingShareRuns(QObject* parent = nullptr) : QObject(parent) {}
    // The model's, made with its first use and gone with the model.
    static ArtifactMeetingShareRuns* of(MacAppModel& model);

    bool isRunning(const QString& artifactID) const { return m_running.contains(artifactID); }
    void begin(const QString& artifactID);
    void end(const QString& artifactID);

    bool isSending(const QString& artifactID, const QString& personID) const
    {
        return m_sending.contains(sendingKey(artifactID, personID));
    }
    // False, and nothing changes, while that person is e-mailed already.
    bool beginSending(const QString& artifactID, const QString& personID);
    void endSending(const QString& artifactID, const QString& personID);

signals:
    void changed();

private:
    static QString sendingKey(const QString& artifactID, const QString& personID)
    {
        return artifactID + QLatin1Char('\n') + personID;
    }

    QSet<QString> m_running;
    QSet<QString> m_sending;
};

// "Email meeting notes": makes a private link to one meeting's notes, shows
// and copies it, and has the service e-mail it to one participant or, one
// after another, to every participant with an address. Keeps presentation
// state only; a failed e-mail request shows in the model's alert.
//
// Object names: "meetingShare.close", "meetingShare.link", "meetingShare.copy",
// "meetingShare.emailEveryone", "meetingShare.hint", "meetingShare.noParticipants",
// "meetingShare.status", and per participant "meetingShare.person.<personId>"
// with ".name", ".detail" and ".email".
class ArtifactMeetingShareSheet final : public QDialog {
    Q_OBJECT

public:
    struct Operations {
        std::function<QCoro::Task<ArtifactShareResult>(Artifact)> createLink;
        std::function<QCoro::Task<ArtifactPersonMeetingShareResponse>(QString artifactID, QString personID, QString token)>
            emailPerson;
        std::function<void(const QString&)> showAlert;
        std::shared_ptr<CaptureGuideClipboard> clipboard;
        KestraneFoundation::Sleeper sleeper;
        // Taken when a run starts: whether the session it started in still
        // holds. A run that outlives its sheet ends with that session.
        std::function<std::function<bool()>()> session;
        // Where a run and the sends under way are known while they last;
        // none keeps them to this sheet.
        QPointer<ArtifactMeetingShareRuns> runs;
        // The model's share link, its client's e-mail call, its alert, the
        // system clipboard and real sleeping.
        static Operations of(MacAppModel& model);
    };

    ArtifactMeetingShareSheet(Artifact artifact, std::vector<ArtifactPerson> people, Operations operations,
                              QWidget* parent = nullptr);
    ~ArtifactMeetingShareSheet() override;

    bool didCopyLink() const { return m_didCopyLink; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    const QSet<QString>& emailedPersonIDs() const { return m_emailed; }

private:
    void createLink();
    QCoro::Task<void> createLinkIfNeeded();
    void copyLink();
    void email(const ArtifactPerson& person);
    void emailEveryone();
    std::optional<QString> shareToken() const;
    // A run of everyone, this sheet's or an earlier one's.
    bool isEmailingEveryone() const;
    // An e-mail to this person is on its way, from any sheet of this note.
    bool isEmailing(const QString& personID) const;
    void render();
    void renderRows();

    Artifact m_artifact;
    std::vector<ArtifactPerson> m_people;
    Operations m_operations;

    std::optional<QString> m_link;
    bool m_isCreatingLink = false;
    bool m_didCopyLink = false;
    std::unique_ptr<std::stop_source> m_copyReset;
    QSet<QString> m_emailed;
    bool m_isEmailingEveryone = false;
    std::optional<QString> m_statusMessage;
    KestraneFoundation::TaskSet m_tasks;

    QLabel* m_linkText = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_everyone = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace KestraneMac
