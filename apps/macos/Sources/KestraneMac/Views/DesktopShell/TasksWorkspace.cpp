/*
 * Shows the tasks as one scrolling column: a header with the open count and the filters, then task
 * cards grouped under section headings. The model holds the tasks; render() reads them, narrows
 * them with visible(), groups them with sections() and hands the column a numbered list of rows.
 * It runs again on a change of filter, tasks or profile, keeping rows that still fit and putting
 * the keyboard focus back on its task. A row never edits its own task: a click goes to the model,
 * whose signal leads back to render(). The loader set up in the constructor runs reload(), which
 * passes a new listing to the model and not to the widget.
 */
#include <KestraneMac/Views/DesktopShell/TasksWorkspace.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFilterChip.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneSupport/KestraneDate.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestranePlatform/LocalizedDateFormatter.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

namespace {

// The chips are built in this order and setFilter() pairs m_chips[i] with taskFilters[i], so a
// filter added here gets its chip and its selection from the same index.
constexpr TaskFilter taskFilters[] = {TaskFilter::open, TaskFilter::done, TaskFilter::all};
constexpr TaskOwnerFilter taskOwnerFilters[] = {TaskOwnerFilter::mine, TaskOwnerFilter::unassigned,
                                                TaskOwnerFilter::everyone};

// Gives the form used to compare people: no surrounding white space, no case. Blank or absent text
// stays nullopt rather than becoming an empty string, so callers can tell that there is no one to
// compare.
std::optional<QString> lowerTrimmed(const std::optional<QString>& text)
{
    const std::optional<QString> trimmed = trimmedTaskValue(text);
    return trimmed ? std::optional<QString>(trimmed->toLower()) : std::nullopt;
}

// The page's column: rows centred in it up to the content's width.
constexpr int pageWidth = 720;

// Takes ownership of the content through setParent. The content has the only stretch factor, so it
// fills the row until it reaches pageWidth, and the two spacers then share what is left. In a row
// 1000 wide, the margins leave 952, the content takes 720 and each side gets 116; below 768 the
// content simply shrinks with the row.
QWidget* pageRow(QWidget* content, int spaceAbove)
{
    auto* row = new QWidget;
    auto* centring = new QHBoxLayout(row);
    centring->setContentsMargins(24, spaceAbove, 24, 0);
    centring->setSpacing(0);
    content->setParent(row);
    content->setMaximumWidth(pageWidth);
    centring->addStretch(0);
    centring->addWidget(content, 1);
    centring->addStretch(0);
    return row;
}

// The due pill: the date on a capsule of the inset colour.
class TaskDuePill final : public QLabel {
public:
    TaskDuePill(const QString& text, const QColor& color, QWidget* parent) : QLabel(text, parent)
    {
        setFont(KestraneFont::system(11, QFont::DemiBold));
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, color);
        setPalette(colours);
        setContentsMargins(9, 5, 9, 5);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(KestraneShape::capsule(QRectF(rect())), KestraneColor::inset());
        // The painter has to end before the label draws its text, since Qt allows one active
        // painter on a widget at a time. The capsule goes first so that the text lies on top of
        // it.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

// Treats absent, empty and all-blank text alike, as nullopt; "  Design " gives "Design". The owner
// filter and the row's assignee line both rely on this, so a returned value always has at least
// one character.
std::optional<QString> trimmedTaskValue(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = KestraneTextCharacters::trimmedWhitespace(*text);
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// ---- Rules

QString TasksWorkspace::title(TaskFilter filter)
{
    // These titles are more than display text: taskFilter() looks a filter up by them, and the
    // chips' object names are made from their lower-case form, as in "tasks.filter.open". Changing
    // one changes all three.
    switch (filter) {
    case TaskFilter::open:
        return QStringLiteral("Open");
    case TaskFilter::done:
        return QStringLiteral("Done");
    case TaskFilter::all:
        return QStringLiteral("All");
    }
    return {};
}

// The combo box reports its choice as this text and taskOwnerFilter() turns it back into a filter,
// so the titles must differ from one another.
QString TasksWorkspace::title(TaskOwnerFilter filter)
{
    switch (filter) {
    case TaskOwnerFilter::mine:
        return QStringLiteral("Mine");
    case TaskOwnerFilter::unassigned:
        return QStringLiteral("Unassigned");
    case TaskOwnerFilter::everyone:
        return QStringLiteral("Everyone");
    }
    return {};
}

// The inverse of title(), by exact, case-sensitive match. "Open" gives the open filter, while
// "open" or an unknown text gives nullopt.
std::optional<TaskFilter> TasksWorkspace::taskFilter(const QString& title)
{
    for (TaskFilter filter : taskFilters) {
        if (TasksWorkspace::title(filter) == title)
            return filter;
    }
    return std::nullopt;
}

std::optional<TaskOwnerFilter> TasksWorkspace::taskOwnerFilter(const QString& title)
{
    for (TaskOwnerFilter filter : taskOwnerFilters) {
        if (TasksWorkspace::title(filter) == title)
            return filter;
    }
    return std::nullopt;
}

// Decides by the assignee text for "mine", and by both the person id and the text for
// "unassigned". A task with a person id but blank text is therefore in neither group and shows up
// under "everyone" alone.
bool TasksWorkspace::matchesOwnerFilter(const KestraneTask& task, TaskOwnerFilter filter,
                                        const std::optional<UserProfile>& profile)
{
    switch (filter) {
    case TaskOwnerFilter::everyone:
        return true;
    case TaskOwnerFilter::unassigned:
        return !task.assigneePersonId && !trimmedTaskValue(task.assignedTo);
    case TaskOwnerFilter::mine: {
        const std::optional<QString> assignee = lowerTrimmed(task.assignedTo);
        // Without a profile nothing can be matched, so "mine" is empty until one is there;
        // profileChanged then renders the list again.
        if (!assignee || !profile)
            return false;
        // Either the name or the email is enough, ignoring case and outer white space. A blank
        // name or email becomes nullopt and cannot equal the assignee, which is known to hold text
        // here.
        for (const QString& candidate : {profile->name, profile->email}) {
            if (lowerTrimmed(candidate) == assignee)
                return true;
        }
        return false;
    }
    }
    return false;
}

// Keeps the tasks that pass both filters, in the order they came in. The sections, and so the
// page, inherit that order, as nothing here sorts.
std::vector<KestraneTask> TasksWorkspace::visible(const std::vector<KestraneTask>& tasks, TaskFilter filter,
                                                  TaskOwnerFilter ownerFilter, const std::optional<UserProfile>& profile)
{
    std::vector<KestraneTask> kept;
    for (const KestraneTask& task : tasks) {
        if ((filter == TaskFilter::open && task.completed) || (filter == TaskFilter::done && !task.completed))
            continue;
        if (matchesOwnerFilter(task, ownerFilter, profile))
            kept.push_back(task);
    }
    return kept;
}

TasksWorkspace::Sections TasksWorkspace::sections(const std::vector<KestraneTask>& visible, TaskFilter filter,
                                                  const QDateTime& now, const QTimeZone& timeZone)
{
    // Today ends at the start of the next local day; anything due before
    // that, overdue included, is today's.
    const QDate today = now.toTimeZone(timeZone).date();
    // Midnight is taken in the given zone, not in UTC. At 22:30 UTC on a Monday, in a zone two
    // hours ahead, the local day is already Tuesday, so the limit is Wednesday 00:00 local or
    // Tuesday 22:00 UTC. A task due Tuesday 21:00 UTC is today's; one due exactly at 22:00 UTC is
    // not.
    const QDateTime tomorrow(today.addDays(1), QTime(0, 0), timeZone);
    Sections sections;
    for (const KestraneTask& task : visible) {
        // A due date that cannot be parsed counts as none, so such a task, if open, goes on to the
        // second section instead of being dropped.
        const std::optional<QDateTime> due = task.dueAt ? kestraneFromISO8601(*task.dueAt) : std::nullopt;
        if (due && *due < tomorrow)
            sections.today.push_back(task);
        else if (!task.completed)
            sections.thisWeek.push_back(task);
        // A separate test, not another else, because a finished task can belong to two sections.
        // Under All, a done task due this morning goes into both today and completed, while a done
        // task without a due date goes into completed alone.
        if (filter != TaskFilter::open && task.completed)
            sections.completed.push_back(task);
    }
    return sections;
}

QString TasksWorkspace::openCountText(const std::vector<KestraneTask>& tasks)
{
    // Counts over the whole list, before any filter, so the header's number stays the same when
    // the user switches chips or people.
    const auto open = std::count_if(tasks.begin(), tasks.end(), [](const KestraneTask& task) { return !task.completed; });
    return QString::number(static_cast<long long>(open)) + QStringLiteral(" open tasks across your work");
}

// ---- The workspace

TasksWorkspace::TasksWorkspace(MacAppModel& model, Seams seams, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_seams(std::move(seams))
    , m_loading([model = m_model](std::stop_token stop) { return reload(model, stop); })
{
    setObjectName(QStringLiteral("tasks"));
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, KestraneColor::canvas());
    setPalette(canvas);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_page = new KestraneLazyColumn(this);
    m_page->setObjectName(QStringLiteral("tasks.scroll"));
    m_page->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_page->setPalette(canvas);
    m_page->viewport()->setAutoFillBackground(true);
    m_page->viewport()->setPalette(canvas);
    m_page->setContentMargins(QMargins(0, 24, 0, 24));
    m_page->setSpacing(0);
    outer->addWidget(m_page);

    // The header is the page's first row, kept through every change.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("tasks.column"));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(24);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(ScreenParts::label(QStringLiteral("Tasks"), KestraneFont::ktPageTitle(), KestraneColor::textHeading(),
                                         QStringLiteral("tasks.title"), column));
    m_count = ScreenParts::label(QString(), KestraneFont::system(14), KestraneColor::textSecondary(),
                                 QStringLiteral("tasks.count"), column);
    header->addWidget(m_count);
    columnLayout->addLayout(header);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    for (TaskFilter filter : taskFilters) {
        auto* chip = new KestraneFilterChip(title(filter), filter == m_filter, column);
        chip->setObjectName(QStringLiteral("tasks.filter.") + title(filter).toLower());
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { setFilter(filter); });
        filters->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.push_back(chip);
    }
    filters->addStretch(1);
    auto* peopleLabel = ScreenParts::label(QStringLiteral("People"), KestraneFont::ktInterface(),
                                           KestraneColor::textPrimary(), QStringLiteral("tasks.owner.label"), column);
    filters->addWidget(peopleLabel, 0, Qt::AlignVCenter);
    m_owners = new QComboBox(column);
    m_owners->setObjectName(QStringLiteral("tasks.owner"));
    m_owners->setAccessibleName(QStringLiteral("People"));
    for (TaskOwnerFilter filter : taskOwnerFilters)
        m_owners->addItem(title(filter));
    // The items and the first choice are set before the signal is connected, so filling the box
    // does not call setOwnerFilter() while the page is half built.
    m_owners->setCurrentText(title(m_ownerFilter));
    m_owners->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_owners->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_owners, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (const auto filter = taskOwnerFilter(text))
            setOwnerFilter(*filter);
    });
    filters->addWidget(m_owners, 0, Qt::AlignVCenter);
    columnLayout->addLayout(filters);
    // Built once and held in m_header. render() hands out this same widget as row 0 each time, so
    // the chips and the combo box keep their state.
    m_header = pageRow(column, 0);

    connect(&model, &MacAppModel::tasksChanged, this, &TasksWorkspace::render);
    // The profile matters as well as the tasks, since the "mine" filter compares assignees with
    // its name and email.
    connect(&model, &MacAppModel::profileChanged, this, &TasksWorkspace::render);
    // Comes last because render() uses the count label, the page and the header made above.
    render();
}

