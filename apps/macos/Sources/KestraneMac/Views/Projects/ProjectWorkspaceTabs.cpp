/*
 * Draws a project's tasks, documents and people as vertical lists of rows. Each tab connects one
 * of the model's change signals to the shared rebuild and then calls it once itself; a rebuild
 * empties the column and has the tab's fill read the model afresh and pass its finished rows to
 * addRow. Rows are replaced, not updated, so a pressed tick changes its look when the model
 * signals and the list is rebuilt. Object names are the link between old and new widgets: row
 * names carry the record's id, control names are the same from row to row, and rebuild uses both
 * to put the keyboard focus back.
 */
#include <KestraneMac/Views/Projects/ProjectWorkspaceTabs.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneSupport/KestraneDate.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>
#include <KestraneMac/Views/Projects/ProjectArtifactRow.h>

#include <KestranePlatform/LocalizedDateFormatter.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QApplication>
#include <QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace KestraneMac {

// ---- Frame

ProjectTabBody::ProjectTabBody(MacAppModel& model, const QLocale& locale, const QTimeZone& timeZone, QWidget* parent)
    : QWidget(parent), m_model(&model), m_locale(locale), m_timeZone(timeZone)
{
    // The column grows to 760 and the stretch takes what is left, so in a wide window the list
    // keeps to the leading edge. At a width of 1000 the margins leave 936: 760 for the column and
    // 176 beside it. At 600 the column gets all 536.
    auto* centring = new QHBoxLayout(this);
    centring->setContentsMargins(32, 32, 32, 32);
    m_column = new QWidget(this);
    m_column->setMaximumWidth(760);
    centring->addWidget(m_column, 1);
    centring->addStretch(0);
    // The layout belongs to m_column. rebuild casts it back to QVBoxLayout, so its type must
    // change in both places.
    new QVBoxLayout(m_column);
    m_column->layout()->setContentsMargins(0, 0, 0, 0);
    m_column->layout()->setSpacing(0);
}

// Runs in a fixed order: note the focus and its fallbacks, clear the column, fill it, then restore
// the focus. The notes must come first because they are read from the old widgets and the old
// m_rowNames.
void ProjectTabBody::rebuild()
{
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    // A control focused in a row hands the focus on to the same control of
    // the new row of that name (a tick pressed from the keyboard stays with
    // its task). Where that row went, it goes on as it would from a removed
    // widget: to the same control of the row that took its place, else of
    // the row above at the foot, else to the control after the list. The
    // window's focus counts while another window has the keyboard, so that
    // it comes back there. It lets go first: a focused widget leaving would
    // pass the focus on to whatever comes next.
    QStringList rowsInTurn;
    QString controlName;
    QPointer<QWidget> pastTheList;
    QWidget* focused = window()->focusWidget();
    const bool handsOn = focused && m_column->isAncestorOf(focused);
    if (handsOn) {
        controlName = focused->objectName();
        // Climbs from the control to the nearest ancestor with a name, which is the row as long as
        // nothing named sits between the two. A name that is not in m_rowNames gives no neighbours
        // to fall back on.
        QString rowName;
        for (QWidget* up = focused->parentWidget(); up && up != m_column && rowName.isEmpty(); up = up->parentWidget())
            rowName = up->objectName();
        const qsizetype at = m_rowNames.indexOf(rowName);
        if (!rowName.isEmpty())
            rowsInTurn << rowName;
        // Lists the rows to try: the same one, those below it going down, then those above it
        // going up. With rows A, B, C, D and the focus in C, at is 2 and the order is C, D, B, A.
        if (at >= 0) {
            rowsInTurn << m_rowNames.mid(at + 1);
            for (qsizetype before = at - 1; before >= 0; --before)
                rowsInTurn << m_rowNames.at(before);
        }
        // The focus chain is a ring, so the walk ends when it comes back to the focused control.
        // It takes the first widget outside the column that Tab could reach in this window. It has
        // to run before the rows go, as they are the starting point.
        for (QWidget* next = focused->nextInFocusChain(); next && next != focused; next = next->nextInFocusChain()) {
            if (!m_column->isAncestorOf(next) && next->window() == focused->window() && (next->focusPolicy() & Qt::TabFocus)
                && next->isVisible() && next->isEnabled()) {
                pastTheList = next;
                break;
            }
        }
        focused->clearFocus();
    }
    // addRow appends to this list during fill, so the old names go once the fallback order has
    // been taken from them.
    m_rowNames.clear();
    ScreenParts::clear(column);
    // The fill overrides use m_model without a check and rely on this one. Once the model is gone
    // the column stays empty.
    if (m_model)
        fill(column);
    // Takes the spare height, so that a short list stays at the top instead of spreading out.
    column->addStretch(1);
    if (!handsOn)
        return;
    for (const QString& rowName : std::as_const(rowsInTurn)) {
        QWidget* row = m_column->findChild<QWidget*>(rowName);
        // A row that lacks the control is passed over for the next name. An unnamed control is not
        // looked up at all, because findChild with a null name would match the first widget it
        // meets.
        if (auto* again = row && !controlName.isEmpty() ? row->findChild<QWidget*>(controlName) : nullptr) {
            again->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // Reached when none of the rows has the control, as when the last task has left the list.
    if (pastTheList)
        pastTheList->setFocus(Qt::TabFocusReason);
}

// Takes over a row made without a parent: adding it to the padded widget's layout gives it one.
// The row must have its object name by now, since it is recorded here. The padded widget stays
// unnamed so that rebuild's climb passes over it.
void ProjectTabBody::addRow(QVBoxLayout* column, QWidget* row)
{
    m_rowNames << row->objectName();
    auto* padded = new QWidget(m_column);
    auto* layout = new QVBoxLayout(padded);
    layout->setContentsMargins(0, 12, 0, 12);
    layout->addWidget(row);
    column->addWidget(padded);
    column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.45, m_column));
}

