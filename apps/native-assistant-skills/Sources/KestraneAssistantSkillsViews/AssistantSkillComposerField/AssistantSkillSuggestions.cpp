/*
 * Turns the slash word under a composer's caret into a list of matching skills and writes the
 * chosen one back into the text. A change in the composer binding leads to composerChanged, which
 * works out the token, refreshes the command range in the composer's state and calls render;
 * render asks the model's library for matches and fills the rows. A click goes through choose back
 * into the binding, whose signals start the same round again. Loading waits for the first show
 * event, then repeats when a token appears, on "Try again" and after the skills panel closes. The
 * model's library and error signals bring the results back to render.
 */
#include <KestraneAssistantSkillsViews/AssistantSkillComposerField/AssistantSkillSuggestions.h>

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillComposerBinding.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillLabel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillListModel.h>
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillsPanelDialog.h>

#include <KestraneAssistantSkills/AssistantSkillComposerField/AssistantSkillQuery.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillsModel.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneAssistantSkillsViews {

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::AssistantSkillQuery;
using KestraneAssistantSkills::AssistantSkillToken;
using KestraneAssistantSkills::SkillsModel;

namespace {

// A suggestion: name and scope on the first line, the description (or the
// command) below.
class SkillSuggestionRowDelegate final : public QStyledItemDelegate {
public:
    // The appearance is copied, so the delegate does not depend on the caller's object.
    SkillSuggestionRowDelegate(const AssistantSkillsAppearance& appearance, QObject* parent)
        : QStyledItemDelegate(parent), m_appearance(appearance)
    {
    }

    // The height mirrors the layout in paint: 10 above, the name, a gap of 2, the subtitle, 10
    // below. With text heights of 17 and 15 that is 54; with 10 and 10 it would be 42, which is
    // raised to 44. setRowsHeight adds up these values, so a change in paint's spacing has to be
    // made here too.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        const QFontMetrics name(skillFont(SkillTextStyle::body));
        const QFontMetrics subtitle(skillFont(SkillTextStyle::subheadline));
        return {200, std::max(44, 10 + name.height() + 2 + subtitle.height() + 10)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses one painter for its rows, so the font and pen set here must not leak into
        // the next row. The base paint is not called, which means that selection and focus are not
        // drawn.
        painter->save();
        const QRect box = option.rect;
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(box, m_appearance.inset);
        const QRect content = box.adjusted(16, 10, -16, -10);
        const QFont nameFont = skillFont(SkillTextStyle::body);
        const QFont scopeFont = skillFont(SkillTextStyle::footnote);
        const QFont subtitleFont = skillFont(SkillTextStyle::subheadline);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics scopeMetrics(scopeFont);
        const QFontMetrics subtitleMetrics(subtitleFont);
        const QString scope = index.data(SkillListModel::scopeLabelRole).toString();
        // The scope is measured first because it is drawn in full, and the name is elided into
        // what remains. With a content width of 300 and a scope of 60, the name gets 300 - 60 - 12
        // = 228.
        const int scopeWidth = scopeMetrics.horizontalAdvance(scope);
        const QRect nameRect(content.left(), content.top(), content.width() - scopeWidth - 12, nameMetrics.height());
        painter->setFont(nameFont);
        painter->setPen(m_appearance.foreground);
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                            nameRect.width()));
        // QRect::right() is left + width - 1, so the scope's x adds 1 to end flush with the
        // content. For left 16, width 300 and scope 60, that is 315 - 60 + 1 = 256, and 256 + 60 =
        // 316 = 16 + 300.
        painter->setFont(scopeFont);
        painter->setPen(m_appearance.secondary);
        // On the name's baseline.
        painter->drawText(QPoint(content.right() - scopeWidth + 1, content.top() + nameMetrics.ascent()), scope);
        painter->setFont(subtitleFont);
        // bottom() is the last row inside the rectangle, so adding 3 leaves the gap of 2 that
        // sizeHint counts. A name at top 10 with height 17 has its bottom at 26, and the subtitle
        // starts at 29. The secondary pen from the scope is still set.
        painter->drawText(QRect(content.left(), nameRect.bottom() + 3, content.width(), subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(SkillListModel::subtitleRole).toString(),
                                                            Qt::ElideRight, content.width()));
        painter->restore();
    }