TasksWorkspace::~TasksWorkspace() = default;

void TasksWorkspace::setFilter(TaskFilter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    for (std::size_t i = 0; i < m_chips.size(); ++i)
        m_chips[i]->setSelected(taskFilters[i] == filter);
    // Another filter is another list: it starts at the top.
    m_page->verticalScrollBar()->setValue(0);
    render();
}

// Serves both the combo box and direct calls. The early return also ends the loop between them:
// setCurrentText() below emits the change signal, which calls back here, and by then m_ownerFilter
// already has the new value.
void TasksWorkspace::setOwnerFilter(TaskOwnerFilter filter)
{
    if (m_ownerFilter == filter)
        return;
    m_ownerFilter = filter;
    m_owners->setCurrentText(title(filter));
    m_page->verticalScrollBar()->setValue(0);
    render();
}

// The clock, locale and time zone can each be replaced through the seams; whatever is not supplied
// comes from the system or from Qt's default locale.
QDateTime TasksWorkspace::now() const
{
    return m_seams.clock ? m_seams.clock() : QDateTime::currentDateTimeUtc();
}

QLocale TasksWorkspace::locale() const { return m_seams.locale.value_or(QLocale()); }

QTimeZone TasksWorkspace::timeZone() const { return m_seams.timeZone.value_or(QTimeZone::systemTimeZone()); }

