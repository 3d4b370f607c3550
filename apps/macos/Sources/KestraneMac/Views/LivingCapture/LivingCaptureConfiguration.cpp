/*
 * Builds the capture setup's choice of project, document type and reporting date, together with
 * the sheet that lists the document types. A row clicked in the sheet goes through choose() to the
 * callback given by showDefinitions(), and from there to select(), which writes the account's
 * shared capture selection. The selection's change signals then run the block's render(), so the
 * widgets show what was stored and not what was clicked. The project takes a separate path: the
 * combo box writes to the capture coordinator, whose signal refills the list. Both classes build
 * their widgets first and fill them at the end of the constructor, because the fill methods use
 * those widgets without null checks.
 */
#include <KestraneMac/Views/LivingCapture/LivingCaptureConfiguration.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneDesignSystem/KestraneSheetKeys.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneLazyColumn.h>
#include <KestraneDesignSystem/KestraneTextCharacters.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>
#include <KestraneMac/Views/LivingCapture/LivingSheetParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimeZone>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace KestraneMac {

namespace {

QString pickerName(const char* part)
{
    return QStringLiteral("livingDefinitionPicker.") + QLatin1String(part);
}

QString configurationName(const char* part)
{
    return QStringLiteral("livingConfiguration.") + QLatin1String(part);
}

// Gives a usable zone for whatever identifier the selection holds: one Qt does not know yields an
// invalid QTimeZone, and converting with that would give invalid date-times, so UTC stands in.
// Both render() and the date edit's handler go through here, so a day is shown and stored by the
// same zone.
QTimeZone zoneNamed(const QString& identifier)
{
    const QTimeZone zone(identifier.toUtf8());
    return zone.isValid() ? zone : QTimeZone::utc();
}

} // namespace

// ---- The document-type picker

std::vector<LivingCaptureDefinitionPicker::Definition>
LivingCaptureDefinitionPicker::listed(const std::vector<Definition>& actions, const QString& search)
{
    // Folded once before the loop and compared with each folded name, so that "resume" finds
    // "Résumé".
    const QString needle = KestraneTextCharacters::folded(search);
    std::vector<Definition> shown;
    for (const Definition& definition : actions) {
        // render() reads currentVersion->version from each listed definition without a check and
        // relies on this filter.
        if (!definition.currentVersion)
            continue;
        if (!search.isEmpty() && !KestraneTextCharacters::folded(definition.name).contains(needle))
            continue;
        shown.push_back(definition);
    }
    return shown;
}

// Adds the widgets from top to bottom as header, search, loading row, failure row and list; the
// list alone has a stretch factor and so takes the spare height. allowsOrdinary decides whether
// render() may put the "Ordinary capture" row first. The selection callback may be empty, in which
// case choosing a row just closes the sheet.
LivingCaptureDefinitionPicker::LivingCaptureDefinitionPicker(MacAppModel& model, bool allowsOrdinary, Selection selection,
                                                             QWidget* parent)
    : QDialog(parent), m_model(model), m_allowsOrdinary(allowsOrdinary), m_selection(std::move(selection))
{
    const QString prefix = QStringLiteral("livingDefinitionPicker.");
    QVBoxLayout* column = LivingSheetParts::prepare(this, QStringLiteral("livingDefinitionPicker"), QStringLiteral("Document"),
                                                    QSize(440, 360), QSize(520, 460));
    LivingSheetParts::addHeader(this, column, prefix, QStringLiteral("Document"), std::nullopt, QStringLiteral("Done"), "done");

    m_search = new QLineEdit(this);
    m_search->setObjectName(pickerName("search"));
    m_search->setPlaceholderText(QStringLiteral("Find a document type"));
    KestraneSheetKeys::holdsNoTyping(m_search);
    column->addWidget(m_search);

    m_loading = LivingSheetParts::progressRow(QStringLiteral("Loading document types\u2026"), pickerName("loading"), this);
    column->addWidget(m_loading);
    const LivingSheetParts::FailureRow failure = LivingSheetParts::failureRow(prefix, false, this);
    m_failure = failure.row;
    m_failureText = failure.text;
    column->addWidget(m_failure);
    connect(failure.retry, &QPushButton::clicked, this, [this] {
        // Asks for the same whole catalog as obtainCatalog(). The catalog is looked up at the
        // click, since an account change can replace or remove it after this connection is made.
        if (m_catalog)
            m_catalog->load(std::nullopt, false);
    });

    m_rows = new KestraneLazyColumn(this);
    m_rows->setObjectName(pickerName("rows"));
    m_rows->setSpacing(0);
    column->addWidget(m_rows, 1);

    // Another search starts at the top of what it finds; the catalog
    // loading again keeps the place.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        m_rows->verticalScrollBar()->setValue(0);
        render();
    });
    if (ArtifactDocumentDomain* domain = m_model.documentDomain())
        connect(domain, &ArtifactDocumentDomain::accountIDChanged, this, &LivingCaptureDefinitionPicker::obtainCatalog);
    // Stays last: it ends in render(), which uses the loading, failure and row widgets created
    // above.
    obtainCatalog();
}

