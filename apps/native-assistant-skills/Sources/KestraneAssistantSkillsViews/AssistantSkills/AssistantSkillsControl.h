#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkillsClient.h>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QToolButton;

namespace KestraneAssistantSkillsViews {

class SkillComposerBinding;
class SkillsPanelDialog;

// The skills button a composer places beside its text field. The button, or
// the composer text becoming a lone slash, presents the skills panel over
// the window with a new store; the panel writes a used skill into the text.
class AssistantSkillsControl final : public QWidget {
    Q_OBJECT

public:
    // The presentation on screen: a fresh identity each time the panel opens.
    struct Presentation {
        QUuid id;
        bool operator==(const Presentation&) const = default;
    };

    AssistantSkillsControl(KestraneAssistantSkills::AssistantSkillsClient client, QString accountID,
                           std::optional<QString> projectID, const AssistantSkillsAppearance& appearance,
                           SkillComposerBinding* draft, QWidget* parent = nullptr);
    ~AssistantSkillsControl() override;

    const std::optional<Presentation>& presentation() const { return m_presentation; }
    SkillsPanelDialog* panelDialog() const;
    QToolButton* button() const { return m_button; }

    // A new account or project while the panel is shown replaces the panel.
    void setAccountID(const QString& accountID);
    void setProjectID(const std::optional<QString>& projectID);

signals:
    void presentationChanged();

private:
    void present();
    void showPanel();
    void composerTextChanged();
    void panelClosed(SkillsPanelDialog* dialog);

    KestraneAssistantSkills::AssistantSkillsClient m_client;
    QString m_accountID;
    std::optional<QString> m_projectID;
    AssistantSkillsAppearance m_appearance;
    QPointer<SkillComposerBinding> m_draft;
    std::optional<Presentation> m_presentation;
    QPointer<SkillsPanelDialog> m_dialog;
    QToolButton* m_button;
};

} // namespace KestraneAssistantSkillsViews
