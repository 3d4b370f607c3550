/*
 * Holds the document controllers of one artifact for the current account and shows them as a page,
 * a popup menu and one sheet at a time. A changed account runs openControllers, which drops the
 * old controllers, fetches new ones from the document domain, builds the page and starts loading
 * the pinned action. Lifecycle signals then refresh the page or the open menu, and a changed
 * action context restarts that load. Everything hangs on m_documents: while it is empty the
 * opening indicator shows, and no menu, sheet or load starts.
 */
#include <KestraneMac/Views/LivingCapture/LivingArtifactWorkspace.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Views/LivingCapture/KestraneMacDocumentTheme.h>
#include <KestraneMac/Views/LivingCapture/LivingCaptureSourcePicker.h>
#include <KestraneMac/Views/LivingCapture/LivingDestinationConfiguration.h>
#include <KestraneMac/Views/LivingCapture/LivingSheetParts.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyController.h>

#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspace.h>
#include <KestraneDocumentsViews/CaptureStatus/LifecyclePendingOperationsView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/LivingArtifactDocumentsView.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneFoundation/Cancellation.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace KestraneMac {

namespace {

using KestraneDocuments::CaptureLifecycleController;

QString workspaceName(const char* part)
{
    return QStringLiteral("livingWorkspace.") + QLatin1String(part);
}

// A row of the sources menu: a plain full-width button at least 44 high.
QPushButton* menuRow(const QString& objectName, QWidget* parent)
{
    auto* row = new QPushButton(parent);
    row->setObjectName(objectName);
    row->setFlat(true);
    row->setMinimumHeight(44);
    row->setAutoDefault(false);
    return row;
}

} // namespace

// ---- Records and rules

DocumentActionContext::DocumentActionContext(const QString& artifactID,
                                             std::vector<KestraneDocuments::DestinationResponse> destinations,
                                             const std::map<QString, KestraneDocuments::CaptureLifecycleReceipt>& receipts)
    : destinations(std::move(destinations))
{
    // The map is ordered by operation id already.
    for (const auto& [operationID, receipt] : receipts) {
        // A receipt of another kind gives null here, so only apply-action receipts for this very
        // artifact count. The fixed order matters because contexts are compared member by member
        // to decide whether to load again.
        if (const auto* applied = receipt.as<KestraneDocuments::ApplyActionResponse>(); applied && applied->artifactId == artifactID)
            appliedOperationIDs.push_back(operationID);
    }
}

QString LivingArtifactWorkspace::rawValue(Sheet sheet)
{
    switch (sheet) {
    case Sheet::sources:
        return QStringLiteral("sources");
    case Sheet::link:
        return QStringLiteral("link");
    // Leaves the switch for the final return, so that every path returns a string. A new Sheet
    // value needs its own case, or it would be named "destination" as well.
    case Sheet::destination:
        break;
    }
    return QStringLiteral("destination");
}

std::optional<LivingArtifactWorkspace::Sheet> LivingArtifactWorkspace::sheetNamed(const QString& rawValue)
{
    // Searches with rawValue itself, so the two directions cannot drift apart, but a new Sheet
    // value must be added to this list. The match is exact: "link" is found, "Link" gives nullopt.
    for (Sheet sheet : {Sheet::sources, Sheet::link, Sheet::destination}) {
        if (LivingArtifactWorkspace::rawValue(sheet) == rawValue)
            return sheet;
    }
    return std::nullopt;
}

LivingArtifactWorkspace::Inputs LivingArtifactWorkspace::passiveInputs(const Artifact& artifact, bool captureRecording,
                                                                        std::function<void()> continueCapture)
{
    Inputs inputs;
    inputs.artifactID = artifact.artifactId;
    inputs.captureID = LivingSheetParts::uuidOf(artifact.captureGuideID());
    inputs.creatorID = artifact.userId.value_or(QString());
    inputs.actionVersionID = artifact.actionVersionId;
    inputs.projectID = artifact.primaryProjectId;
    inputs.captureRecording = captureRecording;
    // With active off, showDocuments leaves out the header with the menu button and turns the
    // page's actions on, and updatePage passes no link callback.
    inputs.active = false;
    inputs.recording = false;
    inputs.scrollable = false;
    inputs.continueCapture = std::move(continueCapture);
    return inputs;
}

