/*
 * Presents the model's selected project as a header with tabs above a body that shows an opening
 * indicator, the meetings with a detail pane, or another tab. Selection and data live in the
 * model: clicks call into it, and its change signals come back to the render methods, each of
 * which updates one part of the screen. Loading follows the page's visibility through m_loading,
 * and after a load the selection is reconciled with the meetings at hand. The meeting rows are
 * built on demand and change in place where possible, so the list keeps its scroll position.
 * Collaborators such as the phone, the assistant and the detail page come in through the seams.
 */
#include <KestraneMac/Views/Projects/ProjectWorkspace.h>
#include <KestraneMac/Views/LivingCapture/MeetingLivingArtifactWorkspace.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneTextTab.h>
#include <KestraneMac/Models/ProjectPolicies.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/Projects/ProjectArtifactRow.h>
#include <KestraneMac/Views/Projects/ProjectMeetingAssignmentSheet.h>
#include <KestraneMac/Views/Projects/ProjectWorkspaceTabs.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHideEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <array>

namespace KestraneMac {

namespace ProjectWorkspaceDetail {

// The order of the tab buttons. setSelectedTab pairs this array with m_tabs by index, so both must
// keep the same order and length.
constexpr std::array<ProjectWorkspaceTab, 4> projectWorkspaceTabs{ProjectWorkspaceTab::meetings, ProjectWorkspaceTab::tasks,
                                                                  ProjectWorkspaceTab::documents, ProjectWorkspaceTab::people};

} // namespace ProjectWorkspaceDetail

// ---- Rules

QString ProjectWorkspace::title(ProjectWorkspaceTab tab)
{
    // These titles are also identifiers: tab() looks them up, and the buttons' object names are
    // made from them in lower case. Changing one changes all three.
    switch (tab) {
    case ProjectWorkspaceTab::meetings:
        return QStringLiteral("Meetings");
    case ProjectWorkspaceTab::tasks:
        return QStringLiteral("Tasks");
    case ProjectWorkspaceTab::documents:
        return QStringLiteral("Documents");
    case ProjectWorkspaceTab::people:
        return QStringLiteral("People");
    }
    // Reached only by a value outside the enumeration, as each tab returns above.
    return {};
}

std::optional<ProjectWorkspaceTab> ProjectWorkspace::tab(const QString& rawValue)
{
    // The match is exact, case included: "Tasks" gives the tasks tab, while "tasks" gives nothing.
    for (ProjectWorkspaceTab candidate : ProjectWorkspaceDetail::projectWorkspaceTabs) {
        if (title(candidate) == rawValue)
            return candidate;
    }
    return std::nullopt;
}

// Only recordings, calls and notes count as meetings; other artifact types of the project are
// dropped and the order is kept. The list, the selection and the detail pane all go through this
// filter, so they agree on what a meeting is.
std::vector<Artifact> ProjectWorkspace::meetings(const std::vector<Artifact>& projectArtifacts)
{
    std::vector<Artifact> kept;
    for (const Artifact& artifact : projectArtifacts) {
        if (artifact.type == QLatin1String("audio_recording") || artifact.type == QLatin1String("call_recording")
            || artifact.type == QLatin1String("note"))
            kept.push_back(artifact);
    }
    return kept;
}

QString ProjectWorkspace::projectSubtitle(const std::optional<KestraneProject>& project)
{
    if (!project)
        return QStringLiteral("Select a Project from the sidebar");
    // Adds an "s" for every count but 1: 0 gives "0 members", 1 gives "1 member" and 3 gives "3
    // members". It only suits words with a regular plural.
    const auto counted = [](std::int64_t count, const char* word) {
        return QString::number(count) + QLatin1Char(' ') + QLatin1String(word) + (count == 1 ? QString() : QStringLiteral("s"));
    };
    // Both counts come from the project record, not from the lists loaded for the tabs, so the
    // line can be shown before the artifacts arrive.
    return QStringLiteral("Shared with ") + counted(project->memberCount, "member") + QStringLiteral(" \u00B7 ")
           + counted(project->artifactCount, "meeting");
}

// ---- Screen

ProjectWorkspace::ProjectWorkspace(MacAppModel& model, Seams seams, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_seams(std::move(seams))
    , m_loading([this](std::stop_token) { return load(this); })
{
    namespace D = ProjectWorkspaceDetail;
    // A caller's own factory is kept; otherwise the standard detail view with its living workspace
    // is used. It has to be set before the first renderDetail at the end of this constructor,
    // which may already call it.
    if (!m_seams.makeDetail)
        m_seams.makeDetail = [model = QPointer<MacAppModel>(&model)](QWidget* parent) -> QWidget* {
            RemoteArtifactDetailSeams detail;
            detail.makeLivingWorkspace = detailLivingArtifactWorkspace(*model);
            return new ArtifactDetailView(*model, std::move(detail), parent);
        };
    setObjectName(QStringLiteral("project.workspace"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvas());
    setPalette(palette);

    auto* screen = new QVBoxLayout(this);
    screen->setContentsMargins(0, 0, 0, 0);
    screen->setSpacing(0);

    // Header: the project's name and summary, then the tabs.
    auto* header = new QWidget(this);
    auto* headerStack = new QVBoxLayout(header);
    headerStack->setContentsMargins(32, 20, 32, 16);
    headerStack->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    titleRow->addWidget(ScreenParts::symbol(QStringLiteral("folder.fill"), 20, KestraneColor::interactiveQuiet(), header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(8);
    m_title = ScreenParts::label(QString(), KestraneFont::ktPageTitle(), KestraneColor::textHeading(),
                                       QStringLiteral("project.title"), header);
    m_subtitle = ScreenParts::label(QString(), KestraneFont::system(12), KestraneColor::textSecondary(),
                                          QStringLiteral("project.subtitle"), header);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    auto* addMeeting = new QPushButton(KestraneSymbol::icon(QStringLiteral("plus")), QStringLiteral("Add meeting"), header);
    addMeeting->setObjectName(QStringLiteral("project.addMeeting"));
    KestraneSecondaryButtonStyle::apply(addMeeting);
    connect(addMeeting, &QAbstractButton::clicked, this, &ProjectWorkspace::showMeetingAssignment);
    titleRow->addWidget(addMeeting);
    auto* ask = new QPushButton(KestraneSymbol::icon(QStringLiteral("sparkles")), QStringLiteral("Ask about this Project"), header);
    ask->setObjectName(QStringLiteral("project.ask"));
    KestraneSecondaryButtonStyle::apply(ask);
    connect(ask, &QAbstractButton::clicked, this, &ProjectWorkspace::askAboutProject);
    titleRow->addWidget(ask);
    headerStack->addLayout(titleRow);
    auto* tabs = new QWidget(header);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(20);
    // Buttons are appended in array order, which gives each one the index that setSelectedTab
    // later relies on.
    for (ProjectWorkspaceTab tab : D::projectWorkspaceTabs) {
        auto* button = new KestraneTextTab(title(tab), tab == m_selectedTab, tabs);
        button->setObjectName(QStringLiteral("project.tab.") + title(tab).toLower());
        button->setFixedWidth(90);
        connect(button, &QAbstractButton::clicked, this, [this, tab] { setSelectedTab(tab); });
        tabRow->addWidget(button, 0, Qt::AlignBottom);
        m_tabs.push_back(button);
    }
    tabRow->addStretch(1);
    auto* tabBlock = new QVBoxLayout;
    tabBlock->setSpacing(0);
    tabBlock->addWidget(tabs);
    tabBlock->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.55, header));
    headerStack->addLayout(tabBlock);
    screen->addWidget(header);
    screen->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.5, this));

    // Below: the opening indicator, the meetings tab or another tab.
    auto* below = new QWidget(this);
    // The stack shows one page at a time. The opening and meetings pages stay for the life of the
    // screen, while the page of another tab is added and removed as tabs change.
    m_body = new QStackedLayout(below);
    m_opening = new QWidget(below);
    m_opening->setObjectName(QStringLiteral("project.opening"));
    auto* opening = new QVBoxLayout(m_opening);
    opening->addStretch(1);
    auto* progress = new QProgressBar(m_opening);
    // An empty range makes the bar a busy indicator, as the load reports no progress here.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    opening->addWidget(progress, 0, Qt::AlignHCenter);
    opening->addWidget(ScreenParts::label(QStringLiteral("Opening project\u2026"), KestraneFont::ktInterface(),
                                                KestraneColor::textSecondary(), QString(), m_opening),
                       0, Qt::AlignHCenter);
    opening->addStretch(1);
    m_body->addWidget(m_opening);

    m_meetingsTab = new QWidget(below);
    m_meetingsTab->setObjectName(QStringLiteral("project.meetings"));
    auto* meetingsRow = new QHBoxLayout(m_meetingsTab);
    meetingsRow->setContentsMargins(0, 0, 0, 0);
    meetingsRow->setSpacing(0);
    auto* meetingColumn = new QWidget(m_meetingsTab);
    meetingColumn->setFixedWidth(340);
    meetingColumn->setAutoFillBackground(true);
    QPalette columnPalette = meetingColumn->palette();
    columnPalette.setColor(QPalette::Window, KestraneColor::background());
    meetingColumn->setPalette(columnPalette);
    auto* meetingList = new QVBoxLayout(meetingColumn);
    meetingList->setContentsMargins(0, 0, 0, 0);
    m_meetingList = new KestraneLazyColumn(meetingColumn);
    m_meetingList->setObjectName(QStringLiteral("project.meetings.list"));
    m_meetingList->setContentMargins(QMargins(12, 0, 12, 20));
    meetingList->addWidget(m_meetingList);
    // Shares the column with the list; renderMeetings shows one of the two and hides the other.
    m_noMeetings = new QWidget(meetingColumn);
    auto* noMeetings = new QVBoxLayout(m_noMeetings);
    noMeetings->setContentsMargins(0, 0, 0, 0);
    auto* empty = new ProjectEmptyState(QStringLiteral("waveform"), QStringLiteral("No meetings yet"),
                                        QStringLiteral("Add a capture or call so everyone in this Project can find it here."));
    // Replaces the general "project.empty" set by the constructor, so this placeholder can be told
    // from the one in the detail pane.
    empty->setObjectName(QStringLiteral("project.meetings.empty"));
    noMeetings->addStretch(1);
    noMeetings->addWidget(empty);
    auto* add = new QPushButton(QStringLiteral("Add meeting"));
    add->setObjectName(QStringLiteral("project.meetings.add"));
    KestranePrimaryButtonStyle::apply(add, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    connect(add, &QAbstractButton::clicked, this, &ProjectWorkspace::showMeetingAssignment);
    noMeetings->addWidget(add, 0, Qt::AlignHCenter);
    noMeetings->addStretch(1);
    meetingList->addWidget(m_noMeetings);
    meetingsRow->addWidget(meetingColumn);
    meetingsRow->addWidget(ScreenParts::hairline(Qt::Vertical, 0.45, m_meetingsTab));
    m_detailHolder = new QHBoxLayout;
    m_detailHolder->setContentsMargins(0, 0, 0, 0);
    meetingsRow->addLayout(m_detailHolder, 1);
    m_body->addWidget(m_meetingsTab);
    screen->addWidget(below, 1);

    connect(&model, &MacAppModel::selectedProjectChanged, this, &ProjectWorkspace::renderHeader);
    // Another project starts at the top of its lists whether or not the page is visible, but the
    // load is restarted only while it is on screen.
    connect(&model, &MacAppModel::selectedProjectIDChanged, this, [this] {
        startAtTop();
        if (m_loading.isOnScreen())
            m_loading.restart();
    });
    connect(&model, &MacAppModel::isLoadingProjectChanged, this, &ProjectWorkspace::renderBody);
    // The views are brought up to date before the selection is reconciled, since a new selection
    // signals back into markSelectedMeeting and renderDetail. The selection belongs to the model
    // rather than to this page, so a page that is off screen leaves it alone.
    connect(&model, &MacAppModel::projectArtifactsChanged, this, [this] {
        renderBody();
        renderMeetings();
        renderDetail();
        if (m_loading.isOnScreen())
            selectFirstMeetingIfNeeded();
    });
    // A new selection changes neither the meetings nor the loading state, so the rows are only
    // re-marked and the detail pane checked.
    connect(&model, &MacAppModel::selectedItemIDChanged, this, [this] {
        markSelectedMeeting();
        renderDetail();
    });
    if (m_seams.phone)
        connect(m_seams.phone.data(), &PhoneCoordinator::contactsChanged, this, [this] {
            // The callers' names change in rows that show the same meetings.
            m_listedMeetings.reset();
            renderMeetings();
        });
    // The signals tell of later changes only; these calls show what the model already holds.
    renderHeader();
    renderMeetings();
    renderDetail();
    renderBody();
}

ProjectWorkspace::~ProjectWorkspace() = default;

// Without a given value the default locale and the system's time zone apply. They are looked up at
// each call, so rows built later use the settings of that moment.
QLocale ProjectWorkspace::locale() const { return m_seams.locale.value_or(QLocale()); }
QTimeZone ProjectWorkspace::timeZone() const { return m_seams.timeZone.value_or(QTimeZone::systemTimeZone()); }

void ProjectWorkspace::setSelectedTab(ProjectWorkspaceTab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    // Tab and button are matched by index alone.
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        m_tabs[i]->setSelected(ProjectWorkspaceDetail::projectWorkspaceTabs[i] == tab);
    // A tab's body is made when it is chosen; all show the lists of one load.
    if (m_otherTab) {
        // Taken out of the stack first, and the pointer cleared, so that renderBody cannot choose
        // a page that is only waiting to be deleted.
        m_body->removeWidget(m_otherTab);
        m_otherTab->deleteLater();
        m_otherTab = nullptr;
    }
    // The meetings page always exists, so only the three other tabs need a page built here.
    if (tab != ProjectWorkspaceTab::meetings && m_model) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("project.tabScroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        QWidget* body = nullptr;
        if (tab == ProjectWorkspaceTab::tasks)
            body = new ProjectTasksTab(*m_model, locale(), timeZone());
        else if (tab == ProjectWorkspaceTab::documents)
            body = new ProjectDocumentsTab(*m_model, locale(), timeZone());
        else
            body = new ProjectPeopleTab(*m_model);
        body->setAutoFillBackground(true);
        // Carries the canvas colour of this screen into the scrolled page.
        body->setPalette(palette());
        scroll->setWidget(body);
        m_otherTab = scroll;
        m_body->addWidget(m_otherTab);
    }
    // Must follow the change of m_otherTab, which it reads. While a first load is running the
    // opening indicator stays in front, whatever tab was chosen.
    renderBody();
    // Only the Meetings tab shows a note, whose page titles the window as it
    // shows again; another tab takes the title of the screens without a note.
    if (tab != ProjectWorkspaceTab::meetings && isVisible())
        ScreenParts::titleWindow(this, ScreenParts::applicationTitle());
}

void ProjectWorkspace::startAtTop()
{
    // The lists outlive the project they show: another project's start at
    // the top, where a reload of the same one keeps its place. A list
    // emptied while hidden keeps its offset, as its range is never laid out
    // again meanwhile.
    m_meetingList->verticalScrollBar()->setValue(0);
    // The cast gives null when no other tab is open, so the Meetings tab needs no case of its own.
    if (auto* scroll = qobject_cast<QScrollArea*>(m_otherTab))
        scroll->verticalScrollBar()->setValue(0);
}

void ProjectWorkspace::showMeetingAssignment()
{
    // Both "Add meeting" buttons lead here, and a request made while a sheet is already up is
    // ignored.
    if (!m_model || m_assignment)
        return;
    m_assignment = new ProjectMeetingAssignmentSheet(*m_model, m_seams.phone.data(), locale(), timeZone(), this);
    // The sheet is deleted however it ends, by a successful assignment or by its close button, and
    // each opening builds a fresh one.
    m_assignment->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once instead of waiting for the sheet. Its result is not needed here, as a
    // changed artifact list arrives through the model's signal.
    m_assignment->open();
}

void ProjectWorkspace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The signal handlers ask m_loading whether the page is on screen, so it has to hear of both
    // showing and hiding.
    m_loading.shown();
}

void ProjectWorkspace::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_loading.hidden(*event);
}

