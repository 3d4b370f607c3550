#pragma once

#include <KestraneMac/App/OwnedTasks.h>

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace KestraneAssistantSkillsViews {
class AssistantSkillsControl;
class SkillComposerBinding;
} // namespace KestraneAssistantSkillsViews

namespace KestraneMac {

class AssistantMessageField;
class AssistantModel;
class AssistantSkillsSlot;
class ArtifactAssistantComposerModel;
class MacAppModel;
class VoiceNetworkAvailability;

// The card on a note's page that starts a conversation about the note: the
// attached note with suggested questions, the skills control, the question
// with voice and send, the composer's error and an offline notice. Once the
// composer holds the started conversation, the card hands it to the main
// assistant when that is idle, shows the assistant and closes. It is a
// window-modal sheet over the note's window.
class ArtifactAssistantComposerView final : public QDialog {
    Q_OBJECT

public:
    ArtifactAssistantComposerView(MacAppModel* app, AssistantModel& assistant, ArtifactAssistantComposerModel& model,
                                  QString title, QWidget* parent = nullptr);
    ~ArtifactAssistantComposerView() override;

    static const QStringList& defaultSuggestions();

    bool isSendEnabled() const;
    bool isVoiceEnabled() const;
    VoiceNetworkAvailability& network() const { return *m_network; }
    KestraneAssistantSkillsViews::AssistantSkillsControl* skills() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool isAssistantIdle() const;
    void render();
    void renderSuggestions();
    void startJobs();
    // The card went away (closed or destroyed): its jobs and a start or an
    // open still running are cancelled. A hide alone (the window minimised)
    // leaves them running.
    void stopJobs();
    void startAttachedJob();
    void completeHandoffIfPossible();

    QPointer<MacAppModel> m_app;
    QPointer<AssistantModel> m_assistant;
    QPointer<ArtifactAssistantComposerModel> m_model;
    QString m_title;
    VoiceNetworkAvailability* m_network = nullptr;
    KestraneAssistantSkillsViews::SkillComposerBinding* m_draft = nullptr;
    bool m_wasIdle = true;
    bool m_jobsRunning = false;
    OwnedTasks::Handle m_capabilitiesJob;
    OwnedTasks::Handle m_attachedJob;
    OwnedTasks m_jobs;

    QWidget* m_attachedRow = nullptr;
    QToolButton* m_remove = nullptr;
    QWidget* m_chips = nullptr;
    QVBoxLayout* m_chipColumn = nullptr;
    QStringList m_shownSuggestions;
    AssistantSkillsSlot* m_skills = nullptr;
    AssistantMessageField* m_field = nullptr;
    QToolButton* m_voice = nullptr;
    QToolButton* m_send = nullptr;
    QWidget* m_errorRow = nullptr;
    QLabel* m_error = nullptr;
    QPushButton* m_openConversation = nullptr;
    QLabel* m_offline = nullptr;
};

} // namespace KestraneMac
