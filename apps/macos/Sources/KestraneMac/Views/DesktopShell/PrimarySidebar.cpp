/*
 * Builds the main window's left sidebar and keeps it in step with MacAppModel. The PrimarySidebar
 * constructor stacks the sections from top to bottom, connects the model's change signals to a few
 * refresh methods, then runs those methods once for the first drawing. Clicks go the other way: a
 * row calls the model, the model signals its change, and a refresh redraws the selection, so the
 * rows follow the model and do not select themselves. The wording, badge and fallback rules are
 * separate functions that work from their arguments alone. New projects are entered in a
 * window-modal sheet that writes its text into a string owned by the sidebar.
 */
#include <KestraneMac/Views/DesktopShell/PrimarySidebar.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneAvatar.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/TaskRecords.h>
#include <KestraneMac/Models/UserProfile.h>
#include <KestraneMac/Views/DesktopShell/CaptureSidebarButton.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

namespace PrimarySidebarDetail {

// Wraps the child in a box whose layout margins are the inset. The layout makes the box the
// child's parent, so hiding child->parentWidget() also removes the margins; refreshDestinations
// relies on this for the return row.
QWidget* inset(QWidget* child, int left, int top, int right, int bottom, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(0);
    layout->addWidget(child);
    return box;
}

// Strips white space at both ends and keeps it inside: "  Q3 plan " becomes "Q3 plan", and three
// spaces become the empty string, which the sheet treats as no name.
QString sidebarTrimmed(const QString& text)
{
    return text.trimmed();
}

} // namespace PrimarySidebarDetail

// MARK: rows

// The count on a destination row: a capsule behind bold 10-point digits.
class PrimarySidebarRow::Badge final : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("badge"));
        // Lets a click on the number reach the button below, so the whole row stays pressable.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    // Takes text and selection together because both change the drawing. An empty text hides the
    // badge, and the row's layout then gives it no room. The size hint depends on the text, so the
    // layout must be told with updateGeometry as well as the painter with update.
    void set(const QString& text, bool selected)
    {
        m_text = text;
        m_selected = selected;
        setVisible(!text.isEmpty());
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }
    // The width is the text plus the inset on both sides, but at least the height of 22, so a
    // short number sits in a circle. With a text 6 wide, 6 + 2 * 6 = 18 is raised to 22; with
    // "99+" 20 wide, 20 + 2 * 7 = 34 is used. The font must be the one paintEvent draws with, or
    // the digits would not fit the measured width.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(KestraneFont::system(10, QFont::Bold));
        const int inset = PrimarySidebar::badgeInset(m_text);
        return {std::max(22, metrics.horizontalAdvance(m_text) + 2 * inset), 22};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // On a selected row the capsule is a faint tint of the same colour the digits are drawn
        // in, so it shows against the row's selected fill; otherwise it has a surface colour of
        // its own.
        const QColor fill = m_selected ? KestraneColor::withOpacity(KestraneColor::interactiveOnFill(), 0.18)
                                       : KestraneColor::surfaceInset();
        KestraneShape::fill(painter, KestraneShape::capsule(QRectF(rect())), fill);
        painter.setFont(KestraneFont::system(10, QFont::Bold));
        painter.setPen(m_selected ? KestraneColor::interactiveOnFill() : KestraneColor::textPrimary());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    bool m_selected = false;
};

// The button itself draws the icon and title; the layout inside it exists only to push the badge,
// and later the count, to the right edge with a stretch. The title goes through
// KestraneMnemonicText because Qt reads "&" in a button's text as a shortcut mark.
PrimarySidebarRow::PrimarySidebarRow(const QString& symbol, const QString& title, QWidget* parent)
    : QPushButton(KestraneMnemonicText::literal(title), parent)
{
    KestraneAccessibility::install();
    // Read as written, not as the escaped button text.
    setAccessibleName(title);
    setIcon(KestraneSymbol::icon(symbol));
    setIconSize(QSize(16, 16));
    setProperty("symbolName", symbol);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    KestraneSidebarButtonStyle::apply(this, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 2, 10, 2);
    layout->addStretch(1);
    m_badge = new Badge(this);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
}

// Restyles the row and its badge when the state really changes. The refresh methods call this for
// their rows on every model signal, so the early return is what keeps an unchanged row from being
// restyled and announced to assistive technology again and again.
void PrimarySidebarRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    KestraneSidebarButtonStyle::apply(this, selected);
    // Passes the badge its own text back, since set takes both values and only the selection is
    // new.
    m_badge->set(m_badge->text(), selected);
    if (m_count)
        m_count->setVisible(!m_count->text().isEmpty());
    KestraneAccessibility::announceSelectionChange(this);
    update();
}

