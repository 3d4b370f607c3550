#pragma once

#include <QCoroTask>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace KestraneAssistantSkillsViews {
class AssistantSkillsControl;
class SkillComposerBinding;
} // namespace KestraneAssistantSkillsViews

namespace KestraneMac {

class AssistantModel;
class AssistantSkillsSlot;
class KestraneCircleButton;
class KestraneFilterChip;
class MacAppModel;

// The message field of the assistant composers: grows from one to a few lines
// and, when it submits, hands Return to its owner instead of breaking the line.
class AssistantMessageField final : public QPlainTextEdit {
    Q_OBJECT

public:
    AssistantMessageField(int maximumLines, bool submitsOnReturn, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int m_maximumLines;
    bool m_submitsOnReturn;
};

// The lower part of the assistant conversation: the skills control, the
// suggestion chips, the attachment menu, the message field, the voice-mode
// and send buttons, and the line that reports the last upload. The message
// text is the host's: the composer edits it through the binding.
class AssistantConversationComposer final : public QWidget {
    Q_OBJECT

public:
    enum class Picking { document, photos };
    // Shows a file picker and reports the files chosen; a cancelled pick
    // reports nothing. The default shows the desktop's file dialog over the window.
    using FilePicker = std::function<void(Picking, QWidget* parent, std::function<void(QStringList)> picked)>;

    AssistantConversationComposer(MacAppModel* app, AssistantModel& model,
                                  KestraneAssistantSkillsViews::SkillComposerBinding& composer, QStringList suggestions,
                                  std::function<void()> onStartVoice, FilePicker pickFiles = {}, QWidget* parent = nullptr);
    ~AssistantConversationComposer() override;

    // Whether the voice-mode button shows and whether it can be used.
    void setVoice(bool showsVoiceButton, bool canStartVoice);

    // Sends the field's text with a fresh key and empties the field at once.
    void send();
    // Runs an upload under the upload state and shows its answer.
    void uploadAttachment(std::function<QCoro::Task<QString>()> operation);
    // Opens the picker for documents or photos.
    void pick(Picking picking);

    const std::optional<QString>& attachmentMessage() const { return m_attachmentMessage; }
    bool isUploadingAttachment() const { return m_isUploadingAttachment; }
    KestraneAssistantSkillsViews::AssistantSkillsControl* skillsControl() const;

    // The types the document picker offers, for the extensions it accepts.
    static QStringList documentMimeTypes();

private:
    void render();
    void setAttachment(std::optional<QString> message, bool uploading);

    QPointer<MacAppModel> m_app;
    QPointer<AssistantModel> m_model;
    QPointer<KestraneAssistantSkillsViews::SkillComposerBinding> m_composer;
    QStringList m_suggestions;
    std::function<void()> m_onStartVoice;
    FilePicker m_pickFiles;
    bool m_showsVoiceButton = false;
    bool m_canStartVoice = false;
    std::optional<QString> m_attachmentMessage;
    bool m_isUploadingAttachment = false;

    AssistantSkillsSlot* m_skills = nullptr;
    QWidget* m_chipRow = nullptr;
    QToolButton* m_attach = nullptr;
    AssistantMessageField* m_field = nullptr;
    KestraneCircleButton* m_voice = nullptr;
    KestraneCircleButton* m_send = nullptr;
    QLabel* m_attachmentLine = nullptr;
};

} // namespace KestraneMac