private:
    AssistantSkillsAppearance m_appearance;
};

// Returns a bare row without a layout. The caller adds the layout along with the side margins.
QWidget* skillSuggestionsPadded(QWidget* parent, const QString& objectName)
{
    auto* row = new QWidget(parent);
    row->setObjectName(objectName);
    row->setMinimumHeight(44);
    return row;
}

} // namespace

// Builds the widgets for all states at once and leaves the panel hidden; render later only
// switches between them. The model is a child of this widget and gets the project passed in here.
// Nothing is loaded yet, because startLoad does nothing before the first show.
AssistantSkillSuggestions::AssistantSkillSuggestions(const KestraneAssistantSkills::AssistantSkillsClient& client,
                                                     const QString& accountID, const std::optional<QString>& projectID,
                                                     const AssistantSkillsAppearance& appearance, Surface surface,
                                                     bool isActive, SkillComposerBinding* composer, QWidget* parent)
    : QWidget(parent)
    , m_model(new SkillsModel(client, accountID, projectID, this))
    , m_appearance(appearance)
    , m_isActive(isActive)
    , m_composer(composer)
{
    setObjectName(QStringLiteral("assistantSkillSuggestions"));
    // Maximum makes the size hint the upper limit, so the widget takes no spare height from the
    // host's layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    paintSkillText(this, appearance.foreground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("skillSuggestionsPanel"));
    m_panel->setAccessibleName(QStringLiteral("Skills"));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_rows = new SkillListModel(this);
    m_list = new QListView(m_panel);
    m_list->setObjectName(QStringLiteral("skillSuggestionsList"));
    m_list->setModel(m_rows);
    // setItemDelegate does not take ownership, hence the list as the delegate's parent.
    m_list->setItemDelegate(new SkillSuggestionRowDelegate(appearance, m_list));
    // A click on a row must not pull the keyboard focus out of the composer, where the user goes
    // on typing after the choice.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // Rows act as buttons: clicked is still emitted without a selection, and no row stays marked
    // after a choice.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // View and viewport are both kept from filling their background, so the look that the host
    // gives the panel shows through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    column->addWidget(m_list);

    m_message = makeSkillLabel(QString(), SkillTextStyle::subheadline, appearance.secondary, m_panel,
                               QStringLiteral("skillSuggestionsMessage"));
    m_message->setMinimumHeight(44);
    m_message->setContentsMargins(16, 0, 16, 0);
    column->addWidget(m_message);

    m_loading = skillSuggestionsPadded(m_panel, QStringLiteral("skillSuggestionsLoading"));
    auto* loadingLayout = new QHBoxLayout(m_loading);
    loadingLayout->setContentsMargins(16, 0, 16, 0);
    loadingLayout->setSpacing(12);
    auto* spinner = new QProgressBar(m_loading);
    // Equal minimum and maximum of 0 put the bar into its busy state, as the load reports no
    // progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(32, 6);
    loadingLayout->addWidget(spinner);
    loadingLayout->addWidget(makeSkillLabel(QStringLiteral("Loading skills…"), SkillTextStyle::subheadline,
                                            appearance.secondary, m_loading),
                             1);
    column->addWidget(m_loading);

    m_failed = new QWidget(m_panel);
    m_failed->setObjectName(QStringLiteral("skillSuggestionsFailed"));
    auto* failedLayout = new QVBoxLayout(m_failed);
    failedLayout->setContentsMargins(0, 0, 0, 0);
    failedLayout->setSpacing(0);
    m_failure = makeSkillLabel(QString(), SkillTextStyle::subheadline, appearance.secondary, m_failed,
                               QStringLiteral("skillSuggestionsFailure"));
    m_failure->setMinimumHeight(44);
    m_failure->setContentsMargins(16, 0, 16, 0);
    auto* retry = new QPushButton(QStringLiteral("Try again"), m_failed);
    retry->setObjectName(QStringLiteral("skillSuggestionsTryAgainButton"));
    retry->setFlat(true);
    retry->setMinimumHeight(44);
    retry->setFont(skillFont(SkillTextStyle::subheadline));
    retry->setAccessibleDescription(QStringLiteral("Loads the skills again"));
    paintSkillText(retry, appearance.foreground);
    failedLayout->addWidget(m_failure);
    failedLayout->addWidget(retry, 0, Qt::AlignLeft);
    column->addWidget(m_failed);

    auto* divider = new QWidget(m_panel);
    divider->setFixedHeight(1);
    paintSkillBackground(divider, appearance.border);
    column->addWidget(divider);

    m_manage = new QPushButton(KestraneSymbol::icon(QStringLiteral("slider.horizontal.3")), QStringLiteral("Manage skills"),
                               m_panel);
    m_manage->setObjectName(QStringLiteral("skillSuggestionsManageButton"));
    m_manage->setFlat(true);
    m_manage->setMinimumHeight(44);
    m_manage->setFont(skillFont(SkillTextStyle::subheadline));
    m_manage->setAccessibleDescription(QStringLiteral("Create, edit, or archive skills"));
    m_manage->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 16px; padding-right: 16px; }"));
    paintSkillText(m_manage, appearance.secondary);
    column->addWidget(m_manage);

    // An empty std::function would throw when called. The host gets the panel after its children
    // are built, so it can style them as well.
    if (surface)
        surface(m_panel);
    outer->addWidget(m_panel);
    // This spacer belongs to the outer layout and not to the panel, so the gap remains while the
    // panel is hidden.
    outer->addSpacing(8);
    // The explicit hide makes isHidden() true, which lets render recognise the first showing and
    // fade the panel in.
    m_panel->hide();

    // The index is checked against the current rows, since render replaces them whenever the
    // composer or the library changes.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && size_t(index.row()) < m_rows->rows().size())
            choose(m_rows->rows()[size_t(index.row())].skill);
    });
    connect(retry, &QPushButton::clicked, this, &AssistantSkillSuggestions::raiseLoadGeneration);
    connect(m_manage, &QPushButton::clicked, this, [this] { setManaging(true); });
    // Without a composer, token() stays empty and so the panel stays hidden.
    if (composer) {
        connect(composer, &SkillComposerBinding::textChanged, this, &AssistantSkillSuggestions::composerChanged);
        connect(composer, &SkillComposerBinding::stateChanged, this, &AssistantSkillSuggestions::composerChanged);
    }
    // The command range depends on the library, so it is brought up to date before the rows are
    // drawn.
    connect(m_model, &SkillsModel::libraryChanged, this, [this] {
        updateActiveCommand();
        render();
    });
    connect(m_model, &SkillsModel::errorChanged, this, &AssistantSkillSuggestions::render);
    // Records a token that is there from the start, so the next edit inside it does not count as a
    // new one and trigger a second load beside that of showEvent.
    m_hadToken = token().has_value();
    render();
}