// Numbers below 1 give an empty text, which hides the badge. The row's current selection is passed
// along so that the colours stay right.
void PrimarySidebarRow::setBadge(int count)
{
    m_badge->set(PrimarySidebar::badgeText(count), m_selected);
}

// The plain number at the end of a project row. Unlike the badge it is not capped: 250 reads "250"
// here and "99+" in a badge. Zero and negative numbers clear and hide it.
void PrimarySidebarRow::setCount(int count)
{
    // The label is made on the first call, so a row that is never given a count, such as a
    // destination row, carries no extra widget. Being added last, it stands to the right of the
    // badge.
    if (!m_count) {
        m_count = ScreenParts::label(QString(), KestraneFont::system(10, QFont::DemiBold), KestraneColor::textSecondary(),
                                     QStringLiteral("count"), this);
        m_count->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout()->addWidget(m_count);
    }
    m_count->setText(count >= 1 ? QString::number(count) : QString());
    m_count->setVisible(count >= 1);
}

QString PrimarySidebarRow::badgeText() const
{
    return m_badge->text();
}

// MARK: New Project sheet

PrimarySidebarNewProjectSheet::PrimarySidebarNewProjectSheet(MacAppModel& model, QString& projectName, QWidget* parent)
    : QDialog(parent), m_model(model), m_projectName(projectName)
{
    // The sheet keeps a reference to the caller's project name, not a copy. That string must
    // therefore outlive the sheet, and each edit in the field changes it at once.
    setObjectName(QStringLiteral("sidebar.newProjectSheet"));
    setWindowTitle(QStringLiteral("New Project"));
    setFixedWidth(380);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::sheet());
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(ScreenParts::label(QStringLiteral("New Project"), KestraneFont::system(22, QFont::Bold),
                                         KestraneColor::textHeading(), QStringLiteral("sidebar.newProjectSheet.title"), this));
    column->addWidget(ScreenParts::wrappedLabel(QStringLiteral("Meetings assigned to a Project are visible to its members."),
                                                KestraneFont::system(12), KestraneColor::textSecondary(),
                                                QStringLiteral("sidebar.newProjectSheet.message"), this));
    m_name = new QLineEdit(m_projectName, this);
    m_name->setObjectName(QStringLiteral("sidebar.newProjectSheet.name"));
    m_name->setPlaceholderText(QStringLiteral("Project name"));
    column->addWidget(m_name);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("sidebar.newProjectSheet.cancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one of them. Switching this off here and on Create leaves Return to the key handling
    // installed at the end.
    cancel->setAutoDefault(false);
    KestraneSecondaryButtonStyle::apply(cancel);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    m_create = new QPushButton(QStringLiteral("Create"), this);
    m_create->setObjectName(QStringLiteral("sidebar.newProjectSheet.create"));
    m_create->setAutoDefault(false);
    KestranePrimaryButtonStyle::apply(m_create, {false, KestranePrimaryButtonStyle::Tone::brand, true});
    buttons->addWidget(m_create);
    column->addLayout(buttons);

    // The name must be stored before updateCreate runs, because that method reads m_projectName
    // and not the field.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_projectName = text;
        updateCreate();
    });
    connect(m_create, &QPushButton::clicked, this, &PrimarySidebarNewProjectSheet::create);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Loading can begin or end while the sheet is open without any edit, so Create has to be
    // judged again on this signal too.
    connect(&model, &MacAppModel::isLoadingProjectsChanged, this, &PrimarySidebarNewProjectSheet::updateCreate);
    // Return in the name creates while Create could be pressed.
    KestraneSheetKeys::install(this, m_create);
    updateCreate();
}

// Create needs a name that is more than white space and a model that is not loading projects. The
// trimming serves the test only; the stored text keeps its spaces, so typing is not disturbed.
void PrimarySidebarNewProjectSheet::updateCreate()
{
    m_create->setEnabled(!PrimarySidebarDetail::sidebarTrimmed(m_projectName).isEmpty() && !m_model.isLoadingProjects());
}

