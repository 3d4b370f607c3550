/*
 * Turns the filter, view mode, month and chosen day into a query and draws the notes it answers
 * with, plus the model's local captures, as selectable rows under a header, a calendar and a
 * status line. Controls go through setters that queue a render and, where the query is affected,
 * reload while the column is on screen. Signals from the model, the query controller and the
 * catalog queue renders too. Being shown starts the account, lookup and selection tasks; being
 * hidden cancels them. The account task fetches the controller and the catalog from the domain, so
 * both are null until it has run.
 */
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedColumn.h>

#include <KestraneMac/App/ListOrdering.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneEmptyState.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneIconButton.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneMenuButton.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>
#include <KestraneMac/Views/LivingCapture/LivingArtifactFeedRow.h>
#include <KestraneMac/Views/LivingCapture/ReportingCalendar.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

namespace {

QLabel* feedColumnCaption(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(KestraneFont::system(10));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KestraneColor::textSecondary());
    label->setPalette(palette);
    return label;
}

} // namespace

// The whole row takes the click; the row inside only draws. It keeps the entry
// it shows, so that a row whose entry and selection did not change is kept
// when the rows are drawn again.
class LivingFeedRowButton final : public QAbstractButton {
public:
    LivingFeedRowButton(const ArtifactListItem& item, bool selected, const QLocale& locale, const QTimeZone& zone,
                        QWidget* parent)
        : QAbstractButton(parent), m_item(item), m_row(new LivingArtifactFeedRow(item, selected, locale, zone, this))
    {
        // The entry id in the object name lets one row be found among the others.
        setObjectName(QStringLiteral("livingFeed.row.") + item.id());
        // Checked is how the selected row reads to assistive technology.
        setCheckable(true);
        setChecked(selected);
        setAccessibleName(m_row->accessibleName());
        setFocusPolicy(Qt::StrongFocus);
        // Mouse events pass through the drawn row to this button; otherwise the child would get
        // the press and clicked would not come from here.
        m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_row);
    }

    const ArtifactListItem& item() const { return m_item; }
    bool shows(const ArtifactListItem& item, bool selected) const
    {
        // Both must match because the drawn row got its entry and its selection in the constructor
        // and this class never updates them: a row that differs in either is replaced, not
        // changed.
        return m_row->isSelected() == selected && m_item == item;
    }

protected:
    // QAbstractButton leaves this pure virtual, so it has to be defined; it stays empty because
    // the child row does the drawing.
    void paintEvent(QPaintEvent*) override {}
    // The feed decides the selection; a click does not toggle it here.
    void nextCheckState() override {}

private:
    ArtifactListItem m_item;
    LivingArtifactFeedRow* m_row;
};

QString LivingArtifactFeedColumn::rawValue(ViewMode mode)
{
    // Serves both as the segment's visible text and as the end of its object name, so changing a
    // word here changes both.
    return mode == ViewMode::list ? QStringLiteral("List") : QStringLiteral("Calendar");
}

// ---- Rules

ArtifactQuery LivingArtifactFeedColumn::currentQuery(const ArtifactQuery& filter, ViewMode mode, const QDateTime& month)
{
    // In the list the filter goes out as it is. In the calendar the shown month replaces the
    // filter's own reporting dates in this copy only, so going back to the list brings them back.
    ArtifactQuery query = filter;
    if (mode == ViewMode::list)
        return query;
    const QDateTime first = ReportingCalendar::start(month);
    // The last day is one month on and one day back, which gets month lengths and leap years
    // right: from 1 February 2024 it goes to 1 March and back to 29 February.
    QDateTime last = first.addMonths(1).addDays(-1);
    // If the date arithmetic gives no valid date, the range shrinks to its first day instead of
    // formatting an invalid end.
    if (!last.isValid())
        last = first;
    // Both ends are formatted in UTC, not in the environment's time zone, which only the "Today"
    // filter uses.
    query.reportingDateFrom = LivingCaptureDate::string(first, QStringLiteral("UTC"));
    query.reportingDateTo = LivingCaptureDate::string(last, QStringLiteral("UTC"));
    return query;
}

// Builds the rows from one of two sources: the query controller's notes when queried is set, else
// the model's feed. Null means there is no controller; an empty vector means it has no notes, and
// the feed is then not used in its place.
std::vector<ArtifactListItem> LivingArtifactFeedColumn::visibleItems(const std::vector<Artifact>* queried,
                                                                     const std::vector<Artifact>& feedArtifacts,
                                                                     const std::vector<PendingCapture>& pendingCaptures,
                                                                     const ArtifactQuery& current, ViewMode mode,
                                                                     const std::optional<QString>& selectedDay)
{
    // A day counts only in the calendar, so one still set in list mode hides nothing.
    const bool byDay = mode == ViewMode::calendar && selectedDay.has_value();
    // Applied to notes from either source: archived ones and those not meant for the native home
    // are left out, and then, with a day chosen, those of other days.
    const auto keep = [&](const Artifact& artifact) {
        if (std::find(artifact.tags.begin(), artifact.tags.end(), QStringLiteral("archived")) != artifact.tags.end())
            return false;
        if (!artifact.isVisibleInNativeHome())
            return false;
        return !byDay || artifact.reportingDate == selectedDay;
    };
    static const std::vector<PendingCapture> none;
    // Local captures are listed only for the default query: a search, a document type, a project
    // or a date range leaves them out, because they are not matched against it. The static empty
    // vector lets the reference bind without copying the captures.
    const std::vector<PendingCapture>& pending = current == ArtifactQuery{} ? pendingCaptures : none;
    // The controller's notes already answer the query, so they are not matched against it again.
    if (queried)
        return ArtifactListBuilder::make(*queried, pending, keep);
    // The feed is not narrowed to any query, so here each note must also match the current one.
    return ArtifactListBuilder::make(feedArtifacts, pending,
                                     [&](const Artifact& artifact) { return current.matches(artifact) && keep(artifact); });
}

