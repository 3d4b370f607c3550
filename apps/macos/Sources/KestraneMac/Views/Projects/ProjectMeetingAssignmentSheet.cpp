/*
 * Shows the meetings that can still be added to the open project and assigns the one that is
 * clicked. Model changes and search edits lead to a render, which filters the candidates and then
 * shows either a placeholder or the list's rows. The last shown meetings and search are
 * remembered, so a render with the same result leaves the rows alone. Progress of an assignment
 * takes a separate path that only updates the marks of existing rows. Rows are built on demand by
 * a callback, so what that callback needs is captured rather than read from locals of the render.
 */
#include <KestraneMac/Views/Projects/ProjectMeetingAssignmentSheet.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneIconButton.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneMac/Models/ProjectPolicies.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>
#include <KestraneMac/Views/Projects/ProjectArtifactRow.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QVBoxLayout>

#include <memory>

namespace KestraneMac {

std::vector<Artifact> ProjectMeetingAssignmentSheet::visibleArtifacts(const std::vector<Artifact>& candidates,
                                                                      const QString& searchText)
{
    const QString query = KestraneTextCharacters::trimmedWhitespace(searchText);
    if (query.isEmpty())
        return candidates;
    // Query and texts go through the same folding, so the comparison is made on equal terms.
    const QString folded = KestraneTextCharacters::folded(query);
    std::vector<Artifact> kept;
    for (const Artifact& artifact : candidates) {
        const bool inTitle = KestraneTextCharacters::folded(artifact.title).contains(folded);
        // The summary is folded and searched only when the title did not match, and an artifact
        // without one can match by title alone. The candidates' order is kept.
        const bool inSummary = !inTitle && artifact.processing && artifact.processing->summary
                               && KestraneTextCharacters::folded(*artifact.processing->summary).contains(folded);
        if (inTitle || inSummary)
            kept.push_back(artifact);
    }
    return kept;
}

ProjectMeetingAssignmentSheet::Content ProjectMeetingAssignmentSheet::content(bool hasCandidates, bool hasVisible)
{
    // This test must come first: without candidates nothing is visible either, and the sheet would
    // otherwise blame the search for an empty list.
    if (!hasCandidates)
        return Content::everythingAssigned;
    if (!hasVisible)
        return Content::noMatches;
    return Content::rows;
}

QString ProjectMeetingAssignmentSheet::subtitle(const std::optional<QString>& projectName)
{
    // Without a project the sentence reads "Choose an existing capture or call for this Project."
    return QStringLiteral("Choose an existing capture or call for ") + projectName.value_or(QStringLiteral("this Project"))
           + QLatin1Char('.');
}

ProjectMeetingAssignmentSheet::ProjectMeetingAssignmentSheet(MacAppModel& model, PhoneCoordinator* phone,
                                                             const QLocale& locale, const QTimeZone& timeZone,
                                                             QWidget* parent)
    : QDialog(parent), m_model(&model), m_phone(phone), m_locale(locale), m_timeZone(timeZone)
{
    setObjectName(QStringLiteral("projectAssignment"));
    setWindowTitle(QStringLiteral("Add a meeting"));
    setFixedSize(560, 560);
    setModal(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvas());
    setPalette(palette);

    auto* sheet = new QVBoxLayout(this);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 20);
    header->setSpacing(12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(ScreenParts::label(QStringLiteral("Add a meeting"), KestraneFont::system(22, QFont::Bold),
                                               KestraneColor::textHeading(), QStringLiteral("projectAssignment.title"), this));
    // Read once while the sheet is built; the subtitle does not follow later changes of the
    // project.
    const auto project = model.selectedProject();
    titles->addWidget(ScreenParts::label(subtitle(project ? std::optional(project->name) : std::nullopt),
                                               KestraneFont::system(12), KestraneColor::textSecondary(),
                                               QStringLiteral("projectAssignment.subtitle"), this));
    header->addLayout(titles);
    header->addStretch(1);
    auto* close = new KestraneIconButton(QStringLiteral("xmark"), QStringLiteral("Close"), false, 32, this);
    close->setObjectName(QStringLiteral("projectAssignment.close"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    sheet->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("projectAssignment.search"));
    m_search->setPlaceholderText(QStringLiteral("Search meetings"));
    m_search->setFont(KestraneFont::system(13));
    m_search->setFixedHeight(38);
    m_search->setTextMargins(12, 0, 12, 0);
    m_search->setFrame(false);
    KestraneSheetKeys::holdsNoTyping(m_search);
    auto* field = new QHBoxLayout;
    field->setContentsMargins(20, 0, 20, 12);
    field->addWidget(new KestraneInputSurface(m_search, false, 8, this));
    sheet->addLayout(field);
    auto* divider = ScreenParts::hairline(Qt::Horizontal, 0.55, this);
    sheet->addWidget(divider);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    // The stretch gives the list or the placeholder all the height left under the search field.
    sheet->addLayout(m_content, 1);
    // One list for the sheet's life: a sync or a keystroke changes its rows,
    // and the list keeps its place and the focused row.
    m_list = new KestraneLazyColumn(this);
    m_list->setObjectName(QStringLiteral("projectAssignment.list"));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setContentMargins(QMargins(8, 0, 8, 16));
    m_content->addWidget(m_list);

    connect(m_search, &QLineEdit::textChanged, this, &ProjectMeetingAssignmentSheet::render);
    connect(&model, &MacAppModel::assignableProjectMeetingsChanged, this, &ProjectMeetingAssignmentSheet::render);
    // A started or finished assignment leaves the meetings as they are, so only the marks are
    // redone and no row is rebuilt.
    connect(&model, &MacAppModel::assigningProjectArtifactIDChanged, this, &ProjectMeetingAssignmentSheet::renderBusy);
    if (phone)
        connect(phone, &PhoneCoordinator::contactsChanged, this, [this] {
            // The callers' names change in rows that show the same meetings.
            m_listed.reset();
            render();
        });
    KestraneSheetKeys::install(this, nullptr);
    // The signals report later changes only, so the first content comes from what the model holds
    // now.
    render();
}

void ProjectMeetingAssignmentSheet::render()
{
    if (!m_model)
        return;
    const std::vector<Artifact> candidates = m_model->assignableProjectMeetings();
    // Shared and constant, because the row callbacks below keep using this snapshot after render
    // has returned. A later render makes a new vector instead of changing this one.
    auto visible = std::make_shared<const std::vector<Artifact>>(visibleArtifacts(candidates, m_search->text()));
    const Content shown = content(!candidates.empty(), !visible->empty());
    // The placeholder is made anew on each render that needs one. The guarded pointer turns null
    // with the deletion, so a render that goes on to show rows leaves nothing dangling.
    delete m_empty;
    m_shownContent = shown;
    m_list->setVisible(shown == Content::rows);
    if (shown != Content::rows) {
        // Forgetting the listed meetings makes the next render with rows fill the list again, even
        // if it finds the same meetings as before.
        m_listed.reset();
        // A search that found nothing is a search too: the next one starts
        // at the top of what it finds.
        m_listedSearch = KestraneTextCharacters::trimmedWhitespace(m_search->text());
        const bool everything = shown == Content::everythingAssigned;
        m_empty = everything
                      ? new ProjectEmptyState(QStringLiteral("checkmark.circle"), QStringLiteral("Everything is already here"),
                                              QStringLiteral("New captures assigned to this Project will appear automatically."))
                      : new ProjectEmptyState(QStringLiteral("magnifyingglass"), QStringLiteral("No matching meetings"),
                                              QStringLiteral("Try another title or summary."));
        m_content->addWidget(m_empty);
        m_empty->show();
        return;
    }
    const std::vector<PhoneContact> contacts = m_phone ? m_phone->contacts() : std::vector<PhoneContact>();
    // A keystroke that leaves the same meetings (a space after a word) keeps the rows.
    if (m_listed && *m_listed == *visible)
        return;
    // Another search starts at the top of what it finds; a sync of the same
    // search keeps the row in view.
    const QString search = KestraneTextCharacters::trimmedWhitespace(m_search->text());
    // Going from "plan" to "plane" returns to the top, while "plan" and "plan " are the same
    // search after trimming. On the first render no search is remembered yet, so the position is
    // left alone.
    if (m_listedSearch && *m_listedSearch != search)
        m_list->verticalScrollBar()->setValue(0);
    m_listed = visible;
    m_listedSearch = search;
    // The contacts are captured as a copy, so rows made later still use the names of this render.
    // That is why a contacts change has to clear m_listed before it renders. The second function
    // gives the artifact ID as the identity of the row at an index.
    m_list->setRows(visible->size(), [this, visible, contacts](std::size_t i) -> QWidget* {
        const Artifact& artifact = (*visible)[i];
        KestraneActivityRow::Content content;
        content.systemImage = ProjectArtifactPolicy::systemImage(artifact);
        content.title = artifact.title;
        // Unlike the project's own list, a meeting without a summary does not fall back to its
        // status here.
        if (artifact.processing && artifact.processing->summary)
            content.summary = *artifact.processing->summary;
        content.metadata =
            KestranePlatform::LocalizedDateFormatter::shared(m_locale, m_timeZone).mediumDateShortTime(artifact.displayDate());
        // With three rows, indexes 0 and 1 get a divider and index 2, the last, gets none.
        content.showsDivider = i + 1 < visible->size();
        if (artifact.type == QLatin1String("call_recording")) {
            content.avatarName = ProjectArtifactRow::callerName(artifact, contacts);
            content.avatarLabel = QStringLiteral("Call contact");
        }
        // The object name is more than a label: markBusy compares it with the ID being assigned to
        // find the busy row. The trailing widget is left null here because markBusy supplies it.
        auto* row = new ProjectArtifactRow(QStringLiteral("projectAssignment.row.") + artifact.artifactId, content,
                                           nullptr);
        // Replaces the plain title set by the constructor, so that the name tells what a click
        // does.
        row->setAccessibleName(QStringLiteral("Add ") + artifact.title + QStringLiteral(" to this Project"));
        // The artifact is captured by value, so the click does not depend on the list's snapshot.
        connect(row, &QAbstractButton::clicked, this, [this, artifact] {
            if (!m_model)
                return;
            // The assignment runs on while the sheet may be closed and deleted. The callback is
            // therefore tied to the model and reaches the sheet only through this guarded pointer.
            const QPointer<ProjectMeetingAssignmentSheet> self(this);
            QCoro::connect(m_model->assignArtifactToSelectedProject(artifact), m_model.data(), [self](bool assigned) {
                // A failed assignment leaves the sheet open, so the user can try again or choose
                // another meeting.
                if (assigned && self)
                    self->accept();
            });
        });
        // A row first built while an assignment is running must start out disabled, as renderBusy
        // has already gone by.
        markBusy(row);
        return row;
    }, [visible](std::size_t i) { return (*visible)[i].artifactId; });
}

void ProjectMeetingAssignmentSheet::renderBusy()
{
    // Finds only the rows that exist now; those built later are marked by the row callback.
    for (ProjectArtifactRow* row : findChildren<ProjectArtifactRow*>())
        markBusy(row);
}

void ProjectMeetingAssignmentSheet::markBusy(ProjectArtifactRow* row)
{
    if (!m_model)
        return;
    // An ID is present only while an assignment runs. With "a1" busy, the row named
    // "projectAssignment.row.a1" gets the spinner, and the others keep their plus but are disabled
    // too.
    const std::optional<QString> busy = m_model->assigningProjectArtifactID();
    const bool assigning = busy && row->objectName() == QStringLiteral("projectAssignment.row.") + *busy;
    // Every row waits while any assignment runs; the busy one spins.
    row->setEnabled(!busy);
    QWidget* mark = nullptr;
    if (assigning) {
        auto* spinner = new QProgressBar;
        spinner->setObjectName(QStringLiteral("projectAssignment.spinner"));
        // A range from 0 to 0 makes Qt show a busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(32, 6);
        mark = spinner;
    } else {
        auto* plus = ScreenParts::symbol(QStringLiteral("plus"), 12, KestraneColor::interactiveQuiet(), nullptr);
        plus->setObjectName(QStringLiteral("projectAssignment.plus"));
        // As wide as the spinner, so the texts beside it keep their width when the marks change
        // places.
        plus->setFixedSize(32, 32);
        plus->setAlignment(Qt::AlignCenter);
        mark = plus;
    }
    // Both marks are created without a parent and handed to the activity row here.
    row->activityRow()->setTrailing(mark);
}

} // namespace KestraneMac