// The page may be destroyed while the load is suspended, so the coroutine works through a guarded
// pointer that it holds by value and tests again after the wait.
QCoro::Task<void> ProjectWorkspace::load(QPointer<ProjectWorkspace> self)
{
    if (!self || !self->m_model)
        co_return;
    const QPointer<MacAppModel> model = self->m_model;
    auto loading = model->loadSelectedProject();
    co_await std::move(loading);
    // Also after a cancelled load: the selection follows the lists at hand.
    if (self)
        self->selectFirstMeetingIfNeeded();
}

void ProjectWorkspace::selectFirstMeetingIfNeeded()
{
    if (!m_model)
        return;
    // There are three outcomes: no target clears the selection, a target equal to the current one
    // changes nothing, and another target is selected through the model.
    const std::optional<QString> current = m_model->selectedItemID();
    const std::optional<QString> target =
        ProjectSelectionPolicy::reconciledMeetingID(current, meetings(m_model->projectArtifacts()));
    if (!target) {
        // Selection, detail and tasks are cleared together; otherwise the model would keep the
        // content of a meeting that is no longer chosen.
        m_model->setSelectedItemID(std::nullopt);
        m_model->setSelectedDetail(std::nullopt);
        m_model->setSelectedDetailTasks({});
        return;
    }
    // Leaving here spares the meeting being read from being selected again after every reload.
    if (target == current)
        return;
    m_model->selectProjectArtifact(*target);
}