// Rebuilds the row list from the model's current state. The order matters: the focus is noted and
// the old rows are set aside before setRows() replaces them, and the focus is restored once the
// new rows are in place.
void TasksWorkspace::render()
{
    if (!m_model)
        return;
    const std::vector<KestraneTask>& tasks = m_model->tasks();
    m_count->setText(openCountText(tasks));
    // Read once, so that the grouping and the rows' overdue state are judged against the same
    // moment, including rows built later from the stored closure.
    const QDateTime current = now();
    const Sections grouped =
        sections(visible(tasks, m_filter, m_ownerFilter, m_model->profile()), m_filter, current, timeZone());
    // Shared, because the column's two callbacks keep using the list after render() returns. Each
    // callback holds the list it was made with, so a later render cannot shift the indexes under
    // it.
    auto listed = std::make_shared<std::vector<Listed>>();
    const auto add = [&listed](const QString& title, const QString& key, const std::vector<KestraneTask>& sectionTasks) {
        // An empty section gets no heading either.
        if (sectionTasks.empty())
            return;
        listed->push_back({key, title, std::nullopt});
        for (const KestraneTask& task : sectionTasks)
            listed->push_back({key, QString(), task});
    };
    add(QStringLiteral("Today"), QStringLiteral("today"), grouped.today);
    add(QStringLiteral("This week"), QStringLiteral("this-week"), grouped.thisWeek);
    if (m_filter != TaskFilter::open)
        add(QStringLiteral("Completed"), QStringLiteral("completed"), grouped.completed);
    m_listed = listed;

    // The control focused in a task's row, to follow the task if it moves to
    // another section (a tick under All).
    QString focusedTask;
    QString focusedControl;
    // Focus outside the page is left alone. Focus on a chip or the combo box is inside the page
    // but in no TaskRow, so both strings stay empty and focusTask() is not called.
    if (QWidget* focused = QApplication::focusWidget(); focused && m_page->isAncestorOf(focused)) {
        for (QWidget* up = focused; up && up != m_page; up = up->parentWidget()) {
            if (auto* row = qobject_cast<TaskRow*>(up)) {
                focusedTask = row->task().taskId;
                focusedControl = focused->objectName();
                break;
            }
        }
    }

    // The rows of the last render become candidates for makeRow() to take from. The clear() is
    // needed because a moved-from map has no guaranteed content.
    m_reusableRows = std::move(m_rowsByKey);
    m_rowsByKey.clear();
    QPointer<TasksWorkspace> self(this);
    // Index 0 is the header, so page row i stands for entry i - 1 of the list. With one heading
    // and two tasks the page has four rows, and the second task is row 3.
    m_page->setRows(1 + listed->size(), [self, listed, current](std::size_t index) -> QWidget* {
        if (!self)
            return new QWidget;
        if (index == 0)
            return self->m_header;
        return self->makeRow((*listed)[index - 1], current);
    }, [listed](std::size_t index) { return index == 0 ? QStringLiteral("header") : rowKey((*listed)[index - 1]); });
    // Reuse is limited to rows asked for during setRows(). A row requested afterwards finds this
    // map empty and is built anew.
    m_reusableRows.clear();
    if (!focusedTask.isEmpty())
        focusTask(focusedTask, focusedControl);
}