std::vector<LivingArtifactFeedColumn::ActionChoice>
LivingArtifactFeedColumn::actionChoices(const std::map<QUuid, QString>& historical,
                                        const std::vector<KestraneDocuments::CaptureActionDefinition>& catalog)
{
    // Names found note by note go in first and the catalog's overwrite them, so an action known to
    // both appears once under its catalog name. With A as "Old" in historical, and A as "New" and
    // B as "Log" in the catalog, the choices are "Log" and "New".
    std::map<QUuid, QString> names = historical;
    for (const auto& action : catalog)
        names[action.id] = action.name;
    std::vector<ActionChoice> choices;
    choices.reserve(names.size());
    for (const auto& [id, name] : names)
        choices.push_back({id, name});
    // The map yields the choices by id, and the stable sort keeps that order for names that
    // compare equal. The same input therefore gives the same list, and renderHeader() does not
    // refill the picker for nothing.
    std::stable_sort(choices.begin(), choices.end(), [](const ActionChoice& a, const ActionChoice& b) {
        return ListOrdering::compareNames(a.name, b.name) < 0;
    });
    return choices;
}

QString LivingArtifactFeedColumn::historicalLookupKey(const std::optional<QString>& accountID,
                                                      const std::vector<Artifact>& artifacts)
{
    // The key is the account followed by one "action:note" part per note with an action, as in
    // "acc|a1:n1|a2:n2". A change in it restarts the lookup; notes without an action add nothing,
    // so their coming and going does not.
    QStringList parts{accountID.value_or(QString())};
    for (const Artifact& artifact : artifacts) {
        if (artifact.actionDefinitionId)
            parts << *artifact.actionDefinitionId + QLatin1Char(':') + artifact.artifactId;
    }
    return parts.join(QLatin1Char('|'));
}

std::optional<QString> LivingArtifactFeedColumn::failureText(const std::optional<KestraneDocuments::DocumentFailure>& failure)
{
    using KestraneDocuments::DocumentFailure;
    if (!failure)
        return std::nullopt;
    // Only the causes the user can tell apart get their own text; the other four share the general
    // one below. Without a default case, a compiler can warn when a new cause is not handled here.
    switch (*failure) {
    case DocumentFailure::offline:
        return QString::fromUtf8("Can\u2019t connect. Showing saved results when available.");
    case DocumentFailure::unauthorized:
        return QStringLiteral("Your access has changed. Sign in again to load documents.");
    case DocumentFailure::notFound:
        return QStringLiteral("These documents are no longer available.");
    case DocumentFailure::retryable:
    case DocumentFailure::conflict:
    case DocumentFailure::invalid:
    case DocumentFailure::storage:
        break;
    }
    return QString::fromUtf8("Documents couldn\u2019t load. Try again.");
}

// ---- Construction

LivingArtifactFeedColumn::LivingArtifactFeedColumn(MacAppModel& model, QWidget* parent)
    : LivingArtifactFeedColumn(model, Environment{}, parent)
{
}

