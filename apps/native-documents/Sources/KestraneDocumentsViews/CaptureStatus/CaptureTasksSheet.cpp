/*
 * Builds the page that lists background tasks by group or shows one task in detail. rebuild()
 * makes a whole new page from the activity's snapshot, the selected task and the detent, then
 * swaps it into the scroll area and refreshes the surrounding frame's title and back button.
 * Changes of snapshot, staleness, selection or detent all lead there, while passing time goes
 * through tick(), which only rewrites the labels registered with addTicking(). The detent is set
 * by code or by the user resizing the frame, and it decides how many groups and rows are listed.
 */
#include <KestraneDocumentsViews/CaptureStatus/CaptureTasksSheet.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/CaptureActivity/CaptureTaskActivity.h>

#include <QAbstractButton>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using KestraneDocuments::CaptureTask;
using Status = CaptureTask::Status;
namespace Parts = CaptureStatusParts;

namespace CaptureTasksSheetDetail {

// These strings are display order, heading and comparison key in one. Each must match a result of
// groupName() exactly, or the tasks of that group vanish from the list.
const QStringList groupOrder{QStringLiteral("Running"), QStringLiteral("Waiting"), QStringLiteral("Completed"),
                             QStringLiteral("Failed")};

// A surface filled with one colour in a rounded shape: the group card and
// the count pill.
class FilledPlate final : public QWidget {
public:
    FilledPlate(QColor color, qreal radius, QWidget* parent) : QWidget(parent), m_color(color), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // A negative radius means half the current height, which gives fully round ends at any
        // size: a plate 22 high gets a radius of 11.
        const qreal radius = m_radius < 0 ? height() / 2.0 : m_radius;
        shape.addRoundedRect(QRectF(rect()), radius, radius);
        painter.fillPath(shape, m_color);
    }

private:
    QColor m_color;
    qreal m_radius;
};

QFrame* divider(const QColor& color, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("capture.tasks.divider"));
    line->setFixedHeight(1);
    // The line is its own background: auto fill paints the palette's Window colour over the
    // one-pixel height.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

} // namespace CaptureTasksSheetDetail