void ProjectWorkspace::askAboutProject()
{
    // The assistant is optional. The new chat is started before the switch, so the assistant's
    // screen does not open on the previous conversation.
    if (m_seams.assistant)
        m_seams.assistant->startNewChat();
    if (m_model)
        m_model->setDestination(DesktopDestination::assistant);
}

void ProjectWorkspace::renderHeader()
{
    if (!m_model)
        return;
    // Without a selected project the header falls back to "Projects" and the hint about the
    // sidebar.
    const std::optional<KestraneProject> project = m_model->selectedProject();
    m_title->setText(project ? project->name : QStringLiteral("Projects"));
    m_subtitle->setText(projectSubtitle(project));
}

void ProjectWorkspace::renderBody()
{
    if (!m_model)
        return;
    // Loading alone does not bring up the indicator: a reload with artifacts already at hand keeps
    // them on screen. The test looks at all artifacts, so a project that holds only documents
    // counts as filled too.
    if (m_model->isLoadingProject() && m_model->projectArtifacts().empty())
        m_body->setCurrentWidget(m_opening);
    else if (m_selectedTab == ProjectWorkspaceTab::meetings || !m_otherTab)
        m_body->setCurrentWidget(m_meetingsTab);
    else
        m_body->setCurrentWidget(m_otherTab);
}