AssistantSkillSuggestions::~AssistantSkillSuggestions()
{
    // The load runs on the model, which is a child and is destroyed after this body. The dialog is
    // a child of the window instead, so it would outlive this widget if it were not deleted here.
    // The QPointer is null when the dialog has already gone.
    m_loadTask.cancel();
    if (m_dialog)
        delete m_dialog.data();
}

// Worked out afresh on each call from the text and the selection, so it cannot go stale. The
// composer is held by a QPointer and may have been destroyed in the meantime.
std::optional<AssistantSkillToken> AssistantSkillSuggestions::token() const
{
    if (!m_isActive || !m_composer)
        return std::nullopt;
    return AssistantSkillQuery::token(m_composer->text(), m_composer->state().selection);
}

std::optional<AssistantSkillToken> AssistantSkillSuggestions::visibleToken() const
{
    // A token with isLeading set is passed on even without matches, so the loading, failure and
    // "No matching skills" rows can appear for it. Any other token counts only when a loaded
    // library has a match, which keeps the panel from popping up over a slash in ordinary text.
    auto current = token();
    if (!current || current->isLeading)
        return current;
    const auto& library = m_model->library();
    if (library && !library->suggestions(current->query).empty())
        return current;
    return std::nullopt;
}

void AssistantSkillSuggestions::setActive(bool active)
{
    if (m_isActive == active)
        return;
    // Set before composerChanged, because token() reads it. An inactive field has no token, so
    // activating it with the caret in a slash word counts as a new token and loads the skills.
    m_isActive = active;
    composerChanged();
}