LivingArtifactFeedColumn::LivingArtifactFeedColumn(MacAppModel& model, Environment environment, QWidget* parent)
    : QWidget(parent), m_model(model), m_environment(std::move(environment)), m_domain(model.documentDomain())
{
    // The defaults are filled in before anything else, because m_month is read from the clock just
    // below and the "Today" action calls both functions without checking them.
    if (!m_environment.now)
        m_environment.now = KestraneFoundation::systemClock();
    if (!m_environment.timezone)
        m_environment.timezone = LivingCaptureSelection::systemTimezone;
    // The month is held as any moment within it; currentQuery() works out its first and last day.
    m_month = m_environment.now();
    setObjectName(QStringLiteral("livingFeed"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvas());
    setPalette(palette);
    buildHeader();
    // Signals are connected only once the widgets exist, and the first render is queued rather
    // than run here. Loading waits until the column is shown.
    followModel();
    scheduleRender();
}

LivingArtifactFeedColumn::~LivingArtifactFeedColumn()
{
    // The model may be going too: only this column's own work is stopped.
    m_accountTask.cancel();
    m_lookupTask.cancel();
    // Cancelling also runs the callback that loadSelectedDetail() set, so this column no longer
    // counts as a holder of the model's shared load.
    m_selectionTask.cancel();
}

// Builds the whole column once, from the header down to the rows. Later renders reuse these
// widgets and change their text, visibility and contents, so the members set here are used without
// null checks.
void LivingArtifactFeedColumn::buildHeader()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(20, 20, 20, 20);
    headerStack->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("All notes"), header);
    title->setObjectName(QStringLiteral("livingFeed.title"));
    title->setFont(KestraneFont::system(22, QFont::Bold));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, KestraneColor::textHeading());
    title->setPalette(titlePalette);
    auto* refresh = new KestraneIconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh notes"), false, 24, header);
    refresh->setObjectName(QStringLiteral("livingFeed.refresh"));
    connect(refresh, &QAbstractButton::clicked, this, &LivingArtifactFeedColumn::reload);
    titleRow->addWidget(title);
    titleRow->addStretch(1);
    titleRow->addWidget(refresh);
    headerStack->addLayout(titleRow);

    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("livingFeed.search"));
    m_search->setPlaceholderText(QStringLiteral("Search notes"));
    m_search->setClearButtonEnabled(false);
    // textEdited comes from typing only, not from setText(), so renderHeader() can write the
    // filter's text back without starting another change.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The change is made on a copy because setFilter() compares it with m_filter; edited in
        // place, the two would be equal and nothing would reload.
        ArtifactQuery filter = m_filter;
        filter.search = text;
        setFilter(std::move(filter));
    });
    headerStack->addWidget(m_search);

    // Takes the combo by reference to the member pointer, so each call also sets m_document or
    // m_project. The lambda runs only inside this function, which keeps its captured references
    // valid.
    const auto picker = [&](const QString& label, const QString& name, QComboBox*& combo) {
        auto* row = new QHBoxLayout;
        auto* text = new QLabel(label, header);
        text->setFont(KestraneFont::ktInterface());
        combo = new QComboBox(header);
        combo->setObjectName(name);
        combo->setAccessibleName(label);
        row->addWidget(text);
        row->addWidget(combo, 1);
        headerStack->addLayout(row);
    };
    picker(QStringLiteral("Document"), QStringLiteral("livingFeed.document"), m_document);
    // activated reports the user's choice only; setting the index in renderHeader() does not come
    // back here.
    connect(m_document, &QComboBox::activated, this, [this](int index) {
        ArtifactQuery filter = m_filter;
        filter.actionDefinitionID = KestraneFoundation::parseUUID(m_document->itemData(index).toString());
        setFilter(std::move(filter));
    });
    picker(QStringLiteral("Project"), QStringLiteral("livingFeed.project"), m_project);
    connect(m_project, &QComboBox::activated, this, [this](int index) {
        ArtifactQuery filter = m_filter;
        const QVariant value = m_project->itemData(index);
        // "All projects" is added without data, so its variant is invalid and clears the project
        // filter.
        filter.projectID = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        setFilter(std::move(filter));
    });

    m_reportingRow = new QWidget(header);
    auto* reportingLayout = new QHBoxLayout(m_reportingRow);
    reportingLayout->setContentsMargins(0, 0, 0, 0);
    auto* menu = new QMenu(m_reportingRow);
    auto* anyDate = menu->addAction(QStringLiteral("Any date"));
    anyDate->setObjectName(QStringLiteral("livingFeed.reportingDate.any"));
    // Both ends go together; clearing only one would leave a half-open range in the filter.
    connect(anyDate, &QAction::triggered, this, [this] {
        ArtifactQuery filter = m_filter;
        filter.reportingDateFrom.reset();
        filter.reportingDateTo.reset();
        setFilter(std::move(filter));
    });
    auto* today = menu->addAction(QStringLiteral("Today"));
    today->setObjectName(QStringLiteral("livingFeed.reportingDate.today"));
    connect(today, &QAction::triggered, this, [this] {
        // The clock and the time zone are read at the click, not when the menu is built, so a
        // column left open past midnight still means the current day. The same day at both ends
        // makes a one-day range.
        const QString day = LivingCaptureDate::string(m_environment.now(), m_environment.timezone());
        ArtifactQuery filter = m_filter;
        filter.reportingDateFrom = day;
        filter.reportingDateTo = day;
        setFilter(std::move(filter));
    });
    auto* chooseDay = menu->addAction(QString::fromUtf8("Choose a day\u2026"));
    chooseDay->setObjectName(QStringLiteral("livingFeed.reportingDate.choose"));
    // Sets no date itself: it switches to the calendar, where the day is picked.
    connect(chooseDay, &QAction::triggered, this, [this] { setViewMode(ViewMode::calendar); });
    m_reportingMenu = new KestraneMenuButton(QStringLiteral("Reporting date"), 140, menu, m_reportingRow);
    m_reportingMenu->setObjectName(QStringLiteral("livingFeed.reportingDate"));
    m_reportingValue = feedColumnCaption(QStringLiteral("livingFeed.reportingDate.value"), m_reportingRow);
    reportingLayout->addWidget(m_reportingMenu);
    reportingLayout->addWidget(m_reportingValue);
    reportingLayout->addStretch(1);
    headerStack->addWidget(m_reportingRow);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(0);
    m_viewModes = new QButtonGroup(this);
    m_viewModes->setExclusive(true);
    // The enum value is the button's id, which lets the click handler cast it back to a mode and
    // renderHeader() find the segment to check.
    for (ViewMode mode : {ViewMode::list, ViewMode::calendar}) {
        auto* segment = new QPushButton(rawValue(mode), header);
        segment->setObjectName(QStringLiteral("livingFeed.viewMode.") + rawValue(mode));
        segment->setCheckable(true);
        segment->setChecked(mode == m_viewMode);
        m_viewModes->addButton(segment, static_cast<int>(mode));
        modes->addWidget(segment, 1);
    }
    // idClicked follows a click only, so checking a segment from renderHeader() does not call
    // setViewMode() again.
    connect(m_viewModes, &QButtonGroup::idClicked, this, [this](int id) { setViewMode(static_cast<ViewMode>(id)); });
    headerStack->addLayout(modes);
    column->addWidget(header);

    m_calendarHolder = new QWidget(this);
    auto* calendarLayout = new QVBoxLayout(m_calendarHolder);
    calendarLayout->setContentsMargins(16, 0, 16, 12);
    // The calendar changes nothing by itself here: it hands a new month or day to the setters, and
    // render() gives it the resulting state through setInputs().
    m_calendar = new ReportingCalendar({[this](QDateTime month) { setMonth(std::move(month)); },
                                        [this](std::optional<QString> day) { setSelectedDay(std::move(day)); }},
                                       m_environment.locale, m_calendarHolder);
    m_calendar->setObjectName(QStringLiteral("livingFeed.calendar"));
    calendarLayout->addWidget(m_calendar);
    m_calendarHolder->hide();
    column->addWidget(m_calendarHolder);

    m_statusRow = new QWidget(this);
    auto* statusLayout = new QHBoxLayout(m_statusRow);
    statusLayout->setContentsMargins(20, 0, 20, 8);
    m_progress = new QProgressBar(m_statusRow);
    m_progress->setObjectName(QStringLiteral("livingFeed.progress"));
    // Equal minimum and maximum make this a busy indicator, since the load reports no share done.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(16, 16);
    m_status = feedColumnCaption(QStringLiteral("livingFeed.status"), m_statusRow);
    m_tryAgain = new QPushButton(QStringLiteral("Try again"), m_statusRow);
    m_tryAgain->setObjectName(QStringLiteral("livingFeed.tryAgain"));
    KestraneSecondaryButtonStyle::apply(m_tryAgain);
    connect(m_tryAgain, &QAbstractButton::clicked, this, &LivingArtifactFeedColumn::reload);
    statusLayout->addWidget(m_progress);
    statusLayout->addWidget(m_status);
    statusLayout->addStretch(1);
    statusLayout->addWidget(m_tryAgain);
    m_statusRow->hide();
    column->addWidget(m_statusRow);

    m_failure = feedColumnCaption(QStringLiteral("livingFeed.failure"), this);
    m_failure->setContentsMargins(20, 0, 20, 8);
    m_failure->hide();
    column->addWidget(m_failure);

    m_rows = new KestraneLazyColumn(this);
    m_rows->setObjectName(QStringLiteral("livingFeed.rows"));
    m_rows->setContentMargins(QMargins(12, 0, 12, 20));
    m_rows->setSpacing(0);
    // With the bar always shown, the rows keep their width when the list grows past the visible
    // height.
    m_rows->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(m_rows, 1);
}

