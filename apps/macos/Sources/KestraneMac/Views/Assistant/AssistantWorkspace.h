#pragma once

#include <KestraneMac/Views/Assistant/AssistantChatList.h>
#include <KestraneMac/Views/Assistant/AssistantConversationComposer.h>

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <utility>

class QPushButton;
class QLabel;

namespace KestraneAssistantSkillsViews {
class SkillComposerBinding;
}

namespace KestraneMac {

struct ArtifactAssistantReference;
class AssistantConversation;
class AssistantModel;
class KestraneAlert;
class MacAppModel;
class VoiceNetworkAvailability;

// The window-modal sheet of a voice conversation; it refuses Escape and
// closing while the conversation runs.
class AssistantVoiceSheetDialog final : public QDialog {
    Q_OBJECT

public:
    using QDialog::QDialog;
    std::function<bool()> canDismiss;

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The assistant page: the chat list of the main assistant beside the open
// conversation, the strip naming the note a thread started from, the sheet
// of a running voice conversation and the microphone alert. It owns the
// composer text and decides whether voice mode may start now.
class AssistantWorkspace final : public QWidget {
    Q_OBJECT

public:
    struct Seams {
        AssistantDateSeams dates;
        AssistantConversationComposer::FilePicker pickFiles;
    };

    AssistantWorkspace(MacAppModel* app, AssistantModel& model, Seams seams = {}, QWidget* parent = nullptr);
    ~AssistantWorkspace() override;

    static const QStringList& suggestions();
    // The strip's text for a thread's note and whether it opens the note.
    static std::pair<QString, bool> sourceStrip(const ArtifactAssistantReference& source);

    bool canStartVoice() const;
    void startVoice();

    KestraneAssistantSkillsViews::SkillComposerBinding& composerText() const { return *m_composer; }
    AssistantChatList* chatList() const { return m_chatList; }
    AssistantConversation* conversation() const { return m_conversation; }
    VoiceNetworkAvailability& voiceNetwork() const { return *m_voiceNetwork; }
    AssistantVoiceSheetDialog* voiceSheet() const { return m_voiceSheet; }
    KestraneAlert* microphoneAlert() const { return m_microphoneAlert; }

private:
    void render();
    void renderSourceStrip();
    void followVoiceSession();
    void showMicrophoneDenied(const QString& message, bool canOpenSettings);

    QPointer<MacAppModel> m_app;
    QPointer<AssistantModel> m_model;
    KestraneAssistantSkillsViews::SkillComposerBinding* m_composer = nullptr;
    VoiceNetworkAvailability* m_voiceNetwork = nullptr;
    AssistantChatList* m_chatList = nullptr;
    QWidget* m_sourceStrip = nullptr;
    QPushButton* m_sourceButton = nullptr;
    QLabel* m_sourceGone = nullptr;
    QWidget* m_sourceGoneSymbol = nullptr;
    AssistantConversation* m_conversation = nullptr;
    QPointer<AssistantVoiceSheetDialog> m_voiceSheet;
    QPointer<KestraneAlert> m_microphoneAlert;
};

} // namespace KestraneMac
