#include <KestraneMac/Views/ArtifactDetail/ArtifactAssignedTasksSection.h>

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
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace KestraneMac {

ArtifactAssignedTasksSection::Operations ArtifactAssignedTasksSection::Operations::of(MacAppModel& model)
{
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
    operations.openURL = [held](const QUrl& url) {
        if (held && held->collaborators().openURL)
            held->collaborators().openURL(url);
        else
            QDesktopServices::openUrl(url);
    };
    operations.clipboard = CaptureGuideClipboard::system();
    return operations;
}

QUrl ArtifactAssignedTasksSection::mailURL(const QString& body)
{
    QUrl url(QStringLiteral("mailto:"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(body)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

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
    QObject::connect(email, &QAction::triggered, menu, [open = operations.openURL, text] {
        if (open)
            open(mailURL(text));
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
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    render();
}

void ArtifactAssignedTasksSection::setContent(std::vector<KestraneTask> tasks, std::vector<ArtifactPerson> people)
{
    // The same content keeps the rows, and a menu open on one of them.
    if (tasks == m_tasks && people == m_people)
        return;
    m_tasks = std::move(tasks);
    m_people = std::move(people);
    render();
}

void ArtifactAssignedTasksSection::render()
{
    ScreenParts::clear(m_layout);
    const auto groups = ArtifactTaskAssignmentPresentation::groups(m_tasks, m_people);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        const QString base = QStringLiteral("assignedTasks.group.") + group.id;
        auto* block = new QWidget(this);
        block->setObjectName(base);
        auto* column = new QVBoxLayout(block);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* header = new QHBoxLayout;
        header->setSpacing(8);
        header->addWidget(ScreenParts::symbol(group.person ? QStringLiteral("person.crop.circle")
                                                           : QStringLiteral("person.crop.circle.badge.questionmark"),
                                              14, KestraneColor::interactiveFill(), block));
        const QString name = group.person ? artifactPersonDisplayName(*group.person, m_artifact) : QStringLiteral("Unassigned");
        header->addWidget(ScreenParts::label(name, KestraneFont::system(11, QFont::Bold), KestraneColor::textSecondary(),
                                             base + QStringLiteral(".name"), block));
        header->addWidget(ScreenParts::label(QString::number(group.tasks.size()), KestraneFont::system(10, QFont::Bold),
                                             KestraneColor::textTertiary(), base + QStringLiteral(".count"), block));
        header->addStretch(1);
        if (group.person) {
            const QString text = TaskListShareText::content(m_artifact, *group.person, group.tasks, m_operations.formatDate);
            auto* share = shareTasksButton(text, QStringLiteral("assignedTasks.share"), m_operations, block);
            share->setObjectName(base + QStringLiteral(".share"));
            KestraneToolTip::setPlain(share, QStringLiteral("Share ") + name + QStringLiteral("'s task list"));
            header->addWidget(share);
        }
        column->addLayout(header);
        for (std::size_t t = 0; t < group.tasks.size(); ++t) {
            column->addWidget(taskRow(group.tasks[t], block));
            if (t + 1 < group.tasks.size())
                column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.4, block));
        }
        m_layout->addWidget(block);
        if (g + 1 < groups.size()) {
            auto* divider = ScreenParts::hairline(Qt::Horizontal, 0.65, this);
            divider->setObjectName(QStringLiteral("assignedTasks.groupDivider"));
            m_layout->addWidget(divider);
        }
    }
}

QWidget* ArtifactAssignedTasksSection::taskRow(const KestraneTask& task, QWidget* parent)
{
    const QString base = QStringLiteral("assignedTasks.task.") + task.taskId;
    auto* row = new QWidget(parent);
    row->setObjectName(base);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* toggle = new QPushButton(row);
    toggle->setObjectName(base + QStringLiteral(".toggle"));
    toggle->setFlat(true);
    toggle->setFixedSize(44, 44);
    toggle->setIconSize(QSize(18, 18));
    const QString symbol = task.completed ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    toggle->setIcon(QIcon(QPixmap::fromImage(
        KestraneSymbol::image(symbol, 36, task.completed ? KestraneColor::success() : KestraneColor::accent()))));
    toggle->setProperty("symbol", symbol);
    toggle->setAccessibleName(task.completed ? QStringLiteral("Mark incomplete") : QStringLiteral("Mark complete"));
    connect(toggle, &QPushButton::clicked, this, [this, task] {
        if (m_operations.toggleTask)
            m_running.keep(m_operations.toggleTask(task));
    });
    layout->addWidget(toggle);

    QList<KestranePersonReference> references;
    for (const auto& person : m_people)
        references.append({person.personId, person.name});
    auto* title = new KestraneLinkedPeopleText(
        task.title, references,
        [this](qsizetype index) {
            if (m_openPerson && index >= 0 && static_cast<std::size_t>(index) < m_people.size())
                m_openPerson(m_people[static_cast<std::size_t>(index)]);
        },
        row);
    title->setObjectName(base + QStringLiteral(".title"));
    QFont font = KestraneFont::system(14, QFont::Medium);
    font.setStrikeOut(task.completed);
    title->setFont(font);
    title->setProperty("struckThrough", task.completed);
    // Centred in the row like the tick and the menu: unaligned, the title would
    // take the row's whole height and draw its text at the top, above the tick.
    layout->addWidget(title, 1, Qt::AlignVCenter);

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
    reassign->setAccessibleName(QStringLiteral("Reassign ") + task.title);
    auto* menu = new QMenu(reassign);
    auto assign = [this, task](std::optional<ArtifactPerson> person) {
        if (m_operations.assignTask)
            m_running.keep(m_operations.assignTask(task, std::move(person)));
    };
    QAction* unassigned = menu->addAction(QStringLiteral("Unassigned"));
    unassigned->setObjectName(QStringLiteral("assignedTasks.assign.unassigned"));
    connect(unassigned, &QAction::triggered, this, [assign] { assign(std::nullopt); });
    menu->addSeparator();
    for (const auto& person : m_people) {
        QAction* item = menu->addAction(KestraneMnemonicText::literal(artifactPersonDisplayName(person, m_artifact)));
        item->setObjectName(QStringLiteral("assignedTasks.assign.") + person.personId);
        connect(item, &QAction::triggered, this, [assign, person] { assign(person); });
    }
    reassign->setMenu(menu);
    layout->addWidget(reassign);
    return row;
}

} // namespace KestraneMac