// ---- State

void LivingArtifactFeedColumn::setFilter(ArtifactQuery value)
{
    // An unchanged filter returns before the scroll reset and the reload, so choosing the current
    // entry again leaves the list where it is.
    if (value == m_filter)
        return;
    m_filter = std::move(value);
    filterChanged();
}

void LivingArtifactFeedColumn::filterChanged()
{
    // Expects m_filter to be set already, since the reload builds its query from it. Off screen
    // only the drawing is queued; the account task reloads with the new filter when the column is
    // shown.
    startAtTop();
    scheduleRender();
    if (m_presence.isOnScreen())
        reload();
}

void LivingArtifactFeedColumn::setViewMode(ViewMode value)
{
    if (value == m_viewMode)
        return;
    m_viewMode = value;
    startAtTop();
    scheduleRender();
    if (!m_presence.isOnScreen())
        return;
    // The day goes before the reload, so a choice made in the calendar does not carry over to the
    // next time it is opened. The setter queues no second render, as one is already waiting.
    setSelectedDay(std::nullopt);
    reload();
}

void LivingArtifactFeedColumn::setMonth(QDateTime value)
{
    // Compares moments, not months: two different times within the same month count as a change
    // and reload.
    if (value == m_month)
        return;
    m_month = std::move(value);
    startAtTop();
    scheduleRender();
    if (!m_presence.isOnScreen())
        return;
    // A day of the month before would match nothing in the new one: with 3 May still chosen,
    // June's notes would all be filtered out.
    setSelectedDay(std::nullopt);
    reload();
}

void LivingArtifactFeedColumn::setSelectedDay(std::optional<QString> value)
{
    if (value == m_selectedDay)
        return;
    // Only drawing follows. The day is not part of the query: visibleItems() picks it out of the
    // month already loaded, so choosing one sends no request.
    m_selectedDay = std::move(value);
    startAtTop();
    scheduleRender();
}

void LivingArtifactFeedColumn::startAtTop()
{
    // Another query's rows start at the top: the place in the previous
    // query's rows means nothing in them. Its own updates keep the row in
    // view.
    m_rows->verticalScrollBar()->setValue(0);
}

std::vector<ArtifactListItem> LivingArtifactFeedColumn::visibleItems() const
{
    // Once there is a controller its notes are the only source, even while it has none, so the
    // feed is passed as empty. Without a controller the model's feed is filtered here.
    if (m_query)
        return visibleItems(&m_query->artifacts(), {}, m_model.localCaptures(), currentQuery(), m_viewMode, m_selectedDay);
    return visibleItems(nullptr, m_model.feedArtifacts(), m_model.localCaptures(), currentQuery(), m_viewMode,
                        m_selectedDay);
}

