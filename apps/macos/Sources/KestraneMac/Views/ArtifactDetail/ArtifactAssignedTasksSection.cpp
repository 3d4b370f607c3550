/*
 * Shows a note's tasks grouped by the person they are assigned to, with a tick, linked names in
 * the title, a due date and a menu for reassigning. setContent stores new content and render
 * reconciles it with the widgets on screen: groups are matched by group id and rows by task id, so
 * what still fits is reused and the rest is retired. Clicks go out through Operations and leave
 * the stored tasks as they are; a change becomes visible when setContent brings the new tasks.
 * Because render may be reached from a signal of a widget it removes, widgets are deleted later
 * rather than at once.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactAssignedTasksSection.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneMarkdownText.h>
#include <KestraneDesignSystem/KestraneToolTip.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneSupport/KestraneDate.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareRules.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTaskAssignmentPresentation.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

ArtifactAssignedTasksSection::Operations ArtifactAssignedTasksSection::Operations::of(MacAppModel& model)
{
    // The closures may outlive the model, so they hold it weakly; without it, ticking and
    // assigning do nothing.
    QPointer<MacAppModel> held(&model);
    Operations operations;
    operations.toggleTask = [held](KestraneTask task) -> QCoro::Task<void> {
        if (held)
            co_await held->toggleTask(std::move(task));
    };
    operations.assignTask = [held](KestraneTask task, std::optional<ArtifactPerson> person) -> QCoro::Task<void> {
        if (held)
            co_await held->assignTask(std::move(task), std::move(person));
    };
    // An opener supplied by the model's collaborators goes first, the desktop's own is used
    // otherwise. The result matters: shareMenu falls back to the clipboard when it is false.
    operations.openURL = [held](const QUrl& url) {
        if (!held || !held->collaborators().openURL)
            return QDesktopServices::openUrl(url);
        return held->collaborators().openURL(url);
    };
    operations.clipboard = CaptureGuideClipboard::system();
    return operations;
}

// The body is percent-encoded before it enters the query, so that its own "&" or "=" cannot split
// it into further items. For "a&b c" the item holds "a%26b%20c" and the result is
// "mailto:?body=a%26b%20c". The query is then handed over fully encoded and parsed strictly, which
// keeps those escapes as they are.
QUrl ArtifactAssignedTasksSection::mailURL(const QString& body)
{
    QUrl url(QStringLiteral("mailto:"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(body)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// The text is captured when the menu is built and does not change afterwards, so a caller whose
// text changes needs a new menu. The menu belongs to the given parent and goes with it.
QMenu* ArtifactAssignedTasksSection::shareMenu(const QString& text, const QString& actionPrefix, const Operations& operations,
                                              QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(QStringLiteral("Copy"));
    copy->setObjectName(actionPrefix + QStringLiteral(".copy"));
    QObject::connect(copy, &QAction::triggered, menu, [clipboard = operations.clipboard, text] {
        if (clipboard)
            clipboard->setText(text);
    });
    QAction* email = menu->addAction(QStringLiteral("Email…"));
    email->setObjectName(actionPrefix + QStringLiteral(".email"));
    // Held weakly: the alert below opens over the owner's window while the owner exists, and
    // without a parent otherwise.
    QPointer<QWidget> owner(parent);
    QObject::connect(email, &QAction::triggered, menu,
                     [open = operations.openURL, clipboard = operations.clipboard, text, actionPrefix, owner] {
                         if (open && open(mailURL(text)))
                             return;
                         // Nothing would show: the text goes to the clipboard instead, and the user is told.
                         if (clipboard)
                             clipboard->setText(text);
                         auto* alert = new KestraneAlert(owner ? owner->window() : nullptr);
                         alert->setObjectName(actionPrefix + QStringLiteral(".noMail"));
                         // open returns at once and nobody keeps the alert, so it has to delete
                         // itself when closed.
                         alert->setAttribute(Qt::WA_DeleteOnClose);
                         alert->setText(QStringLiteral("No mail app could be opened"));
                         alert->setInformativeText(QStringLiteral(
                             "Kestrane copied the text instead, so you can paste it into a message."));
                         alert->addButton(QStringLiteral("OK"), KestraneAlert::Role::accept,
                                          actionPrefix + QStringLiteral(".noMail.ok"));
                         alert->open();
                     });
    return menu;
}

QToolButton* ArtifactAssignedTasksSection::shareTasksButton(const QString& text, const QString& actionPrefix,
                                                            const Operations& operations, QWidget* parent)
{
    auto* share = new QToolButton(parent);
    share->setText(QStringLiteral("Share tasks"));
    share->setIcon(KestraneSymbol::icon(QStringLiteral("square.and.arrow.up")));
    share->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    share->setAutoRaise(true);
    share->setMinimumHeight(44);
    share->setPopupMode(QToolButton::InstantPopup);
    // The button is the menu's parent, so retiring the button takes the menu and its captured text
    // along.
    share->setMenu(shareMenu(text, actionPrefix, operations, share));
    return share;
}

ArtifactAssignedTasksSection::ArtifactAssignedTasksSection(Artifact artifact, std::vector<KestraneTask> tasks,
                                                           std::vector<ArtifactPerson> people,
                                                           std::function<void(const ArtifactPerson&)> openPerson,
                                                           Operations operations, QWidget* parent)
    : QWidget(parent)
    , m_artifact(std::move(artifact))
    , m_tasks(std::move(tasks))
    , m_people(std::move(people))
    , m_openPerson(std::move(openPerson))
    , m_operations(std::move(operations))
{
    setObjectName(QStringLiteral("assignedTasks"));
    // The layout must exist before render, which empties and refills it.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    render();
}

void ArtifactAssignedTasksSection::setContent(Artifact artifact, std::vector<KestraneTask> tasks,
                                              std::vector<ArtifactPerson> people)
{
    // The same content keeps the rows, and a menu open on one of them.
    if (tasks == m_tasks && people == m_people && artifact == m_artifact)
        return;
    // The three are replaced together before rendering, because groups, names and share texts are
    // worked out from their combination. The artifact takes part in the comparison above since
    // display names and share texts are made with it.
    m_artifact = std::move(artifact);
    m_tasks = std::move(tasks);
    m_people = std::move(people);
    render();
}

void ArtifactAssignedTasksSection::retire(QWidget* widget)
{
    // It may be the sender of what led here (a tick, a menu's item): it
    // leaves the screen and the section now (nothing finds it by its name
    // any more) and goes once control is back in the event loop.
    if (!widget)
        return;
    // Hidden first, since a visible widget without a parent would be a window of its own.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void ArtifactAssignedTasksSection::render()
{
    // Every group and row leaves the layouts and is laid out again in the
    // new order; what is still shown is kept, the rest goes. What is new
    // shows only once the layouts are whole again: showing a widget lays out
    // its shown ancestors at once, and a page laid out around a half-filled
    // section squeezes everything above it and jumps.
    std::vector<QWidget*> appearing;
    // Deleting a layout item does not delete the widget it held, so the blocks and dividers
    // survive this and can be laid out again.
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    // The hairlines between rows and between groups stay too, in order: a
    // hairline made again would show anew and lay the page out meanwhile.
    const auto hairline = [&appearing](std::vector<QPointer<QWidget>>& kept, std::size_t& used, double opacity,
                                       QWidget* parent) {
        // Hairlines are handed out by position, with `used` as the cursor. With three kept and two
        // tasks to show, one hairline is needed: the first is reused and retireUnused removes the
        // other two. A slot whose widget has gone is filled with a new one.
        if (used < kept.size() && kept[used]) {
            if (kept[used]->parentWidget() != parent)
                kept[used]->setParent(parent);
            return kept[used++].data();
        }
        QWidget* made = ScreenParts::hairline(Qt::Horizontal, opacity, parent);
        appearing.push_back(made);
        if (used < kept.size())
            kept[used] = made;
        else
            kept.emplace_back(made);
        ++used;
        return made;
    };
    const auto retireUnused = [](std::vector<QPointer<QWidget>>& kept, std::size_t used) {
        for (std::size_t i = used; i < kept.size(); ++i)
            retire(kept[i]);
        kept.resize(std::min(used, kept.size()));
    };
    std::size_t dividersUsed = 0;
    // The old maps serve as the list of what may be reused. Whatever is taken over is erased from
    // them, so what remains at the end has no place in the new content. The clear calls are needed
    // because a moved-from map is not guaranteed to be empty.
    std::map<QString, Group> groupsBefore = std::move(m_groups);
    std::map<QString, TaskRow> rowsBefore = std::move(m_rows);
    m_groups.clear();
    m_rows.clear();

    const auto groups = ArtifactTaskAssignmentPresentation::groups(m_tasks, m_people);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& shown = groups[g];
        const QString base = QStringLiteral("assignedTasks.group.") + shown.id;
        Group group;
        // A kept block must also agree on whether it has a person, because makeGroup chose its
        // symbol by that and render does not change it.
        if (auto kept = groupsBefore.find(shown.id);
            kept != groupsBefore.end() && kept->second.block && kept->second.assigned == shown.person.has_value()) {
            // A copy, taken before erase ends the entry it comes from. It goes back into m_groups
            // once it is complete.
            group = kept->second;
            groupsBefore.erase(kept);
        } else {
            group = makeGroup(shown.id, shown.person.has_value());
        }
        const QString name = shown.person ? artifactPersonDisplayName(*shown.person, m_artifact) : QStringLiteral("Unassigned");
        // Name and count are set on kept blocks too, as a renamed person or a moved task leaves
        // the group's id the same.
        group.name->setText(name);
        group.count->setText(QString::number(shown.tasks.size()));
        const QString shareText =
            shown.person ? TaskListShareText::content(m_artifact, *shown.person, shown.tasks, m_operations.formatDate) : QString();
        // The menu captured its text when it was built, so a different text needs a new button.
        // With the same text the button stays, along with a menu open on it.
        if (group.share && (!shown.person || shareText != group.shareText)) {
            retire(group.share);
            // retire deletes later, so the pointer would not be null yet; clearing it is what
            // makes the next test build the replacement.
            group.share.clear();
        }
        if (shown.person && !group.share) {
            group.share = shareTasksButton(shareText, QStringLiteral("assignedTasks.share"), m_operations, group.block);
            group.share->setObjectName(base + QStringLiteral(".share"));
            // The header ends in a stretch, so a button added after it lands at the right edge.
            group.header->addWidget(group.share);
            appearing.push_back(group.share);
        }
        if (group.share)
            KestraneToolTip::setPlain(group.share, QStringLiteral("Share ") + name + QStringLiteral("'s task list"));
        group.shareText = shareText;

        // Item 0 is the header and stays. The rows and hairlines behind it leave the layout, but
        // their widgets live on for reuse.
        while (group.column->count() > 1)
            delete group.column->takeAt(1);
        std::size_t hairlinesUsed = 0;
        for (std::size_t t = 0; t < shown.tasks.size(); ++t) {
            const KestraneTask& task = shown.tasks[t];
            TaskRow row;
            const auto kept = rowsBefore.find(task.taskId);
            // A row stays while its task reads the same but for its tick:
            // ticked here or elsewhere, it changes the tick and nothing else.
            // The service's answer to a tick also stamps when it was done and
            // changed, which the row does not show.
            KestraneTask ticked = task;
            if (kept != rowsBefore.end()) {
                // With the kept row's tick and its two stamps copied in, the comparison below
                // covers the remaining fields alone. A task that was merely ticked compares equal
                // and keeps its row; one with a new due date does not, and its old row stays in
                // rowsBefore to be retired.
                ticked.completed = kept->second.task.completed;
                ticked.completedAt = kept->second.task.completedAt;
                ticked.updatedAt = kept->second.task.updatedAt;
            }
            if (kept != rowsBefore.end() && kept->second.widget && kept->second.task == ticked) {
                row = kept->second;
                rowsBefore.erase(kept);
                // A reassigned task takes its row along to the new group. Moving it out of the old
                // block also keeps it alive when that block is retired below.
                if (row.widget->parentWidget() != group.block)
                    row.widget->setParent(group.block);
                if (row.linked != m_people || row.task.title != task.title) {
                    // The title follows the people its names link to.
                    auto* line = static_cast<QHBoxLayout*>(row.widget->layout());
                    // The links in a title are positions in m_people, so even a mere change of
                    // order would make an old title open the wrong person.
                    QWidget* title = taskTitle(task, row.widget);
                    // replaceWidget returns the old layout item for the caller to delete, or null
                    // when the old title was not found. In that case the unused new title is
                    // dropped and the row keeps the old one.
                    if (QLayoutItem* replaced = line->replaceWidget(row.title, title)) {
                        delete replaced;
                        retire(row.title);
                        row.title = title;
                        row.linked = m_people;
                        appearing.push_back(title);
                    } else {
                        delete title;
                    }
                }
                // Needed for kept rows as well, so that the next click sends the task in its
                // present state. The menu is brought up to date for the same reason: people may
                // have come, left or been renamed.
                showCompletion(row, task);
                fillReassignMenu(row.menu, task.taskId);
            } else {
                row = taskRow(task, group.block);
            }
            group.column->addWidget(row.widget);
            // Kept rows are listed along with new ones because setParent hides a widget, so a row
            // that changed groups has to be shown again. For a row already visible, show changes
            // nothing.
            appearing.push_back(row.widget);
            m_rows[task.taskId] = row;
            if (t + 1 < shown.tasks.size())
                group.column->addWidget(hairline(group.hairlines, hairlinesUsed, 0.4, group.block));
        }
        retireUnused(group.hairlines, hairlinesUsed);
        m_layout->addWidget(group.block);
        appearing.push_back(group.block);
        // The group is a local copy, so it is stored after its share button, share text and
        // hairlines have been settled; later changes to it would be lost.
        m_groups[shown.id] = group;
        if (g + 1 < groups.size()) {
            QWidget* divider = hairline(m_dividers, dividersUsed, 0.65, this);
            divider->setObjectName(QStringLiteral("assignedTasks.groupDivider"));
            m_layout->addWidget(divider);
        }
    }
    retireUnused(m_dividers, dividersUsed);
    // What is left in the two maps belongs to tasks and groups no longer shown. By now the reused
    // rows sit in their new blocks, so retiring an old block cannot take one of them with it.
    for (auto& [id, row] : rowsBefore)
        retire(row.widget);
    for (auto& [id, group] : groupsBefore)
        retire(group.block);
    // Runs last, when the layouts are complete again, so that showing a widget lays out the
    // finished section.
    for (QWidget* widget : appearing)
        widget->show();
}

// Builds the parts of a group that stay the same for its life. The name and count start empty and
// there is no share button yet, because render fills these in for new and kept groups alike.
ArtifactAssignedTasksSection::Group ArtifactAssignedTasksSection::makeGroup(const QString& id, bool assigned)
{
    const QString base = QStringLiteral("assignedTasks.group.") + id;
    Group group;
    group.assigned = assigned;
    group.block = new QWidget(this);
    group.block->setObjectName(base);
    group.column = new QVBoxLayout(group.block);
    group.column->setContentsMargins(0, 0, 0, 0);
    group.column->setSpacing(0);
    group.header = new QHBoxLayout;
    group.header->setSpacing(8);
    // A group is one person's (or nobody's) for its life: its id says which.
    group.header->addWidget(ScreenParts::symbol(assigned ? QStringLiteral("person.crop.circle")
                                                         : QStringLiteral("person.crop.circle.badge.questionmark"),
                                                14, KestraneColor::interactiveFill(), group.block));
    group.name = ScreenParts::label(QString(), KestraneFont::system(11, QFont::Bold), KestraneColor::textSecondary(),
                                    base + QStringLiteral(".name"), group.block);
    group.header->addWidget(group.name);
    group.count = ScreenParts::label(QString(), KestraneFont::system(10, QFont::Bold), KestraneColor::textTertiary(),
                                     base + QStringLiteral(".count"), group.block);
    group.header->addWidget(group.count);
    group.header->addStretch(1);
    // The header has to be the column's first item, since render empties the column from index 1
    // on.
    group.column->addLayout(group.header);
    return group;
}

// The references are listed in the order of m_people, so the index a clicked link reports is a
// position in that list. render builds a new title when the people change, which keeps the two in
// step.
QWidget* ArtifactAssignedTasksSection::taskTitle(const KestraneTask& task, QWidget* parent)
{
    QList<KestranePersonReference> references;
    for (const auto& person : m_people)
        references.append({person.personId, person.name});
    auto* title = new KestraneLinkedPeopleText(
        task.title, references,
        [this](qsizetype index) {
            // The list is read at the time of the click, so the index is checked against its
            // present size before use.
            if (m_openPerson && index >= 0 && static_cast<std::size_t>(index) < m_people.size())
                m_openPerson(m_people[static_cast<std::size_t>(index)]);
        },
        parent);
    title->setObjectName(QStringLiteral("assignedTasks.task.") + task.taskId + QStringLiteral(".title"));
    QFont font = KestraneFont::system(14, QFont::Medium);
    font.setStrikeOut(task.completed);
    title->setFont(font);
    // Records what the font shows, so showCompletion can tell whether the strike-through has to
    // change.
    title->setProperty("struckThrough", task.completed);
    return title;
}

ArtifactAssignedTasksSection::TaskRow ArtifactAssignedTasksSection::taskRow(const KestraneTask& task, QWidget* parent)
{
    const QString base = QStringLiteral("assignedTasks.task.") + task.taskId;
    TaskRow made;
    made.task = task;
    auto* row = new QWidget(parent);
    made.widget = row;
    row->setObjectName(base);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // Has no picture, accessible name or click handler yet; showCompletion gives it these, for new
    // and kept rows alike.
    auto* toggle = new QPushButton(row);
    toggle->setObjectName(base + QStringLiteral(".toggle"));
    toggle->setFlat(true);
    toggle->setFixedSize(44, 44);
    toggle->setIconSize(QSize(18, 18));
    made.toggle = toggle;
    layout->addWidget(toggle);

    // Centred in the row like the tick and the menu: unaligned, the title would
    // take the row's whole height and draw its text at the top, above the tick.
    made.title = taskTitle(task, row);
    // Remembers the people this title was linked with, so render can see when it has to be
    // rebuilt.
    made.linked = m_people;
    // Called once the toggle and the title are both in place, because it works on the two through
    // the row.
    showCompletion(made, task);
    layout->addWidget(made.title, 1, Qt::AlignVCenter);

    // A due value that yields no date adds no label. The formatter from the operations goes first;
    // without one, the date is written in medium form for the default locale and the system's time
    // zone.
    if (const auto due = kestraneFromISO8601(task.dueAt)) {
        const QString text = m_operations.formatDate
            ? m_operations.formatDate(*due)
            : KestranePlatform::LocalizedDateFormatter::shared(QLocale(), QTimeZone::systemTimeZone()).mediumDate(*due);
        layout->addWidget(ScreenParts::label(text, KestraneFont::system(11), KestraneColor::textSecondary(),
                                             base + QStringLiteral(".due"), row));
    }

    auto* reassign = new QToolButton(row);
    reassign->setObjectName(base + QStringLiteral(".reassign"));
    reassign->setText(QStringLiteral("Reassign"));
    reassign->setIcon(KestraneSymbol::icon(QStringLiteral("person.crop.circle")));
    reassign->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    reassign->setAutoRaise(true);
    reassign->setMinimumHeight(44);
    reassign->setPopupMode(QToolButton::InstantPopup);
    // The style draws a menu's arrow under the label's last letter; here it
    // stands after the label, on its line.
    reassign->setStyleSheet(QStringLiteral("QToolButton { padding-right: 14px; }"
                                           "QToolButton::menu-indicator { subcontrol-origin: padding;"
                                           " subcontrol-position: center right; }"));
    // The title can be fixed in here because a task whose title changes gets a new row.
    reassign->setAccessibleName(QStringLiteral("Reassign ") + task.title);
    made.menu = new QMenu(reassign);
    QAction* unassigned = made.menu->addAction(QStringLiteral("Unassigned"));
    unassigned->setObjectName(QStringLiteral("assignedTasks.assign.unassigned"));
    // Captures the id rather than the task, so that assign sends the task as it stands at the time
    // of the click.
    connect(unassigned, &QAction::triggered, this, [this, id = task.taskId] { assign(id, std::nullopt); });
    // fillReassignMenu takes the items after the separator as the people's, so this has to be
    // added before it is called.
    made.menu->addSeparator();
    fillReassignMenu(made.menu, task.taskId);
    reassign->setMenu(made.menu);
    layout->addWidget(reassign);
    return made;
}

void ArtifactAssignedTasksSection::showCompletion(TaskRow& row, const KestraneTask& task)
{
    row.task = task;
    if (QPushButton* toggle = row.toggle) {
        const QString symbol = task.completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
        // The symbol's name is kept on the button so that the picture is drawn again only when the
        // tick really changes.
        if (toggle->property("symbol").toString() != symbol) {
            toggle->setIcon(QIcon(QPixmap::fromImage(
                KestraneSymbol::image(symbol, 36, task.completed ? KestraneColor::success() : KestraneColor::accent()))));
            toggle->setProperty("symbol", symbol);
        }
        toggle->setAccessibleName(task.completed ? QStringLiteral("Mark incomplete") : QStringLiteral("Mark complete"));
        // The tick acts on the task as it stands now.
        disconnect(toggle, &QPushButton::clicked, this, nullptr);
        // Captures a copy of the task as it is now. The disconnect before it keeps a single
        // handler: without it, a row made once and kept through two renders would send three
        // toggles for one click.
        connect(toggle, &QPushButton::clicked, this, [this, task] {
            if (m_operations.toggleTask)
                m_running.keep(m_operations.toggleTask(task));
        });
    }
    // Only the strike-through is altered in the title's font, and only when it differs, so an
    // unchanged title is left alone.
    if (QWidget* title = row.title; title && title->property("struckThrough").toBool() != task.completed) {
        QFont font = title->font();
        font.setStrikeOut(task.completed);
        title->setFont(font);
        title->setProperty("struckThrough", task.completed);
    }
}

void ArtifactAssignedTasksSection::fillReassignMenu(QMenu* menu, const QString& taskID)
{
    if (!menu)
        return;
    // The people's items follow the separator. Each person keeps their item
    // where it is (renamed if need be), a new person's is put in its place,
    // one who left loses theirs; the others are never taken out, so an open
    // menu keeps its highlight.
    const QString prefix = QStringLiteral("assignedTasks.assign.");
    std::map<QString, QAction*> before;
    // Stays 0 until the separator is found. With Unassigned, separator, Ana, Bo the separator is
    // at 1, so this becomes 2 and the items of Ana and Bo are collected by object name.
    int first = 0;
    const QList<QAction*> actions = menu->actions();
    for (int i = 0; i < actions.size(); ++i) {
        if (first > 0)
            before[actions[i]->objectName()] = actions[i];
        else if (actions[i]->isSeparator())
            first = i + 1;
    }
    // People still present move from `before` to here, which leaves in `before` exactly the items
    // of those who left.
    std::map<QString, QAction*> kept;
    for (const auto& person : m_people) {
        const QString name = prefix + person.personId;
        if (auto found = before.find(name); found != before.end()) {
            kept.insert(*found);
            before.erase(found);
        }
    }
    for (auto& [name, action] : before) {
        menu->removeAction(action);
        // Deleted later because the item may be the one whose click led here.
        action->deleteLater();
    }
    // The index where the next person's item belongs. If Ana and Cy have items at 2 and 3 and the
    // people are now Ana, Bo, Cy, then Ana is already in place, Bo goes in before Cy at 3, and Cy
    // is found in place at 4.
    int place = first;
    for (const auto& person : m_people) {
        const QString name = prefix + person.personId;
        QAction* item = nullptr;
        if (auto found = kept.find(name); found != kept.end()) {
            item = found->second;
        } else {
            item = new QAction(menu);
            item->setObjectName(name);
            connect(item, &QAction::triggered, this,
                    [this, taskID, personID = person.personId] { assign(taskID, personID); });
        }
        // Qt reads an ampersand in a menu text as a shortcut mark, so the name is passed through
        // KestraneMnemonicText::literal first.
        const QString text = KestraneMnemonicText::literal(artifactPersonDisplayName(person, m_artifact));
        if (item->text() != text)
            item->setText(text);
        // Read again for each person, because an insertion in the previous round shifts the items
        // behind it.
        const QList<QAction*> now = menu->actions();
        // Null past the end, which makes insertAction append the item.
        QAction* atPlace = place < now.size() ? now[place] : nullptr;
        if (atPlace != item)
            menu->insertAction(atPlace, item);
        ++place;
    }
}

// Looks the task and person up by id when the menu is used, so the operation gets their current
// values. A null person id means unassigned and is passed on as no person; a task no longer listed
// ends the call.
void ArtifactAssignedTasksSection::assign(const QString& taskID, const std::optional<QString>& personID)
{
    if (!m_operations.assignTask)
        return;
    const auto task = std::find_if(m_tasks.begin(), m_tasks.end(),
                                   [&](const KestraneTask& listed) { return listed.taskId == taskID; });
    if (task == m_tasks.end())
        return;
    std::optional<ArtifactPerson> person;
    if (personID) {
        const auto found = std::find_if(m_people.begin(), m_people.end(),
                                        [&](const ArtifactPerson& listed) { return listed.personId == *personID; });
        // Without this return, choosing someone who has since left the list would go on with no
        // person and unassign the task.
        if (found == m_people.end())
            return;
        person = *found;
    }
    // The returned task is kept in m_running while it works; the rows change when new content
    // arrives through setContent.
    m_running.keep(m_operations.assignTask(*task, std::move(person)));
}

} // namespace KestraneMac