std::vector<Artifact> LivingArtifactWorkspace::recentNotes(const std::vector<Artifact>& notes, const QString& artifactID,
                                                           const std::vector<KestraneDocuments::ArtifactInputDescriptor>& inputs)
{
    std::vector<Artifact> recent;
    for (const Artifact& note : notes) {
        // The list order is kept and the walk ends at three. For notes A, B, C, D, E, with B the
        // artifact itself and C already linked, the result is A, D, E.
        if (recent.size() == 3)
            break;
        if (note.artifactId == artifactID || LivingCaptureSourcePicker::isLinked(inputs, note.artifactId))
            continue;
        recent.push_back(note);
    }
    return recent;
}

bool LivingArtifactWorkspace::hasAction(const std::optional<QString>& actionVersionID, bool pinned,
                                        const DocumentActionContext& context)
{
    // One of the three is enough. The destinations in the context are not consulted; they count
    // only as part of the reload key.
    return actionVersionID.has_value() || pinned || !context.appliedOperationIDs.empty();
}

DocumentActionContext LivingArtifactWorkspace::actionContext() const
{
    // Before the controllers are open the context is empty, so hasAction then rests on the action
    // version id alone, as openControllers clears the pinned action too.
    if (!m_documents)
        return {};
    const CaptureLifecycleController& lifecycle = *m_documents->lifecycle;
    return DocumentActionContext(m_inputs.artifactID, lifecycle.destinations(), lifecycle.receipts());
}

bool LivingArtifactWorkspace::hasAction() const
{
    return hasAction(m_inputs.actionVersionID, m_pinnedAction.has_value(), actionContext());
}

// ---- The view

LivingArtifactWorkspace::LivingArtifactWorkspace(MacAppModel& model, Inputs inputs, Seams seams, QWidget* parent)
    : QWidget(parent), m_model(model), m_inputs(std::move(inputs)), m_seams(std::move(seams))
{
    setObjectName(QStringLiteral("livingWorkspace"));
    KestraneDocumentsViews::DocumentTheme::install(this, kestraneMacDocumentTheme());
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_opening = new QWidget(this);
    m_opening->setObjectName(workspaceName("opening"));
    m_opening->setMinimumHeight(180);
    auto* opening = new QVBoxLayout(m_opening);
    opening->setAlignment(Qt::AlignCenter);
    auto* bar = new QProgressBar(m_opening);
    // Equal limits of 0 make Qt show a busy indicator instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumSize(120, 6);
    opening->addWidget(bar, 0, Qt::AlignHCenter);
    opening->addWidget(ScreenParts::label(QStringLiteral("Opening document\u2026"), KestraneFont::ktInterface(),
                                          KestraneColor::textSecondary(), workspaceName("opening.text"), m_opening),
                       0, Qt::AlignHCenter);
    m_layout->addWidget(m_opening, 1);

    // Qt::Popup makes the frame a window of its own that closes on a click outside, which is why
    // setShowsSourcesMenu places it in global coordinates. This widget still owns it as its
    // parent.
    m_menu = new QFrame(this, Qt::Popup);
    m_menu->setObjectName(workspaceName("sourcesMenu"));
    m_menu->setFixedWidth(320);
    m_menu->setFrameShape(QFrame::StyledPanel);
    auto* menu = new QVBoxLayout(m_menu);
    menu->setContentsMargins(16, 16, 16, 16);
    menu->setSpacing(8);
    m_menu->hide();

    // Only an open menu needs the new list, since setShowsSourcesMenu rebuilds the rows before it
    // shows them.
    connect(&m_model, &MacAppModel::artifactsChanged, this, [this] {
        if (showsSourcesMenu())
            rebuildMenu();
    });
    if (ArtifactDocumentDomain* domain = m_model.documentDomain())
        connect(domain, &ArtifactDocumentDomain::accountIDChanged, this, &LivingArtifactWorkspace::followAccount);
    // The signal reports later changes only, so the first opening is started by hand. It has to
    // come last, because it uses m_layout, m_opening and m_menu.
    followAccount();
}