// ---- Tasks

std::optional<QString> ProjectTasksTab::dueDateText(const KestraneTask& task, const QLocale& locale,
                                                    const QTimeZone& timeZone)
{
    // A missing date and one that cannot be parsed both give nullopt, and fill then leaves the
    // label out. The zone matters even without a time, as one instant can fall on different days
    // in two zones.
    if (!task.dueAt)
        return std::nullopt;
    const auto due = kestraneFromISO8601(*task.dueAt);
    if (!due)
        return std::nullopt;
    return KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone).mediumDate(*due);
}

ProjectTasksTab::ProjectTasksTab(MacAppModel& model, const QLocale& locale, const QTimeZone& timeZone, QWidget* parent)
    : ProjectTabBody(model, locale, timeZone, parent)
{
    setObjectName(QStringLiteral("project.tasks"));
    connect(&model, &MacAppModel::projectTasksChanged, this, &ProjectTasksTab::rebuild);
    // Called here and not in the base constructor, where fill is still pure virtual.
    rebuild();
}

void ProjectTasksTab::fill(QVBoxLayout* column)
{
    const std::vector<KestraneTask>& tasks = m_model->projectTasks();
    if (tasks.empty()) {
        column->addWidget(new ProjectEmptyState(QStringLiteral("checkmark.circle"), QStringLiteral("No Project tasks"),
                                                QStringLiteral("Tasks linked to meetings and work on this Project will appear here.")));
        return;
    }
    for (const KestraneTask& task : tasks) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("project.task.") + task.taskId);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        auto* toggle = new QToolButton(row);
        // The same name in each row, which lets rebuild find the toggle of a neighbouring row when
        // this task is gone.
        toggle->setObjectName(QStringLiteral("project.task.toggle"));
        toggle->setAutoRaise(true);
        toggle->setIcon(QIcon(QPixmap::fromImage(
            KestraneSymbol::image(task.completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 36,
                                  task.completed ? KestraneColor::success() : KestraneColor::accent()))));
        ScreenParts::makeRoundTick(toggle, 18);
        // Names what a click will do, not the present state: a completed task reads "Mark
        // incomplete". The button shows just an icon, so the tooltip repeats it.
        toggle->setAccessibleName(task.completed ? QStringLiteral("Mark incomplete") : QStringLiteral("Mark complete"));
        toggle->setToolTip(toggle->accessibleName());
        // Captures its own copy of the task, because the loop's reference points into the model's
        // list, which may change before the click.
        connect(toggle, &QToolButton::clicked, this, [model = m_model, task] {
            // Runs to its end even when the tab goes meanwhile.
            if (model)
                QCoro::connect(model->toggleTask(task), model.data(), [] {});
        });
        line->addWidget(toggle);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        QFont titleFont = KestraneFont::system(14, QFont::Medium);
        titleFont.setStrikeOut(task.completed);
        texts->addWidget(ScreenParts::label(task.title, titleFont, KestraneColor::textPrimary(),
                                                  QStringLiteral("project.task.title"), row));
        // The fallback stands in for an absent assignee only; an empty string would be shown as it
        // is.
        texts->addWidget(ScreenParts::label(task.assignedTo.value_or(QStringLiteral("Unassigned")),
                                                  KestraneFont::system(11), KestraneColor::textSecondary(),
                                                  QStringLiteral("project.task.assignee"), row));
        line->addLayout(texts);
        // Pushes the due date to the trailing edge.
        line->addStretch(1);
        if (const auto due = dueDateText(task, m_locale, m_timeZone))
            line->addWidget(ScreenParts::label(*due, KestraneFont::system(11), KestraneColor::textSecondary(),
                                                     QStringLiteral("project.task.due"), row));
        addRow(column, row);
    }
}