void ProjectWorkspace::renderMeetings()
{
    if (!m_model)
        return;
    // The row callbacks below share this snapshot, as the list may call them long after this
    // method has returned.
    auto listed = std::make_shared<const std::vector<Artifact>>(meetings(m_model->projectArtifacts()));
    m_meetingList->setVisible(!listed->empty());
    m_noMeetings->setVisible(listed->empty());
    // A reload that leaves the meetings as they were keeps the rows.
    if (m_listedMeetings && *m_listedMeetings == *listed)
        return;
    // A separate copy kept for the comparison above. Before the first render it is unset, so even
    // an empty project passes through setRows once.
    m_listedMeetings = *listed;
    const std::vector<PhoneContact> contacts = m_seams.phone ? m_seams.phone->contacts() : std::vector<PhoneContact>();
    m_meetingList->setRows(listed->size(), [this, listed, contacts](std::size_t i) -> QWidget* {
        const Artifact& meeting = (*listed)[i];
        // A row made later, as the user scrolls, shows the selection as it is then.
        const std::optional<QString> selected = m_model ? m_model->selectedItemID() : std::nullopt;
        // An unset selection equals no ID, so no row is marked then. With four meetings, indexes 0
        // to 2 get a divider and index 3 does not.
        auto* row = new ProjectArtifactRow(meeting, contacts, selected == meeting.artifactId, i + 1 < listed->size(),
                                           locale(), timeZone());
        // Only the ID is captured; the model looks after the rest, and the new selection comes
        // back through selectedItemIDChanged.
        connect(row, &QAbstractButton::clicked, this, [this, id = meeting.artifactId] {
            if (m_model)
                m_model->selectProjectArtifact(id);
        });
        return row;
    }, [listed](std::size_t i) { return (*listed)[i].artifactId; });
}