LivingCaptureDefinitionPicker::~LivingCaptureDefinitionPicker() = default;

// Runs at construction and again whenever the account changes. It replaces the catalog controller,
// listens to the new one and asks it to load; without a domain the catalog is null and render()
// empties the sheet.
void LivingCaptureDefinitionPicker::obtainCatalog()
{
    // The controller is shared and may live on after m_catalog lets go of it. Its connections are
    // cut first, so a late answer for the former account cannot redraw this sheet.
    for (const auto& connection : m_catalogConnections)
        disconnect(connection);
    m_catalogConnections.clear();
    ArtifactDocumentDomain* domain = m_model.documentDomain();
    m_catalog = domain ? domain->catalogController() : nullptr;
    if (m_catalog) {
        using C = KestraneDocuments::ActionCatalogController;
        for (auto signal : {&C::actionsChanged, &C::loadingChanged, &C::failureChanged})
            m_catalogConnections.push_back(connect(m_catalog.get(), signal, this, &LivingCaptureDefinitionPicker::render));
        // The whole catalog, for no project and not only what starts a capture.
        m_catalog->load(std::nullopt, false);
    }
    // Called directly as well as by signal: with no catalog there is nothing to emit one, and the
    // old rows have to go.
    render();
}

// Hands over the choice before accept(), so the selection is already written when the dialog
// reports that it has finished. An empty optional stands for the ordinary capture.
void LivingCaptureDefinitionPicker::choose(const std::optional<Definition>& definition)
{
    if (m_selection)
        m_selection(definition);
    accept();
}

