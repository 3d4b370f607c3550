/*
 * Shows a popup with a search field, a scrolling list of rows and a "New Project" button. The
 * projects and the selected ID are fixed at construction; only the search text changes, and each
 * change rebuilds the whole list from them. A click on a row or on "New Project" first closes the
 * popup, which also deletes it, and then runs the caller's callback. An empty project ID stands
 * for "My notes", both as the selection handed in and as the choice handed back.
 */
#include <KestraneMac/Views/MeetingWorkspace/ProjectPickerPopover.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceRules.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// One row: symbol, title, count when above zero, and a check mark when selected.
QPushButton* projectRow(const QString& objectName, const QString& title, const QString& symbol,
                        std::optional<std::int64_t> count, bool selected, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(36);
    // The title is drawn by a child label and the button has no text of its own, so assistive
    // tools need the name set here.
    row->setAccessibleName(title);
    row->setProperty("selected", selected);
    if (selected) {
        // A flat button normally paints no background until it is pressed; filling it with the
        // palette's Button colour makes the selected row stand out.
        row->setAutoFillBackground(true);
        QPalette palette = row->palette();
        palette.setColor(QPalette::Button, KestraneColor::withOpacity(KestraneColor::surfaceInset(), 0.55));
        row->setPalette(palette);
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(8);
    auto* icon = ScreenParts::symbol(symbol, 14, selected ? KestraneColor::interactiveQuiet() : KestraneColor::textSecondary(), row);
    icon->setFixedWidth(22);
    layout->addWidget(icon);
    layout->addWidget(ScreenParts::label(title, KestraneFont::system(12), KestraneColor::textPrimary(),
                                         objectName + QStringLiteral(".title"), row));
    layout->addStretch(1);
    // A count of 3 shows "3"; a missing count or 0 adds no label at all.
    if (count && *count > 0)
        layout->addWidget(ScreenParts::label(QString::number(*count), KestraneFont::system(10), KestraneColor::textSecondary(),
                                             objectName + QStringLiteral(".count"), row));
    if (selected)
        layout->addWidget(ScreenParts::symbol(QStringLiteral("checkmark"), 11, KestraneColor::interactiveQuiet(), row));
    // Presses on the icon and labels must reach the button beneath them. This runs last because it
    // covers only the children that exist by now.
    for (auto* child : row->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

ProjectPickerPopover::ProjectPickerPopover(std::vector<KestraneProject> projects, std::optional<QString> selectedProjectID,
                                           QString searchText, Actions actions, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , m_projects(std::move(projects))
    , m_selected(std::move(selectedProjectID))
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("projectPicker"));
    // One popup serves one opening: closing it, also by a click outside, deletes it. Whoever keeps
    // a pointer to it needs one that clears itself, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(38);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(12, 0, 12, 0);
    searchLayout->setSpacing(8);
    searchLayout->addWidget(ScreenParts::symbol(QStringLiteral("magnifyingglass"), 12, KestraneColor::textSecondary(), searchRow));
    m_search = new QLineEdit(std::move(searchText), searchRow);
    m_search->setObjectName(QStringLiteral("projectPicker.search"));
    m_search->setPlaceholderText(QStringLiteral("Search Projects"));
    m_search->setFrame(false);
    searchLayout->addWidget(m_search, 1);
    column->addWidget(searchRow);
    column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.6, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the row container fill the viewport's width and follow its layout's size when the rows
    // are rebuilt.
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(240);
    m_rows = new QWidget(scroll);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(8, 8, 8, 8);
    m_rowsLayout->setSpacing(2);
    scroll->setWidget(m_rows);
    column->addWidget(scroll);
    column->addWidget(ScreenParts::hairline(Qt::Horizontal, 0.6, this));

    auto* create = new QPushButton(KestraneSymbol::icon(QStringLiteral("folder.badge.plus")), QStringLiteral("New Project"), this);
    create->setObjectName(QStringLiteral("projectPicker.newProject"));
    create->setFlat(true);
    create->setFont(KestraneFont::system(12, QFont::DemiBold));
    create->setMinimumHeight(40);
    // name() gives the colour as #RRGGBB, so any alpha in it is dropped here.
    create->setStyleSheet(QStringLiteral("text-align: left; padding: 0 12px; color: %1;")
                              .arg(KestraneColor::interactiveQuiet().name()));
    column->addWidget(create);

    // The initial search text was set before this connection, so it is not reported; the
    // rebuildRows() call at the end of the constructor applies it.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_actions.onSearchChanged)
            m_actions.onSearchChanged(text);
        rebuildRows();
    });
    connect(create, &QPushButton::clicked, this, [this] {
        // Copied to a local so that the call does not depend on this object once close() has
        // scheduled its deletion. Closing first also ends the popup's hold on mouse and keyboard
        // before the callback opens anything.
        auto onCreate = m_actions.onCreate;
        close();
        if (onCreate)
            onCreate();
    });
    setFixedWidth(310);
    rebuildRows();
}

