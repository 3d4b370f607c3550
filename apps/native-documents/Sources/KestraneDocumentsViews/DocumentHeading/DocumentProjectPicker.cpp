/*
 * Lets the user choose a project for a capture, first staging the choice and then committing it. A
 * row click goes through stage() to refresh(), which moves the selection mark, rebuilds the
 * removal row and hands the frame a new confirm button. Only that button's action calls the select
 * callback. The project button opens the picker in a sheet, closes the sheet after a choice, and
 * holds back project creation until the sheet has finished.
 */
#include <KestraneDocumentsViews/DocumentHeading/DocumentProjectPicker.h>

#include <KestraneDocumentsViews/DocumentEvidence/DocumentAccessibility.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPillFaces.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetRow.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

namespace {

// No project can have this id, so no row carries the mark.
const QString projectPickerNothing = QStringLiteral("\u0000remove");

KestranePickerItem projectPickerItem(const QString& id, const QString& name, const std::optional<QString>& detail)
{
    return KestranePickerItem{id, name, detail, QStringLiteral("folder"), true,
                              QStringLiteral("capture.project.choice.") + id};
}

} // namespace

DocumentProjectPicker::DocumentProjectPicker(const DocumentEnvironment& environment,
                                             std::vector<DocumentProjectChoice> projects, std::optional<QString> selectedID,
                                             std::optional<QString> selectedName,
                                             std::function<void(std::optional<QString>)> select,
                                             std::function<void()> create, Options options, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_projects(std::move(projects))
    , m_selectedID(std::move(selectedID))
    , m_selectedName(std::move(selectedName))
    , m_select(std::move(select))
    , m_create(std::move(create))
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("capture.project.picker"));
    KestranePickerSheet::Options sheet;
    sheet.mark = KestraneSelectionMark::Mode::single;
    sheet.sections = sections();
    sheet.searchPrompt = QStringLiteral("Search projects");
    sheet.searchIdentifier = QStringLiteral("capture.project.search");
    sheet.noResults = QStringLiteral("No matching projects");
    sheet.phase = KestranePickerPhase::loaded();
    sheet.size = KestraneSheetSize::full;
    // The row for a new project exists only when the host can create one.
    if (m_create) {
        sheet.newRow = KestranePickerSheet::NewRow{QStringLiteral("New project"), QStringLiteral("capture.project.new"),
                                                   [this] { m_create(); }};
    }
    if (m_options.message) {
        auto* message = new QLabel(*m_options.message);
        message->setTextFormat(Qt::PlainText);
        message->setObjectName(QStringLiteral("capture.project.message"));
        message->setWordWrap(true);
        message->setFont(DocumentTextStyle::subheadline());
        message->setContentsMargins(0, 4, 0, 4);
        QPalette colours = message->palette();
        colours.setColor(QPalette::WindowText, environment.documentTheme.secondary);
        message->setPalette(colours);
        sheet.lead = message;
    }
    // Removal is offered only when the capture has a project. Otherwise m_removeHost stays null
    // and rebuildRemoveRow() does nothing.
    if (m_selectedID) {
        m_removeHost = new QWidget;
        auto* box = new QVBoxLayout(m_removeHost);
        box->setContentsMargins(0, 8, 0, 0);
        sheet.trail = m_removeHost;
    }
    m_picker = new KestranePickerSheet(environment, m_options.title, std::move(sheet),
                                       [this](const KestranePickerItem& item) { stage(Staged(item.id)); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_picker);
    rebuildRemoveRow();
    refresh();
}

std::optional<QString> DocumentProjectPicker::currentChoice() const
{
    // The outer optional says whether anything is staged, the inner one what it is. With "a"
    // selected, nothing staged gives "a", a staged "b" gives "b", and a staged removal gives an
    // empty result instead of falling back to "a".
    return m_staged ? *m_staged : m_selectedID;
}

bool DocumentProjectPicker::changed() const
{
    // Staging the current project again counts as no change, so it disables the confirm button.
    return currentChoice() != m_selectedID;
}