// Closes the sheet first and then starts the creation, so the user does not wait in the sheet for
// the result.
void PrimarySidebarNewProjectSheet::create()
{
    if (PrimarySidebarDetail::sidebarTrimmed(m_projectName).isEmpty())
        return;
    // The name and the model's address are taken before done, which emits finished and so runs the
    // sidebar's handler that gives up the sheet. What follows uses these locals and none of the
    // sheet's members.
    const QString name = m_projectName;
    MacAppModel* model = &m_model;
    done(QDialog::Accepted);
    // The model trims the name, opens the new project and reports a failure.
    QCoro::connect(model->createProject(name, true), QCoreApplication::instance(), [](auto&&) {});
}

// MARK: sidebar

const std::vector<DesktopDestination>& PrimarySidebar::listedDestinations()
{
    // The order here is the order on screen. Settings is left out because the constructor adds its
    // row further down, and projects because it is reached through the individual project rows.
    // The list is built once, so the returned reference stays valid.
    static const std::vector<DesktopDestination> listed{DesktopDestination::feed,  DesktopDestination::calendar,
                                                         DesktopDestination::phone, DesktopDestination::tasks,
                                                         DesktopDestination::documents, DesktopDestination::assistant};
    return listed;
}

QString PrimarySidebar::symbolName(DesktopDestination destination)
{
    // There is no default case, so a compiler that checks enum switches can point out a
    // destination added without a symbol. The empty string after the switch covers a value outside
    // the enum.
    switch (destination) {
    case DesktopDestination::feed:
        return QStringLiteral("note.text");
    case DesktopDestination::calendar:
        return QStringLiteral("calendar");
    case DesktopDestination::phone:
        return QStringLiteral("phone");
    case DesktopDestination::tasks:
        return QStringLiteral("checkmark.circle");
    case DesktopDestination::documents:
        return QStringLiteral("folder");
    case DesktopDestination::assistant:
        return QStringLiteral("sparkles");
    case DesktopDestination::projects:
        return QStringLiteral("folder.fill");
    case DesktopDestination::settings:
        return QStringLiteral("gearshape");
    }
    return QString();
}

// Tasks count only what is still open: five tasks with two completed give 3. Documents use the
// number passed in. Every other destination gives 0, which badgeText turns into no badge.
int PrimarySidebar::badgeCount(DesktopDestination destination, const std::vector<KestraneTask>& tasks, std::size_t documents)
{
    switch (destination) {
    case DesktopDestination::tasks:
        return int(std::count_if(tasks.begin(), tasks.end(), [](const KestraneTask& task) { return !task.completed; }));
    case DesktopDestination::documents:
        return int(documents);
    default:
        return 0;
    }
}