CaptureTasksSheet::CaptureTasksSheet(const DocumentEnvironment& environment,
                                     KestraneDocuments::CaptureTaskActivity* activity, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_activity(activity)
    , m_openURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , m_scroll(new QScrollArea(this))
    , m_ticker(new QTimer(this))
{
    setObjectName(QStringLiteral("capture.tasks.sheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll);
    if (activity) {
        connect(activity, &KestraneDocuments::CaptureTaskActivity::snapshotChanged, this, &CaptureTasksSheet::rebuild);
        connect(activity, &KestraneDocuments::CaptureTaskActivity::staleChanged, this, &CaptureTasksSheet::rebuild);
        // A new server offset changes only the times, so the labels are refreshed and the page is
        // left in place.
        connect(activity, &KestraneDocuments::CaptureTaskActivity::serverOffsetChanged, this, &CaptureTasksSheet::tick);
    }
    // One timer drives every elapsed time on the page.
    m_ticker->setInterval(1000);
    connect(m_ticker, &QTimer::timeout, this, &CaptureTasksSheet::tick);
    m_ticker->start();
    rebuild();
}

QString CaptureTasksSheet::groupName(const CaptureTask& task)
{
    // There is no default case, so every status is placed by hand. Unknown counts as still
    // waiting, while cancelled and superseded count as finished; whatever leaves the switch is
    // shown as failed.
    switch (task.status) {
    case Status::running:
        return QStringLiteral("Running");
    case Status::waiting:
    case Status::unknown:
        return QStringLiteral("Waiting");
    case Status::complete:
    case Status::cancelled:
    case Status::superseded:
        return QStringLiteral("Completed");
    case Status::failed:
    case Status::expired:
        break;
    }
    return QStringLiteral("Failed");
}

void CaptureTasksSheet::setDetent(Detent detent)
{
    if (m_detent == detent)
        return;
    m_detent = detent;
    // The page is rebuilt as well as resized, because the detent also limits the groups and rows
    // shown.
    applyDetent();
    rebuild();
}

bool CaptureTasksSheet::showsDetails() const
{
    // A selection alone is not enough. The task may have left the snapshot since it was picked,
    // and rebuild() then shows the groups page instead of looking for a task that is gone.
    if (!m_selectedID || !m_activity || !m_activity->snapshot())
        return false;
    const auto& tasks = m_activity->snapshot()->tasks;
    return std::any_of(tasks.begin(), tasks.end(), [&](const CaptureTask& task) { return task.taskId == *m_selectedID; });
}

QStringList CaptureTasksSheet::visibleGroups() const
{
    // All four names are returned here, even for groups without tasks; groupsPage() skips the
    // empty ones.
    if (m_detent == Detent::large)
        return CaptureTasksSheetDetail::groupOrder;
    if (!m_activity || !m_activity->snapshot())
        return {};
    // At the smaller height only the first group in order that has a task is shown. With one
    // completed and one waiting task the result is just "Waiting".
    for (const QString& group : CaptureTasksSheetDetail::groupOrder) {
        for (const CaptureTask& task : m_activity->snapshot()->tasks) {
            if (groupName(task) == group)
                return {group};
        }
    }
    return {};
}

QString CaptureTasksSheet::title() const
{
    return m_selectedID ? QStringLiteral("Task details") : QStringLiteral("Tasks");
}

QDateTime CaptureTasksSheet::now() const
{
    // The time comes from the shared timeline, so a clock set there also governs the elapsed times
    // here.
    const QDateTime tick = CaptureTaskTimeline::shared().now();
    if (!m_activity)
        return tick;
    // While stale, time stands still at the snapshot's server time, so a running task's elapsed
    // time does not grow past what was last reported.
    if (m_activity->stale())
        return m_activity->snapshot() ? m_activity->snapshot()->serverTime : tick;
    // The offset is in seconds and moves local time onto the server's: 2.5 adds 2500 ms.
    return tick.addMSecs(qRound64(m_activity->serverOffset() * 1000.0));
}

int CaptureTasksSheet::fullHeight() const
{
    // The large detent is as tall as the window that holds the frame's parent. Without a frame or
    // a parent, a fixed height stands in.
    const KestraneSheetFrame* frame = KestraneSheetFrame::containing(this);
    if (frame && frame->parentWidget())
        return frame->parentWidget()->window()->height();
    return 760;
}

void CaptureTasksSheet::applyDetent()
{
    KestraneSheetFrame* frame = KestraneSheetFrame::containing(this);
    if (!frame)
        return;
    // The filter is installed once, by the first call that finds a frame. Without the flag, each
    // call would repeat the installation.
    if (!m_watchingFrame) {
        frame->installEventFilter(this);
        m_watchingFrame = true;
    }
    const int full = fullHeight();
    // Recorded before resize(), because a visible widget gets its resize event during that call.
    // eventFilter() compares against this value to tell the sheet's own resizing from the user's.
    // With a full height of 760, medium is 380.
    m_appliedHeight = m_detent == Detent::large ? full : full / 2;
    frame->resize(frame->width(), m_appliedHeight);
}

bool CaptureTasksSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The user resizing the sheet picks the nearer height.
    if (event->type() == QEvent::Resize && watched == KestraneSheetFrame::containing(this)) {
        const int height = static_cast<QWidget*>(watched)->height();
        // Equal heights mean either applyDetent() did this or only the width changed; neither is a
        // choice of detent.
        if (height != m_appliedHeight) {
            m_appliedHeight = height;
            // The limit lies midway between half and full height: of 760 that is 570, so 571 picks
            // large and 570 medium. Only the detent changes, and the frame stays at the height the
            // user gave it.
            const Detent detent = height > fullHeight() * 3 / 4 ? Detent::large : Detent::medium;
            if (detent != m_detent) {
                m_detent = detent;
                // Queued, so that the page is replaced after the resize event has been handled and
                // not in the middle of it.
                QMetaObject::invokeMethod(this, &CaptureTasksSheet::rebuild, Qt::QueuedConnection);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CaptureTasksSheet::select(const QString& taskId)
{
    m_selectedID = taskId;
    // Details are shown at the large height. The field is set directly instead of through
    // setDetent(), which returns early when the detent is already large and would otherwise build
    // the page a second time.
    m_detent = Detent::large;
    applyDetent();
    rebuild();
}

void CaptureTasksSheet::back()
{
    // Only the selection is dropped; the detent stays as it is, so the list comes back at the
    // height the details had.
    m_selectedID.reset();
    rebuild();
}

void CaptureTasksSheet::addTicking(QLabel* label, std::function<QString()> text)
{
    // Filled at once, so the label is not blank until the next tick. The function is kept and
    // called again on each tick, so it must own whatever it reads from the task.
    label->setText(text());
    m_ticking.emplace_back(label, std::move(text));
}

void CaptureTasksSheet::tick()
{
    for (auto& [label, text] : m_ticking) {
        // An entry whose label is null is passed over; entries are removed only when rebuild()
        // clears the list.
        if (label)
            label->setText(text());
    }
}

void CaptureTasksSheet::rebuild()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    // Cleared before anything is built, since building the new page registers its own labels.
    // Clearing later would drop those and freeze their times.
    m_ticking.clear();
    const bool stale = m_activity && m_activity->stale();
    const bool hasSnapshot = m_activity && m_activity->snapshot();

    auto* page = new QWidget;
    // The name doubles as the page's identity: it is compared below with the old page's name to
    // decide whether the scroll position is kept.
    page->setObjectName(m_selectedID ? *m_selectedID : QStringLiteral("task-list"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    if (stale) {
        auto* notice = new QWidget(page);
        notice->setObjectName(QStringLiteral("capture.tasks.stale"));
        auto* row = new QHBoxLayout(notice);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(new Parts::SymbolView(QStringLiteral("wifi.slash"), theme.secondary, 14, notice));
        QLabel* text = Parts::text(hasSnapshot ? tr("Task status unavailable. Showing the last update.")
                                               : tr("Task status unavailable. Checking again shortly."),
                                   DocumentTextStyle::subheadline(), theme.secondary, notice);
        text->setObjectName(QStringLiteral("capture.tasks.stale.text"));
        row->addWidget(text, 1);
        column->addWidget(notice);
    }
    // showsDetails() has already checked the activity, the snapshot and the presence of the
    // selected task, so the dereferences and the search below rely on it.
    if (showsDetails()) {
        for (const CaptureTask& task : m_activity->snapshot()->tasks) {
            if (task.taskId == *m_selectedID) {
                column->addWidget(detailPage(task));
                break;
            }
        }
    } else {
        column->addWidget(groupsPage());
    }
    // Offered only where the list is cut short; at the large detent every group and row is already
    // there.
    if (!m_selectedID && m_detent != Detent::large) {
        auto* all = new DocumentQuietButton(tr("View All Tasks"), page);
        all->setObjectName(QStringLiteral("capture.tasks.all"));
        connect(all, &QPushButton::clicked, this, [this] { setDetent(Detent::large); });
        column->addWidget(all, 0, Qt::AlignLeft);
    }
    column->addStretch(1);

    // A new page starts at the top; the same page keeps its place.
    const bool samePage = m_scroll->widget() && m_scroll->widget()->objectName() == page->objectName();
    // Read, like the old page's name, before takeWidget() removes the page that both describe.
    const int position = m_scroll->verticalScrollBar()->value();
    QPalette palette = page->palette();
    palette.setColor(QPalette::WindowText, theme.text);
    page->setPalette(palette);
    // Retired, not deleted: a click on one of its buttons may be what rebuilds.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_scroll->setWidget(page);
    m_scroll->verticalScrollBar()->setValue(samePage ? position : 0);

    // The frame's title and leading button are renewed with every rebuild, so they follow the
    // selection. Outside a frame the page works without them.
    if (KestraneSheetFrame* frame = KestraneSheetFrame::containing(this)) {
        frame->setTitle(title());
        if (m_selectedID) {
            auto* backButton = new QPushButton;
            backButton->setObjectName(QStringLiteral("capture.tasks.back"));
            backButton->setAccessibleName(QStringLiteral("Tasks"));
            backButton->setFlat(true);
            backButton->setFixedSize(44, 44);
            auto* row = new QHBoxLayout(backButton);
            row->setContentsMargins(0, 0, 0, 0);
            auto* chevron = new Parts::SymbolView(QStringLiteral("chevron.left"), theme.quiet, 18, backButton);
            // The symbol covers part of the button, so it must let clicks through to it.
            chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->addWidget(chevron, 0, Qt::AlignCenter);
            connect(backButton, &QPushButton::clicked, this, &CaptureTasksSheet::back);
            frame->setCancellationItem(backButton);
        } else {
            frame->setCancellationItem(nullptr);
        }
    }
}

QWidget* CaptureTasksSheet::groupsPage()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    // A plain pointer into the activity's snapshot, null when there is none. It and the task
    // pointers collected below are used only during this call.
    const auto* snapshot = m_activity && m_activity->snapshot() ? &*m_activity->snapshot() : nullptr;
    for (const QString& group : visibleGroups()) {
        std::vector<const CaptureTask*> tasks;
        if (snapshot) {
            for (const CaptureTask& task : snapshot->tasks) {
                if (groupName(task) == group)
                    tasks.push_back(&task);
            }
        }
        // The smaller height lists at most three tasks of its group. The pill below still shows
        // the full number: with seven tasks there are three rows and a count of 7.
        const std::size_t shown = m_detent == Detent::large ? tasks.size() : std::min<std::size_t>(tasks.size(), 3);
        if (shown == 0)
            continue;
        auto* section = new QWidget(page);
        section->setObjectName(QStringLiteral("capture.tasks.group.") + group);
        auto* sectionColumn = new QVBoxLayout(section);
        sectionColumn->setContentsMargins(0, 0, 0, 0);
        sectionColumn->setSpacing(8);
        auto* header = new QHBoxLayout;
        header->setContentsMargins(12, 0, 12, 0);
        QLabel* name = Parts::text(group, DocumentTextStyle::subheadline(QFont::DemiBold), theme.text, section);
        name->setObjectName(QStringLiteral("capture.tasks.group-name"));
        header->addWidget(name, 1);
        auto* pill = new CaptureTasksSheetDetail::FilledPlate(theme.inset, -1, section);
        pill->setObjectName(QStringLiteral("capture.tasks.count"));
        auto* pillRow = new QHBoxLayout(pill);
        pillRow->setContentsMargins(5, 5, 5, 5);
        QLabel* count = Parts::text(QString::number(tasks.size()), DocumentTextStyle::caption(), theme.text, pill);
        count->setObjectName(QStringLiteral("capture.tasks.count.text"));
        count->setWordWrap(false);
        count->setAlignment(Qt::AlignCenter);
        pillRow->addWidget(count);
        header->addWidget(pill);
        sectionColumn->addLayout(header);
        auto* card = new CaptureTasksSheetDetail::FilledPlate(theme.inset, 12, section);
        card->setObjectName(QStringLiteral("capture.tasks.card"));
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (std::size_t i = 0; i < shown; ++i) {
            // Dividers go between rows only, so three rows get two and a single row gets none.
            if (i > 0) {
                auto* inset = new QHBoxLayout;
                inset->setContentsMargins(12, 0, 12, 0);
                inset->addWidget(CaptureTasksSheetDetail::divider(theme.border, card));
                rows->addLayout(inset);
            }
            QWidget* row = taskRow(*tasks[i]);
            row->setParent(card);
            rows->addWidget(row);
        }
        sectionColumn->addWidget(card);
        column->addWidget(section);
    }
    // Shown only when there are no tasks at all. If there is one, groupName() puts it in a listed
    // group and at least one section has been added.
    if (!snapshot || snapshot->tasks.empty()) {
        QLabel* empty = Parts::text(tr("No background tasks yet."), DocumentTextStyle::body(), theme.secondary, page);
        empty->setObjectName(QStringLiteral("capture.tasks.empty"));
        column->addWidget(empty);
    }
    return page;
}

QWidget* CaptureTasksSheet::taskIcon(const CaptureTask& task, QWidget* parent)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    if (task.status == Status::running) {
        // A stale running task gets a still mark, since nothing confirms that it is still going. A
        // change of staleness rebuilds the page, so the choice stays current.
        auto* mark = new CaptureTaskMark(!(m_activity && m_activity->stale()), parent);
        mark->setFixedSize(16, 16);
        return mark;
    }
    // Every status besides running, waiting and complete gets the exclamation mark, including
    // unknown, cancelled and superseded.
    const QString symbol = task.status == Status::waiting    ? QStringLiteral("clock")
                           : task.status == Status::complete ? QStringLiteral("checkmark.circle.fill")
                                                             : QStringLiteral("exclamationmark.circle");
    // Colour follows the group and not the symbol: failed and expired use the error colour, while
    // a cancelled task has the same exclamation mark in the quiet one.
    return new Parts::SymbolView(symbol, groupName(task) == QStringLiteral("Failed") ? theme.error : theme.quiet, 16,
                                 parent);
}

QWidget* CaptureTasksSheet::taskRow(const CaptureTask& task)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* row = new Parts::PlainButton(44);
    row->setObjectName(QStringLiteral("capture.tasks.row.") + task.taskId);
    row->setAccessibleName(task.title);
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->addWidget(Parts::text(task.title, DocumentTextStyle::subheadline(QFont::DemiBold), theme.text, row), 1, Qt::AlignTop);
    top->addSpacing(12);
    top->addWidget(new Parts::SymbolView(QStringLiteral("chevron.right"), theme.secondary, 10, row), 0, Qt::AlignTop);
    column->addLayout(top);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(taskIcon(task, row));
    const bool stale = m_activity && m_activity->stale();
    // Chosen once per build and copied into the closure below; only the elapsed part is worked out
    // again on each tick.
    const QString word = task.status == Status::running && stale ? QStringLiteral("Last seen running") : task.statusLabel();
    const bool quiet = task.status == Status::running || task.status == Status::complete;
    QLabel* status = Parts::text({}, DocumentTextStyle::caption(), quiet ? theme.quiet : theme.secondary, row);
    status->setObjectName(QStringLiteral("capture.tasks.status"));
    // The task is captured by value, because this function outlives the call and the snapshot may
    // be replaced meanwhile. An empty source or a missing elapsed time is left out together with
    // its separator.
    addTicking(status, [this, task, word] {
        QStringList parts;
        const QString source = task.sourceLabel();
        if (!source.isEmpty())
            parts.append(source);
        parts.append(word);
        if (const auto elapsed = task.elapsed(now()))
            parts.append(*elapsed);
        return parts.join(QStringLiteral(" \u00b7 "));
    });
    statusRow->addWidget(status, 1);
    column->addLayout(statusRow);
    // One line at most: the result summary wins, and the error is used only when there is no
    // summary. The detail page can show both.
    if (const auto summary = task.resultSummary ? task.resultSummary : task.error) {
        QLabel* text = Parts::text(*summary, DocumentTextStyle::caption(), theme.secondary, row);
        text->setObjectName(QStringLiteral("capture.tasks.summary"));
        column->addWidget(text);
    }
    // The whole row acts as one button, so its labels and icons must not take the mouse. This has
    // to come after the last child is added, because later ones would be missed.
    for (QWidget* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Copied, since the click rebuilds the page and may outlast the task reference this row was
    // made from.
    const QString taskId = task.taskId;
    connect(row, &QAbstractButton::clicked, this, [this, taskId] { select(taskId); });
    return row;
}

void CaptureTasksSheet::addDetailField(QVBoxLayout* column, const QString& label, const QString& value)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* field = new QWidget;
    // The visible label is also part of the object name, so rewording a label renames its field
    // too.
    field->setObjectName(QStringLiteral("capture.tasks.field.") + label);
    auto* stack = new QVBoxLayout(field);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(Parts::text(label, DocumentTextStyle::caption(), theme.secondary, field));
    QLabel* text = Parts::text(value, DocumentTextStyle::body(), theme.text, field);
    text->setObjectName(QStringLiteral("capture.tasks.field-value"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(text);
    column->addWidget(field);
}

QWidget* CaptureTasksSheet::detailPage(const CaptureTask& task)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("capture.tasks.detail"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    QLabel* title = Parts::text(task.title, DocumentTextStyle::title3(QFont::DemiBold), theme.text, page);
    title->setObjectName(QStringLiteral("capture.tasks.detail.title"));
    column->addWidget(title);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusRow->addWidget(taskIcon(task, page));
    QLabel* status = Parts::text({}, DocumentTextStyle::subheadline(), theme.text, page);
    status->setObjectName(QStringLiteral("capture.tasks.detail.status"));
    // Captures a copy of the task for the same reason as in taskRow(), and reads now() afresh on
    // every tick.
    addTicking(status, [this, task] {
        QString text = task.statusLabel();
        if (const auto elapsed = task.elapsed(now()))
            text += QStringLiteral(" \u00b7 ") + *elapsed;
        return text;
    });
    statusRow->addWidget(status, 1);
    column->addLayout(statusRow);

    // Optional values get no field at all when absent, so no label stands above an empty line. The
    // task type is added in every case.
    if (task.objective)
        addDetailField(column, QStringLiteral("Request"), *task.objective);
    addDetailField(column, QStringLiteral("Task type"), task.kind);
    if (!task.requestedProviders.empty()) {
        QStringList names;
        for (const QString& provider : task.requestedProviders)
            names.append(CaptureTask::providerName(provider));
        addDetailField(column, QStringLiteral("Requested sources"), names.join(QStringLiteral(", ")));
    }
    if (task.error)
        addDetailField(column, QStringLiteral("What happened"), *task.error);
    if (task.resultSummary) {
        addDetailField(column, QStringLiteral("Result"), *task.resultSummary);
        // The detail and the consumption note qualify a result, so neither appears without a
        // summary.
        if (task.resultDetail)
            addDetailField(column, QStringLiteral("Coverage and limitations"), *task.resultDetail);
        // "none" adds no note and "incorporated" reads as added to the report. Any other value
        // reads as retrieved, and "accepted" gets a second line as well.
        if (task.consumption != QStringLiteral("none")) {
            QLabel* use = Parts::text(task.consumption == QStringLiteral("incorporated") ? tr("Added to report")
                                                                                           : tr("Retrieved"),
                                      DocumentTextStyle::subheadline(QFont::DemiBold), theme.quiet, page);
            use->setObjectName(QStringLiteral("capture.tasks.consumption"));
            column->addWidget(use);
            if (task.consumption == QStringLiteral("accepted")) {
                QLabel* accepted = Parts::text(tr("Accepted for report processing."), DocumentTextStyle::caption(),
                                               theme.secondary, page);
                accepted->setObjectName(QStringLiteral("capture.tasks.accepted"));
                column->addWidget(accepted);
            }
        }
    }
    if (!task.sources.empty()) {
        QLabel* heading = Parts::text(tr("Sources"), DocumentTextStyle::headline(), theme.text, page);
        heading->setObjectName(QStringLiteral("capture.tasks.sources"));
        column->addWidget(heading);
        for (const auto& source : task.sources) {
            const QString name = QStringLiteral("capture.tasks.source.") + source.id;
            // Only https sources open; any other scheme stays text.
            if (source.url && source.url->scheme() == QStringLiteral("https")) {
                auto* link = new Parts::PlainButton(44, page);
                link->setObjectName(name);
                link->setText(source.title);
                link->setAccessibleName(source.title);
                auto* linkRow = new QHBoxLayout(link);
                linkRow->setContentsMargins(0, 0, 0, 0);
                linkRow->setSpacing(6);
                QLabel* linkTitle = Parts::text(source.title, DocumentTextStyle::body(), theme.quiet, link);
                linkTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
                linkRow->addWidget(linkTitle);
                auto* arrow = new Parts::SymbolView(QStringLiteral("arrow.up.right"), theme.quiet, 12, link);
                arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
                linkRow->addWidget(arrow);
                // The click needs its own copy, because the source belongs to a task that may be
                // gone by then.
                const QUrl url = *source.url;
                connect(link, &QAbstractButton::clicked, this, [this, url] {
                    // The scheme is checked again right where the address is handed over, so this
                    // rule holds even if the condition for building the link changes. With an
                    // empty m_openURL the click does nothing.
                    if (url.scheme() == QStringLiteral("https") && m_openURL)
                        m_openURL(url);
                });
                column->addWidget(link, 0, Qt::AlignLeft);
            } else {
                QLabel* text = Parts::text(source.title, DocumentTextStyle::body(), theme.text, page);
                text->setObjectName(name);
                column->addWidget(text);
            }
        }
    }
    return page;
}

} // namespace KestraneDocumentsViews