KestraneSheetConfirm DocumentProjectPicker::confirm() const
{
    KestraneSheetConfirm confirm;
    // A staged removal is titled "Remove" even when the options carry their own confirm title.
    confirm.title = !currentChoice() && m_selectedID ? QStringLiteral("Remove")
                                                     : m_options.confirmTitle.value_or(QStringLiteral("Move"));
    confirm.isEnabled = changed();
    confirm.isBusy = false;
    confirm.identifier = QStringLiteral("capture.project.move");
    // The action is handed to the frame, so it checks that the picker still exists. It reads the
    // choice when it runs, not when it is built.
    QPointer<const DocumentProjectPicker> self(this);
    confirm.action = [self] {
        if (self)
            self->m_select(self->currentChoice());
    };
    return confirm;
}

std::vector<KestranePickerSection> DocumentProjectPicker::sections() const
{
    // With projects A (suggested), B and C and B selected, the result is Current: B, Suggested: A,
    // All projects: C. The last two sections are added even when they are empty.
    std::vector<KestranePickerSection> sections;
    if (m_selectedID) {
        const auto current = std::find_if(m_projects.begin(), m_projects.end(),
                                          [&](const DocumentProjectChoice& project) { return project.id == *m_selectedID; });
        // A selected project that is not in the list is still shown as current if its name is
        // known. With neither, there is no Current section.
        if (current != m_projects.end())
            sections.push_back({QStringLiteral("Current"), {projectPickerItem(current->id, current->name, current->detail)}});
        else if (m_selectedName)
            sections.push_back({QStringLiteral("Current"), {projectPickerItem(*m_selectedID, *m_selectedName, std::nullopt)}});
    }
    KestranePickerSection suggested{QStringLiteral("Suggested"), {}};
    KestranePickerSection all{QStringLiteral("All projects"), {}};
    for (const DocumentProjectChoice& project : m_projects) {
        // The selected project already stands under Current, so skipping it here keeps it from
        // being listed twice.
        if (m_selectedID && project.id == *m_selectedID)
            continue;
        (project.suggested ? suggested : all).items.push_back(projectPickerItem(project.id, project.name, project.detail));
    }
    sections.push_back(std::move(suggested));
    sections.push_back(std::move(all));
    return sections;
}

void DocumentProjectPicker::stage(Staged staged)
{
    m_staged = std::move(staged);
    refresh();
}

void DocumentProjectPicker::rebuildRemoveRow()
{
    if (!m_removeHost)
        return;
    // This can run inside the old row's own click handler, by way of stage() and refresh(), so the
    // row is deleted later, from the event loop, and not under its running handler.
    if (m_removeRow)
        m_removeRow->deleteLater();
    // True only for a staged removal: the outer optional is set and the inner one is empty.
    const bool removal = m_staged && !*m_staged;
    // The row carries its mark as a constructor value, so a new row is built for each change. Its
    // click stages an outer optional holding an empty inner one; an empty Staged would mean that
    // nothing is staged.
    m_removeRow = new KestraneSheetRow(
        m_environment, QStringLiteral("Remove from project"),
        {std::nullopt, KestraneSelectionMark::Mode::single, removal, false, QStringLiteral("capture.project.choice.none")},
        [this] { stage(Staged(std::optional<QString>())); },
        new KestraneSheetRowTile(m_environment, QStringLiteral("folder.badge.minus")));
    m_removeHost->layout()->addWidget(m_removeRow);
}

void DocumentProjectPicker::refresh()
{
    const std::optional<QString> current = currentChoice();
    m_picker->setSelected({current.value_or(projectPickerNothing)});
    rebuildRemoveRow();
    // The confirm button is a snapshot of title and enabled state, so the frame needs a new one
    // after each staging. Before present() there is no frame to update.
    if (m_frame)
        m_frame->setConfirm(confirm());
}

