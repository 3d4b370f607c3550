/*
 * Builds the skills window once, then keeps it in step with the model. User actions change the
 * model or pass through request(), which holds them back while an operation runs or unsaved
 * changes await an answer; the model's signals then lead to render(), which sets texts, visibility
 * and enabled states afresh. The library and the editor share the root page of a stack, with
 * detail pages pushed above it and mirrored in m_path. Loading and operations run as two separate
 * cancellable tasks, each restarted by a model signal.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanel.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillDetailsView.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillEditorView.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillLabel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillListModel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillReviewSheet.h>

#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace KestraneAssistantSkillsViews {

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillsModel;

namespace {

// A skill row of the library: name over its metadata, a chevron, a separator.
class SkillsPanelRowDelegate final : public QStyledItemDelegate {
public:
    // Keeps its own copy of the appearance, so painting does not depend on the panel's.
    SkillsPanelRowDelegate(const AssistantSkillsAppearance& appearance, QObject* parent)
        : QStyledItemDelegate(parent), m_appearance(appearance)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        const QFontMetrics name(skillFont(SkillTextStyle::headline));
        const QFontMetrics meta(skillFont(SkillTextStyle::subheadline));
        // Two lines of text with 5 between them and 24 of padding, but at least 68: heights of 16
        // and 14 add up to 59, so the row gets 68.
        return {200, std::max(68, name.height() + 5 + meta.height() + 24)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view lends the same painter to row after row, so the font, pen and render hint set
        // here are undone at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect box = option.rect;
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(box, m_appearance.inset);
        const QRect content = box.adjusted(16, 0, -16, 0);
        // In a 200 wide row starting at 0, content covers 16 to 183 and the chevron 172 to 183.
        // The text width is then 172 - 12 - 16 = 144, which leaves a gap of 12 before the chevron.
        const QRect chevron(content.right() - 11, box.center().y() - 6, 12, 12);
        KestraneSymbol::paint(*painter, QStringLiteral("chevron.right"), chevron, m_appearance.secondary);
        const QFont nameFont = skillFont(SkillTextStyle::headline);
        const QFont metaFont = skillFont(SkillTextStyle::subheadline);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics metaMetrics(metaFont);
        const int textWidth = chevron.left() - 12 - content.left();
        const int textHeight = nameMetrics.height() + 5 + metaMetrics.height();
        // Name and metadata are centred as one block, so the pair stays in the middle when the row
        // is taller than its text.
        const int top = box.center().y() - textHeight / 2;
        painter->setFont(nameFont);
        painter->setPen(m_appearance.foreground);
        painter->drawText(QRect(content.left(), top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                            textWidth));
        // The font is set before painter->fontMetrics() is asked, because the eliding below has to
        // measure with the metadata font and not the name's.
        painter->setFont(metaFont);
        painter->setPen(m_appearance.secondary);
        painter->drawText(QRect(content.left(), top + nameMetrics.height() + 5, textWidth, metaMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(SkillListModel::subtitleRole).toString(),
                                                            Qt::ElideRight, textWidth));
        // The separator starts under the text but runs to the row's right edge, past the content's
        // padding. It is drawn after the hover fill, which would otherwise cover it.
        painter->fillRect(QRect(content.left(), box.bottom(), box.right() - content.left() + 1, 1), m_appearance.border);
        painter->restore();
    }

private:
    AssistantSkillsAppearance m_appearance;
};

// These buttons show no text, so the label serves both as tooltip and as the name that assistive
// technology reads.
QToolButton* skillsPanelIconButton(const QString& symbol, const QString& label, const QString& objectName,
                                   const AssistantSkillsAppearance& appearance, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(KestraneSymbol::icon(symbol));
    button->setIconSize({18, 18});
    button->setAutoRaise(true);
    button->setToolTip(label);
    button->setAccessibleName(label);
    paintSkillText(button, appearance.quiet);
    return button;
}

} // namespace

// Builds every permanent widget first, connects them next and fills them last, since
// draftChanged() and render() touch nearly all of the members created here. Texts left empty and
// rows that depend on state get their first real values from that closing call.
SkillsPanel::SkillsPanel(SkillsModel* model, SkillComposerBinding* composer, const AssistantSkillsAppearance& appearance,
                         QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_composer(composer)
    , m_appearance(appearance)
{
    // The panel takes ownership: the model is deleted with the panel's other children, so whoever
    // passed it in must not delete it after that or give it a second owner.
    model->setParent(this);
    setObjectName(QStringLiteral("skillsPanel"));
    setMinimumSize(500, 600);
    paintSkillBackground(this, appearance.canvas);
    paintSkillText(this, appearance.foreground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The root goes in first and stays at index 0. Detail pages are added only after it, which
    // lets popTo() remove from the end without reaching the root.
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("skillsPanelStack"));
    outer->addWidget(m_stack);

    m_root = new QWidget(m_stack);
    m_root->setObjectName(QStringLiteral("skillsPanelRoot"));
    auto* rootLayout = new QVBoxLayout(m_root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    m_stack->addWidget(m_root);

    // The toolbar.
    auto* bar = new QWidget(m_root);
    bar->setObjectName(QStringLiteral("skillsPanelToolbar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 8, 12, 8);
    m_leadingButton = new QPushButton(QStringLiteral("Close"), bar);
    m_leadingButton->setObjectName(QStringLiteral("skillsCloseButton"));
    m_leadingButton->setFlat(true);
    paintSkillText(m_leadingButton, appearance.quiet);
    m_titleLabel = makeSkillLabel(QString(), SkillTextStyle::headline, appearance.foreground, bar,
                                  QStringLiteral("skillsPanelTitle"));
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_searchField = new QLineEdit(bar);
    m_searchField->setObjectName(QStringLiteral("skillsSearchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search skills"));
    m_searchField->setAccessibleName(QStringLiteral("Search skills"));
    m_searchField->setClearButtonEnabled(false);
    m_searchToggle = skillsPanelIconButton(QStringLiteral("magnifyingglass"), QStringLiteral("Search skills"),
                                           QStringLiteral("skillsSearchToggle"), appearance, bar);
    m_createButton = skillsPanelIconButton(QStringLiteral("plus"), QStringLiteral("Create skill"),
                                           QStringLiteral("skillsCreateButton"), appearance, bar);
    m_moreButton = skillsPanelIconButton(QStringLiteral("ellipsis"), QStringLiteral("More skill actions"),
                                         QStringLiteral("skillsMoreButton"), appearance, bar);
    // A plain click opens the menu; the button has no action of its own.
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    // Icon only, as the other toolbar buttons.
    m_moreButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* menu = new QMenu(m_moreButton);
    menu->setObjectName(QStringLiteral("skillsMoreMenu"));
    m_useAction = menu->addAction(QStringLiteral("Use saved skill"));
    m_useAction->setObjectName(QStringLiteral("skillsUseSavedAction"));
    m_duplicateAction = menu->addAction(QStringLiteral("Duplicate"));
    m_duplicateAction->setObjectName(QStringLiteral("skillsDuplicateAction"));
    m_archiveAction = menu->addAction(QStringLiteral("Archive skill"));
    m_archiveAction->setObjectName(QStringLiteral("skillsArchiveAction"));
    m_moreButton->setMenu(menu);
    barLayout->addWidget(m_leadingButton);
    barLayout->addWidget(m_titleLabel, 1);
    barLayout->addWidget(m_searchField, 1);
    barLayout->addWidget(m_searchToggle);
    barLayout->addWidget(m_createButton);
    barLayout->addWidget(m_moreButton);
    rootLayout->addWidget(bar);

    // The library.
    m_library = new QWidget(m_root);
    m_library->setObjectName(QStringLiteral("skillsLibrary"));
    auto* libraryLayout = new QVBoxLayout(m_library);
    libraryLayout->setContentsMargins(16, 8, 16, 0);
    libraryLayout->setSpacing(12);
    libraryLayout->addWidget(makeSkillLabel(QStringLiteral("Reusable instructions for your Assistant."),
                                            SkillTextStyle::subheadline, appearance.secondary, m_library,
                                            QStringLiteral("skillsIntro")));
    auto* pickerRow = new QHBoxLayout;
    pickerRow->addWidget(makeSkillLabel(QStringLiteral("Project"), SkillTextStyle::body, appearance.foreground, m_library));
    m_projectPicker = new QComboBox(m_library);
    m_projectPicker->setObjectName(QStringLiteral("skillsProjectPicker"));
    m_projectPicker->setAccessibleName(QStringLiteral("Project"));
    pickerRow->addWidget(m_projectPicker, 1);
    libraryLayout->addLayout(pickerRow);

    m_errorRow = new QWidget(m_library);
    m_errorRow->setObjectName(QStringLiteral("skillsErrorRow"));
    auto* errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    m_errorLabel = makeSkillLabel(QString(), SkillTextStyle::body, appearance.foreground, m_errorRow,
                                  QStringLiteral("skillsErrorText"));
    auto* retry = new QPushButton(QStringLiteral("Try again"), m_errorRow);
    retry->setObjectName(QStringLiteral("skillsTryAgainButton"));
    retry->setAccessibleDescription(QStringLiteral("Loads the skills again"));
    errorLayout->addWidget(m_errorLabel, 1);
    errorLayout->addWidget(retry);
    libraryLayout->addWidget(m_errorRow);

    m_loadingRow = new QWidget(m_library);
    m_loadingRow->setObjectName(QStringLiteral("skillsLoadingRow"));
    auto* loadingLayout = new QHBoxLayout(m_loadingRow);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(m_loadingRow);
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 6);
    spinner->setAccessibleName(QStringLiteral("Loading skills…"));
    loadingLayout->addWidget(spinner);
    loadingLayout->addWidget(makeSkillLabel(QStringLiteral("Loading skills…"), SkillTextStyle::body,
                                            appearance.secondary, m_loadingRow),
                             1);
    libraryLayout->addWidget(m_loadingRow);

    // This block and m_noResults below are alternatives: render() picks by whether a search text
    // is set, and shows neither while the library has not loaded.
    m_emptyLibrary = new QWidget(m_library);
    m_emptyLibrary->setObjectName(QStringLiteral("skillsEmptyLibrary"));
    auto* emptyLayout = new QVBoxLayout(m_emptyLibrary);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addWidget(makeSkillLabel(QStringLiteral("Save instructions once. Use them whenever you need."),
                                          SkillTextStyle::body, appearance.secondary, m_emptyLibrary));
    auto* emptyCreate = new QPushButton(QStringLiteral("Create skill"), m_emptyLibrary);
    emptyCreate->setObjectName(QStringLiteral("skillsEmptyCreateButton"));
    emptyLayout->addWidget(emptyCreate, 0, Qt::AlignLeft);
    libraryLayout->addWidget(m_emptyLibrary);

    m_noResults = new QWidget(m_library);
    m_noResults->setObjectName(QStringLiteral("skillsNoResults"));
    auto* noResultsLayout = new QVBoxLayout(m_noResults);
    noResultsLayout->setContentsMargins(0, 0, 0, 0);
    noResultsLayout->addWidget(makeSkillLabel(QStringLiteral("No skills found"), SkillTextStyle::body,
                                              appearance.secondary, m_noResults));
    auto* clearSearch = new QPushButton(QStringLiteral("Clear search"), m_noResults);
    clearSearch->setObjectName(QStringLiteral("skillsClearSearchButton"));
    noResultsLayout->addWidget(clearSearch, 0, Qt::AlignLeft);
    libraryLayout->addWidget(m_noResults);

    m_rows = new SkillListModel(this);
    m_list = new QListView(m_library);
    m_list->setObjectName(QStringLiteral("skillsList"));
    m_list->setAccessibleName(QStringLiteral("Skills"));
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new SkillsPanelRowDelegate(appearance, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking, move events reach a widget only while a button is held; the delegate's
    // hover fill depends on the pointer being followed.
    m_list->setMouseTracking(true);
    // Rows act on a click and keep no selection, so returning from the editor leaves no row
    // highlighted.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        // An item view fills its viewport with the Base role, so that role has to take the canvas
        // colour for the list to blend in.
        QPalette palette = m_list->palette();
        palette.setColor(QPalette::Base, appearance.canvas);
        m_list->setPalette(palette);
    }
    libraryLayout->addWidget(m_list, 1);
    rootLayout->addWidget(m_library, 1);

    // The button reads Back or Close by the same test on the draft that picks the action here.
    // Both go through request(), so unsaved changes are asked about first.
    connect(m_leadingButton, &QPushButton::clicked, this,
            [this] { request(m_model->draft() ? SkillAction::library : SkillAction::close); });
    connect(m_searchToggle, &QToolButton::clicked, this, &SkillsPanel::toggleSearch);
    // textEdited reports typing only. When render() writes the model's search back into the field,
    // nothing returns to the model, so the two cannot chase each other.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setSearch(text); });
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { m_searchField->clearFocus(); });
    // Opens the editor with no source skill. The second argument is true only where perform()
    // duplicates.
    auto create = [this] { m_model->edit(std::nullopt, false); };
    connect(m_createButton, &QToolButton::clicked, this, create);
    connect(emptyCreate, &QPushButton::clicked, this, create);
    // Only the model is changed; render() then copies the empty search into the field.
    connect(clearSearch, &QPushButton::clicked, this, [this] { m_model->setSearch(QString()); });
    // Nothing is loaded from here directly. A new refresh count is the request, and restartLoad()
    // follows once the model reports a load key that differs from the last one.
    connect(retry, &QPushButton::clicked, this, [this] { m_model->setRefresh(m_model->refresh() + 1); });
    // activated reports the user's choice only, so the setCurrentIndex() in renderProjects() does
    // not come back as a new choice. The No project entry carries a null value, which becomes
    // nullopt.
    connect(m_projectPicker, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_projectPicker->itemData(index);
        m_model->setProjectID(id.isNull() ? std::nullopt : std::optional<QString>(id.toString()));
    });
    // The index is checked against the current rows before it is used to look one up, and the
    // skill comes from the row itself, so the search filter cannot shift it to another.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && size_t(index.row()) < m_rows->rows().size())
            m_model->edit(m_rows->rows()[size_t(index.row())].skill, false);
    });
    connect(m_useAction, &QAction::triggered, this, [this] { request(SkillAction::use); });
    connect(m_duplicateAction, &QAction::triggered, this, [this] {
        // This branch skips request() and with it the discard question, because the edits are
        // carried over and not dropped.
        if (m_model->needsPersonalCopy()) {
            // The authored text moves into a new personal draft; nothing is lost.
            m_model->copyAuthoredDraft();
            // The editor sits on the root page, so any detail pages above it have to go for the
            // new draft to be seen.
            popTo(0);
        } else {
            request(SkillAction::duplicate);
        }
    });
    connect(m_archiveAction, &QAction::triggered, this, [this] { request(SkillAction::archive); });

    // The signals need one common signature for this list to compile. draftChanged is left out
    // because its own slot ends in render().
    for (auto signal : {&SkillsModel::libraryChanged, &SkillsModel::errorChanged, &SkillsModel::searchChanged,
                        &SkillsModel::projectIDChanged, &SkillsModel::selectedSkillChanged,
                        &SkillsModel::editingIDChanged, &SkillsModel::needsPersonalCopyChanged,
                        &SkillsModel::operationChanged})
        connect(model, signal, this, &SkillsPanel::render);
    connect(model, &SkillsModel::draftChanged, this, &SkillsPanel::draftChanged);
    connect(model, &SkillsModel::reviewedSkillChanged, this, &SkillsPanel::reviewedSkillChanged);
    // The signal may come without a real change of key. Restarting then would cancel a load that
    // is still wanted, so the key is compared with the one last started.
    connect(model, &SkillsModel::loadKeyChanged, this, [this] {
        if (m_model->loadKey() != m_loadKey)
            restartLoad();
    });
    // Connected after render(), and slots run in the order of connection: the controls are already
    // disabled for the operation when its work begins.
    connect(model, &SkillsModel::operationChanged, this, &SkillsPanel::restartOperation);

    // Set before draftChanged() so that a draft already in the model counts as present and not as
    // newly opened or closed. That call also does the first render().
    m_hadDraft = model->draft().has_value();
    draftChanged();
    // The model may have settled its key or started an operation before the panel connected, and
    // no signal will repeat that, so both are picked up by hand.
    restartLoad();
    if (model->operation())
        restartOperation();
}

// Both runs hold a plain pointer to the model, which is a child and is deleted later, by the base
// class destructor. The stop is requested here while the model and all members still exist.
SkillsPanel::~SkillsPanel()
{
    m_loadTask.cancel();
    m_operationTask.cancel();
}

void SkillsPanel::restartLoad()
{
    // Recorded before the run starts, because the body is called at once and may make the model
    // emit loadKeyChanged on the way; the comparison must then see this key and not the previous
    // one.
    m_loadKey = m_model->loadKey();
    // The lambda captures the model and not the panel, so the run needs nothing from the view.
    SkillsModel* model = m_model;
    m_loadTask.restart([model](KestraneFoundation::RequestContext context) { return model->load(false, context); });
}

// Called on every operationChanged, whatever the operation then is, so perform() can be entered
// with none set. The run before has been asked to stop by that time.
void SkillsPanel::restartOperation()
{
    SkillsModel* model = m_model;
    m_operationTask.restart([model](KestraneFoundation::RequestContext context) { return model->perform(context); });
}

// A draft outranks the search: the empty title applies only in the library, where the search field
// takes the title's place. A draft without an editing id is new; one whose skill cannot be edited
// reads just Skill, and one with no selected skill counts as editable.
QString SkillsPanel::title() const
{
    const auto& draft = m_model->draft();
    if (m_searching && !draft)
        return {};
    if (!draft)
        return QStringLiteral("Skills");
    if (!m_model->editingID())
        return QStringLiteral("New skill");
    if (!m_model->selectedSkill() || m_model->selectedSkill()->canEdit)
        return QStringLiteral("Edit skill");
    return QStringLiteral("Skill");
}

// A project skill is usable only where it belongs: with projectId "a" and an invocation project of
// "b" this is false. Skills of other scopes pass without that test. It drives the enabled state of
// the menu entry and is checked again in perform().
bool SkillsPanel::canUse() const
{
    const auto& skill = m_model->selectedSkill();
    if (!skill)
        return false;
    if (skill->scope != QLatin1String("project"))
        return true;
    return skill->projectId == m_model->invocationProjectID();
}

// Joins scope and invocation. A personal skill with the command "plan" that is the conversation's
// default reads "Personal · Default for /plan"; one that is not the default shows its own
// invocation text instead.
QString SkillsPanel::metadata(const AssistantSkill& skill) const
{
    const QString base = m_model->isDefaultForConversation(skill) ? QStringLiteral("Default for /") + skill.command
                                                                   : skill.invocation;
    QString scope;
    if (skill.scope == QLatin1String("organization")) {
        scope = QStringLiteral("Organization");
    } else {
        // Each word capitalised: "personal" reads "Personal".
        bool wordStart = true;
        // Letters inside a word are lowered as well, so "TEAM notes" becomes "Team Notes".
        for (const QChar c : skill.scope) {
            scope += wordStart ? c.toUpper() : c.toLower();
            wordStart = c.isSpace();
        }
    }
    return scope + QStringLiteral(" · ") + base;
}

// Tests the same two conditions as request(), for ways of closing that do not pass through it.
bool SkillsPanel::allowsInteractiveDismissal() const
{
    return !m_model->operation() && !m_model->hasUnsavedChanges();
}

// The gate in front of perform(). During an operation the action is dropped, not queued. With
// unsaved changes it is parked in m_pending until the alert is answered; a further request
// meanwhile replaces it, so the latest one counts.
void SkillsPanel::request(SkillAction action)
{
    if (m_model->operation())
        return;
    if (m_model->hasUnsavedChanges()) {
        m_pending = action;
        showDiscardAlert();
        return;
    }
    perform(action);
}

// Acts without asking about unsaved changes, so it is called only from request() or after the
// draft has been discarded.
void SkillsPanel::perform(SkillAction action)
{
    switch (action) {
    case SkillAction::close:
        emit dismissRequested();
        return;
    case SkillAction::library:
        // Losing the draft already empties the stack through draftChanged(); popTo(0) does no harm
        // when there is nothing left to remove.
        m_model->closeEditor();
        popTo(0);
        return;
    case SkillAction::use: {
        // Checked again because the editor's callback reaches this action without the menu entry
        // and its enabled state.
        if (!m_model->selectedSkill() || !canUse())
            return;
        // The saved skill goes in, never the draft.
        const AssistantSkill skill = *m_model->selectedSkill();
        // Only the conversation's default gets the short form, such as "/plan"; nullopt leaves the
        // choice of text to inserting().
        const std::optional<QString> invocation =
            m_model->isDefaultForConversation(skill) ? std::optional<QString>(QStringLiteral("/") + skill.command)
                                                     : std::nullopt;
        // Without a composer nothing is inserted, yet the panel still asks to be dismissed.
        if (m_composer)
            m_composer->setText(skill.inserting(m_composer->text(), invocation));
        emit dismissRequested();
        return;
    }
    case SkillAction::duplicate:
        // One draft may replace another here without a moment in between when there is none, and
        // draftChanged() pops only when the draft goes away. The explicit popTo(0) covers that
        // case.
        m_model->edit(m_model->selectedSkill(), true);
        popTo(0);
        return;
    case SkillAction::archive:
        // The operation made on confirmation is given only its kind, so the skill has to be
        // recorded in the model before the question is shown.
        m_model->setArchiveTarget(m_model->selectedSkill());
        showArchiveAlert();
        return;
    }
}

// Keeps the stack one widget longer than m_path, the extra one being the root. The first page is
// named with 0 and has depth 1, so its Back calls popTo(0); a page opened from it gets 1 and depth
// 2, and its Back returns to the first.
void SkillsPanel::push(SkillPage page)
{
    auto* view = new SkillDetailsView(m_model, m_appearance, page, m_stack);
    view->setObjectName(QStringLiteral("skillDetailsPage-%1").arg(m_path.size()));
    m_path.push_back(page);
    const size_t depth = m_path.size();
    connect(view, &SkillDetailsView::pageRequested, this, &SkillsPanel::push);
    // Back removes this page and any above it.
    connect(view, &SkillDetailsView::dismissRequested, this, [this, depth] { popTo(depth - 1); });
    m_stack->addWidget(view);
    m_stack->setCurrentWidget(view);
}

// Leaves depth pages above the root. Each entry dropped from m_path takes the last widget of the
// stack with it, so both must grow and shrink together. A depth at or above the current one
// removes nothing and just shows the top page.
void SkillsPanel::popTo(size_t depth)
{
    while (m_path.size() > depth) {
        m_path.pop_back();
        QWidget* page = m_stack->widget(m_stack->count() - 1);
        m_stack->removeWidget(page);
        // The page may be the sender of the Back that led here.
        page->hide();
        // removeWidget() leaves the page a child of the stack, so it has to be deleted explicitly,
        // and only once control is back in the event loop.
        page->deleteLater();
    }
    m_stack->setCurrentIndex(m_stack->count() - 1);
}

void SkillsPanel::toggleSearch()
{
    m_searching = !m_searching;
    // Opening and closing both start from an empty search, so closing brings back the full list.
    m_model->setSearch(QString());
    m_searchField->clear();
    // m_searching belongs to the panel, not the model, and an unchanged search may emit no signal,
    // so the new mode has to be rendered by hand. Focus follows once the field is visible.
    render();
    if (m_searching)
        m_searchField->setFocus(Qt::OtherFocusReason);
    else
        m_searchField->clearFocus();
}

// Ties the editor's lifetime to the draft: the first draft creates it, later changes reuse it, and
// the end of the draft removes it.
void SkillsPanel::draftChanged()
{
    const bool hasDraft = m_model->draft().has_value();
    if (hasDraft && !m_editor) {
        m_editor = new SkillEditorView(m_model, m_appearance, [this] { request(SkillAction::use); }, m_root);
        connect(m_editor, &SkillEditorView::pageRequested, this, &SkillsPanel::push);
        // Takes the place below the toolbar next to the library, which render() hides while there
        // is a draft.
        static_cast<QVBoxLayout*>(m_root->layout())->addWidget(m_editor, 1);
        m_editor->show();
    } else if (!hasDraft && m_editor) {
        m_editor->hide();
        // The change may have begun in one of the editor's own handlers, so deletion waits for the
        // event loop. Clearing the pointer at once lets a new draft build a fresh editor before
        // the old one is gone.
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    // Whenever the editor closes, the stack returns to its root.
    if (m_hadDraft && !hasDraft)
        popTo(0);
    // Updated after the comparison above, which needs the previous state to tell a closing editor
    // from one that was not open.
    m_hadDraft = hasDraft;
    render();
}

// Called on every render, so the entries are rebuilt only when a name or id differs. Two projects
// make three entries, with No project at index 0; before the library loads that entry stands
// alone.
void SkillsPanel::renderProjects()
{
    const auto& library = m_model->library();
    QStringList names{QStringLiteral("No project")};
    QVariantList ids{QVariant()};
    if (library) {
        for (const auto& project : library->projects) {
            names << project.name;
            ids << project.id;
        }
    }
    // The count is compared first, and the loop stops at the first difference.
    bool same = m_projectPicker->count() == names.size();
    for (int i = 0; same && i < names.size(); ++i)
        same = m_projectPicker->itemText(i) == names[i] && m_projectPicker->itemData(i) == ids[i];
    if (!same) {
        m_projectPicker->clear();
        for (int i = 0; i < names.size(); ++i)
            m_projectPicker->addItem(names[i], ids[i]);
    }
    const auto& projectID = m_model->projectID();
    // A project not among the options shows no selection.
    m_projectPicker->setCurrentIndex(projectID ? m_projectPicker->findData(*projectID) : 0);
}

// The metadata depends on the conversation, which the list model is not asked about, so it is
// worked out here and handed over as finished text. A skill named Plan gets the label "Open Plan".
void SkillsPanel::renderList(const std::vector<AssistantSkill>& skills)
{
    std::vector<SkillListModel::Row> rows;
    rows.reserve(skills.size());
    for (const auto& skill : skills) {
        const QString meta = metadata(skill);
        rows.push_back({skill, meta, QStringLiteral("Open ") + skill.name, meta});
    }
    m_rows->setRows(std::move(rows));
}

// Works from the model and m_searching alone and can be called at any time, in any number. Signals
// that arrive together just repeat the same result.
void SkillsPanel::render()
{
    const bool hasDraft = m_model->draft().has_value();
    const bool busy = m_model->operation().has_value();
    const auto& library = m_model->library();

    m_titleLabel->setText(title());
    // Title and search field swap places: the two conditions are exact opposites, so one of them
    // is visible at any time.
    m_titleLabel->setVisible(!(m_searching && !hasDraft));
    m_searchField->setVisible(m_searching && !hasDraft);
    // setText() moves the cursor to the end. Skipping equal text keeps the cursor in place while
    // the user types in the middle of a word.
    if (m_searchField->text() != m_model->search())
        m_searchField->setText(m_model->search());
    m_leadingButton->setText(hasDraft ? QStringLiteral("Back") : QStringLiteral("Close"));
    m_leadingButton->setEnabled(!busy);
    // The menu's entries work on a saved skill, so a new draft without one has no menu.
    m_moreButton->setVisible(hasDraft && m_model->selectedSkill().has_value());
    m_moreButton->setEnabled(!busy);
    m_useAction->setEnabled(canUse());
    m_archiveAction->setVisible(m_model->selectedSkill() && m_model->selectedSkill()->canEdit);
    m_searchToggle->setVisible(!hasDraft);
    m_searchToggle->setIcon(KestraneSymbol::icon(m_searching ? QStringLiteral("xmark") : QStringLiteral("magnifyingglass")));
    const QString toggleLabel = m_searching ? QStringLiteral("Close search") : QStringLiteral("Search skills");
    m_searchToggle->setAccessibleName(toggleLabel);
    m_searchToggle->setToolTip(toggleLabel);
    m_createButton->setVisible(!hasDraft);
    // Creating waits for the library to have loaded, while the search toggle next to it does not.
    m_createButton->setEnabled(library.has_value() && !busy);

    // The list stays beneath the editor, out of reach.
    m_library->setVisible(!hasDraft);
    m_library->setEnabled(!busy && !hasDraft);
    const auto& error = m_model->error();
    m_errorRow->setVisible(error.has_value());
    m_errorLabel->setText(error.value_or(QString()));
    // Shown only until the first result: a reload with a library in place, or an error, leaves
    // this row hidden.
    m_loadingRow->setVisible(!error && !library);
    renderProjects();
    // The list is hidden behind the editor: it is brought up to date when the
    // editor closes, not on every change of the draft or reload meanwhile.
    if (hasDraft)
        return;
    const std::vector<AssistantSkill> skills = m_model->filtered();
    // Without a library the filtered list may be empty as well, but that says nothing yet, so
    // neither message appears. Once loaded, an empty list with the search "abc" shows No skills
    // found, and with no search the invitation to create one.
    const bool emptyResult = library && skills.empty();
    m_emptyLibrary->setVisible(emptyResult && m_model->search().isEmpty());
    m_noResults->setVisible(emptyResult && !m_model->search().isEmpty());
    renderList(skills);
}

void SkillsPanel::showDiscardAlert()
{
    // One alert at a time: a second request changes only m_pending, which the open alert reads
    // when it finishes.
    if (m_discardAlert)
        return;
    auto* alert = new KestraneMac::KestraneAlert(this);
    alert->setObjectName(QStringLiteral("skillsDiscardAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setText(QStringLiteral("Discard changes?"));
    alert->setInformativeText(QStringLiteral("Your changes haven't been saved."));
    auto* keep = alert->addButton(QStringLiteral("Keep editing"), KestraneMac::KestraneAlert::Role::reject,
                                  QStringLiteral("skillsKeepEditingButton"));
    auto* discard = alert->addButton(QStringLiteral("Discard changes"), KestraneMac::KestraneAlert::Role::destructive,
                                     QStringLiteral("skillsDiscardChangesButton"));
    // Return keeps the edits: losing them takes a deliberate click.
    alert->setDefaultButton(keep);
    // finished comes however the alert is closed. The pending action is taken out first in each
    // case, so keeping the edits leaves nothing behind for a later alert to run.
    connect(alert, &QDialog::finished, this, [this, alert, discard] {
        const auto action = std::exchange(m_pending, std::nullopt);
        if (alert->clickedButton() == discard && action) {
            // The draft goes first, and perform() is called directly: the question has been
            // answered and request() would test for unsaved changes again.
            m_model->discardDraft();
            perform(*action);
        }
    });
    m_discardAlert = alert;
    // open() returns at once; the answer arrives through the handler above.
    alert->open();
}

void SkillsPanel::showArchiveAlert()
{
    if (m_archiveAlert)
        return;
    auto* alert = new KestraneMac::KestraneAlert(this);
    alert->setObjectName(QStringLiteral("skillsArchiveAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setText(QStringLiteral("Archive this skill?"));
    alert->setInformativeText(QStringLiteral("It will no longer appear for new requests."));
    auto* keep = alert->addButton(QStringLiteral("Keep skill"), KestraneMac::KestraneAlert::Role::reject,
                                  QStringLiteral("skillsKeepSkillButton"));
    auto* archive = alert->addButton(QStringLiteral("Archive skill"), KestraneMac::KestraneAlert::Role::destructive,
                                     QStringLiteral("skillsArchiveConfirmButton"));
    alert->setDefaultButton(keep);
    // Keeping the skill withdraws the target set in perform(). Confirming sets the operation,
    // whose change signal disables the controls through render() and starts the work through
    // restartOperation().
    connect(alert, &QDialog::finished, this, [this, alert, keep, archive] {
        if (alert->clickedButton() == keep)
            m_model->setArchiveTarget(std::nullopt);
        else if (alert->clickedButton() == archive)
            m_model->setOperation(SkillsModel::Operation::make(SkillsModel::Operation::Kind::archive));
    });
    m_archiveAlert = alert;
    alert->open();
}

// Follows the model in both directions. A reviewed skill opens the sheet, a further change while
// it is open leaves the same sheet in place, and clearing the skill closes it.
void SkillsPanel::reviewedSkillChanged()
{
    if (m_model->reviewedSkill()) {
        if (m_reviewSheet)
            return;
        auto* sheet = new SkillReviewSheet(m_model, m_appearance, this);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        m_reviewSheet = sheet;
        sheet->open();
    } else if (m_reviewSheet) {
        m_reviewSheet->close();
    }
}

} // namespace KestraneAssistantSkillsViews