// Headings start with "section:" and tasks with their section and a slash, which keeps the two
// kinds apart. Task 7, done and due today, has the keys "today/7" and "completed/7" under All.
QString TasksWorkspace::rowKey(const Listed& listed)
{
    // A task is keyed within its section: one due today and done is listed
    // under Today and under Completed.
    return listed.task ? listed.section + QLatin1Char('/') + listed.task->taskId
                       : QStringLiteral("section:") + listed.section;
}

QWidget* TasksWorkspace::makeRow(const Listed& listed, const QDateTime& current)
{
    if (!listed.task) {
        auto* heading = new QWidget;
        auto* layout = new QVBoxLayout(heading);
        layout->setContentsMargins(0, 0, 0, 0);
        QFont font = KestraneFont::system(11, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
        layout->addWidget(ScreenParts::label(listed.title.toUpper(), font, KestraneColor::textTertiary(),
                                             QStringLiteral("tasks.section.title"), heading));
        QWidget* row = pageRow(heading, 24);
        row->setObjectName(QStringLiteral("tasks.section.") + listed.section);
        return row;
    }
    const KestraneTask& task = *listed.task;
    QString key = rowKey(listed);
    // A row is kept only if its key is the same and it still shows this task correctly at this
    // time. The entry leaves the map either way, so one old row cannot be handed out twice. The
    // pointer is tested first because the widget may have been deleted since the last render.
    if (const auto found = m_reusableRows.find(key); found != m_reusableRows.end()) {
        QPointer<TaskRow> kept = found->second;
        m_reusableRows.erase(found);
        if (kept && kept->shows(task, current)) {
            m_rowsByKey[std::move(key)] = kept;
            return kept;
        }
    }
    auto* row = new TaskRow(*m_model, task, current, locale(), timeZone());
    m_rowsByKey[std::move(key)] = row;
    return row;
}

// Covers the case where the row's key has changed. Ticking task 7 under All can move it from
// "this-week/7" to "completed/7"; the old row is gone by then, so the control of the same object
// name is looked up in the new one.
void TasksWorkspace::focusTask(const QString& taskID, const QString& control)
{
    // The column has given the focus to the control of the task's row in
    // the same section, if the task is still listed there.
    for (QWidget* up = QApplication::focusWidget(); up && up != m_page; up = up->parentWidget()) {
        if (auto* row = qobject_cast<TaskRow*>(up); row && row->task().taskId == taskID)
            return;
    }
    for (std::size_t i = 0; i < m_listed->size(); ++i) {
        const Listed& listed = (*m_listed)[i];
        if (!listed.task || listed.task->taskId != taskID)
            continue;
        // The offset of 1 skips the header. A task listed twice gets the focus in its first
        // section, and if the column has no widget for that row the focus stays where it is.
        if (QWidget* row = m_page->rowAt(i + 1)) {
            if (QWidget* again = row->findChild<QWidget*>(control))
                again->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
}

void TasksWorkspace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_loading.shown();
}

void TasksWorkspace::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_loading.hidden(*event);
}

// Works on its own copies of the pointer and the stop token, as the widget may be hidden or
// destroyed during the wait. Without a signed-in account it ends before any request is made.
QCoro::Task<void> TasksWorkspace::reload(QPointer<MacAppModel> model, std::stop_token stop)
{
    if (!model || !model->isAuthenticated())
        co_return;
    // Has to be read before the request is awaited. Read afterwards, it would describe the model
    // at the time of the answer and not at the time the listing was asked for.
    const std::uint64_t mark = model->taskWriteMark();
    std::vector<KestraneTask> tasks;
    try {
        auto listing = model->api().listTasks(std::nullopt, KestraneFoundation::RequestContext{stop, std::nullopt});
        tasks = co_await std::move(listing);
    } catch (...) {
        // A failed reload leaves the list as it was, without a message.
        co_return;
    }
    // All conditions are tested again because the wait gives other code time to run: the model may
    // be gone, the load stopped or the user signed out, and the answer is then dropped.
    if (!model || stop.stop_requested() || !model->isAuthenticated())
        co_return;
    model->acceptTaskList(std::move(tasks), mark);
}

// ---- Row

QString TaskRow::sourceText(const KestraneTask& task)
{
    return task.artifact ? task.artifact->title : QStringLiteral("Kestrane task");
}

std::optional<QString> TaskRow::assignee(const KestraneTask& task) { return trimmedTaskValue(task.assignedTo); }

// Gives nullopt for a missing or unreadable due date, and the row then has no pill. The time zone
// decides which day is shown for a moment near midnight.
std::optional<QString> TaskRow::dueText(const KestraneTask& task, const QLocale& locale, const QTimeZone& timeZone)
{
    const std::optional<QDateTime> due = task.dueAt ? kestraneFromISO8601(*task.dueAt) : std::nullopt;
    if (!due)
        return std::nullopt;
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).mediumDate(*due);
}

