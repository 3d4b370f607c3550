#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/AssistantSkillsAppearance.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillPage.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillViewTask.h>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace KestraneAssistantSkills {
struct AssistantSkill;
class SkillsModel;
}

namespace KestraneMac {
class KestraneAlert;
}

namespace KestraneAssistantSkillsViews {

class SkillComposerBinding;
class SkillEditorView;
class SkillListModel;
class SkillReviewSheet;

// The skills library panel: lists, searches and filters the account's skills
// by project, opens one or a new draft in the editor with its pages on a
// stack, uses, duplicates and archives skills behind their confirmations and
// shows a newer saved revision for review. It holds presentation state only;
// its store holds the data and it runs the store's load and operation, each
// restarted when its key changes.
class SkillsPanel final : public QWidget {
    Q_OBJECT

public:
    enum class SkillAction { close, library, use, duplicate, archive };

    // The panel owns the store.
    SkillsPanel(KestraneAssistantSkills::SkillsModel* model, SkillComposerBinding* composer,
                const AssistantSkillsAppearance& appearance, QWidget* parent = nullptr);
    ~SkillsPanel() override;

    KestraneAssistantSkills::SkillsModel* model() const { return m_model; }
    const std::vector<SkillPage>& path() const { return m_path; }
    bool isSearching() const { return m_searching; }
    const std::optional<SkillAction>& pending() const { return m_pending; }
    QString title() const;
    bool canUse() const;
    // The secondary line of a skill's row.
    QString metadata(const KestraneAssistantSkills::AssistantSkill& skill) const;
    // Closing by Escape or the window's close button is refused while work
    // runs or edits are unsaved.
    bool allowsInteractiveDismissal() const;

    void request(SkillAction action);
    void push(SkillPage page);

    QSize sizeHint() const override { return {660, 740}; }

signals:
    // The panel asks its presentation to close it.
    void dismissRequested();

private:
    void perform(SkillAction action);
    void render();
    void renderList(const std::vector<KestraneAssistantSkills::AssistantSkill>& skills);
    void renderProjects();
    void draftChanged();
    void popTo(size_t depth);
    void toggleSearch();
    void showDiscardAlert();
    void showArchiveAlert();
    void reviewedSkillChanged();
    void restartLoad();
    void restartOperation();

    KestraneAssistantSkills::SkillsModel* m_model;
    QPointer<SkillComposerBinding> m_composer;
    AssistantSkillsAppearance m_appearance;
    std::vector<SkillPage> m_path;
    bool m_searching = false;
    std::optional<SkillAction> m_pending;
    bool m_hadDraft = false;
    QString m_loadKey;
    SkillViewTask m_loadTask;
    SkillViewTask m_operationTask;

    QStackedWidget* m_stack;
    QWidget* m_root;
    QPushButton* m_leadingButton;
    QLabel* m_titleLabel;
    QLineEdit* m_searchField;
    QToolButton* m_searchToggle;
    QToolButton* m_createButton;
    QToolButton* m_moreButton;
    QAction* m_useAction;
    QAction* m_duplicateAction;
    QAction* m_archiveAction;
    QWidget* m_library;
    QComboBox* m_projectPicker;
    QWidget* m_errorRow;
    QLabel* m_errorLabel;
    QWidget* m_loadingRow;
    QWidget* m_emptyLibrary;
    QWidget* m_noResults;
    QListView* m_list;
    SkillListModel* m_rows;
    QPointer<SkillEditorView> m_editor;
    QPointer<KestraneMac::KestraneAlert> m_discardAlert;
    QPointer<KestraneMac::KestraneAlert> m_archiveAlert;
    QPointer<SkillReviewSheet> m_reviewSheet;
};

} // namespace KestraneAssistantSkillsViews