void AssistantSkillSuggestions::setManaging(bool managing)
{
    if (m_isManaging == managing)
        return;
    // Set before the dialog is touched. When reject() finishes the dialog, the handler below calls
    // setManaging(false) again, and that inner call returns at the comparison above.
    // managingChanged is thus emitted once, whether the user or the caller closes the panel.
    m_isManaging = managing;
    if (managing) {
        // The dialog gets the client, account and project but not this model, which is why the
        // skills are loaded again once it closes. Its parent is the window, so it is not confined
        // to this small widget.
        auto* dialog = new SkillsPanelDialog(m_model->client(), m_model->accountID(), m_model->invocationProjectID(),
                                             m_composer, m_appearance, window());
        m_dialog = dialog;
        // The dialog is in the middle of emitting its own signal here, so it is released with
        // deleteLater. m_dialog is cleared before setManaging(false), which then finds nothing
        // left to reject.
        connect(dialog, &QDialog::finished, this, [this, dialog] {
            dialog->deleteLater();
            m_dialog = nullptr;
            setManaging(false);
            // The panel may have changed the skills.
            raiseLoadGeneration();
        });
        // open() returns at once, so managingChanged goes out while the dialog is still on screen.
        dialog->open();
    } else if (m_dialog) {
        m_dialog->reject();
    }
    emit managingChanged();
}

void AssistantSkillSuggestions::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events arrive again after a hide. The flag limits this first load to one, and it must
    // be set before startLoad, which checks it.
    if (m_appeared)
        return;
    m_appeared = true;
    updateActiveCommand();
    startLoad();
}

void AssistantSkillSuggestions::raiseLoadGeneration()
{
    // Counts requests, not finished loads. Before the first show the number still rises, but the
    // load itself is left to showEvent.
    ++m_loadGeneration;
    startLoad();
}

void AssistantSkillSuggestions::startLoad()
{
    if (!m_appeared)
        return;
    // The lambda captures the model alone, whose lifetime is covered by the cancel in the
    // destructor.
    SkillsModel* model = m_model;
    // The latest request wins; a loaded list stays on screen meanwhile.
    m_loadTask.restart([model](KestraneFoundation::RequestContext context) { return model->load(true, context); });
}

void AssistantSkillSuggestions::composerChanged()
{
    const bool hasToken = token().has_value();
    const bool started = hasToken && !m_hadToken;
    // Stored before updateActiveCommand, whose setState may signal and enter this method again.
    // The inner call then sees the token as already known, so one start causes one load. For
    // hasToken values of false, true, true, false, only the second raises the generation.
    m_hadToken = hasToken;
    updateActiveCommand();
    if (started)
        raiseLoadGeneration();
    render();
}

void AssistantSkillSuggestions::updateActiveCommand()
{
    if (!m_composer)
        return;
    // Works on a copy and changes only the command, so the caret is kept. Without a library the
    // command is cleared. stateChanged leads back here, so the round relies on setState staying
    // silent when the state is equal.
    auto state = m_composer->state();
    const auto& library = m_model->library();
    state.command = library ? library->activeCommand(m_composer->text()) : std::nullopt;
    m_composer->setState(state);
}