LivingArtifactWorkspace::~LivingArtifactWorkspace()
{
    if (m_reloadTask)
        m_reloadTask->cancel();
    // Child widgets are otherwise deleted by the base destructor, when the members of this class
    // are already gone. Cutting the connections and deleting the sheet here keeps its finished
    // signal from reaching sheetFinished at that point.
    if (m_sheetDialog) {
        disconnect(m_sheetDialog, nullptr, this, nullptr);
        delete m_sheetDialog.data();
    }
}

QString LivingArtifactWorkspace::openingKey() const
{
    const ArtifactDocumentDomain* domain = m_model.documentDomain();
    const std::optional<QString> account = domain ? domain->accountID() : std::nullopt;
    // Account "u1" and artifact "a7" give "u1: a7"; without an account the key is ": a7". The
    // separator keeps the key from ever being empty.
    return account.value_or(QString()) + QStringLiteral(": ") + m_inputs.artifactID;
}

void LivingArtifactWorkspace::followAccount()
{
    const QString key = openingKey();
    // m_openedKey starts out empty and openingKey never is, so the first call always opens. A
    // later signal with the same account stops here and leaves the controllers, the page and an
    // open sheet as they are.
    if (key == m_openedKey && !m_openedKey.isEmpty())
        return;
    m_openedKey = key;
    openControllers();
}

void LivingArtifactWorkspace::openControllers()
{
    // Back to "Opening document…" until the new controllers are there.
    for (const auto& connection : m_lifecycleConnections)
        disconnect(connection);
    m_lifecycleConnections.clear();
    if (m_reloadTask)
        m_reloadTask->cancel();
    m_reloadTask.reset();
    // Key and task both go, so restartActionReload starts a load for the new controllers even if
    // their context equals the previous one.
    m_reloadKey.reset();
    m_documents.reset();
    m_pinnedAction.reset();
    m_vocabulary.reset();
    setShowsSourcesMenu(false);
    setSheet(std::nullopt);
    // Runs with m_documents empty and so removes the old page. Each early return below then leaves
    // the opening indicator in view.
    showDocuments();

    ArtifactDocumentDomain* domain = m_model.documentDomain();
    if (!domain)
        return;
    auto output = domain->controller(m_inputs.artifactID, KestraneDocuments::DocumentRole::output, m_inputs.creatorID,
                                     m_inputs.captureRecording);
    if (!output)
        return;
    auto lifecycle = domain->lifecycleController(m_inputs.artifactID, m_inputs.captureID, m_inputs.creatorID);
    if (!lifecycle)
        return;
    m_vocabulary = domain->vocabularyController(m_inputs.artifactID);
    // Live notes and attachments are stored without a check, unlike the output and lifecycle
    // controllers above, so code that uses them must not count on them being set.
    auto liveNotes = domain->controller(m_inputs.artifactID, KestraneDocuments::DocumentRole::liveNotes, m_inputs.creatorID,
                                        m_inputs.captureRecording);
    auto attachments = domain->attachmentController(m_inputs.artifactID);
    m_documents = WorkspaceDocuments{std::move(output), std::move(liveNotes), std::move(lifecycle), std::move(attachments)};

    CaptureLifecycleController* controller = m_documents->lifecycle.get();
    // Destinations and receipts make up the action context, so a change may call for a new load
    // and may change hasAction on the page. The controller is shared and can outlive its use here,
    // hence the stored connections that openControllers cuts.
    for (auto signal : {&CaptureLifecycleController::destinationsChanged, &CaptureLifecycleController::receiptsChanged}) {
        m_lifecycleConnections.push_back(connect(controller, signal, this, [this] {
            restartActionReload();
            updatePage();
        }));
    }
    // These three affect the menu alone: which sources are listed and whether recent notes can be
    // attached.
    for (auto signal : {&CaptureLifecycleController::inputsChanged, &CaptureLifecycleController::pendingChanged,
                        &CaptureLifecycleController::onlineChanged}) {
        m_lifecycleConnections.push_back(connect(controller, signal, this, [this] {
            if (showsSourcesMenu())
                rebuildMenu();
        }));
    }
    // The page appears without waiting for the pinned action; reloadAction updates it when the
    // load ends.
    showDocuments();
    restartActionReload();
}