// Replaces the rows with "My notes", the projects that pass the filter, and a notice when none
// does. It reads the search field directly, so it needs m_search and m_rowsLayout to exist
// already.
void ProjectPickerPopover::rebuildRows()
{
    ScreenParts::clear(m_rowsLayout);
    // Shared by all rows and copied into each click handler. It takes the callback before closing,
    // for the same reason as "New Project" does.
    auto choose = [this](std::optional<QString> id) {
        auto onSelect = m_actions.onSelect;
        close();
        if (onSelect)
            onSelect(std::move(id));
    };
    // Added outside the filter, so it stays whatever is typed. It is marked when no project is
    // selected; if the selected ID matches none of the listed projects, no row is marked.
    auto* myNotes = projectRow(QStringLiteral("projectPicker.myNotes"), QStringLiteral("My notes"), QStringLiteral("lock.fill"),
                               std::nullopt, !m_selected, m_rows);
    connect(myNotes, &QPushButton::clicked, this, [choose] { choose(std::nullopt); });
    m_rowsLayout->addWidget(myNotes);
    const auto filtered = MeetingWorkspaceRules::filteredProjects(m_projects, m_search->text());
    for (const auto& project : filtered) {
        auto* row = projectRow(QStringLiteral("projectPicker.project.") + project.projectId, project.name,
                               QStringLiteral("folder.fill"), project.artifactCount,
                               m_selected && *m_selected == project.projectId, m_rows);
        // The ID is captured by value because filtered is a local that is gone by the time of a
        // click.
        connect(row, &QPushButton::clicked, this, [choose, id = project.projectId] { choose(id); });
        m_rowsLayout->addWidget(row);
    }
    if (filtered.empty()) {
        auto* empty = ScreenParts::label(QStringLiteral("No Projects found"), KestraneFont::system(11.5),
                                         KestraneColor::textSecondary(), QStringLiteral("projectPicker.empty"), m_rows);
        empty->setMinimumHeight(54);
        empty->setAlignment(Qt::AlignCenter);
        m_rowsLayout->addWidget(empty);
    }
    // Takes up the spare height so that a short list stays at the top instead of spreading out.
    m_rowsLayout->addStretch(1);
}

// Reads the names from the layout, so they come in display order. The closing stretch has no
// widget and is skipped, while the "No Projects found" label counts as a row. With projects a and
// b listed, the result ends in "projectPicker.project.a" and "projectPicker.project.b".
QStringList ProjectPickerPopover::rowNames() const
{
    QStringList names;
    for (int i = 0; i < m_rowsLayout->count(); ++i) {
        if (QWidget* widget = m_rowsLayout->itemAt(i)->widget())
            names << widget->objectName();
    }
    return names;
}

void ProjectPickerPopover::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::surface());
    QWidget::paintEvent(event);
}

} // namespace KestraneMac