void AssistantSkillSuggestions::choose(const AssistantSkill& skill)
{
    // Read again at the moment of the click, since the caret or the text may have moved after the
    // rows were drawn.
    const auto current = token();
    const auto& library = m_model->library();
    if (!current || !library || !m_composer)
        return;
    // The skill may be a reference into m_rows, which render refills as soon as the composer
    // signals. Everything needed from it is therefore taken before setState.
    const auto applied = current->applying(library->invocation(skill), m_composer->text());
    auto state = m_composer->state();
    // Length 0 means a plain caret. It is stored before the text, so the round started by
    // textChanged already finds the new position.
    state.selection = {applied.cursor, 0};
    m_composer->setState(state);
    m_composer->setText(applied.text);
}

void AssistantSkillSuggestions::render()
{
    const auto shown = visibleToken();
    // isHidden() tells whether the panel itself was hidden. isVisible() would also be false under
    // a hidden window, and the fade would then start again with each render.
    const bool wasVisible = !m_panel->isHidden();
    if (!shown) {
        m_panel->hide();
        return;
    }
    const auto& library = m_model->library();
    std::vector<SkillListModel::Row> rows;
    if (library) {
        for (auto& skill : library->suggestions(shown->query)) {
            const QString invocation = library->invocation(skill);
            // A skill without a description shows its command instead: the command "review" gives
            // "/review".
            const QString subtitle = skill.description.isEmpty() ? QStringLiteral("/") + skill.command : skill.description;
            rows.push_back({skill, subtitle, skill.name,
                            QStringLiteral("Adds ") + invocation + QStringLiteral(" to your message")});
        }
    }
    // Taken before the rows are moved into the model, as the vector's content is not to be relied
    // on afterwards.
    const bool hasRows = !rows.empty();
    m_rows->setRows(std::move(rows));
    m_list->setVisible(hasRows);
    // At most one of four parts shows: the list with rows, the message for a library without
    // matches, the loading row with neither library nor error, the failure row with an error and
    // no library. An error beside a loaded library is not shown, so a failed reload leaves the
    // list usable.
    m_message->setVisible(library && !hasRows);
    m_message->setText(library && library->skills.empty() ? QStringLiteral("No skills yet")
                                                          : QStringLiteral("No matching skills"));
    m_loading->setVisible(!library && !m_model->error());
    m_failed->setVisible(!library && m_model->error());
    m_failure->setText(m_model->error().value_or(QString()));
    // Comes after setRows, because it measures the new rows.
    setRowsHeight();
    m_panel->show();
    if (!wasVisible) {
        auto* fade = new QGraphicsOpacityEffect(m_panel);
        fade->setOpacity(0);
        // The panel takes ownership of the effect and deletes a previous one. If the panel is
        // hidden and shown again in mid-fade, the old effect goes along with its child animation,
        // and the new fade starts at 0.
        m_panel->setGraphicsEffect(fade);
        auto* animation = new QPropertyAnimation(fade, "opacity", fade);
        animation->setDuration(150);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(1.0);
        // The effect goes once the panel is opaque.
        connect(animation, &QPropertyAnimation::finished, m_panel, [panel = m_panel] { panel->setGraphicsEffect(nullptr); });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void AssistantSkillSuggestions::setRowsHeight()
{
    // The panel grows with its rows up to the cap and scrolls beyond it.
    int rowsHeight = 0;
    // Rows of 54 add up to 162 for three, which fits without a scroll bar, and to 216 for four,
    // which is cut to 210 and scrolls. With no rows the height is 0, and render has hidden the
    // list.
    for (int row = 0; row < m_rows->rowCount(); ++row)
        rowsHeight += m_list->sizeHintForRow(row);
    m_list->setFixedHeight(std::min(maximumRowsHeight, rowsHeight));
    m_list->setVerticalScrollBarPolicy(rowsHeight > maximumRowsHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

} // namespace KestraneAssistantSkillsViews