void LivingArtifactWorkspace::showDocuments()
{
    // m_page is a child of m_documentsStack and is deleted with it, so both pointers are cleared.
    // updatePage relies on a null m_page to know that there is nothing to update.
    if (m_documentsStack) {
        m_layout->removeWidget(m_documentsStack);
        delete m_documentsStack;
        m_documentsStack = nullptr;
        m_page = nullptr;
    }
    m_opening->setVisible(!m_documents);
    if (!m_documents)
        return;

    m_documentsStack = new QWidget(this);
    m_documentsStack->setObjectName(workspaceName("documents"));
    auto* stack = new QVBoxLayout(m_documentsStack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // setShowsSourcesMenu tests the same flag, so a passive workspace has neither the button nor
    // the menu.
    if (m_inputs.active) {
        auto* header = new QWidget(m_documentsStack);
        header->setObjectName(workspaceName("header"));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(20, 8, 20, 0);
        row->addStretch(1);
        auto* menuButton = new QToolButton(header);
        menuButton->setObjectName(workspaceName("menu"));
        menuButton->setIcon(KestraneSymbol::icon(QStringLiteral("ellipsis")));
        menuButton->setAutoRaise(true);
        menuButton->setFixedSize(44, 44);
        menuButton->setAccessibleName(QStringLiteral("Capture options"));
        connect(menuButton, &QToolButton::clicked, this, [this] { setShowsSourcesMenu(true); });
        row->addWidget(menuButton);
        stack->addWidget(header);
    }

    KestraneDocumentsViews::DocumentEnvironment environment;
    environment.documentTheme = kestraneMacDocumentTheme();
    KestraneDocumentsViews::LivingArtifactDocumentsView::Inputs page;
    page.output = m_documents->output;
    page.liveNotes = m_documents->liveNotes;
    page.lifecycle = m_documents->lifecycle;
    page.attachments = m_documents->attachments;
    // Read only while a page is being built: a later setRecording shows its effect when the
    // controllers are next opened, not on the present page.
    page.initialRole = m_inputs.recording ? KestraneDocuments::DocumentRole::liveNotes : KestraneDocuments::DocumentRole::output;
    page.active = m_inputs.active;
    page.showsTaskDetails = false;
    page.recording = false;
    page.scrollable = m_inputs.scrollable;
    page.showsActions = !m_inputs.active;
    page.continueCapture = m_inputs.continueCapture;
    page.showsPrimaryActions = true;
    page.bottomOverlayClearance = 0;
    page.footer = [] { return new QWidget; };
    m_page = new KestraneDocumentsViews::LivingArtifactDocumentsView(
        environment, std::move(page), KestraneDocumentsViews::ArtifactDocumentWorkspace::factory(environment), m_documentsStack);
    stack->addWidget(m_page, 1);
    m_layout->addWidget(m_documentsStack, 1);
    // Fills in what was left out above: hasAction, the vocabulary and the callbacks that open
    // sheets. They are set in updatePage alone, for a new page and for later changes alike.
    updatePage();
}

void LivingArtifactWorkspace::updatePage()
{
    if (!m_page || !m_documents)
        return;
    // Starting from the page's present inputs keeps what showDocuments set; only the four fields
    // below are replaced.
    KestraneDocumentsViews::LivingArtifactDocumentsView::Inputs page = m_page->inputs();
    page.hasAction = hasAction();
    page.vocabulary = m_vocabulary;
    page.linkSource = m_inputs.active ? std::function<void()>([this] { setSheet(Sheet::link); }) : std::function<void()>();
    // Follows hasAction, so a pinned action that arrives later brings the callback, and a failed
    // load can take it away again.
    page.configureDestinations =
        page.hasAction ? std::function<void()>([this] { setSheet(Sheet::destination); }) : std::function<void()>();
    m_page->setInputs(std::move(page));
}

void LivingArtifactWorkspace::setRecording(bool recording)
{
    // Only the first role of the page follows it.
    m_inputs.recording = recording;
}

void LivingArtifactWorkspace::setProjectID(const std::optional<QString>& projectID)
{
    // Used when the destination sheet is next built; nothing is refreshed here.
    m_inputs.projectID = projectID;
}

// ---- The pinned action

void LivingArtifactWorkspace::restartActionReload()
{
    if (!m_documents)
        return;
    DocumentActionReload key{actionContext(), m_actionReload};
    // A signal that leaves destinations, applied operation ids and attempt unchanged ends here and
    // keeps the running load or its result. A new receipt for another artifact, for example,
    // starts nothing.
    if (m_reloadKey == key && m_reloadTask)
        return;
    m_reloadKey = std::move(key);
    if (m_reloadTask)
        m_reloadTask->cancel();
    m_reloadTask = KestraneDocuments::LifecycleTask::make();
    // The task gets a QPointer because the workspace may be deleted while the load is waiting.
    // Model and artifact id are passed separately, so the coroutine does not touch the workspace
    // before its result is in.
    m_reloadTask->start([self = QPointer<LivingArtifactWorkspace>(this), model = &m_model,
                         artifactID = m_inputs.artifactID](std::stop_token stop) {
        return reloadAction(self, model, artifactID, std::move(stop));
    });
}

// The parameters are taken by value so that they live in the coroutine's frame and stay valid
// across co_await; references could dangle once the starting call has returned.
QCoro::Task<void> LivingArtifactWorkspace::reloadAction(QPointer<LivingArtifactWorkspace> self, MacAppModel* model,
                                                        QString artifactID, std::stop_token stop)
{
    ArtifactDocumentDomain* domain = model->documentDomain();
    if (!domain)
        co_return;
    std::optional<KestraneDocuments::CapturePinnedAction> pinned;
    bool failed = false;
    try {
        pinned = co_await domain->pinnedAction(artifactID, stop);
    } catch (...) {
        // Only noted here. Whether the failure counts is decided after the check for a deleted
        // workspace or a stopped load.
        failed = true;
    }
    // A cancelled load drops its result and its error.
    if (!self || stop.stop_requested())
        co_return;
    if (failed) {
        self->m_pinnedAction.reset();
        if (self->m_vocabulary) {
            // The vocabulary controller is shared and may keep this callback longer than the
            // workspace lives, so it tests the QPointer again before it retries.
            self->m_vocabulary->contextUnavailable([self] {
                if (!self)
                    return;
                // The context may be the same as before, so the attempt has to change: going from
                // 0 to 1 makes the key differ from m_reloadKey, and restartActionReload loads
                // again.
                self->m_actionReload += 1;
                self->restartActionReload();
            });
        }
        self->updatePage();
        co_return;
    }
    self->m_pinnedAction = pinned;
    // A load can succeed without finding a pinned action; m_pinnedAction is then empty and the
    // vocabulary is left unconfigured.
    if (pinned && self->m_vocabulary && self->m_documents)
        self->m_vocabulary->configure(*pinned, self->m_documents->lifecycle->destinations(), {});
    self->updatePage();
}

// ---- Sources menu

bool LivingArtifactWorkspace::showsSourcesMenu() const
{
    // The popup can close itself, so its visibility is the state; a separate flag would go stale.
    return m_menu->isVisible();
}

void LivingArtifactWorkspace::setShowsSourcesMenu(bool shows)
{
    if (!shows || !m_documents || !m_inputs.active) {
        m_menu->hide();
        return;
    }
    // Rows and size must be settled before the popup is placed and shown.
    rebuildMenu();
    m_menu->adjustSize();
    // Found by object name, so the name given to the button in showDocuments must stay the same. A
    // button 44 wide and a menu 320 wide give an x offset of 44 - 320 = -276: the right edges line
    // up and the menu hangs below the button.
    const QWidget* anchor = findChild<QWidget*>(workspaceName("menu"));
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(anchor->width() - m_menu->width(), anchor->height()))
                             : mapToGlobal(QPoint(width() - m_menu->width(), 0));
    m_menu->move(at);
    m_menu->show();
}