void ProjectWorkspace::markSelectedMeeting()
{
    // The rows made so far change in place, so the list keeps its scroll.
    if (!m_model)
        return;
    const std::optional<QString> selected = m_model->selectedItemID();
    // Covers only rows that exist already; those built later read the selection themselves.
    for (std::size_t i = 0; i < m_meetingList->builtRowCount(); ++i) {
        // The cast is unchecked and holds because the callback in renderMeetings makes nothing but
        // ProjectArtifactRow. Another kind of row in this list would need a check here.
        auto* row = static_cast<ProjectArtifactRow*>(m_meetingList->rowAt(i));
        // Works on a copy of the row's content in which only the selection changes, so title,
        // caller and date need not be worked out again.
        KestraneActivityRow::Content content = row->content();
        content.isSelected = selected && row->objectName() == QStringLiteral("project.meeting.") + *selected;
        row->activityRow()->setContent(content);
    }
}

void ProjectWorkspace::renderDetail()
{
    if (!m_model)
        return;
    const std::optional<QString> selected = m_model->selectedItemID();
    bool showsMeeting = false;
    // The model's selected item need not be one of this project's meetings. If it is not, the pane
    // asks for a choice instead of showing it.
    if (selected) {
        for (const Artifact& meeting : meetings(m_model->projectArtifacts()))
            showsMeeting = showsMeeting || meeting.artifactId == *selected;
    }
    // The detail page follows the model's selection itself; it is made once
    // while a meeting is chosen.
    if (m_detail && showsMeeting == m_detailShowsMeeting)
        return;
    // Reached on the first call and when the pane switches between a meeting and the placeholder.
    // Going from one meeting to another leaves showsMeeting true and returns above, so the page is
    // kept.
    ScreenParts::clear(m_detailHolder);
    m_detailShowsMeeting = showsMeeting;
    if (showsMeeting) {
        m_detail = m_seams.makeDetail(nullptr);
    } else {
        m_detail = new ProjectEmptyState(QStringLiteral("doc.text"), QStringLiteral("Choose a meeting"),
                                         QStringLiteral("Select a meeting to read its notes, transcript, summary, and tasks."));
        m_detail->setObjectName(QStringLiteral("project.detail.choose"));
    }
    // The new page has no parent until the layout gives it one here.
    m_detailHolder->addWidget(m_detail);
    m_detail->show();
}

} // namespace KestraneMac
