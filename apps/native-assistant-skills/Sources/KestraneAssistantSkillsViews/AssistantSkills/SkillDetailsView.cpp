/*
 * Shows one page of a skill's settings: its details, shortcut, sharing or project choice. The
 * constructor builds the frame and the widgets of that single page, and render() then fills them
 * from the model. User edits go to the model's draft through updateDraft() or updateCommand(), and
 * the model's signals bring control back to render(), so the widgets hold no state of their own
 * that must be saved. Moving to another page or back is only requested by signal and left to the
 * owner. m_rendering separates render()'s own writes to the description field from the user's
 * typing.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillDetailsView.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillCard.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillLabel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillRowButton.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneAssistantSkillsViews {

using KestraneAssistantSkills::SkillDraft;
using KestraneAssistantSkills::SkillsModel;

// The order matters: the build functions and footnote() parent their widgets to m_body, so it must
// exist before the switch, and render() touches the page's widgets and both footers, so it must
// run last.
SkillDetailsView::SkillDetailsView(SkillsModel* model, const AssistantSkillsAppearance& appearance, SkillPage page,
                                   QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_appearance(appearance)
    , m_page(page)
{
    setObjectName(QStringLiteral("skillDetailsPage"));
    paintSkillBackground(this, appearance.canvas);
    paintSkillText(this, appearance.foreground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The navigation bar: Back stays available while the page is inert.
    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    auto* back = new QPushButton(QStringLiteral("Back"), bar);
    back->setObjectName(QStringLiteral("skillPageBackButton"));
    back->setFlat(true);
    back->setAccessibleDescription(QStringLiteral("Returns to the previous page"));
    paintSkillText(back, appearance.quiet);
    auto* titleLabel = makeSkillLabel(title(page), SkillTextStyle::headline, appearance.foreground, bar,
                                      QStringLiteral("skillPageTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(back);
    barLayout->addWidget(titleLabel, 1);
    // An empty space as wide as the Back button balances it on the right, so the centred title
    // sits in the middle of the bar and not of the remaining width.
    barLayout->addSpacing(back->sizeHint().width());
    outer->addWidget(bar);
    connect(back, &QPushButton::clicked, this, &SkillDetailsView::dismissRequested);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    paintSkillBackground(scroll->viewport(), appearance.canvas);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("skillPageBody"));
    paintSkillBackground(m_body, appearance.canvas);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);
    switch (page) {
    case SkillPage::details:
        buildDetails(column);
        break;
    case SkillPage::shortcut:
        buildShortcut(column);
        break;
    case SkillPage::sharing:
        buildSharing(column);
        break;
    case SkillPage::projects:
        buildProjects(column);
        break;
    }
    // Added after the page's own widgets, so the footers end up below them on whichever page is
    // built. The length footer starts empty and gets its text in render().
    m_lengthFooter = footnote(QString(), QStringLiteral("skillPageLengthIssue"));
    m_savedFooter = footnote(QStringLiteral("Changes are saved with the skill."), QStringLiteral("skillPageSavedNote"));
    column->addWidget(m_lengthFooter);
    column->addWidget(m_savedFooter);
    column->addStretch(1);
    scroll->setWidget(m_body);
    outer->addWidget(scroll, 1);

    // Every signal leads to the same full refresh, so it does not matter which one arrives first
    // or whether several follow a single change.
    for (auto signal : {&SkillsModel::draftChanged, &SkillsModel::editingIDChanged, &SkillsModel::selectedSkillChanged,
                        &SkillsModel::libraryChanged, &SkillsModel::operationChanged})
        connect(model, signal, this, &SkillDetailsView::render);
    render();
}

QString SkillDetailsView::title(SkillPage page)
{
    switch (page) {
    case SkillPage::details:
        return QStringLiteral("Details");
    case SkillPage::shortcut:
        return QStringLiteral("Shortcut");
    case SkillPage::sharing:
        return QStringLiteral("Sharing");
    case SkillPage::projects:
        return QStringLiteral("Choose project");
    }
    return {};
}

QLabel* SkillDetailsView::footnote(const QString& text, const QString& objectName)
{
    return makeSkillLabel(text, SkillTextStyle::subheadline, m_appearance.secondary, m_body, objectName);
}

// With no selected skill, as for one still being created, this is false and the page stays
// editable. Only a selected skill whose canEdit is false makes it read-only.
bool SkillDetailsView::isReadOnly() const
{
    return m_model && m_model->selectedSkill() && !m_model->selectedSkill()->canEdit;
}

// An editing id marks a skill that already exists. Its audience is then fixed, which choose(), the
// sharing row and both choice cards check through this method.
bool SkillDetailsView::isExisting() const
{
    return m_model && m_model->editingID().has_value();
}

// The text follows the draft's scope; a missing model, a missing draft or any scope other than
// organization or project gives the personal sentence.
QString SkillDetailsView::audienceHelp() const
{
    // The conditional produces a temporary optional, which the const reference keeps alive to the
    // end of the method. A draft that holds a value also implies a model, so audience() can be
    // called below without another check.
    const auto& draft = m_model ? m_model->draft() : std::nullopt;
    if (draft && draft->scope == QLatin1String("organization"))
        return QStringLiteral("Everyone in your organization can read and use this skill.");
    if (draft && draft->scope == QLatin1String("project"))
        return QStringLiteral("Everyone in ") + m_model->audience() + QStringLiteral(" can read and use this skill.");
    return QStringLiteral("Only you can read and use this skill.");
}

// Does nothing for an existing skill, so the audience stays fixed even if a click gets past the
// disabled card.
void SkillDetailsView::choose(const QString& scope, const std::optional<QString>& projectID)
{
    if (!m_model || isExisting())
        return;
    // Scope and project change in one update, so no listener sees a half-changed pair. Going from
    // a project to the organization passes nullopt, which also clears the old projectId.
    m_model->updateDraft([&](SkillDraft& draft) {
        draft.scope = scope;
        draft.projectId = projectID;
    });
}

// Creates both an editable description field and a plain label for the same text; render() shows
// one or the other, depending on whether the skill is read-only.
void SkillDetailsView::buildDetails(QVBoxLayout* column)
{
    m_detailsTitle = makeSkillLabel(QString(), SkillTextStyle::headline, m_appearance.foreground, m_body,
                                    QStringLiteral("skillDetailsTitle"));
    column->addWidget(m_detailsTitle);
    auto* card = new SkillCard(SkillCard::Kind::card, m_appearance, m_body);
    m_shortcutRow = new SkillRowButton(SkillRowButton::Kind::link, m_appearance, card);
    m_shortcutRow->setObjectName(QStringLiteral("skillShortcutRow"));
    m_shortcutRow->setText(QStringLiteral("Shortcut"));
    m_shortcutRow->setAccessibleName(QStringLiteral("Shortcut"));
    m_shortcutRow->setShowsChevron(true);
    m_sharingRow = new SkillRowButton(SkillRowButton::Kind::link, m_appearance, card);
    m_sharingRow->setObjectName(QStringLiteral("skillSharingRow"));
    m_sharingRow->setText(QStringLiteral("Sharing"));
    m_sharingRow->setAccessibleName(QStringLiteral("Sharing"));
    card->rows()->addWidget(m_shortcutRow);
    card->addDivider();
    card->rows()->addWidget(m_sharingRow);
    column->addWidget(card);
    connect(m_shortcutRow, &QAbstractButton::clicked, this, [this] { emit pageRequested(SkillPage::shortcut); });
    connect(m_sharingRow, &QAbstractButton::clicked, this, [this] {
        // Sharing is fixed once a skill exists: the row is no link then.
        if (!isExisting())
            emit pageRequested(SkillPage::sharing);
    });

    m_audienceHelp = makeSkillLabel(QString(), SkillTextStyle::subheadline, m_appearance.secondary, m_body,
                                    QStringLiteral("skillAudienceHelp"));
    column->addWidget(m_audienceHelp);
    column->addWidget(makeSkillLabel(QStringLiteral("Description (optional)"), SkillTextStyle::headline,
                                     m_appearance.foreground, m_body));

    auto* box = new SkillCard(SkillCard::Kind::outline, m_appearance, m_body);
    box->setObjectName(QStringLiteral("skillDescriptionBox"));
    box->rows()->setContentsMargins(16, 16, 16, 16);
    m_descriptionField = new QPlainTextEdit(box);
    m_descriptionField->setObjectName(QStringLiteral("skillDescriptionField"));
    m_descriptionField->setPlaceholderText(QStringLiteral("Add a description"));
    m_descriptionField->setFrameShape(QFrame::NoFrame);
    m_descriptionField->setAccessibleName(QStringLiteral("Description"));
    // By default a QPlainTextEdit takes Tab as text, which would keep keyboard users from moving
    // on to the next control.
    m_descriptionField->setTabChangesFocus(true);
    m_descriptionField->setFont(skillFont(SkillTextStyle::body));
    paintSkillField(m_descriptionField, m_appearance.foreground, m_appearance.secondary);
    // Room for four lines of the current font plus 12: a line spacing of 18 gives 84. The height
    // is fixed, so longer text scrolls inside the field.
    m_descriptionField->setFixedHeight(QFontMetrics(m_descriptionField->font()).lineSpacing() * 4 + 12);
    box->rows()->addWidget(m_descriptionField);
    m_descriptionText = makeSkillLabel(QString(), SkillTextStyle::body, m_appearance.foreground, m_body,
                                       QStringLiteral("skillDescriptionText"));
    column->addWidget(box);
    column->addWidget(m_descriptionText);
    // textChanged also fires when render() calls setPlainText(), hence the m_rendering test;
    // without it a refresh would be written back to the draft as an edit.
    connect(m_descriptionField, &QPlainTextEdit::textChanged, this, [this] {
        if (m_rendering || !m_model)
            return;
        // With no draft there is nowhere to keep the typing, so render() resets the field to the
        // empty description.
        if (!m_model->draft()) {
            render();
            return;
        }
        const QString text = m_descriptionField->toPlainText();
        m_model->updateDraft([&](SkillDraft& draft) { draft.description = text; });
    });
}

void SkillDetailsView::buildShortcut(QVBoxLayout* column)
{
    column->addWidget(makeSkillLabel(QStringLiteral("Shortcut"), SkillTextStyle::headline, m_appearance.foreground, m_body));
    auto* box = new SkillCard(SkillCard::Kind::outline, m_appearance, m_body);
    box->setObjectName(QStringLiteral("skillShortcutBox"));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(4);
    auto* slash = makeSkillLabel(QStringLiteral("/"), SkillTextStyle::body, m_appearance.secondary, box);
    slash->setWordWrap(false);
    // The slash is only drawn beside the field and is not part of its text: the draft's command
    // holds "daily-log", and the details page puts the slash in front for display. Hiding it
    // leaves the field's own accessible name to speak for both.
    KestraneMac::KestraneAccessibility::hide(slash);
    m_shortcutField = new QLineEdit(box);
    m_shortcutField->setObjectName(QStringLiteral("skillShortcutField"));
    m_shortcutField->setPlaceholderText(QStringLiteral("daily-log"));
    m_shortcutField->setFrame(false);
    m_shortcutField->setAccessibleName(QStringLiteral("Shortcut"));
    m_shortcutField->setFont(skillFont(SkillTextStyle::body));
    paintSkillField(m_shortcutField, m_appearance.foreground, m_appearance.secondary);
    line->addWidget(slash);
    line->addWidget(m_shortcutField, 1);
    box->rows()->setContentsMargins(0, 0, 0, 0);
    box->rows()->addLayout(line);
    column->addWidget(box);
    // textEdited fires for user input but not for setText(), so this handler needs no m_rendering
    // test, unlike the one for the description.
    connect(m_shortcutField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_model)
            m_model->updateCommand(text);
    });
    // render() shows this line only while the draft's command is invalid; the two notes below it
    // stay visible.
    m_invalidShortcut = footnote(QStringLiteral("Enter a valid shortcut: lowercase letters, numbers, and hyphens; start with a letter."),
                                 QStringLiteral("skillInvalidShortcut"));
    column->addWidget(m_invalidShortcut);
    column->addWidget(footnote(QStringLiteral("Use lowercase letters, numbers, and hyphens. Start with a letter."), QString()));
    column->addWidget(footnote(QStringLiteral("If shortcuts overlap, your personal skill runs first, then the current "
                                              "project's, then your organization's. You can always select a specific "
                                              "skill from the list."),
                               QString()));
}

// Builds only the heading, an empty card and the note. The choices depend on the library and the
// draft, so rebuildSharingChoices() fills the card on each render.
void SkillDetailsView::buildSharing(QVBoxLayout* column)
{
    QFont titleFont = skillFont(SkillTextStyle::title2);
    titleFont.setBold(true);
    auto* heading = makeSkillLabel(QStringLiteral("Who can use this skill?"), SkillTextStyle::title2,
                                   m_appearance.foreground, m_body);
    // Set after makeSkillLabel() so that the bold variant replaces the font the label was given
    // for its style.
    heading->setFont(titleFont);
    column->addWidget(heading);
    m_choices = new SkillCard(SkillCard::Kind::card, m_appearance, m_body);
    m_choices->setObjectName(QStringLiteral("skillSharingChoices"));
    column->addWidget(m_choices);
    column->addWidget(footnote(QStringLiteral("Everyone in the selected audience can read and use these instructions. "
                                              "Sharing can't be changed after creation."),
                               QString()));
}

// m_choices serves this page and the sharing page alike. A view is built for one page and keeps
// it, so the two uses never meet.
void SkillDetailsView::buildProjects(QVBoxLayout* column)
{
    m_choices = new SkillCard(SkillCard::Kind::card, m_appearance, m_body);
    m_choices->setObjectName(QStringLiteral("skillProjectChoices"));
    column->addWidget(m_choices);
}

namespace {

// Empties a card whose rows are rebuilt; a row may be the sender of the
// click that led here, so rows go on the next turn.
void skillDetailsClearCard(SkillCard* card)
{
    // takeAt() removes the item from the layout and passes it to the caller, hence the delete
    // below, while the widget stays a child of the card. Dividers are widgets in the same layout,
    // so they go too.
    while (QLayoutItem* item = card->rows()->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // The old row lives on until deleteLater() takes effect, so its name is cleared to let
            // a search by object name find the new row instead.
            widget->setObjectName(QString());
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

// Called from render(), which has already checked m_model. All rows are made anew, so the
// selection and the available audiences always follow the current draft and library.
void SkillDetailsView::rebuildSharingChoices()
{
    skillDetailsClearCard(m_choices);
    const auto& draft = m_model->draft();
    const auto& library = m_model->library();
    auto* personal = new SkillRowButton(SkillRowButton::Kind::choice, m_appearance, m_choices);
    personal->setObjectName(QStringLiteral("skillSharingPersonal"));
    personal->setText(QStringLiteral("Only you"));
    personal->setAccessibleName(QStringLiteral("Only you"));
    personal->setSelected(draft && draft->scope == QLatin1String("personal"));
    m_choices->rows()->addWidget(personal);
    connect(personal, &QAbstractButton::clicked, this, [this] { choose(QStringLiteral("personal"), std::nullopt); });
    // Without a library, or in one without an organization id, this choice is left out along with
    // its divider. The project row below depends in the same way on the project list, so "Only
    // you" may stand alone.
    if (library && library->organizationId) {
        m_choices->addDivider();
        auto* organization = new SkillRowButton(SkillRowButton::Kind::choice, m_appearance, m_choices);
        organization->setObjectName(QStringLiteral("skillSharingOrganization"));
        organization->setText(QStringLiteral("Organization"));
        organization->setAccessibleName(QStringLiteral("Organization"));
        organization->setSelected(draft && draft->scope == QLatin1String("organization"));
        m_choices->rows()->addWidget(organization);
        connect(organization, &QAbstractButton::clicked, this,
                [this] { choose(QStringLiteral("organization"), std::nullopt); });
    }
    if (library && !library->projects.empty()) {
        m_choices->addDivider();
        auto* project = new SkillRowButton(SkillRowButton::Kind::link, m_appearance, m_choices);
        project->setObjectName(QStringLiteral("skillSharingProject"));
        project->setText(QStringLiteral("Project"));
        project->setAccessibleName(QStringLiteral("Project"));
        project->setShowsChevron(true);
        // Shows the current audience only if the draft is already shared with a project. For a
        // personal or organization draft it invites a choice, and the click opens the project page
        // without changing the scope.
        project->setValue(draft && draft->scope == QLatin1String("project") ? m_model->audience()
                                                                            : QStringLiteral("Choose project"));
        m_choices->rows()->addWidget(project);
        connect(project, &QAbstractButton::clicked, this, [this] { emit pageRequested(SkillPage::projects); });
    }
    // Disabling the card disables its rows as well, including the link to the project page.
    m_choices->setEnabled(!isExisting());
}

void SkillDetailsView::rebuildProjectChoices()
{
    skillDetailsClearCard(m_choices);
    const auto& draft = m_model->draft();
    const auto& library = m_model->library();
    if (library) {
        const auto& projects = library->projects;
        for (const auto& project : projects) {
            auto* row = new SkillRowButton(SkillRowButton::Kind::choice, m_appearance, m_choices);
            row->setObjectName(QStringLiteral("skillProjectChoice-") + project.id);
            // QAbstractButton reads an ampersand in its text as a mnemonic marker, so the name
            // goes through literal() first. The accessible name takes it as it is.
            row->setText(KestraneMac::KestraneMnemonicText::literal(project.name));
            row->setAccessibleName(project.name);
            row->setSelected(draft && draft->scope == QLatin1String("project") && draft->projectId == project.id);
            m_choices->rows()->addWidget(row);
            // Copied for the lambda because project refers into the model's library, which may
            // have changed by the time the row is clicked.
            const QString id = project.id;
            connect(row, &QAbstractButton::clicked, this, [this, id] { choose(QStringLiteral("project"), id); });
            // Dividers go between rows and not after the last: projects with ids a, b and c get
            // one after a and one after b.
            if (project.id != projects.back().id)
                m_choices->addDivider();
        }
    }
    // With no library or no projects the layout holds nothing, and the card is hidden so that no
    // empty frame is drawn. Old rows awaiting deletion are already out of the layout and do not
    // count.
    m_choices->setVisible(m_choices->rows()->count() > 0);
    m_choices->setEnabled(!isExisting());
}

// Brings the built page in line with the model and can run at any time, also with no draft, when
// the fields are emptied and default texts are shown. Only the widgets of m_page exist, so each
// case may touch just its own; the footers and m_body are common to all pages.
void SkillDetailsView::render()
{
    if (!m_model)
        return;
    // Must be set back to false on the way out. A return added between here and the end would make
    // the description field ignore all later typing.
    m_rendering = true;
    const auto& draft = m_model->draft();
    const bool readOnly = isReadOnly();
    switch (m_page) {
    case SkillPage::details: {
        m_detailsTitle->setText(draft && !draft->name.isEmpty() ? draft->name : QStringLiteral("New skill"));
        // A command of "daily-log" shows as "/daily-log"; with no draft or an empty command the
        // slash stands alone.
        const QString shortcut = QStringLiteral("/") + (draft ? draft->command : QString());
        m_shortcutRow->setValue(shortcut);
        m_sharingRow->setValue(m_model->audience());
        // For an existing skill the row loses its chevron, its keyboard focus and its hand cursor,
        // matching its click handler, which then requests no page. It still shows the audience as
        // its value.
        m_sharingRow->setShowsChevron(!isExisting());
        m_sharingRow->setFocusPolicy(isExisting() ? Qt::NoFocus : Qt::TabFocus);
        m_sharingRow->setCursor(isExisting() ? Qt::ArrowCursor : Qt::PointingHandCursor);
        m_audienceHelp->setText(audienceHelp()
                                + (isExisting() ? QStringLiteral(" Sharing can't be changed after creation.") : QString()));
        // The field's parent is the outlined box, so hiding the parent removes the frame together
        // with the field and leaves just the label for a read-only skill.
        m_descriptionField->parentWidget()->setVisible(!readOnly);
        m_descriptionText->setVisible(readOnly);
        m_descriptionText->setText(draft && !draft->description.isEmpty() ? draft->description
                                                                           : QStringLiteral("No description"));
        const QString description = draft ? draft->description : QString();
        // Written only on a real difference, because setPlainText() resets the caret and the undo
        // history. After the user types, the draft already equals the field, so the refresh leaves
        // the caret where it is.
        if (m_descriptionField->toPlainText() != description)
            m_descriptionField->setPlainText(description);
        break;
    }
    case SkillPage::shortcut: {
        const QString command = draft ? draft->command : QString();
        // If the model stores a command that differs from what was typed, the field takes over the
        // stored one. An equal text is left alone, since setText() would move the cursor to the
        // end.
        if (m_shortcutField->text() != command)
            m_shortcutField->setText(command);
        m_shortcutField->setEnabled(!readOnly);
        // No draft means nothing to judge, so the warning is hidden then as well.
        m_invalidShortcut->setVisible(draft && !draft->hasValidCommand());
        break;
    }
    case SkillPage::sharing:
        rebuildSharingChoices();
        break;
    case SkillPage::projects:
        rebuildProjectChoices();
        break;
    }
    // A read-only skill shows neither footer, since nothing on the page can be changed or saved.
    // Otherwise the saved note is always there and the length issue joins it only when the draft
    // reports one.
    const auto lengthIssue = draft ? draft->lengthIssue() : std::nullopt;
    m_lengthFooter->setVisible(!readOnly && lengthIssue.has_value());
    m_lengthFooter->setText(lengthIssue.value_or(QString()));
    m_savedFooter->setVisible(!readOnly);
    // While the store saves, archives or reviews, the page is inert; Back is not.
    m_body->setEnabled(!m_model->operation().has_value());
    m_rendering = false;
}

} // namespace KestraneAssistantSkillsViews