void LivingArtifactWorkspace::rebuildMenu()
{
    // The cast relies on the constructor having given m_menu a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(m_menu->layout());
    ScreenParts::clear(layout);
    if (!m_documents)
        return;
    const CaptureLifecycleController& lifecycle = *m_documents->lifecycle;
    // The count in the title and the rows below both come from this list, so they agree. Two
    // active inputs and one inactive give "2 linked" and two rows.
    std::vector<KestraneDocuments::ArtifactInputDescriptor> linked;
    for (const auto& input : lifecycle.inputs()) {
        if (input.active)
            linked.push_back(input);
    }

    auto* sources = menuRow(workspaceName("sourcesRow"), m_menu);
    const QString sourcesTitle = QStringLiteral("Files & sources \u00b7 %1 linked").arg(linked.size());
    // QPushButton takes a single & as a shortcut mark, so the visible text goes through literal
    // while the accessible name gets the plain title.
    sources->setText(KestraneMnemonicText::literal(sourcesTitle));
    sources->setAccessibleName(sourcesTitle);
    sources->setFont(KestraneFont::system(13, QFont::DemiBold));
    connect(sources, &QPushButton::clicked, this, [this] { setSheet(Sheet::sources); });
    layout->addWidget(sources);
    for (const auto& input : linked) {
        auto* row = menuRow(QStringLiteral("livingWorkspace.source.") + input.id.toString(QUuid::WithoutBraces), m_menu);
        const QString title = input.title.value_or(QStringLiteral("Linked note"));
        row->setText(KestraneMnemonicText::literal(title));
        row->setAccessibleName(title);
        connect(row, &QPushButton::clicked, this, [this] { setSheet(Sheet::sources); });
        layout->addWidget(row);
    }
    if (linked.empty())
        layout->addWidget(ScreenParts::label(QStringLiteral("No linked files"), KestraneFont::system(12),
                                             KestraneColor::textSecondary(), workspaceName("noLinkedFiles"), m_menu));
    layout->addWidget(ScreenParts::hairline(Qt::Horizontal, 1.0, m_menu));
    layout->addWidget(ScreenParts::label(QStringLiteral("RECENT NOTES"), KestraneFont::system(11), KestraneColor::textSecondary(),
                                         workspaceName("recentTitle"), m_menu));
    // All three must hold; otherwise the recent notes stay listed but disabled. An open menu
    // follows changes of the last two through onlineChanged and pendingChanged.
    const bool canAttach = lifecycle.canEdit() && lifecycle.online() && lifecycle.pending().empty();
    for (const Artifact& note : recentNotes(m_model.artifacts(), m_inputs.artifactID, lifecycle.inputs())) {
        auto* row = menuRow(QStringLiteral("livingWorkspace.recent.") + note.artifactId, m_menu);
        // The title is a child label and not the button's own text, so the accessible name is set
        // by hand.
        row->setAccessibleName(note.title);
        auto* content = new QHBoxLayout(row);
        content->setContentsMargins(4, 0, 4, 0);
        content->addWidget(ScreenParts::label(note.title, KestraneFont::ktInterface(), KestraneColor::textPrimary(), QString(), row));
        content->addStretch(1);
        content->addWidget(ScreenParts::symbol(QStringLiteral("plus"), 12, KestraneColor::textPrimary(), row));
        row->setEnabled(canAttach);
        // Copied for the click handler, because note refers into a list that is gone after the
        // loop.
        const QString id = note.artifactId;
        connect(row, &QPushButton::clicked, this, [this, id] { attachRecent(id); });
        layout->addWidget(row);
    }
    layout->addWidget(new KestraneDocumentsViews::LifecyclePendingOperationsView(m_documents->lifecycle, m_menu));
    auto* more = menuRow(workspaceName("seeMore"), m_menu);
    more->setText(QStringLiteral("See more"));
    connect(more, &QPushButton::clicked, this, [this] { setSheet(Sheet::link); });
    layout->addWidget(more);
    // For a rebuild while the menu is open; the first sizing is done by setShowsSourcesMenu.
    if (m_menu->isVisible())
        m_menu->adjustSize();
}