std::vector<LivingArtifactFeedColumn::ActionChoice> LivingArtifactFeedColumn::actionChoices() const
{
    static const std::vector<KestraneDocuments::CaptureActionDefinition> none;
    // Before the account task has run there is no catalog, and the choices come from the looked-up
    // names alone.
    return actionChoices(m_historicalActions, m_catalog ? m_catalog->actions() : none);
}

QString LivingArtifactFeedColumn::historicalLookupKey() const
{
    static const std::vector<Artifact> none;
    return historicalLookupKey(m_domain ? m_domain->accountID() : std::nullopt, m_query ? m_query->artifacts() : none);
}

// ---- Operations

void LivingArtifactFeedColumn::reload()
{
    // The false asks for the list afresh, where "Load more" passes true. Nothing happens before
    // the account task has fetched a controller; that task reloads by itself.
    if (m_query)
        m_query->load(currentQuery(), m_model.feedArtifacts(), false);
}

void LivingArtifactFeedColumn::open(const ArtifactListItem& item)
{
    // An entry with a note is handed over whole, because a query can return notes the model's feed
    // does not hold.
    if (const Artifact* artifact = item.artifact()) {
        m_model.selectQueriedArtifact(*artifact);
        return;
    }
    // An entry without a note is selected by its id alone. The live capture has to be deselected
    // too, since isSelected() marks no row while it is selected.
    m_model.setIsLiveCaptureSelected(false);
    m_model.setSelectedItemID(item.id());
}

// ---- Following the model, the search and the catalog

void LivingArtifactFeedColumn::followModel()
{
    // With a controller the rows come from its answer, not from the model, so a change in the
    // model's notes has to ask the query again as well as redraw.
    connect(&m_model, &MacAppModel::artifactsChanged, this, [this] {
        scheduleRender();
        if (m_presence.isOnScreen())
            reload();
    });
    // The capture being finished is listed from the moment its card says it is.
    for (auto changed : {&MacAppModel::pendingCapturesChanged, &MacAppModel::finishingCaptureChanged, &MacAppModel::projectsChanged,
                         &MacAppModel::isLiveCaptureSelectedChanged, &MacAppModel::feedArtifactsChanged})
        connect(&m_model, changed, this, &LivingArtifactFeedColumn::scheduleRender);
    // The selection can also change outside this column, so the mark on the rows and the load of
    // the detail both follow the model and not the click.
    connect(&m_model, &MacAppModel::selectedItemIDChanged, this, [this] {
        scheduleRender();
        followSelection();
    });
    // The model may have no document domain; the column then shows the model's feed without a
    // query or a catalog.
    if (m_domain)
        connect(m_domain, &ArtifactDocumentDomain::accountIDChanged, this, &LivingArtifactFeedColumn::followAccount);
}

void LivingArtifactFeedColumn::followQuery()
{
    if (!m_query)
        return;
    auto* query = m_query.get();
    // New notes can bring actions that have no name yet, so the lookup key is checked again along
    // with the redraw.
    connect(query, &ArtifactQueryController::artifactsChanged, this, [this] {
        scheduleRender();
        followLookupKey();
    });
    for (auto changed : {&ArtifactQueryController::loadingChanged, &ArtifactQueryController::failureChanged,
                         &ArtifactQueryController::isCachedChanged, &ArtifactQueryController::hasMoreChanged})
        connect(query, changed, this, &LivingArtifactFeedColumn::scheduleRender);
}

void LivingArtifactFeedColumn::followCatalog()
{
    if (!m_catalog)
        return;
    connect(m_catalog.get(), &KestraneDocuments::ActionCatalogController::actionsChanged, this,
            &LivingArtifactFeedColumn::scheduleRender);
    // followLookupKey() gives up while the catalog loads; the end of loading is what lets the
    // lookup go ahead.
    connect(m_catalog.get(), &KestraneDocuments::ActionCatalogController::loadingChanged, this,
            &LivingArtifactFeedColumn::followLookupKey);
}

// ---- Tasks

void LivingArtifactFeedColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The presence tracker decides whether this event really brings the column on screen;
    // otherwise the tasks are left as they are.
    if (!m_presence.shown())
        return;
    startTasks();
}

void LivingArtifactFeedColumn::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!m_presence.hidden(*event))
        return;
    // The tasks stop before the query does, and the controller itself is kept, so the rows already
    // loaded can still be drawn when the column returns.
    stopTasks();
    if (m_query)
        m_query->stop(false);
}

void LivingArtifactFeedColumn::startTasks()
{
    // The account comes first because it provides the controller and the catalog; it starts the
    // lookup itself.
    followAccount();
    followSelection();
}

void LivingArtifactFeedColumn::stopTasks()
{
    // Cancelling also forgets the task's key, so the next show runs it again even for the same
    // account and the same notes.
    m_accountTask.cancel();
    m_lookupTask.cancel();
    stopSelectedDetailLoad(m_selectionTask);
}

void LivingArtifactFeedColumn::followAccount()
{
    if (!m_presence.isOnScreen())
        return;
    const std::optional<QString> account = m_domain ? m_domain->accountID() : std::nullopt;
    // Keyed by account, so a repeated signal for the same one does nothing until the task is
    // cancelled. The body never waits, so the captured pointer is not used after a suspension.
    m_accountTask.run(account.value_or(QString()), [this](std::stop_token, std::uint64_t) -> QCoro::Task<void> {
        runAccountTask();
        co_return;
    });
}