// ---- Documents

std::vector<Artifact> ProjectDocumentsTab::documents(const std::vector<Artifact>& projectArtifacts)
{
    std::vector<Artifact> kept;
    for (const Artifact& artifact : projectArtifacts) {
        // The match is exact and case-sensitive, and the kept artifacts are copies.
        if (artifact.type == QLatin1String("document"))
            kept.push_back(artifact);
    }
    return kept;
}

ProjectDocumentsTab::ProjectDocumentsTab(MacAppModel& model, const QLocale& locale, const QTimeZone& timeZone,
                                         QWidget* parent)
    : ProjectTabBody(model, locale, timeZone, parent)
{
    setObjectName(QStringLiteral("project.documents"));
    // The signal covers the project's whole artifact list, so a change to a meeting rebuilds this
    // tab too.
    connect(&model, &MacAppModel::projectArtifactsChanged, this, &ProjectDocumentsTab::rebuild);
    rebuild();
}

void ProjectDocumentsTab::fill(QVBoxLayout* column)
{
    const std::vector<Artifact> listed = documents(m_model->projectArtifacts());
    // Tested after filtering: a project with two meetings and no document still shows the empty
    // state.
    if (listed.empty()) {
        column->addWidget(new ProjectEmptyState(QStringLiteral("doc"), QStringLiteral("No Project documents"),
                                                QStringLiteral("Documents linked to this Project will appear here.")));
        return;
    }
    const auto& formatter = KestranePlatform::LocalizedDateFormatter::shared(m_locale, m_timeZone);
    for (const Artifact& document : listed) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("project.document.") + document.artifactId);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        // Aligned to the top so that the symbol stays level with the title instead of centring on
        // both lines of text.
        line->addWidget(ScreenParts::symbol(QStringLiteral("doc.fill"), 16, KestraneColor::interactiveFill(), row),
                        0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(ScreenParts::label(document.title, KestraneFont::ktInterface(), KestraneColor::textPrimary(),
                                                  QStringLiteral("project.document.title"), row));
        texts->addWidget(ScreenParts::label(formatter.mediumDateShortTime(document.displayDate()),
                                                  KestraneFont::system(11), KestraneColor::textSecondary(),
                                                  QStringLiteral("project.document.date"), row));
        // The texts take the spare width themselves, so this row needs no stretch after them.
        line->addLayout(texts, 1);
        addRow(column, row);
    }
}

// ---- People

ProjectPeopleTab::ProjectPeopleTab(MacAppModel& model, QWidget* parent)
    : ProjectTabBody(model, QLocale(), QTimeZone::systemTimeZone(), parent)
{
    // No dates are shown here, so this tab takes no locale or zone and hands the base the default
    // ones.
    setObjectName(QStringLiteral("project.people"));
    connect(&model, &MacAppModel::projectMembersChanged, this, &ProjectPeopleTab::rebuild);
    rebuild();
}

void ProjectPeopleTab::fill(QVBoxLayout* column)
{
    const std::vector<ProjectMember>& members = m_model->projectMembers();
    if (members.empty()) {
        column->addWidget(new ProjectEmptyState(QStringLiteral("person.2"), QStringLiteral("No Project members"),
                                                QStringLiteral("People added to this Project will appear here.")));
        return;
    }
    for (const ProjectMember& member : members) {
        auto* row = new QWidget;
        // Keyed by the user's id, so two members with the same name remain separate rows.
        row->setObjectName(QStringLiteral("project.member.") + member.userId);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(new KestraneAvatar(member.name, 34, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(ScreenParts::label(member.name, KestraneFont::system(13, QFont::DemiBold),
                                                  KestraneColor::textPrimary(), QStringLiteral("project.member.name"), row));
        texts->addWidget(ScreenParts::label(member.email, KestraneFont::system(11), KestraneColor::textSecondary(),
                                                  QStringLiteral("project.member.email"), row));
        line->addLayout(texts);
        line->addStretch(1);
        line->addWidget(ScreenParts::label(ProjectArtifactRow::capitalizedWords(member.role),
                                                 KestraneFont::system(10, QFont::DemiBold), KestraneColor::textSecondary(),
                                                 QStringLiteral("project.member.role"), row));
        addRow(column, row);
    }
}

} // namespace KestraneMac