KestraneSheetFrame* DocumentProjectPicker::present(QWidget* parent)
{
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::full;
    options.confirm = confirm();
    options.environment = m_environment;
    // Keeping the frame lets refresh() reach it, and the QPointer turns null when the frame is
    // deleted.
    m_frame = new KestraneSheetFrame(this, m_options.title, std::move(options), parent);
    return m_frame;
}

// ---- Project button

DocumentProjectButton::DocumentProjectButton(const DocumentEnvironment& environment, std::optional<QString> projectName,
                                             std::optional<QString> projectID, std::vector<DocumentProjectChoice> projects,
                                             std::function<void(std::optional<QString>)> selectProject,
                                             std::function<void()> createProject, QWidget* parent)
    : QAbstractButton(parent)
    , m_environment(environment)
    , m_projectName(std::move(projectName))
    , m_projectID(std::move(projectID))
    , m_projects(std::move(projects))
    , m_selectProject(std::move(selectProject))
    , m_createProject(std::move(createProject))
{
    setObjectName(QStringLiteral("capture-project-picker"));
    setAccessibleName(QStringLiteral("Capture project"));
    DocumentAccessibility::setValue(this, m_projectName.value_or(QStringLiteral("No project")));
    setCursor(Qt::PointingHandCursor);
    // Without a select callback the pill only displays the project.
    setEnabled(static_cast<bool>(m_selectProject));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 6, 0, 6);
    // A project whose id is known but whose name is not still sets the third argument.
    m_face = makeDocumentProjectPillFace(environment, m_projectName, m_projectName || m_projectID, 132, false);
    box->addWidget(m_face);
    connect(this, &QAbstractButton::clicked, this, &DocumentProjectButton::showProjects);
}

QSize DocumentProjectButton::sizeHint() const
{
    const QSize face = m_face->sizeHint();
    // At least 44 each way. The 12 is the layout's top and bottom margin of 6 each: a face 20 high
    // gives 32 and is raised to 44, one 40 high gives 52.
    return QSize(std::max(44, face.width()), std::max(44, face.height() + 12));
}

// QAbstractButton leaves paintEvent pure virtual, so an override is required. The face is a child
// widget and draws itself.
void DocumentProjectButton::paintEvent(QPaintEvent*) {}

void DocumentProjectButton::showProjects()
{
    // One sheet at a time: a click while one is open does nothing.
    if (m_sheet || !m_selectProject)
        return;
    std::function<void()> create;
    if (m_createProject) {
        // Only records the wish and closes the sheet. The finished handler below does the
        // creating.
        create = [this] {
            m_createsProject = true;
            if (m_sheet)
                m_sheet->dismiss();
        };
    }
    auto* picker = new DocumentProjectPicker(
        m_environment, m_projects, m_projectID, m_projectName,
        [this](std::optional<QString> id) {
            // The host may rebuild its heading, and delete this button, as it
            // takes the choice: nothing of this button is read after it.
            const QPointer<KestraneSheetFrame> sheet = m_sheet;
            // The local copy keeps the callable alive while it runs, even if the button and its
            // member are destroyed during the call.
            const std::function<void(std::optional<QString>)> select = m_selectProject;
            select(std::move(id));
            if (sheet)
                sheet->dismiss();
        },
        std::move(create));
    m_picker = picker;
    // The sheet's parent is the window, not this button, so it can outlive a rebuilt heading.
    m_sheet = picker->present(window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // With this button as context the connection ends when the button is deleted, so the handler
    // never runs on a dead button. Both pointers are cleared by hand because deletion on close is
    // deferred, and a stale m_sheet would block the next click. The exchange resets the flag, so
    // one wish creates at most one project.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_sheet = nullptr;
        m_picker = nullptr;
        // Creation starts only once the picker has gone, whatever closed it.
        if (std::exchange(m_createsProject, false) && m_createProject)
            m_createProject();
    });
    // open() returns at once, so the outcome arrives only through the finished handler connected
    // above.
    m_sheet->open();
}

} // namespace KestraneDocumentsViews