void LivingArtifactFeedColumn::runAccountTask()
{
    const std::optional<QString> account = m_domain ? m_domain->accountID() : std::nullopt;
    // Another account starts from the empty filter in the list: the previous
    // account's search, document type or project would hide the new
    // account's notes for no reason it can see.
    if (m_servedAccount && *m_servedAccount != account) {
        // The members are set directly because the setters would reload, and the controller at
        // this point is still the previous one.
        m_filter = ArtifactQuery{};
        m_viewMode = ViewMode::list;
        m_selectedDay.reset();
        startAtTop();
    }
    // Kept while the column is hidden: the same account finds its filter again on return, and a
    // change of account made meanwhile is still noticed.
    m_servedAccount = account;
    // The looked-up names belong to the account's notes; they are gathered again by the lookup
    // started below.
    m_historicalActions.clear();
    // The domain may hand out the same controller again. Without this, each return to the screen
    // would connect its signals once more and every change would be handled several times.
    if (m_query)
        disconnect(m_query.get(), nullptr, this, nullptr);
    if (m_catalog)
        disconnect(m_catalog.get(), nullptr, this, nullptr);
    m_query = m_domain ? m_domain->queryController(QStringLiteral("feed")) : nullptr;
    m_catalog = m_domain ? m_domain->catalogController() : nullptr;
    // The signals are connected before anything loads, so a change reported during the calls below
    // is not missed.
    followQuery();
    followCatalog();
    if (m_catalog)
        m_catalog->load(std::nullopt, false);
    reload();
    scheduleRender();
    // Covers a catalog that is not loading and so may send no signal; if it is loading, this
    // returns and the signal starts the lookup later.
    followLookupKey();
}

void LivingArtifactFeedColumn::followLookupKey()
{
    if (!m_presence.isOnScreen())
        return;
    // The catalog's answer names most notes' actions: a note is looked up on
    // its own only once the catalog has answered without it.
    if (m_catalog && m_catalog->loading())
        return;
    // An unchanged key leaves the current run alone. A changed one stops it and starts from the
    // first note, which costs little because actions already named are skipped.
    m_lookupTask.run(historicalLookupKey(), [this](std::stop_token stop, std::uint64_t generation) {
        return lookUpHistoricalActions(QPointer<LivingArtifactFeedColumn>(this), stop, generation);
    });
}

// Asks for the names of actions missing from the catalog, one note after another. The column is
// passed as a QPointer, not captured, because it may be destroyed during a wait.
QCoro::Task<void> LivingArtifactFeedColumn::lookUpHistoricalActions(QPointer<LivingArtifactFeedColumn> self,
                                                                    std::stop_token stop, std::uint64_t generation)
{
    if (!self)
        co_return;
    QPointer<ArtifactDocumentDomain> domain = self->m_domain;
    const std::optional<QString> account = domain ? domain->accountID() : std::nullopt;
    // The notes are copied because the controller may replace its list while a lookup waits, which
    // would invalidate the loop.
    const std::vector<Artifact> artifacts = self->m_query ? self->m_query->artifacts() : std::vector<Artifact>();
    for (const Artifact& artifact : artifacts) {
        if (!self || stop.stop_requested() || !self->m_lookupTask.isCurrent(generation))
            co_return;
        const std::optional<QUuid> id =
            artifact.actionDefinitionId ? KestraneFoundation::parseUUID(*artifact.actionDefinitionId) : std::nullopt;
        // Skips notes without a readable action id and actions already named: ten notes of one
        // action cost one request once the first has been answered.
        if (!id || self->m_historicalActions.count(*id))
            continue;
        // The catalog is read again for each note, since it may have gained the action during the
        // last wait.
        if (self->m_catalog) {
            const auto& actions = self->m_catalog->actions();
            if (std::any_of(actions.begin(), actions.end(), [&](const auto& action) { return action.id == *id; }))
                continue;
        }
        if (!domain)
            co_return;
        std::optional<KestraneDocuments::CapturePinnedAction> pinned;
        try {
            auto asking = domain->pinnedAction(artifact.artifactId, stop);
            pinned = co_await std::move(asking);
        } catch (const KestraneFoundation::CancellationError&) {
            // Cancellation ends the whole run, while the handler below gives up on this one note
            // only.
            co_return;
        } catch (...) {
            // Looked up again with the next note of the same type.
            continue;
        }
        // The column may have gone, or a newer run may have started, during the wait; nothing of
        // self may be touched before this check.
        if (!self || stop.stop_requested() || !self->m_lookupTask.isCurrent(generation))
            co_return;
        const std::optional<QString> now = domain ? domain->accountID() : std::nullopt;
        // The answer belongs to the account the run started for; after a switch it would put a
        // name from the old account into the new one's picker.
        if (now != account)
            co_return;
        // An answer without an action records nothing, so the next note of the same action asks
        // again. A name found is shown at once, not only when the loop ends.
        if (pinned) {
            self->m_historicalActions[pinned->actionDefinitionId] = pinned->name;
            self->scheduleRender();
        }
    }
}