// Caps the text at three characters: 0 gives an empty text, 99 gives "99", and 100 or more gives
// "99+".
QString PrimarySidebar::badgeText(int count)
{
    if (count < 1)
        return QString();
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

// Gives the widest text one more unit on either side. The literal must match the one badgeText
// returns, or the capped badge would silently get the smaller inset.
int PrimarySidebar::badgeInset(const QString& text)
{
    return text == QLatin1String("99+") ? 7 : 6;
}

// The fallback stands in for a missing profile, not for an empty name: a profile whose name is
// empty yields an empty line.
QString PrimarySidebar::footerName(const std::optional<UserProfile>& profile)
{
    return profile ? profile->name : QStringLiteral("Kestrane");
}

// A read status takes precedence over the email, so a message about reading the notes replaces the
// address for as long as the model holds one. Without either, the line says "Signed in".
QString PrimarySidebar::footerDetail(const std::optional<UserProfile>& profile, const std::optional<QString>& readStatus)
{
    if (readStatus)
        return *readStatus;
    return profile ? profile->email : QStringLiteral("Signed in");
}

// The fallback differs from footerName's on purpose of display: the avatar is given "Kestrane
// User" while the line beside it reads "Kestrane".
QString PrimarySidebar::avatarName(const std::optional<UserProfile>& profile)
{
    return profile ? profile->name : QStringLiteral("Kestrane User");
}

PrimarySidebar::PrimarySidebar(MacAppModel& model, KestraneUpdateCoordinator& updates,
                               SidebarUpdateStatus::Inputs updateInputs, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    namespace D = PrimarySidebarDetail;
    setObjectName(QStringLiteral("sidebar"));
    setFixedWidth(sidebarWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // 1. Brand.
    auto* brand = new KestraneBrandMark(22, true, this);
    brand->setObjectName(QStringLiteral("sidebar.brand"));
    auto* brandBox = D::inset(brand, 16, 12, 16, 12, this);
    // Without an alignment the layout would offer the mark the whole width of the box.
    brandBox->layout()->setAlignment(brand, Qt::AlignLeft);
    stack->addWidget(brandBox);

    // 2. Capture button.
    m_captureButton = new CaptureSidebarButton(model, this);
    stack->addWidget(D::inset(m_captureButton, 16, 0, 16, 12, this));

    // 3. Destinations.
    auto* destinations = new QWidget(this);
    auto* rows = new QVBoxLayout(destinations);
    rows->setContentsMargins(12, 0, 12, 0);
    rows->setSpacing(0);
    // Makes a row, wires its click and enters it in m_rows. That entry is what lets
    // refreshDestinations reach the row, so Settings goes through here too, although it stands
    // apart from the listed destinations.
    const auto addRow = [this](DesktopDestination destination, QWidget* parent) {
        auto* row = new PrimarySidebarRow(symbolName(destination), title(destination), parent);
        row->setObjectName(QStringLiteral("sidebar.destination.") + rawValue(destination));
        // Assigning the destination already shown changes nothing.
        connect(row, &QPushButton::clicked, this, [this, destination] { m_model.setDestination(destination); });
        m_rows[destination] = row;
        return row;
    };
    for (DesktopDestination destination : listedDestinations())
        rows->addWidget(addRow(destination, destinations));
    stack->addWidget(destinations);

    // 4. Return row.
    m_returnRow = new QPushButton(this);
    m_returnRow->setObjectName(QStringLiteral("sidebar.returnToLiveMeeting"));
    m_returnRow->setText(QStringLiteral("Return to live meeting"));
    m_returnRow->setIcon(KestraneSymbol::icon(QStringLiteral("record.circle.fill")));
    m_returnRow->setAccessibleDescription(QStringLiteral("Opens the companion Meeting Workspace"));
    m_returnRow->setCursor(Qt::PointingHandCursor);
    m_returnRow->setFlat(true);
    m_returnRow->setMinimumHeight(40);
    m_returnRow->setFont(KestraneFont::system(12.5, QFont::DemiBold));
    m_returnRow->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 14px; border: none; color: %1; }")
                                   .arg(KestraneColor::textPrimary().name()));
    connect(m_returnRow, &QPushButton::clicked, this, [this] { m_model.showLiveCapture(); });
    auto* returnBox = D::inset(m_returnRow, 12, 14, 12, 0, this);
    // The box, not the button, is what gets shown and hidden, so the 14 units above the button
    // vanish with it when there is no capture to return to.
    returnBox->setObjectName(QStringLiteral("sidebar.returnBox"));
    stack->addWidget(returnBox);

    // 5. Projects, taking the height the others leave.
    stack->addWidget(buildProjects(), 1);

    // 6. Update notice.
    m_updateStatus = new SidebarUpdateStatus(updates, std::move(updateInputs), this);
    m_updateStatus->setObjectName(QStringLiteral("sidebar.updateStatus"));
    // The notice also depends on model state that the update coordinator's own inputs may not
    // announce, so these two signals ask it to refresh.
    connect(&model, &MacAppModel::terminationSafetyChanged, m_updateStatus, &SidebarUpdateStatus::refresh);
    connect(&model, &MacAppModel::blockedUpdateMessageChanged, m_updateStatus, &SidebarUpdateStatus::refresh);
    stack->addWidget(m_updateStatus);

    // 7. Settings.
    auto* settings = addRow(DesktopDestination::settings, this);
    stack->addWidget(D::inset(settings, 12, 0, 12, 12, this));

    // 8. Account footer.
    stack->addWidget(buildFooter());

    // A destination change is connected twice, here for the destination rows and below for the
    // project rows, because the selection can move between the two groups.
    connect(&model, &MacAppModel::destinationChanged, this, &PrimarySidebar::refreshDestinations);
    connect(&model, &MacAppModel::tasksChanged, this, &PrimarySidebar::refreshDestinations);
    connect(&model, &MacAppModel::documentsChanged, this, &PrimarySidebar::refreshDestinations);
    connect(&model, &MacAppModel::hasVisibleActiveCaptureChanged, this, &PrimarySidebar::refreshDestinations);
    connect(&model, &MacAppModel::projectsChanged, this, &PrimarySidebar::refreshProjects);
    connect(&model, &MacAppModel::destinationChanged, this, &PrimarySidebar::refreshProjectSelection);
    connect(&model, &MacAppModel::selectedProjectIDChanged, this, &PrimarySidebar::refreshProjectSelection);
    connect(&model, &MacAppModel::profileChanged, this, &PrimarySidebar::refreshFooter);
    connect(&model, &MacAppModel::artifactReadStatusChanged, this, &PrimarySidebar::refreshFooter);
    // The signals report only later changes, so the present state is drawn by hand. This must come
    // after every section is built, as the refresh methods use the widgets without testing them
    // for null. refreshProjects sets the selection of the rows it makes, so
    // refreshProjectSelection needs no call here.
    refreshDestinations();
    refreshProjects();
    refreshFooter();
}