// Builds one clickable row with a hairline below it. The cell is made without a parent and
// returned to the caller. The connection has the picker as its context and the button as its
// sender, so it ends with whichever goes first.
QWidget* LivingCaptureDefinitionPicker::definitionRow(const QString& title, const QString& detail, const QString& objectName,
                                                      std::function<void()> select)
{
    auto* cell = new QWidget;
    auto* stack = new QVBoxLayout(cell);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    auto* button = new QPushButton(cell);
    button->setObjectName(objectName);
    button->setFlat(true);
    // A push button works out its size from its own text and icon, and this one has neither, so
    // the height for the two labels must be given.
    button->setMinimumHeight(58);
    // The title sits in a child label, not in the button's text, so assistive technology needs it
    // set here.
    button->setAccessibleName(title);
    auto* content = new QHBoxLayout(button);
    content->setContentsMargins(4, 8, 8, 8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(ScreenParts::label(title, KestraneFont::system(13, QFont::DemiBold), KestraneColor::textPrimary(),
                                        QString(), button));
    texts->addWidget(ScreenParts::label(detail, KestraneFont::system(11), KestraneColor::textSecondary(), QString(), button));
    content->addLayout(texts);
    content->addStretch(1);
    content->addWidget(ScreenParts::symbol(QStringLiteral("chevron.right"), 12, KestraneColor::textSecondary(), button));
    connect(button, &QPushButton::clicked, this, std::move(select));
    stack->addWidget(button);
    stack->addWidget(ScreenParts::hairline(Qt::Horizontal, 1.0, cell));
    return cell;
}

// Redraws the sheet from the catalog's present state and the search text. It handles each
// combination of the two, so every signal and the search field can call it in any order. Rows
// already loaded stay listed during a reload or after a failure, with the loading or failure row
// above them.
void LivingCaptureDefinitionPicker::render()
{
    const bool present = m_catalog != nullptr;
    m_loading->setVisible(present && m_catalog->loading());
    m_failure->setVisible(present && m_catalog->failure());
    // The text is touched just when there is a failure to read; otherwise the row is hidden and
    // its old text does not show.
    if (present && m_catalog->failure())
        m_failureText->setText(KestraneDocuments::message(*m_catalog->failure()));
    m_rows->setVisible(present);
    if (!present) {
        m_rows->setRows(0, {});
        return;
    }
    const QString search = m_search->text();
    // "Ordinary capture" is not a catalog entry that could match a search, so typing anything
    // takes it off the list.
    const bool ordinary = m_allowsOrdinary && search.isEmpty();
    std::vector<Definition> shown = listed(m_catalog->actions(), search);
    // Looks at the whole catalog, not at the filtered list, and waits until loading has ended
    // without a failure. The message is thus about an account without templates, not about a
    // search without matches.
    const bool empty = !m_catalog->loading() && m_catalog->actions().empty() && !m_catalog->failure();
    const std::size_t first = ordinary ? 1 : 0;
    // With the ordinary row and two definitions, first is 1 and count is 3: index 0 is the
    // ordinary row, and indexes 1 and 2 map to shown[0] and shown[1].
    const std::size_t count = first + shown.size() + (empty ? 1 : 0);
    // The keys are worked out before the list is moved into the row builder below, which leaves
    // the local list unusable. This loop and the builder must keep the same order of cases, or a
    // key would name a different row from the one built.
    auto keys = std::make_shared<std::vector<QString>>();
    for (std::size_t index = 0; index < count; ++index) {
        if (ordinary && index == 0)
            keys->push_back(QStringLiteral("ordinary"));
        else if (index - first < shown.size())
            keys->push_back(shown[index - first].id.toString());
        else
            keys->push_back(QStringLiteral("empty"));
    }
    // The builder owns its copy of the list and captures no local by reference, so it can run
    // after render() has returned.
    m_rows->setRows(count, [this, ordinary, first, shown = std::move(shown)](std::size_t index) -> QWidget* {
        if (ordinary && index == 0)
            return definitionRow(QStringLiteral("Ordinary capture"), QStringLiteral("Flexible notes; Output generated at Finish"),
                                 pickerName("ordinary"), [this] { choose(std::nullopt); });
        if (index - first < shown.size()) {
            // Copied so that the click handler keeps its own definition, whatever becomes of the
            // list it came from.
            const Definition definition = shown[index - first];
            return definitionRow(definition.name, QStringLiteral("Version %1").arg(definition.currentVersion->version),
                                 QStringLiteral("livingDefinitionPicker.row.") + definition.id.toString(QUuid::WithoutBraces),
                                 [this, definition] { choose(definition); });
        }
        auto* label = ScreenParts::wrappedLabel(QStringLiteral("No templates are available yet."), KestraneFont::system(12),
                                                KestraneColor::textSecondary(), pickerName("empty"), nullptr);
        label->setContentsMargins(0, 24, 0, 24);
        return label;
    }, [keys](std::size_t index) { return (*keys)[index]; });
}

// ---- The configuration block

LivingCaptureConfiguration::LivingCaptureConfiguration(MacAppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("livingConfiguration"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(ScreenParts::label(QStringLiteral("Project"), KestraneFont::system(13), KestraneColor::textPrimary(),
                                      configurationName("project.title"), this));
    m_project = new QComboBox(this);
    m_project->setObjectName(configurationName("project"));
    m_project->setAccessibleName(QStringLiteral("Project"));
    m_project->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_project, 1);
    m_document = new QPushButton(this);
    m_document->setObjectName(configurationName("document"));
    m_document->setIcon(KestraneSymbol::icon(QStringLiteral("doc.text")));
    // A push button inside a dialog is auto-default unless told otherwise, and Return could then
    // press it.
    m_document->setAutoDefault(false);
    KestraneSecondaryButtonStyle::apply(m_document);
    row->addWidget(m_document);
    column->addLayout(row);

    m_reportingDate = new QWidget(this);
    m_reportingDate->setObjectName(configurationName("reportingDate"));
    auto* dates = new QVBoxLayout(m_reportingDate);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->setSpacing(6);
    m_customDate = new QCheckBox(QStringLiteral("Choose a reporting date"), m_reportingDate);
    m_customDate->setObjectName(configurationName("customDate"));
    dates->addWidget(m_customDate);
    auto* dateRow = new QHBoxLayout;
    m_dateTitle = ScreenParts::label(QStringLiteral("Reporting date"), KestraneFont::system(13), KestraneColor::textPrimary(),
                                     configurationName("date.title"), m_reportingDate);
    dateRow->addWidget(m_dateTitle);
    m_date = new QDateEdit(m_reportingDate);
    m_date->setObjectName(configurationName("date"));
    m_date->setAccessibleName(QStringLiteral("Reporting date"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateRow->addWidget(m_date);
    dateRow->addStretch(1);
    dates->addLayout(dateRow);
    m_timezone = ScreenParts::label(QString(), KestraneFont::system(11), KestraneColor::textSecondary(),
                                    configurationName("timezone"), m_reportingDate);
    dates->addWidget(m_timezone);
    m_todayNote = ScreenParts::wrappedLabel(QStringLiteral("Today in the project\u2019s timezone. Kept when this document is edited later."),
                                            KestraneFont::system(11), KestraneColor::textSecondary(),
                                            configurationName("todayNote"), m_reportingDate);
    dates->addWidget(m_todayNote);
    column->addWidget(m_reportingDate);

    CaptureCoordinator* capture = m_model.captureCoordinator();
    // activated is emitted for a choice by the user and not for setCurrentIndex(), so refilling
    // the list is never taken for a choice.
    connect(m_project, &QComboBox::activated, this, [this](int index) {
        CaptureCoordinator* coordinator = m_model.captureCoordinator();
        if (!coordinator)
            return;
        // Read into a copy before the coordinator is told: setProjectID() can lead back into
        // fillProjects(), which clears the items. "My notes" was added without data, so its value
        // is invalid and becomes no project.
        const QVariant value = m_project->itemData(index);
        coordinator->setProjectID(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
        // The user's own choice: the model's default-project rule leaves it alone.
        m_model.setCaptureProjectChoiceOwned(true);
    });
    connect(&m_model, &MacAppModel::projectsChanged, this, &LivingCaptureConfiguration::fillProjects);
    if (capture)
        connect(capture, &CaptureCoordinator::projectIDChanged, this, &LivingCaptureConfiguration::fillProjects);
    connect(m_document, &QPushButton::clicked, this, &LivingCaptureConfiguration::showDefinitions);

    if (ArtifactDocumentDomain* domain = m_model.documentDomain()) {
        // The two edit handlers below keep this pointer, so the selection has to live as long as
        // this widget. render() fetches the selection afresh each time.
        LivingCaptureSelection* selection = &domain->captureSelection();
        for (auto signal : {&LivingCaptureSelection::actionVersionIDChanged, &LivingCaptureSelection::documentTitleChanged,
                            &LivingCaptureSelection::reportingDateChanged, &LivingCaptureSelection::reportingTimezoneChanged,
                            &LivingCaptureSelection::usesCustomReportingDateChanged})
            m_selectionConnections.push_back(connect(selection, signal, this, &LivingCaptureConfiguration::render));
        connect(m_customDate, &QCheckBox::toggled, this, [selection](bool on) { selection->setUsesCustomReportingDate(on); });
        connect(m_date, &QDateEdit::dateChanged, this, [selection](const QDate& day) {
            // The day is read in the selection's zone; the time of day stays.
            const QTimeZone zone = zoneNamed(selection->reportingTimezone());
            const QDateTime current = selection->reportingDate().toTimeZone(zone);
            // Example: 2024-05-01 23:30 UTC in Asia/Tokyo is 2024-05-02 08:30. Picking 3 May
            // stores 2024-05-03 08:30 Tokyo time, which is 2024-05-02 23:30 UTC. Picking the day
            // already stored writes nothing.
            if (current.date() != day)
                selection->setReportingDate(QDateTime(day, current.time(), zone));
        });
    } else {
        m_document->setEnabled(false);
    }
    fillProjects();
    render();
}

LivingCaptureConfiguration::~LivingCaptureConfiguration() = default;

// Rebuilds the project list and shows the coordinator's project in it. It reads the choice and
// never writes it: a project missing from the list shows as "My notes" while the coordinator keeps
// its id.
void LivingCaptureConfiguration::fillProjects()
{
    // Clearing and refilling moves the current index several times; blocked, the box does not
    // announce those passing states.
    const QSignalBlocker blocker(m_project);
    m_project->clear();
    m_project->addItem(QStringLiteral("My notes"));
    const CaptureCoordinator* capture = m_model.captureCoordinator();
    const std::optional<QString> chosen = capture ? capture->projectID() : std::nullopt;
    int current = 0;
    for (const KestraneProject& project : m_model.projects()) {
        m_project->addItem(project.name, project.projectId);
        // Index 0 is "My notes", so current == 0 doubles as "not found yet" and the first match
        // wins. With projects A, B and C and B chosen, the box holds three items once B is added,
        // and current becomes 2. With no project chosen, nothing matches.
        if (current == 0 && chosen == project.projectId)
            current = m_project->count() - 1;
    }
    m_project->setCurrentIndex(current);
}

// Copies the selection into the widgets; it runs at construction and on each observed change of
// the selection. Without a domain it shows the ordinary title and hides the date block.
void LivingCaptureConfiguration::render()
{
    ArtifactDocumentDomain* domain = m_model.documentDomain();
    if (!domain) {
        m_document->setText(LivingCaptureSelection::ordinaryTitle());
        m_reportingDate->setVisible(false);
        return;
    }
    const LivingCaptureSelection& selection = domain->captureSelection();
    // In button text an ampersand marks a shortcut letter, so the title is converted to show as
    // written. The accessible name takes the title unchanged.
    m_document->setText(KestraneMnemonicText::literal(selection.documentTitle()));
    m_document->setAccessibleName(QStringLiteral("Document: ") + selection.documentTitle());
    // An ordinary capture has no reporting date.
    m_reportingDate->setVisible(selection.actionVersionID().has_value());
    const bool custom = selection.usesCustomReportingDate();
    {
        // Setting these two widgets would emit toggled and dateChanged, whose handlers write to
        // the selection that is being read here. The scope ends the blocking as soon as both hold
        // their values.
        const QSignalBlocker blockCustom(m_customDate);
        const QSignalBlocker blockDate(m_date);
        m_customDate->setChecked(custom);
        m_date->setDate(selection.reportingDate().toTimeZone(zoneNamed(selection.reportingTimezone())).date());
    }
    m_date->setVisible(custom);
    m_dateTitle->setVisible(custom);
    m_timezone->setText(selection.reportingTimezone());
    m_timezone->setVisible(custom);
    m_todayNote->setVisible(!custom);
}

// Opens the picker over the whole window and returns at once, since open() does not wait for the
// dialog. The result arrives through select(). A second call while the picker exists does nothing.
void LivingCaptureConfiguration::showDefinitions()
{
    if (m_picker)
        return;
    m_picker = new LivingCaptureDefinitionPicker(
        m_model, true, [this](const std::optional<KestraneDocuments::CaptureActionDefinition>& definition) { select(definition); },
        window());
    // Deletion also clears m_picker, which is a QPointer. That is what makes showsDefinitions()
    // false again and lets the next click open a new picker.
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    // Closed in any way: the sheet goes and nothing else happens.
    connect(m_picker, &QDialog::finished, m_picker, &QWidget::close);
    m_picker->open();
}

void LivingCaptureConfiguration::select(const std::optional<KestraneDocuments::CaptureActionDefinition>& definition)
{
    ArtifactDocumentDomain* domain = m_model.documentDomain();
    if (!domain)
        return;
    LivingCaptureSelection& selection = domain->captureSelection();
    selection.setActionDefinitionID(definition ? std::optional<QUuid>(definition->id) : std::nullopt);
    // The version id is what render() goes by: without one the reporting date is hidden. A
    // definition that has no current version therefore keeps its id and name but shows no date.
    selection.setActionVersionID(definition && definition->currentVersion ? std::optional<QUuid>(definition->currentVersion->id)
                                                                          : std::nullopt);
    // Written last, so a redraw set off by the version id can still show the former title until
    // this change brings the next redraw.
    selection.setDocumentTitle(definition ? definition->name : LivingCaptureSelection::ordinaryTitle());
}

} // namespace KestraneMac
