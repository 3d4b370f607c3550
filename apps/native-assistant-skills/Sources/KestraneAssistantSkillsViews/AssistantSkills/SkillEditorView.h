#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillPage.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace KestraneAssistantSkillsViews {

class SkillCard;
class SkillPrimaryButton;
class SkillRowButton;

// The page on which a skill's name and instructions are written and saved,
// or a skill the user may not change is read and used. It edits the store's
// draft in place and asks for saving and reviewing through the store's
// operation; the panel runs it.
class SkillEditorView final : public QWidget {
    Q_OBJECT

public:
    SkillEditorView(KestraneAssistantSkills::SkillsModel* model, const AssistantSkillsAppearance& appearance,
                    std::function<void()> onUse, QWidget* parent = nullptr);

    bool isReadOnly() const;
    bool isBusy() const;
    bool hasProjectMismatch() const;

signals:
    // The Details row: the panel pushes the page.
    void pageRequested(KestraneAssistantSkillsViews::SkillPage page);
    // A failed run's message was announced to assistive technologies, which
    // hear it only while one is attached.
    void announced(const QString& message);

private:
    void render();
    void focusNameOncePerSession();
    void operationChanged();
    void revealRecovery();
    void instructionsEdited();

    QPointer<KestraneAssistantSkills::SkillsModel> m_model;
    AssistantSkillsAppearance m_appearance;
    std::function<void()> m_onUse;
    bool m_hadOperation = false;
    bool m_rendering = false;

    QScrollArea* m_scroll;
    QWidget* m_content;
    QWidget* m_completion;
    QLineEdit* m_nameField;
    QLabel* m_nameText;
    QPlainTextEdit* m_instructionsField;
    QLabel* m_instructionsText;
    SkillCard* m_recovery;
    QLabel* m_recoveryMessage;
    QPushButton* m_personalCopyButton;
    QPushButton* m_reviewButton;
    SkillRowButton* m_detailsRow;
    QLabel* m_audienceSentence;
    QLabel* m_projectHint;
    QLabel* m_lengthIssue;
    QLabel* m_shortcutMessage;
    SkillPrimaryButton* m_saveButton;
    SkillPrimaryButton* m_useButton;
};

} // namespace KestraneAssistantSkillsViews