// The sheet refers to m_projectName, a member of this object. Members are destroyed before QWidget
// deletes its children, so the sheet is deleted here, while the string still exists. Deleting a
// null pointer does nothing when no sheet is open.
PrimarySidebar::~PrimarySidebar()
{
    delete m_sheet.data();
}

// Builds the header with its add button, the hint and the list. The hint and the list are both
// made here, and refreshProjects shows one or the other.
QWidget* PrimarySidebar::buildProjects()
{
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("sidebar.projects"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(12, 12, 12, 0);
    column->setSpacing(6);

    auto* header = new QWidget(section);
    header->setObjectName(QStringLiteral("sidebar.projects.header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    QFont headerFont = KestraneFont::system(10, QFont::Bold);
    headerFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    headerRow->addWidget(ScreenParts::label(QStringLiteral("PROJECTS"), headerFont, KestraneColor::textTertiary(),
                                            QStringLiteral("sidebar.projects.title"), header));
    headerRow->addStretch(1);
    auto* add = new QPushButton(header);
    add->setObjectName(QStringLiteral("sidebar.projects.new"));
    add->setIcon(KestraneSymbol::icon(QStringLiteral("folder.badge.plus")));
    add->setIconSize(QSize(16, 16));
    add->setFixedSize(28, 28);
    add->setFlat(true);
    add->setCursor(Qt::PointingHandCursor);
    add->setToolTip(QStringLiteral("New Project"));
    add->setAccessibleName(QStringLiteral("New Project"));
    add->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(add, &QPushButton::clicked, this, &PrimarySidebar::showNewProject);
    headerRow->addWidget(add);
    column->addWidget(header);

    m_projectsHint = ScreenParts::wrappedLabel(QStringLiteral("Create a Project for shared meetings."),
                                               KestraneFont::system(10.5), KestraneColor::textSecondary(),
                                               QStringLiteral("sidebar.projects.hint"), section);
    m_projectsHint->setContentsMargins(14, 0, 14, 0);
    column->addWidget(m_projectsHint);

    m_projectList = new KestraneLazyColumn(section);
    m_projectList->setObjectName(QStringLiteral("sidebar.projects.list"));
    m_projectList->setSpacing(0);
    m_projectList->setFrameShape(QFrame::NoFrame);
    m_projectList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list lies on the sidebar's own colour.
    QPalette listPalette = m_projectList->palette();
    listPalette.setColor(QPalette::Window, KestraneColor::surface());
    listPalette.setColor(QPalette::Base, KestraneColor::surface());
    m_projectList->setPalette(listPalette);
    column->addWidget(m_projectList, 1);
    // With a stretch of 0 this yields to the list while the list is visible. When the list is
    // hidden it takes up the free height, which keeps the header and hint at the top.
    column->addStretch(0);
    return section;
}

// Lays out the avatar and the two text lines empty; refreshFooter fills them from the profile.
QWidget* PrimarySidebar::buildFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("sidebar.footer"));
    footer->setAutoFillBackground(true);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::Window, KestraneColor::surfaceInset());
    footer->setPalette(palette);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    m_avatar = new KestraneAvatar(QString(), 36, footer);
    m_avatar->setObjectName(QStringLiteral("sidebar.footer.avatar"));
    row->addWidget(m_avatar);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_footerName = ScreenParts::label(QString(), KestraneFont::system(12, QFont::DemiBold), KestraneColor::textPrimary(),
                                      QStringLiteral("sidebar.footer.name"), footer);
    m_footerDetail = ScreenParts::label(QString(), KestraneFont::system(10), KestraneColor::textSecondary(),
                                        QStringLiteral("sidebar.footer.detail"), footer);
    for (QLabel* line : {m_footerName, m_footerDetail}) {
        // A QLabel otherwise guesses the format, and a profile name such as "<b>Ann</b>" would be
        // rendered as markup instead of shown as written.
        line->setTextFormat(Qt::PlainText);
        // A single-line label normally asks for at least the width of its text. The explicit
        // minimum lets a long name or email be narrower than that, so it cannot demand more than
        // the sidebar's fixed width.
        line->setMinimumWidth(1);
        lines->addWidget(line);
    }
    row->addLayout(lines, 1);
    return footer;
}