void LivingArtifactWorkspace::attachRecent(const QString& noteID)
{
    if (!m_documents)
        return;
    CaptureLifecycleController& lifecycle = *m_documents->lifecycle;
    KestraneDocuments::AttachInputRequest request;
    // A new id for each call makes every click an operation of its own. The menu stays open and
    // changes when the lifecycle controller reports new inputs or pending commands.
    request.operationId = QUuid::createUuid();
    request.sourceArtifactId = noteID;
    lifecycle.submit(KestraneDocuments::CaptureLifecycleCommand::Attach{lifecycle.artifactID(), request});
}

// ---- Sheets

void LivingArtifactWorkspace::setSheet(std::optional<Sheet> sheet)
{
    // A menu row that opens a sheet closes the menu.
    if (sheet)
        m_menu->hide();
    // The pointer is cleared and the connections are cut before close, which emits finished;
    // sheetFinished would otherwise run in the middle of the replacement. Deletion is deferred
    // because the call may come from the old sheet itself, as when the sources sheet opens the
    // link sheet.
    if (m_sheetDialog) {
        QDialog* previous = m_sheetDialog;
        m_sheetDialog = nullptr;
        disconnect(previous, nullptr, this, nullptr);
        previous->close();
        previous->deleteLater();
    }
    m_sheet = sheet;
    if (!sheet || !m_documents)
        return;

    QDialog* dialog = nullptr;
    switch (*sheet) {
    case Sheet::sources: {
        KestraneDocumentsViews::DocumentEnvironment environment;
        environment.documentTheme = kestraneMacDocumentTheme();
        KestraneDocumentsViews::DocumentSourcesView::Inputs inputs;
        inputs.lifecycle = m_documents->lifecycle;
        inputs.document = m_documents->output;
        // The live-notes document holds earlier notes only when the output is
        // itself the live document.
        const KestraneDocuments::ArtifactDocumentProjection projection = m_documents->output->projection();
        // Refers into the local projection above, which must stay alive as long as this is used.
        // Without a projected document, historicalNotes keeps its default.
        const auto& projected = projection.document;
        if (projected && projected->generation.capturePolicyVersion == 2
            && projected->generation.liveDocumentRole == KestraneDocuments::DocumentRole::output)
            inputs.historicalNotes = m_documents->liveNotes;
        inputs.canManageSources = m_inputs.active;
        if (m_inputs.active)
            inputs.linkSource = [this] { setSheet(Sheet::link); };
        inputs.playbackBlocked = false;
        // In the sheet frame, with its close button and the Back of a pushed page.
        dialog = KestraneDocumentsViews::DocumentSourcesView::present(environment, std::move(inputs), this);
        dialog->setObjectName(workspaceName("sheet.sources"));
        break;
    }
    case Sheet::link:
        dialog = new LivingCaptureSourcePicker(m_model, m_inputs.artifactID, m_documents->lifecycle, this);
        break;
    case Sheet::destination:
        dialog = new LivingDestinationConfiguration(m_model, m_inputs.artifactID, m_inputs.projectID, m_documents->lifecycle,
                                                    m_seams.destinationSetup, this);
        break;
    }
    m_sheetDialog = dialog;
    // The handler carries its dialog along, so that sheetFinished can tell it from one shown
    // since.
    connect(dialog, &QDialog::finished, this, [this, dialog] { sheetFinished(dialog); });
    // The sources sheet is open already.
    if (!dialog->isVisible()) {
        // Qt applies a new modality only when a window is next shown, so it is set before open.
        // That call returns at once, and the end of the sheet arrives through finished.
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    }
}

void LivingArtifactWorkspace::sheetFinished(QDialog* dialog)
{
    // Dismissing a sheet only clears the sheet.
    if (dialog != m_sheetDialog)
        return;
    m_sheetDialog = nullptr;
    m_sheet.reset();
    // The dialog is still emitting finished at this point, so it must not be deleted directly.
    dialog->deleteLater();
}

} // namespace KestraneMac
