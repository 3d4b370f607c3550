#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillPage.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace KestraneAssistantSkills {
class SkillsModel;
}

namespace KestraneAssistantSkillsViews {

class SkillCard;
class SkillRowButton;

// One secondary page of a skill inside the skills panel: its details, its
// shortcut, its sharing or the choice of a project. The pages edit the
// store's draft in place and save nothing; the editor saves the draft.
class SkillDetailsView final : public QWidget {
    Q_OBJECT

public:
    SkillDetailsView(KestraneAssistantSkills::SkillsModel* model, const AssistantSkillsAppearance& appearance,
                     SkillPage page, QWidget* parent = nullptr);

    SkillPage page() const { return m_page; }
    static QString title(SkillPage page);
    // The audience sentence of the details page.
    QString audienceHelp() const;

signals:
    // A link to another page.
    void pageRequested(KestraneAssistantSkillsViews::SkillPage page);
    // Back: the panel removes this page from its path.
    void dismissRequested();

private:
    bool isReadOnly() const;
    bool isExisting() const;
    void choose(const QString& scope, const std::optional<QString>& projectID);
    void render();
    void buildDetails(QVBoxLayout* column);
    void buildShortcut(QVBoxLayout* column);
    void buildSharing(QVBoxLayout* column);
    void buildProjects(QVBoxLayout* column);
    void rebuildSharingChoices();
    void rebuildProjectChoices();
    QLabel* footnote(const QString& text, const QString& objectName);

    QPointer<KestraneAssistantSkills::SkillsModel> m_model;
    AssistantSkillsAppearance m_appearance;
    SkillPage m_page;
    bool m_rendering = false;

    QWidget* m_body = nullptr;
    QLabel* m_lengthFooter = nullptr;
    QLabel* m_savedFooter = nullptr;
    // Details.
    QLabel* m_detailsTitle = nullptr;
    SkillRowButton* m_shortcutRow = nullptr;
    SkillRowButton* m_sharingRow = nullptr;
    QLabel* m_audienceHelp = nullptr;
    QPlainTextEdit* m_descriptionField = nullptr;
    QLabel* m_descriptionText = nullptr;
    // Shortcut.
    QLineEdit* m_shortcutField = nullptr;
    QLabel* m_invalidShortcut = nullptr;
    // Sharing and projects: their cards are rebuilt when the library changes.
    SkillCard* m_choices = nullptr;
};

} // namespace KestraneAssistantSkillsViews