// Returns null for a destination without a row of its own, such as projects. The lookup uses find
// because operator[] would insert an empty entry.
PrimarySidebarRow* PrimarySidebar::destinationRow(DesktopDestination destination) const
{
    const auto found = m_rows.find(destination);
    return found == m_rows.end() ? nullptr : found->second;
}

// Brings selection, badges and the return row up to date in one pass, whichever signal arrived;
// setSelected drops the calls that change nothing. While projects is the destination no row here
// matches, so all are deselected and the highlight belongs to a project row.
void PrimarySidebar::refreshDestinations()
{
    const std::size_t documents = m_model.documents().size();
    for (const auto& [destination, row] : m_rows) {
        row->setSelected(m_model.destination() == destination);
        row->setBadge(badgeCount(destination, m_model.tasks(), documents));
    }
    m_returnRow->parentWidget()->setVisible(m_model.hasVisibleActiveCapture());
}

void PrimarySidebar::refreshProjects()
{
    // A copy, which both callbacks below capture in turn. An index then keeps meaning the same
    // project even if the model's list changes before a row is built.
    const std::vector<KestraneProject> projects = m_model.projects();
    m_projectsHint->setVisible(projects.empty());
    m_projectList->setVisible(!projects.empty());
    m_projectList->setRows(projects.size(), [this, projects](std::size_t index) -> QWidget* {
        const KestraneProject& project = projects[index];
        auto* row = new PrimarySidebarRow(QStringLiteral("folder.fill"), project.name);
        row->setObjectName(QStringLiteral("sidebar.project.") + project.projectId);
        // refreshProjectSelection reads this property back to learn which project an existing row
        // stands for.
        row->setProperty("projectId", project.projectId);
        row->setFont(KestraneFont::ktInterface());
        row->setCount(int(project.artifactCount));
        // Read from the model when the row is built, so a row made after the selection moved still
        // starts out right.
        row->setSelected(m_model.destination() == DesktopDestination::projects
                         && m_model.selectedProjectID() == project.projectId);
        const QString id = project.projectId;
        connect(row, &QPushButton::clicked, this, [this, id] { m_model.openProject(id); });
        return row;
    }, [projects](std::size_t index) { return projects[index].projectId; });
}

// Updates the rows that exist at this moment without rebuilding the list. It finds them as
// descendants of the list. The destination is tested as well as the id, so a project that stays
// selected in the model is not highlighted while, say, tasks is shown.
void PrimarySidebar::refreshProjectSelection()
{
    const bool projectsShown = m_model.destination() == DesktopDestination::projects;
    for (PrimarySidebarRow* row : m_projectList->findChildren<PrimarySidebarRow*>())
        row->setSelected(projectsShown && m_model.selectedProjectID() == row->property("projectId").toString());
}

// Runs for a change of the profile or of the read status, since the detail line depends on both.
void PrimarySidebar::refreshFooter()
{
    const std::optional<UserProfile>& profile = m_model.profile();
    m_avatar->setName(avatarName(profile));
    m_footerName->setText(footerName(profile));
    m_footerDetail->setText(footerDetail(profile, m_model.artifactReadStatus()));
}

void PrimarySidebar::showNewProject()
{
    m_projectName.clear();
    if (m_sheet)
        return;
    m_sheet = new PrimarySidebarNewProjectSheet(m_model, m_projectName, this);
    m_sheet->setWindowModality(Qt::WindowModal);
    PrimarySidebarNewProjectSheet* sheet = m_sheet;
    // Runs on either way of closing. The pointer is cleared so that the next click can open a new
    // sheet, and deletion is deferred because finished is emitted from inside the sheet's own
    // code, which still has to return.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet)
            m_sheet = nullptr;
        sheet->deleteLater();
    });
    // Unlike exec, open returns at once and the result arrives through finished, so no nested
    // event loop runs here.
    sheet->open();
}

// The fill covers the full rectangle, so the hairline has to be drawn after it. It takes the last
// pixel column: at a width of 200 that is x = 199.
void PrimarySidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), KestraneColor::surface());
    painter.fillRect(QRect(width() - 1, 0, 1, height()), KestraneColor::borderHairline());
}

} // namespace KestraneMac
