/*
 * Builds a modal sheet that shows the latest saved skill above the current draft, both laid out by
 * the same helper. Everything shown is read from the model once, in the constructor, and no model
 * signal is connected, so later changes do not reach an open sheet. The buttons act on the model
 * and do not close the dialog themselves. Whatever finishes the dialog also clears the model's
 * reviewed skill.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillReviewSheet.h>

#include <KestraneDesignSystem/KestraneSheetKeys.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillLabel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillPrimaryButton.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneAssistantSkillsViews {

using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillsModel;

namespace {

// Appends one version as four captioned, selectable texts. The prefix keeps the two versions'
// object names apart: "skillsReviewDraft" and "Shortcut" give "skillsReviewDraftShortcut". The
// command "daily" is shown as "/daily", and an empty description is replaced by a fixed text so
// its caption is not left alone.
void skillReviewContent(QVBoxLayout* column, const SkillDraft& draft, const AssistantSkillsAppearance& appearance,
                        QWidget* parent, const QString& prefix)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(12);
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("Name"), draft.name},
        {QStringLiteral("Shortcut"), QStringLiteral("/") + draft.command},
        {QStringLiteral("Description"), draft.description.isEmpty() ? QStringLiteral("No description") : draft.description},
        {QStringLiteral("Instructions"), draft.prompt},
    };
    for (const auto& [label, value] : fields) {
        auto* field = new QVBoxLayout;
        field->setSpacing(4);
        field->addWidget(makeSkillLabel(label, SkillTextStyle::subheadline, appearance.secondary, parent));
        auto* text = makeSkillLabel(value, SkillTextStyle::body, appearance.foreground, parent,
                                    prefix + label);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        field->addWidget(text);
        block->addLayout(field);
    }
    column->addLayout(block);
}

} // namespace

// The model must exist here, as it is read directly; the handlers check it again because they run
// long after construction.
SkillReviewSheet::SkillReviewSheet(SkillsModel* model, const AssistantSkillsAppearance& appearance, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("skillsReviewSheet"));
    setWindowTitle(QStringLiteral("Review changes"));
    setModal(true);
    setMinimumSize(460, 520);
    paintSkillBackground(this, appearance.canvas);
    paintSkillText(this, appearance.foreground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    auto* back = new QPushButton(QStringLiteral("Back"), this);
    back->setObjectName(QStringLiteral("skillsReviewBackButton"));
    back->setFlat(true);
    back->setAccessibleDescription(QStringLiteral("Keeps your draft as it is"));
    paintSkillText(back, appearance.quiet);
    auto* title = makeSkillLabel(QStringLiteral("Review changes"), SkillTextStyle::headline, appearance.foreground, this,
                                 QStringLiteral("skillsReviewTitle"));
    title->setAlignment(Qt::AlignCenter);
    bar->addWidget(back);
    bar->addWidget(title, 1);
    // Balances the Back button's width on the right, so the stretched title is centred on the
    // sheet rather than on the space beside the button.
    bar->addSpacing(back->sizeHint().width());
    outer->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    paintSkillBackground(scroll->viewport(), appearance.canvas);
    auto* body = new QWidget;
    paintSkillBackground(body, appearance.canvas);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    // Read once so that the heading, the explanation and the button title agree: with unsaved
    // edits the second block is "Your draft", without them it is the "Previously loaded version".
    const bool unsaved = model->hasUnsavedChanges();
    column->addWidget(makeSkillLabel(QStringLiteral("Latest saved version"), SkillTextStyle::headline,
                                     appearance.foreground, body));
    // The saved skill is turned into a draft so that both versions pass through the same helper.
    // Without a reviewed skill the heading stays with nothing under it.
    if (model->reviewedSkill())
        skillReviewContent(column, SkillDraft(model->reviewedSkill(), false), appearance, body,
                           QStringLiteral("skillsReviewLatest"));
    column->addWidget(makeSkillLabel(unsaved ? QStringLiteral("Your draft") : QStringLiteral("Previously loaded version"),
                                     SkillTextStyle::headline, appearance.foreground, body,
                                     QStringLiteral("skillsReviewDraftHeading")));
    if (model->draft())
        skillReviewContent(column, *model->draft(), appearance, body, QStringLiteral("skillsReviewDraft"));
    column->addWidget(makeSkillLabel(
        unsaved ? QStringLiteral("Keep your draft to continue editing against this version. Nothing is saved yet.")
                : QStringLiteral("You have no unsaved changes. Use the latest saved version to continue."),
        SkillTextStyle::subheadline, appearance.secondary, body, QStringLiteral("skillsReviewExplanation")));
    // Only the title depends on unsaved changes; the click handler is the same in both cases and
    // leaves the outcome to the model.
    auto* accept = new SkillPrimaryButton(unsaved ? QStringLiteral("Keep my draft") : QStringLiteral("Use latest version"),
                                          appearance, body);
    accept->setObjectName(QStringLiteral("skillsReviewAcceptButton"));
    accept->setAccessibleDescription(QStringLiteral("Continues editing against the latest saved version"));
    column->addWidget(accept);
    column->addStretch(1);
    // The scroll area takes ownership of the body, which had no parent until now.
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    connect(back, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->setReviewedSkill(std::nullopt);
    });
    connect(accept, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->acceptReviewedRevision();
    });
    // Two versions to read: the sheet holds the focus, so a Space presses neither button.
    KestraneMac::KestraneSheetKeys::install(this, nullptr);
    // Closing the sheet any other way leaves the draft as it is.
    connect(this, &QDialog::finished, this, [this] {
        // The finished signal follows accepting, rejecting and Escape alike. After Back the
        // reviewed skill may already be empty, and this sets the same value once more.
        if (m_model)
            m_model->setReviewedSkill(std::nullopt);
    });
}

} // namespace KestraneAssistantSkillsViews