void LivingArtifactFeedColumn::followSelection()
{
    // A selection made while hidden is not loaded now; startTasks() calls this again when the
    // column is shown.
    if (!m_presence.isOnScreen())
        return;
    loadSelectedDetail(m_selectionTask, m_model);
}

// ---- Drawing

void LivingArtifactFeedColumn::scheduleRender()
{
    // Several changes before the event loop runs share one render: setMonth() alone can ask three
    // times and the rows are drawn once.
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    // The queued call is bound to this object, so Qt drops it if the column is destroyed first.
    QMetaObject::invokeMethod(this, &LivingArtifactFeedColumn::render, Qt::QueuedConnection);
}

void LivingArtifactFeedColumn::renderNow()
{
    // Draws without waiting for the event loop. A render already queued still runs later, and
    // renderRows() then finds nothing changed.
    render();
}

void LivingArtifactFeedColumn::render()
{
    // Cleared first, so that a change caused by the drawing itself can queue another render
    // instead of being lost.
    m_renderQueued = false;
    renderHeader();
    std::vector<ArtifactListItem> items = visibleItems();

    const bool calendarMode = m_viewMode == ViewMode::calendar;
    m_calendarHolder->setVisible(calendarMode);
    if (calendarMode) {
        // Static because setInputs() is given a pointer, which must not lead to a vector that ends
        // with this block.
        static const std::vector<Artifact> none;
        // The calendar gets the controller's notes before the day filter, so choosing a day does
        // not narrow what it is given.
        m_calendar->setInputs({m_month, m_selectedDay, m_query ? &m_query->artifacts() : &none,
                               m_query && m_query->hasMore()});
    }

    m_statusRow->setVisible(m_query != nullptr);
    const auto failure = m_query ? failureText(m_query->failure()) : std::nullopt;
    m_failure->setVisible(failure.has_value());
    if (failure)
        m_failure->setText(*failure);
    if (m_query) {
        m_progress->setVisible(m_query->loading());
        // Saved results are labelled as such instead of counted. The number is that of the rows
        // shown, after the archived and day filters and with local captures, not the total of the
        // query.
        m_status->setText(m_query->isCached() ? QStringLiteral("Saved on this Mac")
                                              : QStringLiteral("%1 notes").arg(items.size()));
        m_tryAgain->setVisible(m_query->failure().has_value());
    }
    // The items are moved away here, so the count above has to be taken first.
    renderRows(std::move(items));
}

void LivingArtifactFeedColumn::renderHeader()
{
    // Written only when different: setText() moves the cursor to the end, which would disturb
    // someone typing in the middle of the text.
    if (m_search->text() != m_filter.search)
        m_search->setText(m_filter.search);

    // The Document picker: all documents, then the choices by name.
    const std::vector<ActionChoice> choices = actionChoices();
    // Starts at 1 to skip "All documents". Each line joins id and name, so a renamed action shows
    // up as a difference just like an added or a removed one.
    QStringList shown;
    for (int index = 1; index < m_document->count(); ++index)
        shown << m_document->itemData(index).toString() + QLatin1Char('\n') + m_document->itemText(index);
    QStringList wanted;
    for (const ActionChoice& choice : choices)
        wanted << KestraneFoundation::lowerUUIDString(choice.id) + QLatin1Char('\n') + choice.name;
    // Refilled only when the choices differ, so ordinary renders leave the picker alone. The test
    // for zero entries covers the first render, where both lists can be empty and "All documents"
    // is still missing.
    if (m_document->count() == 0 || shown != wanted) {
        m_document->clear();
        m_document->addItem(QStringLiteral("All documents"));
        for (const ActionChoice& choice : choices)
            m_document->addItem(choice.name, KestraneFoundation::lowerUUIDString(choice.id));
    }
    // If the filter's action is not among the choices, findData() gives -1 and the picker shows no
    // entry; the filter itself stays in force.
    m_document->setCurrentIndex(
        m_filter.actionDefinitionID
            ? m_document->findData(KestraneFoundation::lowerUUIDString(*m_filter.actionDefinitionID))
            : 0);

    const std::vector<KestraneProject>& projects = m_model.projects();
    // One more than the projects, for "All projects": three projects need four entries. On the
    // first render 0 differs from even 0 + 1, so that entry is added when there are no projects.
    bool projectsChanged = m_project->count() != static_cast<int>(projects.size()) + 1;
    for (std::size_t index = 0; !projectsChanged && index < projects.size(); ++index) {
        const int row = static_cast<int>(index) + 1;
        projectsChanged = m_project->itemData(row).toString() != projects[index].projectId
            || m_project->itemText(row) != projects[index].name;
    }
    if (projectsChanged) {
        m_project->clear();
        m_project->addItem(QStringLiteral("All projects"));
        for (const KestraneProject& project : projects)
            m_project->addItem(project.name, project.projectId);
    }
    m_project->setCurrentIndex(m_filter.projectID ? m_project->findData(*m_filter.projectID) : 0);

    // In the calendar the month sets the reporting dates, so the list's date filter would have no
    // effect there.
    m_reportingRow->setVisible(m_viewMode == ViewMode::list);
    m_reportingValue->setVisible(m_filter.reportingDateFrom.has_value());
    // The start alone is enough for a day set from the menu, because "Today" gives both ends the
    // same value.
    m_reportingValue->setText(m_filter.reportingDateFrom.value_or(QString()));
    if (auto* segment = m_viewModes->button(static_cast<int>(m_viewMode)))
        segment->setChecked(true);
}