// Compares moments, not days: a task due at 09:00 is overdue at 09:01 yet still listed under
// Today. Finished tasks and those without a readable date are never overdue.
bool TaskRow::isOverdue(const KestraneTask& task, const QDateTime& now)
{
    if (task.completed || !task.dueAt)
        return false;
    const std::optional<QDateTime> due = kestraneFromISO8601(*task.dueAt);
    return due && *due < now;
}

// Builds the card once from a copy of the task. The overdue state is computed from m_task, as the
// parameter has been moved from by then, and it later picks the pill's colour.
TaskRow::TaskRow(MacAppModel& model, KestraneTask task, const QDateTime& now, const QLocale& locale,
                 const QTimeZone& timeZone, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_task(std::move(task))
    , m_overdue(isOverdue(m_task, now))
{
    setObjectName(QStringLiteral("tasks.row.") + m_task.taskId);
    // A row of the page: the card centred in the page's column, below the
    // row above it.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 10, 24, 0);
    outer->setSpacing(0);
    outer->addStretch(0);
    auto* content = new QWidget;
    content->setMinimumHeight(66);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(18, 0, 18, 0);
    row->setSpacing(14);

    const bool completed = m_task.completed;
    auto* toggle = new QToolButton(content);
    toggle->setObjectName(QStringLiteral("task.toggle"));
    toggle->setAutoRaise(true);
    toggle->setIcon(QIcon(QPixmap::fromImage(KestraneSymbol::image(
        completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 42,
        completed ? KestraneColor::success() : KestraneColor::accent()))));
    ScreenParts::makeRoundTick(toggle, 21);
    toggle->setAccessibleName(completed ? QStringLiteral("Mark incomplete") : QStringLiteral("Mark complete"));
    toggle->setToolTip(toggle->accessibleName());
    // The handler copies the model pointer and the task instead of using the row, since the toggle
    // can lead to a render that removes it. The model is also the context object for the
    // coroutine's completion, so that does not depend on the row either.
    connect(toggle, &QToolButton::clicked, this, [model = m_model, task = m_task] {
        // Runs to its end even when the row goes meanwhile.
        if (model)
            QCoro::connect(model->toggleTask(task), model.data(), [] {});
    });
    row->addWidget(toggle, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QFont titleFont = KestraneFont::system(14, QFont::DemiBold);
    titleFont.setStrikeOut(completed);
    texts->addWidget(ScreenParts::label(m_task.title, titleFont,
                                        completed ? KestraneColor::textSecondary() : KestraneColor::textPrimary(),
                                        QStringLiteral("task.title"), content));
    const QFont small = KestraneFont::system(11);
    // Only a task with a source artifact gets a clickable source; others show the same text as a
    // plain label. Both carry the object name "task.source", so code that looks it up must not
    // assume a button.
    if (m_task.sourceArtifactID()) {
        // A push button reads an ampersand in its text as a shortcut marker, hence the title goes
        // through literal() here and not in the label below.
        auto* source = new QPushButton(KestraneMnemonicText::literal(sourceText(m_task)), content);
        source->setObjectName(QStringLiteral("task.source"));
        source->setFlat(true);
        source->setCursor(Qt::PointingHandCursor);
        source->setFont(small);
        source->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                                  .arg(KestraneColor::textSecondary().name(QColor::HexArgb)));
        source->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(source, &QPushButton::clicked, this, [this] {
            if (m_model)
                m_model->openSource(m_task);
        });
        texts->addWidget(source, 0, Qt::AlignLeft);
    } else {
        texts->addWidget(ScreenParts::label(sourceText(m_task), small, KestraneColor::textSecondary(),
                                            QStringLiteral("task.source"), content));
    }
    const QFont medium = KestraneFont::system(11, QFont::Medium);
    if (const std::optional<QString> name = assignee(m_task)) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(ScreenParts::symbol(QStringLiteral("person.crop.circle"), 12, KestraneColor::interactiveFill(), content));
        line->addWidget(ScreenParts::label(*name, medium, KestraneColor::interactiveFill(), QStringLiteral("task.assignee"),
                                           content));
        line->addStretch(1);
        texts->addLayout(line);
    } else {
        texts->addWidget(ScreenParts::label(QStringLiteral("Unassigned"), medium, KestraneColor::textTertiary(),
                                            QStringLiteral("task.assignee"), content));
    }
    auto* textsBox = new QWidget(content);
    // The labels were created as children of content; setting the layout moves them into textsBox.
    // findChild() searches all levels, so focusTask() still finds the source button from the row.
    textsBox->setLayout(texts);
    texts->setContentsMargins(0, 10, 0, 10);
    row->addWidget(textsBox, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (const std::optional<QString> due = dueText(m_task, locale, timeZone)) {
        auto* pill = new TaskDuePill(*due, m_overdue ? KestraneColor::destructive() : KestraneColor::textSecondary(),
                                     content);
        pill->setObjectName(QStringLiteral("task.due"));
        row->addWidget(pill, 0, Qt::AlignVCenter);
    }
    auto* card = new KestraneCard(content, 0, 1, this);
    // The same width limit and spacers as in pageRow(), which keeps the cards in line with the
    // header and the section headings.
    card->setMaximumWidth(pageWidth);
    outer->addWidget(card, 1);
    outer->addStretch(0);
}

} // namespace KestraneMac
