/*
 * Shows one skill as an editable or read-only page and keeps it in step with the shared store.
 * Edits go from the fields into the store's draft, and the store's change signals lead back to
 * render(), which sets texts, visibility and enabled states from the store. Both variants of the
 * name and instructions exist from construction on, and render() picks the visible pair. Saving
 * and reviewing are only requested here by setting an operation, whose end operationChanged()
 * watches for so that a failure can be scrolled into view. The m_rendering flag keeps text set by
 * render() from coming back as an edit.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillEditorView.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillCard.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillLabel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillPrimaryButton.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillRowButton.h>

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneAssistantSkillsViews {

using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillsModel;

// The model must not be null here, since its operation is read at once; the handlers check the
// pointer, which turns null if the model is destroyed first. Starting m_hadOperation from the
// model means a page built during a run still notices that run ending.
SkillEditorView::SkillEditorView(SkillsModel* model, const AssistantSkillsAppearance& appearance,
                                 std::function<void()> onUse, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_appearance(appearance)
    , m_onUse(std::move(onUse))
    , m_hadOperation(model->operation().has_value())
{
    setObjectName(QStringLiteral("skillEditor"));
    paintSkillBackground(this, appearance.canvas);
    paintSkillText(this, appearance.foreground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("skillEditorScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paintSkillBackground(m_scroll->viewport(), appearance.canvas);
    m_content = new QWidget;
    paintSkillBackground(m_content, appearance.canvas);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);

    QFont nameFont = skillFont(SkillTextStyle::largeTitle);
    nameFont.setBold(true);
    m_nameField = new QLineEdit(m_content);
    m_nameField->setObjectName(QStringLiteral("skillNameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Name your skill"));
    m_nameField->setFrame(false);
    m_nameField->setFont(nameFont);
    m_nameField->setAccessibleName(QStringLiteral("Name"));
    paintSkillField(m_nameField, appearance.foreground, appearance.secondary);
    m_nameText = makeSkillLabel(QString(), SkillTextStyle::largeTitle, appearance.foreground, m_content,
                                QStringLiteral("skillNameText"));
    m_nameText->setFont(nameFont);
    column->addWidget(m_nameField);
    column->addWidget(m_nameText);

    column->addWidget(makeSkillLabel(QStringLiteral("Instructions"), SkillTextStyle::headline, appearance.foreground,
                                     m_content, QStringLiteral("skillInstructionsHeading")));

    m_instructionsField = new QPlainTextEdit(m_content);
    m_instructionsField->setObjectName(QStringLiteral("skillInstructionsField"));
    m_instructionsField->setPlaceholderText(QStringLiteral("What should your Assistant do?"));
    m_instructionsField->setFrameShape(QFrame::NoFrame);
    m_instructionsField->setFont(skillFont(SkillTextStyle::body));
    m_instructionsField->setAccessibleName(QStringLiteral("Instructions"));
    m_instructionsField->setTabChangesFocus(true);
    m_instructionsField->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paintSkillField(m_instructionsField, appearance.foreground, appearance.secondary);
    m_instructionsField->setMinimumHeight(QFontMetrics(m_instructionsField->font()).lineSpacing() * 8 + 12);
    // Grows with its text: the page scrolls, not the field.
    connect(m_instructionsField->document(), &QTextDocument::contentsChanged, this, [this] {
        // A plain text edit's document layout gives its height in lines, not pixels, hence the
        // multiplication by the line spacing. With a spacing of 20, 3 lines give max(8, 3) * 20 +
        // 12 = 172 and 12 lines give 252.
        const int lines = int(m_instructionsField->document()->size().height());
        const int height = QFontMetrics(m_instructionsField->font()).lineSpacing() * std::max(8, lines) + 12;
        m_instructionsField->setFixedHeight(height);
    });
    m_instructionsText = makeSkillLabel(QString(), SkillTextStyle::body, appearance.foreground, m_content,
                                        QStringLiteral("skillInstructionsText"));
    m_instructionsText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_instructionsField);
    column->addWidget(m_instructionsText);

    m_recovery = new SkillCard(SkillCard::Kind::outline, appearance, m_content);
    m_recovery->setObjectName(QStringLiteral("skillRecovery"));
    m_recovery->rows()->setContentsMargins(12, 12, 12, 12);
    m_recovery->rows()->setSpacing(8);
    m_recoveryMessage = makeSkillLabel(QString(), SkillTextStyle::subheadline, appearance.foreground, m_recovery,
                                       QStringLiteral("skillRecoveryMessage"));
    m_personalCopyButton = new QPushButton(QStringLiteral("Make personal copy"), m_recovery);
    m_personalCopyButton->setObjectName(QStringLiteral("skillMakePersonalCopyButton"));
    m_personalCopyButton->setAccessibleDescription(QStringLiteral("Copies this skill into a new personal skill"));
    m_reviewButton = new QPushButton(QStringLiteral("Review latest version"), m_recovery);
    m_reviewButton->setObjectName(QStringLiteral("skillReviewLatestButton"));
    m_reviewButton->setAccessibleDescription(QStringLiteral("Loads the latest saved version to compare"));
    m_recovery->rows()->addWidget(m_recoveryMessage);
    m_recovery->rows()->addWidget(m_personalCopyButton, 0, Qt::AlignLeft);
    m_recovery->rows()->addWidget(m_reviewButton, 0, Qt::AlignLeft);
    column->addWidget(m_recovery);
    column->addStretch(1);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll, 1);

    m_completion = new QWidget(this);
    m_completion->setObjectName(QStringLiteral("skillEditorCompletion"));
    paintSkillBackground(m_completion, appearance.canvas);
    auto* bottom = new QVBoxLayout(m_completion);
    bottom->setContentsMargins(20, 0, 20, 20);
    bottom->setSpacing(12);
    m_detailsRow = new SkillRowButton(SkillRowButton::Kind::link, appearance, m_completion);
    m_detailsRow->setObjectName(QStringLiteral("skillDetailsRow"));
    m_detailsRow->setText(QStringLiteral("Details"));
    m_detailsRow->setAccessibleName(QStringLiteral("Details"));
    m_detailsRow->setShowsChevron(true);
    m_audienceSentence = makeSkillLabel(QString(), SkillTextStyle::subheadline, appearance.secondary, m_completion,
                                        QStringLiteral("skillAudienceSentence"));
    m_projectHint = makeSkillLabel(QStringLiteral("Open this project's Assistant to use this skill."),
                                   SkillTextStyle::subheadline, appearance.secondary, m_completion,
                                   QStringLiteral("skillProjectHint"));
    m_lengthIssue = makeSkillLabel(QString(), SkillTextStyle::subheadline, appearance.secondary, m_completion,
                                   QStringLiteral("skillLengthIssue"));
    m_shortcutMessage = makeSkillLabel(
        QStringLiteral("Fix the shortcut in Details to save. Use lowercase letters, numbers, and hyphens; start with a letter."),
        SkillTextStyle::subheadline, appearance.secondary, m_completion, QStringLiteral("skillShortcutMessage"));
    m_saveButton = new SkillPrimaryButton(QStringLiteral("Save skill"), appearance, m_completion);
    m_saveButton->setObjectName(QStringLiteral("skillSaveButton"));
    m_saveButton->setAccessibleDescription(QStringLiteral("Saves this skill"));
    m_useButton = new SkillPrimaryButton(QStringLiteral("Use skill"), appearance, m_completion);
    m_useButton->setObjectName(QStringLiteral("skillUseButton"));
    m_useButton->setAccessibleDescription(QStringLiteral("Adds this skill to your message"));
    for (QWidget* piece : {static_cast<QWidget*>(m_detailsRow), static_cast<QWidget*>(m_audienceSentence),
                           static_cast<QWidget*>(m_projectHint), static_cast<QWidget*>(m_lengthIssue),
                           static_cast<QWidget*>(m_shortcutMessage), static_cast<QWidget*>(m_saveButton),
                           static_cast<QWidget*>(m_useButton)})
        bottom->addWidget(piece);
    outer->addWidget(m_completion);

    // textEdited fires for the user's edits only, not for setText(), so the name needs no
    // m_rendering check when render() fills it.
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_model)
            m_model->updateName(text);
    });
    connect(m_nameField, &QLineEdit::returnPressed, this, [this] { m_instructionsField->setFocus(Qt::TabFocusReason); });
    // textChanged also fires for setPlainText(), so instructionsEdited() has to filter out the
    // calls made by render() through m_rendering.
    connect(m_instructionsField, &QPlainTextEdit::textChanged, this, &SkillEditorView::instructionsEdited);
    connect(m_personalCopyButton, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->copyAuthoredDraft();
    });
    connect(m_reviewButton, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::review));
    });
    connect(m_detailsRow, &QAbstractButton::clicked, this, [this] { emit pageRequested(SkillPage::details); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::save));
    });
    connect(m_useButton, &QPushButton::clicked, this, [this] {
        if (m_onUse)
            m_onUse();
    });

    // These signals share one signature, so one loop can connect them. operationChanged is left
    // out and gets its own slot, because the end of a run must be told apart from a mere refresh.
    for (auto signal : {&SkillsModel::draftChanged, &SkillsModel::editingIDChanged, &SkillsModel::selectedSkillChanged,
                        &SkillsModel::libraryChanged, &SkillsModel::errorChanged, &SkillsModel::needsPersonalCopyChanged})
        connect(model, signal, this, &SkillEditorView::render);
    connect(model, &SkillsModel::operationChanged, this, &SkillEditorView::operationChanged);
    connect(model, &SkillsModel::editorSessionChanged, this, &SkillEditorView::focusNameOncePerSession);

    render();
    focusNameOncePerSession();
}

bool SkillEditorView::isReadOnly() const
{
    return m_model && m_model->selectedSkill() && !m_model->selectedSkill()->canEdit;
}

bool SkillEditorView::isBusy() const
{
    return m_model && m_model->operation().has_value();
}

// Only project skills can mismatch: a skill of project A opened from project B gives true, while
// personal and organization skills give false whatever the project. render() uses this both to
// show the hint and to disable the Use button.
bool SkillEditorView::hasProjectMismatch() const
{
    if (!m_model || !m_model->selectedSkill())
        return false;
    const auto& skill = *m_model->selectedSkill();
    return skill.scope == QLatin1String("project") && skill.projectId != m_model->invocationProjectID();
}

void SkillEditorView::render()
{
    if (!m_model)
        return;
    // Set before the first field is touched and cleared at the very end, so that signals raised by
    // filling the fields are not taken for typing. An early return added in between would have to
    // clear it too, or later edits of the instructions would be ignored.
    m_rendering = true;
    const auto& draft = m_model->draft();
    const bool readOnly = isReadOnly();
    const bool busy = isBusy();
    const QString name = draft ? draft->name : QString();
    const QString prompt = draft ? draft->prompt : QString();

    m_nameField->setVisible(!readOnly);
    m_nameText->setVisible(readOnly);
    // Writes only when the text differs: when the store hands back what was just typed, setting it
    // again would move the cursor and clear the undo history. The instructions below follow the
    // same rule.
    if (m_nameField->text() != name)
        m_nameField->setText(name);
    m_nameText->setText(name);
    m_instructionsField->setVisible(!readOnly);
    m_instructionsText->setVisible(readOnly);
    if (m_instructionsField->toPlainText() != prompt)
        m_instructionsField->setPlainText(prompt);
    m_instructionsText->setText(prompt);

    const auto& error = m_model->error();
    m_recovery->setVisible(error.has_value());
    m_recoveryMessage->setText(error.value_or(QString()));
    m_recoveryMessage->setAccessibleName(error.value_or(QString()));
    // The two ways out exclude each other: a needed personal copy hides the review, and a review
    // needs an existing skill with an id. A failed first save of a new skill can thus show the
    // message alone.
    m_personalCopyButton->setVisible(m_model->needsPersonalCopy());
    m_reviewButton->setVisible(!m_model->needsPersonalCopy() && m_model->editingID().has_value());

    const QString audience = m_model->audience();
    m_detailsRow->setValue(audience);
    // The sentence is hidden for personal skills and without a draft. Any scope other than
    // organization takes the last wording, so an audience of "Apollo" reads "Everyone in Apollo
    // can read and use this skill."
    const QString scope = draft ? draft->scope : QString();
    m_audienceSentence->setVisible(draft && scope != QLatin1String("personal"));
    m_audienceSentence->setText(scope == QLatin1String("organization")
                                    ? QStringLiteral("Everyone in your organization can read and use this skill.")
                                    : QStringLiteral("Everyone in ") + audience + QStringLiteral(" can read and use this skill."));
    m_projectHint->setVisible(hasProjectMismatch());

    const auto lengthIssue = (!readOnly && draft) ? draft->lengthIssue() : std::nullopt;
    m_lengthIssue->setVisible(lengthIssue.has_value());
    m_lengthIssue->setText(lengthIssue.value_or(QString()));
    // Waits until the draft has a name, so an untouched new skill does not open with a shortcut
    // warning.
    m_shortcutMessage->setVisible(!readOnly && draft && !draft->hasValidCommand() && !draft->name.isEmpty());
    m_saveButton->setVisible(!readOnly);
    m_saveButton->setText(busy ? QStringLiteral("Saving…") : QStringLiteral("Save skill"));
    m_saveButton->setEnabled(draft && draft->isValid() && !busy && !m_model->needsPersonalCopy());
    m_useButton->setVisible(readOnly);
    m_useButton->setEnabled(!hasProjectMismatch());

    // Busy: the whole editor ignores input until the run clears the operation.
    m_content->setEnabled(!busy);
    // Disabling the parent overrides the children's own enabled state, so a Use button enabled
    // just above still stays inert during a run.
    m_completion->setEnabled(!busy);
    m_rendering = false;
}

void SkillEditorView::instructionsEdited()
{
    if (m_rendering || !m_model)
        return;
    const QString text = m_instructionsField->toPlainText();
    // Without a draft, render() puts the field back to empty text, so the screen does not keep
    // words that were never stored.
    if (!m_model->draft()) {
        // Nothing to write into: the edit is dropped.
        render();
        return;
    }
    m_model->updateDraft([&](SkillDraft& draft) { draft.prompt = text; });
}

void SkillEditorView::focusNameOncePerSession()
{
    // Skips existing skills and sessions that already had their focus. The mark lives in the
    // store, not in this widget, so a page rebuilt in the same session does not pull the focus
    // back to the name.
    if (!m_model || m_model->editingID() || m_model->didFocusName())
        return;
    m_model->setDidFocusName(true);
    m_nameField->setFocus(Qt::OtherFocusReason);
}

void SkillEditorView::operationChanged()
{
    // Compares the state before and after: the start of a save goes from false to true and is no
    // finish, its end goes from true to false and is one. A change from one operation straight to
    // another counts as still running.
    const bool hasOperation = isBusy();
    const bool finished = m_hadOperation && !hasOperation;
    m_hadOperation = hasOperation;
    // Has to come before revealRecovery(), which measures and reads the recovery block that
    // render() fills and shows.
    render();
    if (finished && m_model && m_model->error())
        revealRecovery();
}

// render() may have shown the block only a moment ago, and its new position would otherwise be
// worked out later by the event loop; activating the layout first makes geometry() current.
void SkillEditorView::revealRecovery()
{
    // Lines the block's bottom up with the bottom of the visible area.
    m_content->layout()->activate();
    const QRect block = m_recovery->geometry();
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // The geometry is relative to the content widget, as the scroll bar's value is.
    // QRect::bottom() is the last pixel row inside, hence the + 1: a block ending at 899 in a
    // viewport 600 high scrolls to 300. The clamp keeps a short page at the top, where the result
    // would be negative.
    bar->setValue(std::clamp(block.bottom() + 1 - m_scroll->viewport()->height(), bar->minimum(), bar->maximum()));
    QAccessibleEvent announcement(m_recoveryMessage, QAccessible::Alert);
    QAccessible::updateAccessibility(&announcement);
    emit announced(m_recoveryMessage->text());
}

} // namespace KestraneAssistantSkillsViews