bool LivingArtifactFeedColumn::isSelected(const ArtifactListItem& item) const
{
    // While the live capture is selected no row is marked, even if the model still holds the id of
    // one.
    return m_model.selectedItemID() && *m_model.selectedItemID() == item.id() && !m_model.isLiveCaptureSelected();
}

void LivingArtifactFeedColumn::renderRows(std::vector<ArtifactListItem> items)
{
    const bool hasMore = m_query && m_query->hasMore();
    const bool loading = m_query && m_query->loading();
    // Unchanged input leaves the rows alone. Loading and hasMore are compared as well, because
    // they decide the empty state and the "Load more" row and not just the notes.
    if (m_shownItems && *m_shownItems == items && m_shownSelection == m_model.selectedItemID()
        && m_shownLiveSelection == m_model.isLiveCaptureSelected() && m_shownHasMore == hasMore
        && m_shownLoading == loading)
        return;
    m_shownSelection = m_model.selectedItemID();
    m_shownLiveSelection = m_model.isLiveCaptureSelected();
    m_shownHasMore = hasMore;
    m_shownLoading = loading;
    // Stored before setRows(), because the functions passed to it read the entries from this
    // member.
    m_shownItems = std::move(items);

    const std::size_t rowCount = m_shownItems->size();
    const bool empty = rowCount == 0 && !loading;
    // The extra rows come after the notes: no notes but more to load makes two, with the empty
    // state at index 0 and "Load more" at 1; three notes and more to load makes four, with "Load
    // more" at 3.
    const std::size_t count = rowCount + (empty ? 1 : 0) + (hasMore ? 1 : 0);
    // The rows on screen now, by entry id, to be kept where their entry and
    // selection are unchanged (only while the first rows are made).
    m_reusableRows = std::move(m_rowsByID);
    // A map that was moved from is valid but not sure to be empty, so it is cleared before the new
    // rows are entered.
    m_rowsByID.clear();
    QPointer<LivingArtifactFeedColumn> self(this);
    m_rows->setRows(count, [self, rowCount, empty, loading](std::size_t index) -> QWidget* {
        // The column may ask for a row after this call has returned, so the captured QPointer is
        // checked instead of relying on this.
        if (!self)
            return new QWidget;
        if (index < rowCount)
            return self->makeRow((*self->m_shownItems)[index]);
        if (empty && index == rowCount) {
            auto* state = new KestraneEmptyState(QStringLiteral("doc.text.magnifyingglass"),
                                                 QStringLiteral("No matching notes"),
                                                 QStringLiteral("Change the document, project or reporting date filter."));
            state->setObjectName(QStringLiteral("livingFeed.empty"));
            return state;
        }
        auto* holder = new QWidget;
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(16, 16, 16, 16);
        auto* more = new QPushButton(QStringLiteral("Load more"), holder);
        more->setObjectName(QStringLiteral("livingFeed.loadMore"));
        // The value is fixed when the row is made; a change in loading gets past the comparison
        // above and makes the row anew.
        more->setEnabled(!loading);
        KestraneSecondaryButtonStyle::apply(more);
        QObject::connect(more, &QAbstractButton::clicked, self, [self] {
            // Continues the controller's own last query and not currentQuery(), so the next notes
            // belong to the list they are added to.
            if (self && self->m_query)
                self->m_query->load(self->m_query->query(), {}, true);
        });
        layout->addWidget(more);
        layout->addStretch(1);
        return holder;
    }, [self, rowCount, empty](std::size_t index) -> QString {
        if (!self)
            return QString();
        if (index < rowCount)
            return (*self->m_shownItems)[index].id();
        // The two extra rows have no entry, so fixed words stand in for an id.
        return empty && index == rowCount ? QStringLiteral("empty") : QStringLiteral("more");
    });
    // Rows made from here on, such as while scrolling, are new ones; the old ones are no longer
    // offered for reuse.
    m_reusableRows.clear();
}

QWidget* LivingArtifactFeedColumn::makeRow(const ArtifactListItem& item)
{
    const bool selected = isSelected(item);
    QString id = item.id();
    if (const auto found = m_reusableRows.find(id); found != m_reusableRows.end()) {
        QPointer<LivingFeedRowButton> kept = found->second;
        // Taken out before the check, so one widget is never handed out for two rows.
        m_reusableRows.erase(found);
        // The widget may have been deleted since it was noted, and its entry or selection may have
        // changed; in either case a new one is made below.
        if (kept && kept->shows(item, selected)) {
            m_rowsByID[std::move(id)] = kept;
            // A kept row still has its click connection, so it must not be connected again.
            return kept;
        }
    }
    // Made without a parent, as it is returned to the lazy column to be placed.
    auto* row = new LivingFeedRowButton(item, selected, m_environment.locale, m_environment.timeZone, nullptr);
    QPointer<LivingArtifactFeedColumn> self(this);
    connect(row, &QAbstractButton::clicked, this, [self, row] {
        // A copy: opening may change the rows.
        const ArtifactListItem item = row->item();
        if (self)
            self->open(item);
    });
    // Noted by id so that the next renderRows() can offer this widget for reuse.
    m_rowsByID[std::move(id)] = row;
    return row;
}

} // namespace KestraneMac
