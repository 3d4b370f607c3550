/*
 * Lays one document out as a column with its status, recovery cards, toolbar, question and
 * choices, and keeps that column in step with the controllers behind it. Signals and host setters
 * mostly record a change and call scheduleRefresh, which folds a burst of them into one queued
 * refresh that updates the parts in turn. Status row, cards, question, choices and dock remember a
 * signature of what they last built and are rebuilt only when it differs, so widgets in use
 * survive unrelated changes. Document data comes through shownProjection, a cache that the
 * controller's signals mark stale. Revealing, preparing and focusing wait for the first show,
 * where appear runs them once. Jumps to a field go through setFieldFocus and serveScrollRequest,
 * the latter waiting until the wanted cell is laid out.
 */
#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspace.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureListeningCanvas.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskDisclosure.h>
#include <KestraneDocumentsViews/CaptureStatus/DocumentArtifactMissingFieldNavigator.h>
#include <KestraneDocumentsViews/DocumentEvidence/DocumentControlIcon.h>
#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentHeading/DocumentPageHeading.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceSheet.h>
#include <KestraneDocumentsViews/DocumentSubmission/DocumentSentRowView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentRecoveryCard.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocuments/DocumentWorkspace/DocumentWorkspaceLayout.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyController.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace KestraneDocumentsViews {

using namespace KestraneDocuments;

namespace {

// Takes a widget out of the layout at once and deletes it once whatever it
// is doing (a click on one of its buttons) has returned.
void retire(QWidget*& widget)
{
    if (!widget)
        return;
    widget->hide();
    // Without its parent the widget is no longer found by findChildren on the old container,
    // although it lives on until the event loop deletes it. A rebuild in the same pass therefore
    // doesn't meet it again.
    widget->setParent(nullptr);
    widget->deleteLater();
    widget = nullptr;
}

// A widget inset by the column's 20 points on both sides.
QWidget* padded(QWidget* content, QWidget* parent)
{
    auto* wrapper = new QWidget(parent);
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return wrapper;
}

// Writes down what buildStatusRow reads from the line. With no "Add note", a Retry and a title
// that opens nothing, the text starts "0|1|0", followed by the indicator's number and the title
// when there is a status. Anything new that the row depends on must be added here too, or the old
// row stays on screen.
QString statusSignature(const DocumentWorkspaceStatusLine& line, bool headerOwnsStatus)
{
    if (headerOwnsStatus || !line.isShown())
        return {};
    QString signature = QString::number(line.showsAddNote) + u'|' + QString::number(line.showsRetry) + u'|'
        + QString::number(line.titleOpensIssue());
    if (line.status)
        signature += u'|' + QString::number(int(line.status->indicator)) + u'|' + line.status->title;
    return signature;
}

} // namespace

// Builds the fixed skeleton of slots once, connects the observed objects and finishes with a first
// refresh. The controller is required; vocabulary, attachments, output and the shared reveal are
// optional and are followed only when present.
ArtifactDocumentWorkspace::ArtifactDocumentWorkspace(ArtifactDocumentWorkspaceOptions options,
                                                     const DocumentEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_environment(environment)
    , m_focusedIssue(m_options.focusedItemID)
{
    Q_ASSERT(m_options.controller);
    setObjectName(QStringLiteral("document.workspace"));
    DocumentTheme::install(this, m_environment.documentTheme);
    // Must come before the children are made: the heading, the task disclosures and the listening
    // canvas are handed m_documentEnvironment, which this call fills.
    updateEnvironment();

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // The pinned status row sits above the scrolling document, on the canvas.
    m_pinnedRow = new QWidget(this);
    m_pinnedRow->setObjectName(QStringLiteral("document.status.pinned"));
    m_pinnedRow->setAutoFillBackground(true);
    QPalette canvas = m_pinnedRow->palette();
    canvas.setColor(QPalette::Window, m_environment.documentTheme.canvas);
    m_pinnedRow->setPalette(canvas);
    auto* pinnedLayout = new QVBoxLayout(m_pinnedRow);
    pinnedLayout->setContentsMargins(20, 0, 20, 0);
    m_pinnedRow->hide();
    m_layout->addWidget(m_pinnedRow);

    m_stage = new QWidget(this);
    auto* stage = new QGridLayout(m_stage);
    stage->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_stage, 1);

    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("document.column"));
    QPalette text = m_column->palette();
    text.setColor(QPalette::WindowText, m_environment.documentTheme.text);
    m_column->setPalette(text);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setSpacing(0);
    if (m_options.scrollable) {
        m_scrollArea = new QScrollArea(m_stage);
        m_scrollArea->setObjectName(QStringLiteral("document.scroll"));
        m_scrollArea->setWidgetResizable(true);
        m_scrollArea->setFrameShape(QFrame::NoFrame);
        // The column is resized to the viewport's width, so long text wraps and the document
        // scrolls only vertically.
        m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scrollArea->setWidget(m_column);
        stage->addWidget(m_scrollArea, 0, 0);
    } else {
        m_column->setParent(m_stage);
        stage->addWidget(m_column, 0, 0);
    }

    // The column, top to bottom.
    if (m_environment.documentPageHeading) {
        m_heading = new DocumentPageHeading(m_documentEnvironment, *m_environment.documentPageHeading, m_column);
        m_columnLayout->addWidget(padded(m_heading, m_column));
    }
    // An empty slot holds the place of a part that comes and goes. The update methods can then add
    // or remove their widgets without working out a position in the column.
    m_taskSlot = new QWidget(m_column);
    auto* taskLayout = new QVBoxLayout(m_taskSlot);
    taskLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->addWidget(m_taskSlot);
    m_statusSlot = new QWidget(m_column);
    auto* statusLayout = new QVBoxLayout(m_statusSlot);
    statusLayout->setContentsMargins(20, 0, 20, 0);
    m_columnLayout->addWidget(m_statusSlot);
    m_cards = new QWidget(m_column);
    m_cards->setObjectName(QStringLiteral("document.recovery-cards"));
    auto* cardsLayout = new QVBoxLayout(m_cards);
    cardsLayout->setContentsMargins(20, 0, 20, 0);
    cardsLayout->setSpacing(0);
    m_columnLayout->addWidget(m_cards);
    m_toolbar = new QWidget(m_column);
    m_toolbar->setObjectName(QStringLiteral("document.toolbar"));
    auto* toolbar = new QHBoxLayout(m_toolbar);
    toolbar->setContentsMargins(20, 0, 20, 0);
    toolbar->setSpacing(12);
    m_columnLayout->addWidget(m_toolbar);
    m_guidance = new QWidget(m_column);
    m_guidance->setObjectName(QStringLiteral("document.guidance"));
    new QVBoxLayout(m_guidance);
    m_guidance->layout()->setContentsMargins(20, 0, 20, 0);
    m_guidance->hide();
    m_columnLayout->addWidget(m_guidance);
    m_unavailable = new QLabel(m_column);
    m_unavailable->setObjectName(QStringLiteral("document.unavailable"));
    m_unavailable->setFont(DocumentTextStyle::subheadline());
    m_unavailable->setWordWrap(true);
    m_unavailable->setTextFormat(Qt::PlainText);
    QPalette secondary = m_unavailable->palette();
    secondary.setColor(QPalette::WindowText, m_environment.documentTheme.secondary);
    m_unavailable->setPalette(secondary);
    m_unavailable->setContentsMargins(20, 0, 20, 0);
    m_unavailable->hide();
    m_columnLayout->addWidget(m_unavailable);
    m_choices = new QWidget(m_column);
    m_choices->setObjectName(QStringLiteral("document.choices"));
    auto* choices = new QVBoxLayout(m_choices);
    choices->setContentsMargins(20, 0, 20, 0);
    m_choices->hide();
    // The document view goes between the unavailable text and the choices.
    m_columnLayout->addWidget(m_choices);
    if (m_options.footer) {
        // The footer is made by the host's factory, which may return null; the column then simply
        // ends with the choices.
        m_footer = m_options.footer();
        if (m_footer)
            m_columnLayout->addWidget(padded(m_footer, m_column));
    }
    // The column keeps to the top of a taller stage. A trailing stretch, not
    // a top alignment: an aligned layout measures its height at its preferred
    // width as well as at its own, which lays a long document out twice.
    m_columnLayout->addStretch(1);

    // The listening layer stands over the transparent document.
    m_listening = new QWidget(m_stage);
    m_listening->setObjectName(QStringLiteral("document.listening"));
    auto* listening = new QVBoxLayout(m_listening);
    listening->setContentsMargins(0, 0, 0, int(m_options.bottomOverlayClearance));
    listening->setSpacing(0);
    // Together with the stretch added last, this centres the listening content in the height left
    // above the overlay clearance.
    listening->addStretch(1);
    m_listeningStatus = new QWidget(m_listening);
    auto* listeningStatus = new QVBoxLayout(m_listeningStatus);
    listeningStatus->setContentsMargins(20, 0, 20, 0);
    if (m_options.taskActivity) {
        m_listeningTaskStatus = new CaptureTaskDisclosure(m_documentEnvironment, m_options.taskActivity,
                                                          m_options.showsTaskDetails, m_listening);
        listening->addWidget(m_listeningTaskStatus);
    }
    listening->addWidget(m_listeningStatus);
    // A QPointer turns null when the workspace is destroyed, so a callback that arrives later does
    // nothing.
    QPointer<ArtifactDocumentWorkspace> self(this);
    m_listeningCanvas = new CaptureListeningCanvas(m_documentEnvironment, m_options.recording, [self] {
        if (self)
            self->revealDocument();
    }, m_listening);
    listening->addWidget(m_listeningCanvas, 0, Qt::AlignHCenter);
    listening->addStretch(1);
    // Placed in the same grid cell as the document, so the two overlap instead of sharing the
    // space; updateListening decides which one can be seen and used.
    stage->addWidget(m_listening, 0, 0);
    m_listening->hide();

    // What the surface observes.
    ArtifactDocumentController* controller = m_options.controller.get();
    // These signals are what marks the cached projection stale. Failures are read from the
    // controller on each refresh and need no such mark, but any further signal that changes
    // projection() would have to be added here.
    for (auto signal : {&ArtifactDocumentController::repositoryProjectionChanged,
                        &ArtifactDocumentController::admittingEditsChanged}) {
        connect(controller, signal, this, [this] {
            // Set at once and not in the queued refresh, so that a reader called in between
            // already gets the new projection.
            m_projectionStale = true;
            scheduleRefresh();
        });
    }
    connect(controller, &ArtifactDocumentController::failureChanged, this, &ArtifactDocumentWorkspace::scheduleRefresh);
    connect(controller, &ArtifactDocumentController::sourceChanged, this, &ArtifactDocumentWorkspace::presentSource);
    watchOutput();
    if (DocumentVocabularyController* vocabulary = m_options.vocabulary.get()) {
        // A new context needs the choices prepared again for the same document, so this signal
        // does more than ask for a refresh as the ones below do.
        connect(vocabulary, &DocumentVocabularyController::contextRevisionChanged, this, [this] {
            prepareVocabulary();
            scheduleRefresh();
        });
        for (auto signal : {&DocumentVocabularyController::contextChanged,
                            &DocumentVocabularyController::unresolvedFieldsChanged,
                            &DocumentVocabularyController::fieldKeysChanged})
            connect(vocabulary, signal, this, &ArtifactDocumentWorkspace::scheduleRefresh);
        if (DocumentVocabularyStore* store = vocabulary->store().get()) {
            for (auto signal : {&DocumentVocabularyStore::entriesChanged, &DocumentVocabularyStore::loadingChanged,
                                &DocumentVocabularyStore::failedChanged})
                connect(store, signal, this, &ArtifactDocumentWorkspace::scheduleRefresh);
        }
    }
    if (DocumentAttachmentController* attachments = m_options.attachments.get()) {
        for (auto signal : {&DocumentAttachmentController::choicesChanged, &DocumentAttachmentController::aliasesChanged,
                            &DocumentAttachmentController::photosChanged})
            connect(attachments, signal, this, &ArtifactDocumentWorkspace::scheduleRefresh);
    }
    // The reveal may be shared with other parts of the page, so a change made elsewhere has to
    // reach this surface as well.
    if (CaptureDocumentReveal* reveal = m_environment.captureDocumentReveal.data())
        connect(reveal, &CaptureDocumentReveal::revealedChanged, this, &ArtifactDocumentWorkspace::scheduleRefresh);
    if (m_documentEnvironment.preferences) {
        connect(m_documentEnvironment.preferences.get(), &DocumentPreferences::changed, this, [this] {
            // The signal doesn't say which preference changed, so the one of interest is read and
            // compared. A new value can mean that the cell a pending scroll waits for is now laid
            // out, and serveScrollRequest can finish the jump.
            const auto ready = m_documentEnvironment.preferences->value<CaptureNavigationReady>();
            if (ready == m_navigationReady)
                return;
            m_navigationReady = ready;
            serveScrollRequest();
        });
    }

    // updateToolbar appends its widgets without removing earlier ones, so it is run once, here.
    updateToolbar();
    // The widget hasn't appeared yet, so this pass builds the content but doesn't reveal or
    // prepare the document; appear does that later.
    refresh();
}

ArtifactDocumentWorkspace::~ArtifactDocumentWorkspace()
{
    // The document views inside retract what they published as they go, after
    // this part of the workspace is gone: it no longer follows them.
    if (m_documentEnvironment.preferences)
        m_documentEnvironment.preferences->disconnect(this);
    // What it published goes with it.
    if (m_noteSheet)
        m_noteSheet->deleteLater();
    // The delivery sheet is parented to the window and would otherwise outlive the workspace it
    // was opened from.
    if (m_deliverySheet)
        m_deliverySheet->deleteLater();
}

// Lets a host create workspaces through a plain function. The environment is copied into that
// function, and one given in the options takes precedence over it.
ArtifactDocumentWorkspaceFactory ArtifactDocumentWorkspace::factory(DocumentEnvironment environment)
{
    return [environment](const ArtifactDocumentWorkspaceOptions& options) -> QWidget* {
        // The constructor only asserts the controller, so options without one are turned away here
        // with a null result.
        if (!options.controller)
            return nullptr;
        return new ArtifactDocumentWorkspace(options, options.environment ? *options.environment : environment);
    };
}

// Derives the environment for the widgets below from the host's: it adds this workspace's
// controllers, the capture and keyboard state and the way to open a delivery. The host's own
// m_environment stays unchanged, and the dock is published through that one. The preferences
// object made by the first call is carried over by later ones, because the constructor is
// connected to it.
void ArtifactDocumentWorkspace::updateEnvironment()
{
    DocumentEnvironment environment = m_environment;
    environment.documentEvidenceController = m_options.controller.get();
    environment.documentDraftOwner = m_options.controller.get();
    environment.documentSourcesLifecycle = m_options.sourcesLifecycle.get();
    environment.documentCaptureActive = m_options.activeCapture;
    environment.documentKeyboardVisible = m_keyboardVisible;
    // Rows get an open action only when the host supplied deliveries. Without them openDelivery
    // would find nothing to show.
    if (!m_environment.documentRowDeliveries.empty()) {
        QPointer<ArtifactDocumentWorkspace> self(this);
        environment.documentRowDeliveryOpen = [self](const QUuid& id) {
            if (self)
                self->openDelivery(id);
        };
    } else {
        environment.documentRowDeliveryOpen = nullptr;
    }
    // The document below publishes which requested cell is laid out.
    if (!m_documentEnvironment.preferences)
        environment = environment.collectingPreferences();
    else
        environment.preferences = m_documentEnvironment.preferences;
    m_documentEnvironment = environment;
}

// ---- Derived values

const ArtifactDocumentProjection& ArtifactDocumentWorkspace::shownProjection() const
{
    // Read anew in place: a reader holding the previous one keeps a valid object.
    if (!m_projection || m_projectionStale)
        m_projection = m_options.controller->projection();
    // Until a signal marks it stale again, further calls return the same cached projection without
    // asking the controller.
    m_projectionStale = false;
    return *m_projection;
}

// The placeholder stands in only while the controller has no document. The pointer is borrowed
// from the cached projection or the options, so use it within the current call and don't store it;
// it is null when neither has a document.
const DocumentSnapshot* ArtifactDocumentWorkspace::shownDocument() const
{
    if (const auto& document = shownProjection().document)
        return &*document;
    return m_options.placeholder ? &*m_options.placeholder : nullptr;
}

// Gives the caller a copy of its own, which a later refresh of the cached projection can't change.
std::optional<DocumentSnapshot> ArtifactDocumentWorkspace::currentDocument() const
{
    if (const DocumentSnapshot* document = shownDocument())
        return *document;
    return std::nullopt;
}

// Looks at the shown document, so a placeholder with content counts as well.
bool ArtifactDocumentWorkspace::hasContent() const
{
    const DocumentSnapshot* document = shownDocument();
    return document && CaptureMissingField::hasContent(*document);
}

bool ArtifactDocumentWorkspace::showsListening() const
{
    // Without capture guidance there is nothing to weigh the content against.
    if (m_environment.documentHeaderOwnsStatus || !m_options.captureGuidance)
        return false;
    // Stays empty, not false, when there is no shared reveal. The layout rule can thus tell "not
    // revealed yet" from "nothing is shared" and is given this surface's own flag beside it.
    std::optional<bool> shared;
    if (const CaptureDocumentReveal* reveal = m_environment.captureDocumentReveal.data())
        shared = reveal->revealed();
    return DocumentWorkspaceLayout::showsListening(m_environment.documentHeaderOwnsStatus, m_options.captureGuidance,
                                                   shared, m_documentRevealed, hasContent());
}

// Pinning makes sense only above a scrolling column during a capture, and only when the header
// doesn't already show the status. In the other cases the status row sits inside the column.
bool ArtifactDocumentWorkspace::pinnedStatus() const
{
    return m_options.pinsStatus && m_options.scrollable && m_options.activeCapture
        && !m_environment.documentHeaderOwnsStatus;
}

// Merges the choices for each field from the host's options, the vocabulary and the attachments,
// keyed by item ID. Single members are assigned instead of whole entries, so whatever else the
// host set for the same field is kept.
std::map<QUuid, DocumentFieldOptions> ArtifactDocumentWorkspace::fieldOptions(const DocumentSnapshot& snapshot) const
{
    std::map<QUuid, DocumentFieldOptions> options = m_options.options;
    if (DocumentVocabularyController* vocabulary = m_options.vocabulary.get()) {
        for (auto& [id, choices] : vocabulary->options(snapshot)) {
            DocumentFieldOptions& entry = options[id];
            entry.references = std::move(choices.references);
            entry.selections = std::move(choices.selections);
            entry.choiceStatus = std::move(choices.choiceStatus);
            entry.retryChoices = std::move(choices.retryChoices);
        }
    }
    if (const DocumentAttachmentController* attachments = m_options.attachments.get()) {
        // Fields that take attachments share the same choices, aliases and photos; they are not
        // narrowed down per field.
        for (const QUuid& id : DocumentAttachmentController::fieldIDs(snapshot)) {
            DocumentFieldOptions& entry = options[id];
            entry.attachments = attachments->choices();
            entry.attachmentAliases = attachments->aliases();
            entry.attachmentPhotos = attachments->photos();
        }
    }
    return options;
}

std::vector<CaptureMissingField> ArtifactDocumentWorkspace::missingFields() const
{
    const DocumentSnapshot* document = shownDocument();
    return document ? CaptureMissingField::fields(*document) : std::vector<CaptureMissingField>{};
}

// Only an Output can have fields that were not sent, so in another role the list is empty and the
// dock falls back to missing fields.
std::vector<CaptureMissingField> ArtifactDocumentWorkspace::notSentFields() const
{
    if (m_options.controller->address().role != DocumentRole::output)
        return {};
    const DocumentSnapshot* document = shownDocument();
    return document ? CaptureMissingField::notSentFields(*document, m_environment.documentRowDeliveries)
                    : std::vector<CaptureMissingField>{};
}

// The two lists are never mixed: while something is unsent, the dock shows just that. With two
// unsent and five missing fields it offers two, and the five appear once the unsent ones are gone.
std::vector<CaptureMissingField> ArtifactDocumentWorkspace::dockFields() const
{
    auto notSent = notSentFields();
    return notSent.empty() ? missingFields() : notSent;
}

DocumentWorkspaceStatusLine ArtifactDocumentWorkspace::statusLine() const
{
    const ArtifactDocumentProjection& own = shownProjection();
    // Declared outside the branch because inputs.target points into it; it has to live until
    // resolve has returned.
    std::optional<ArtifactDocumentProjection> output;
    DocumentWorkspaceStatusLine::Inputs inputs;
    inputs.own = {&own, m_options.controller->failure(), m_options.controller->address().role};
    if (m_options.outputController) {
        output = m_options.outputController->projection();
        inputs.target = DocumentWorkspaceStatusLine::Document{&*output, m_options.outputController->failure(),
                                                              m_options.outputController->address().role};
    }
    inputs.canEdit = m_options.controller->canEdit();
    inputs.captureGuidance = m_options.captureGuidance;
    inputs.savedReview = m_options.savedReview;
    inputs.reviewIsProcessing = m_options.reviewIsProcessing;
    inputs.activeCapture = m_options.activeCapture;
    return DocumentWorkspaceStatusLine::resolve(inputs);
}

// The dock's height is part of the clearance and is known only after the dock has reported it
// through setMissingDockHeight, which asks for another refresh.
double ArtifactDocumentWorkspace::bottomClearance() const
{
    return DocumentWorkspaceLayout::bottomClearance(m_options.captureGuidance, m_keyboardVisible,
                                                    m_options.bottomOverlayClearance, m_missingDockHeight);
}

KestraneSheetFrame* ArtifactDocumentWorkspace::noteSheet() const
{
    return m_noteSheet;
}

KestraneSheetFrame* ArtifactDocumentWorkspace::deliverySheet() const
{
    return m_deliverySheet;
}

KestraneSheetFrame* ArtifactDocumentWorkspace::sourceSheet() const
{
    return m_sourceSheet;
}

std::vector<DocumentRecoveryCard*> ArtifactDocumentWorkspace::recoveryCards() const
{
    // Retired cards have lost their parent and are not in this list, even if their deletion is
    // still to come.
    const auto cards = m_cards->findChildren<DocumentRecoveryCard*>(Qt::FindDirectChildrenOnly);
    return {cards.begin(), cards.end()};
}

// ---- Host requests

void ArtifactDocumentWorkspace::setRequestedIssue(std::optional<DocumentReadinessIssue> issue)
{
    if (issue == m_options.requestedIssue)
        return;
    m_options.requestedIssue = std::move(issue);
    // Before the first show the issue is only stored; appear focuses it then.
    if (m_appeared && m_options.requestedIssue)
        focusIssue(*m_options.requestedIssue);
}

void ArtifactDocumentWorkspace::setAddNoteRequest(std::optional<QUuid> request)
{
    if (request == m_options.addNoteRequest)
        return;
    // Recorded before the check for editing. A request made while the document is read-only is
    // therefore used up: repeating the same ID later does nothing, and the host has to send a new
    // one.
    m_options.addNoteRequest = request;
    // The request's ID becomes the ID of the note itself, down to the change that saveNote sends.
    if (request && m_options.controller->canEdit())
        openNoteDraft(NewDocumentNote{*request});
}

void ArtifactDocumentWorkspace::setPinsStatus(bool pins)
{
    if (pins == m_options.pinsStatus)
        return;
    m_options.pinsStatus = pins;
    scheduleRefresh();
}

void ArtifactDocumentWorkspace::setRecording(bool recording)
{
    if (recording == m_options.recording)
        return;
    m_options.recording = recording;
    scheduleRefresh();
}

void ArtifactDocumentWorkspace::setTabBarHiddenChange(std::function<void(bool hidden)> change)
{
    m_options.onTabBarHiddenChange = std::move(change);
}

void ArtifactDocumentWorkspace::setCaptureGuidance(bool guidance)
{
    if (guidance == m_options.captureGuidance)
        return;
    m_options.captureGuidance = guidance;
    scheduleRefresh();
}

void ArtifactDocumentWorkspace::setActiveCapture(bool active)
{
    if (active == m_options.activeCapture)
        return;
    m_options.activeCapture = active;
    // The new environment serves widgets made from now on; the two document views that may already
    // exist are told directly below.
    updateEnvironment();
    if (m_documentView)
        m_documentView->setCaptureActive(active);
    if (m_placeholderView)
        m_placeholderView->setCaptureActive(active);
    scheduleRefresh();
}

void ArtifactDocumentWorkspace::setReview(bool savedReview, bool processing)
{
    if (savedReview == m_options.savedReview && processing == m_options.reviewIsProcessing)
        return;
    m_options.savedReview = savedReview;
    m_options.reviewIsProcessing = processing;
    scheduleRefresh();
}

void ArtifactDocumentWorkspace::setOutput(std::shared_ptr<ArtifactDocumentController> output,
                                          std::function<void(const DocumentReadinessIssue&)> selectIssue)
{
    // The page hands out a new jump on every pass: the one held stays while
    // one is offered, for it may be the one running now.
    if (bool(selectIssue) != bool(m_options.selectOutputIssue))
        m_options.selectOutputIssue = std::move(selectIssue);
    if (output == m_options.outputController)
        return;
    // If the output is this surface's own controller, disconnecting it would also cut the
    // connections made in the constructor, so it is left alone.
    if (m_options.outputController && m_options.outputController != m_options.controller)
        m_options.outputController->disconnect(this);
    m_options.outputController = std::move(output);
    watchOutput();
    scheduleRefresh();
}

void ArtifactDocumentWorkspace::watchOutput()
{
    // The own controller is already followed by the constructor; connecting it again would only
    // add repeated refresh requests.
    if (!m_options.outputController || m_options.outputController == m_options.controller)
        return;
    ArtifactDocumentController* output = m_options.outputController.get();
    // No stale mark is needed here, as statusLine reads the output's projection anew each time and
    // doesn't cache it.
    for (auto signal : {&ArtifactDocumentController::repositoryProjectionChanged,
                        &ArtifactDocumentController::admittingEditsChanged, &ArtifactDocumentController::failureChanged})
        connect(output, signal, this, &ArtifactDocumentWorkspace::scheduleRefresh);
}

void ArtifactDocumentWorkspace::setKeyboardVisible(bool visible)
{
    if (visible == m_keyboardVisible)
        return;
    m_keyboardVisible = visible;
    // The keyboard state is part of the derived environment. It also withdraws the dock and enters
    // the bottom clearance, both of which the refresh brings up to date.
    updateEnvironment();
    scheduleRefresh();
}

// ---- Appearance and refresh

void ArtifactDocumentWorkspace::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the widget is hidden and shown; the first-time work must not
    // be repeated then.
    if (!m_appeared)
        appear();
}

// Runs the work that waited for the first show. The constructor's refresh has already built the
// document view if there was a document, so focusing and scrolling have something to act on.
void ArtifactDocumentWorkspace::appear()
{
    // Set first, because prepareVocabulary returns early without it and the refresh at the end
    // skips its preparation part.
    m_appeared = true;
    reconcileDock(dockFields());
    if (hasContent())
        revealDocument();
    prepareDocument();
    prepareVocabulary();
    if (m_options.requestedIssue)
        focusIssue(*m_options.requestedIssue);
    // The anchor 0.5 brings the middle of the item to the middle of the viewport.
    if (m_focusedIssue)
        scrollTo(m_focusedIssue->toString(QUuid::WithoutBraces), 0.5);
    refresh();
}

// Joins requests: three signals in one turn of the event loop lead to a single refresh. Being
// queued, it also never rebuilds widgets while the click or signal that asked for it is still
// being handled.
void ArtifactDocumentWorkspace::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &ArtifactDocumentWorkspace::refresh, Qt::QueuedConnection);
}

// Brings the whole surface up to date. The selection, the reveal and the preparation come first,
// since the status line, the listening layer and the dock computed afterwards depend on the state
// they leave behind.
void ArtifactDocumentWorkspace::refresh()
{
    // Cleared before the work starts, so that a change made during this pass, such as the first
    // reveal, can queue another one instead of being swallowed.
    m_refreshPending = false;
    if (m_appeared) {
        const auto fields = dockFields();
        // An unset value means that the dock was never reconciled, which differs from having been
        // reconciled with an empty list.
        if (!m_lastDockFields || *m_lastDockFields != fields)
            reconcileDock(fields);
        if (hasContent())
            revealDocument();
        prepareDocument();
    }
    const DocumentWorkspaceStatusLine line = statusLine();
    updateTaskStatus();
    updateStatusRows(line);
    updateCards();
    updateDocumentArea();
    updateListening();
    updateDock();
    // A scrolling column keeps room below the text for whatever lies over its lower edge. A
    // clearance of 63.6 is rounded to 64 and gives a margin of 84; a column that doesn't scroll
    // keeps the plain 20.
    const int bottom = m_options.scrollable ? 20 + int(std::lround(bottomClearance())) : 20;
    const bool hasHeading = m_environment.documentPageHeading != nullptr;
    m_columnLayout->setContentsMargins(
        0, DocumentWorkspaceLayout::topSpacing(m_options.savedReview, hasHeading, m_options.activeCapture), 0, bottom);
    // Emitted last, so that a listener finds the rows, the dock and the margins already updated.
    emit refreshed();
}

void ArtifactDocumentWorkspace::updateTaskStatus()
{
    const bool shows = !m_environment.documentHeaderOwnsStatus && m_options.activeCapture && m_options.pinsStatus
        && m_options.taskActivity;
    // The disclosure is made when first needed and from then on only shown or hidden, so it keeps
    // its own state between captures.
    if (shows && !m_taskStatus) {
        m_taskStatus = new CaptureTaskDisclosure(m_documentEnvironment, m_options.taskActivity,
                                                 m_options.showsTaskDetails, m_taskSlot);
        m_taskSlot->layout()->addWidget(m_taskStatus);
        m_taskStatus->show();
    }
    m_taskSlot->setVisible(shows);
    // The copy on the listening layer follows the same condition. It exists only if the options
    // had a task activity at construction.
    if (m_listeningTaskStatus)
        m_listeningTaskStatus->setVisible(shows);
}

// ---- Status row

void ArtifactDocumentWorkspace::updateStatusRows(const DocumentWorkspaceStatusLine& line)
{
    const bool headerOwns = m_environment.documentHeaderOwnsStatus;
    // The row's place belongs to the signature as well, because an unchanged line must still move
    // to another slot. A pinned row without listening ends in "#10", an unpinned one in "#00".
    const QString signature = statusSignature(line, headerOwns) + u'#' + QString::number(pinnedStatus())
        + QString::number(showsListening());
    if (m_statusSignature == signature)
        return;
    m_statusSignature = signature;
    // The old row may sit in a different slot from the one chosen below, so each of the three is
    // cleared.
    for (QWidget* slot : {m_pinnedRow, m_statusSlot, m_listeningStatus}) {
        for (QWidget* row : slot->findChildren<QWidget*>(QStringLiteral("document.status"), Qt::FindDirectChildrenOnly)) {
            QWidget* retired = row;
            retire(retired);
        }
    }
    const bool shown = !headerOwns && line.isShown();
    const bool pinned = pinnedStatus();
    // An empty pinned row would still fill its strip with the canvas colour, so it is shown only
    // when the status is pinned.
    m_pinnedRow->setVisible(shown && pinned);
    m_statusSlot->setVisible(shown && !pinned);
    if (!shown)
        return;
    // Listening comes before pinning: the row then stands beside the listening canvas, whatever
    // pinnedStatus says.
    QWidget* slot = showsListening() ? m_listeningStatus : pinned ? m_pinnedRow : m_statusSlot;
    QWidget* row = buildStatusRow(line, slot);
    slot->layout()->addWidget(row);
    row->show();
}

// Puts the indicator, the title and Retry on the left and "Add note" on the right. Nothing here is
// updated later; a change in the line leads to a new row. The buttons look the state up again when
// clicked.
QWidget* ArtifactDocumentWorkspace::buildStatusRow(const DocumentWorkspaceStatusLine& line, QWidget* parent)
{
    using Indicator = DocumentWorkspaceStatus::Indicator;
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* row = new QWidget(parent);
    // updateStatusRows finds the old row by this name among the slot's direct children, so the two
    // places must agree on it.
    row->setObjectName(QStringLiteral("document.status"));
    row->setFont(DocumentTextStyle::caption());
    QPalette secondary = row->palette();
    secondary.setColor(QPalette::WindowText, theme.secondary);
    secondary.setColor(QPalette::ButtonText, theme.secondary);
    row->setPalette(secondary);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QPointer<ArtifactDocumentWorkspace> self(this);
    if (line.status) {
        const DocumentWorkspaceStatus& status = *line.status;
        if (status.indicator == Indicator::working) {
            auto* spinner = new QProgressBar(row);
            spinner->setObjectName(QStringLiteral("document.status.progress"));
            // An empty range turns QProgressBar into a busy indicator, which fits work of unknown
            // length.
            spinner->setRange(0, 0);
            spinner->setTextVisible(false);
            spinner->setFixedSize(16, 16);
            layout->addWidget(spinner);
        } else {
            const bool waiting = status.indicator == Indicator::waiting;
            auto* icon = new DocumentControlIcon(waiting ? QStringLiteral("icloud.slash")
                                                         : QStringLiteral("exclamationmark.triangle"),
                                                 row);
            icon->setObjectName(QStringLiteral("document.status.indicator"));
            icon->setColor(waiting                                      ? theme.secondary
                               : status.indicator == Indicator::warning ? theme.error
                                                                        : theme.warning);
            layout->addWidget(icon);
        }
        // The title is a button only when it has somewhere to lead; otherwise a label is used,
        // which takes no keyboard focus and promises no action. Both carry the same object name.
        if (line.titleOpensIssue()) {
            auto* title = new QPushButton(status.title, row);
            title->setObjectName(QStringLiteral("document.status.title"));
            title->setFlat(true);
            title->setMinimumHeight(44);
            title->setToolTip(QStringLiteral("Go to the first field needing attention"));
            title->setAccessibleDescription(QStringLiteral("Go to the first field needing attention"));
            title->setCursor(Qt::PointingHandCursor);
            connect(title, &QPushButton::clicked, this, [self] {
                if (self)
                    self->openFirstIssue();
            });
            layout->addWidget(title);
        } else {
            auto* title = new QLabel(status.title, row);
            title->setObjectName(QStringLiteral("document.status.title"));
            // Without this QLabel guesses the format and could render a title that looks like
            // markup.
            title->setTextFormat(Qt::PlainText);
            title->setMinimumHeight(36);
            layout->addWidget(title);
        }
        if (line.showsRetry) {
            auto* retry = new QPushButton(QStringLiteral("Retry"), row);
            retry->setObjectName(QStringLiteral("document.status.retry"));
            retry->setFlat(true);
            retry->setMinimumHeight(44);
            connect(retry, &QPushButton::clicked, this, [self] {
                if (self)
                    self->retry();
            });
            layout->addWidget(retry);
        }
    }
    layout->addStretch(1);
    if (line.showsAddNote) {
        auto* addNote = new QPushButton(QStringLiteral("Add note"), row);
        addNote->setObjectName(QStringLiteral("document.status.add-note"));
        addNote->setFlat(true);
        addNote->setMinimumHeight(44);
        connect(addNote, &QPushButton::clicked, this, [self] {
            // Each click makes a fresh ID and so a new note, unlike a host request, which brings
            // its own.
            if (self)
                self->openNoteDraft(NewDocumentNote{QUuid::createUuid()});
        });
        layout->addWidget(addNote);
    }
    return row;
}

void ArtifactDocumentWorkspace::retry()
{
    // The line is resolved again, because the state may have moved on since the row was built; a
    // click that no longer applies is dropped.
    const DocumentWorkspaceStatusLine line = statusLine();
    if (!line.status || !line.status->retry || !line.showsRetry)
        return;
    // The output is what gets retried if there is one; a surface without a separate output falls
    // back on its own document.
    ArtifactDocumentController* target =
        m_options.outputController ? m_options.outputController.get() : m_options.controller.get();
    // A failed generation needs the output to be produced again. The other kinds only need a
    // refresh of the document that the line names as the one in trouble.
    if (*line.status->retry == DocumentWorkspaceStatus::Retry::generation) {
        target->updateOutput();
        return;
    }
    if (line.retryTarget == DocumentWorkspaceStatusLine::RetryTarget::target)
        target->refresh();
    else
        m_options.controller->refresh();
}

void ArtifactDocumentWorkspace::openFirstIssue()
{
    // Issues are taken from the current line too, so the jump goes to what is first now, or
    // nowhere if the list has emptied since.
    const DocumentWorkspaceStatusLine line = statusLine();
    if (line.issues.empty())
        return;
    // A copy runs: the jump redraws the page, which may hand this surface another.
    if (const auto select = m_options.selectOutputIssue)
        select(line.issues.front());
    else
        focusIssue(line.issues.front());
}

// ---- Recovery cards

void ArtifactDocumentWorkspace::updateCards()
{
    std::vector<PendingDocumentOperation> listed;
    std::vector<QString> signature;
    // Only conflicts and failures ask for a decision from the user; operations in another state
    // get no card.
    for (const PendingDocumentOperation& operation : shownProjection().pending) {
        if (operation.status != PendingDocumentOperationStatus::conflict
            && operation.status != PendingDocumentOperationStatus::failed)
            continue;
        listed.push_back(operation);
        // The title is included so that an operation that stays listed but now reads differently
        // gets a new card. Its ID alone wouldn't show the change.
        signature.push_back(operation.id.toString() + u'|' + DocumentRecoveryCard::title(operation));
    }
    if (signature == m_cardSignature)
        return;
    m_cardSignature = signature;
    // A card whose operation is still listed with the same title stays, and
    // with it a confirmation the user has open on it.
    std::map<QUuid, DocumentRecoveryCard*> kept;
    // The loop runs over a copied list of cards, so retiring one inside it doesn't disturb the
    // iteration.
    for (DocumentRecoveryCard* card : recoveryCards()) {
        const auto listedAgain = std::ranges::find_if(listed, [card](const PendingDocumentOperation& operation) {
            return operation.id == card->operation().id
                && DocumentRecoveryCard::title(operation) == DocumentRecoveryCard::title(card->operation());
        });
        if (listedAgain != listed.end()) {
            kept[card->operation().id] = card;
            continue;
        }
        QWidget* retired = card;
        retire(retired);
    }
    auto* layout = static_cast<QBoxLayout*>(m_cards->layout());
    QPointer<ArtifactDocumentWorkspace> self(this);
    // After each step the first positions of the layout match the list. With A, B and C listed and
    // only C kept, A goes in at 0 and B at 1, and C is taken out and put back at 2. Taking a card
    // out of the layout leaves its parent and state untouched.
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const PendingDocumentOperation& operation = listed[index];
        if (const auto found = kept.find(operation.id); found != kept.end()) {
            // In journal order among the others.
            layout->removeWidget(found->second);
            layout->insertWidget(int(index), found->second);
            continue;
        }
        // Copied for the callback, since the operation refers into a local list that is gone by
        // the time the button is clicked.
        const QUuid id = operation.id;
        // The two callbacks differ in reach: the first discards this one operation by its ID,
        // while the second passes no ID and concerns the document as a whole.
        auto* card = new DocumentRecoveryCard(
            operation,
            [self, id] {
                if (self)
                    self->m_options.controller->discard(id);
            },
            [self] {
                if (self)
                    self->m_options.controller->discardChangesAndRefresh();
            },
            m_cards);
        layout->insertWidget(int(index), card);
        card->show();
    }
    m_cards->setVisible(!listed.empty());
}

// ---- Toolbar

void ArtifactDocumentWorkspace::updateToolbar()
{
    m_toolbar->setVisible(m_options.showsToolbar);
    auto* layout = static_cast<QHBoxLayout*>(m_toolbar->layout());
    // "Continue capture" needs both an editable document and an action from the host, and is
    // decided once, when the toolbar is built.
    if (m_options.controller->canEdit() && m_options.continueCapture) {
        auto* continueCapture = new DocumentQuietButton(QStringLiteral("Continue capture"), m_toolbar);
        continueCapture->setObjectName(QStringLiteral("document.continue-capture"));
        // The click holds its own copy of the action and so needs nothing from the workspace's
        // options.
        auto action = m_options.continueCapture;
        connect(continueCapture, &QPushButton::clicked, this, [action] { action(); });
        layout->addWidget(continueCapture);
        m_continueCapture = continueCapture;
    }
    // Pushes the options button to the right edge, whether or not "Continue capture" stands on the
    // left.
    layout->addStretch(1);
    auto* menuButton = new QToolButton(m_toolbar);
    menuButton->setObjectName(QStringLiteral("document.options"));
    menuButton->setAccessibleName(QStringLiteral("Document options"));
    menuButton->setToolTip(QStringLiteral("Document options"));
    menuButton->setText(QStringLiteral("\u2026"));
    menuButton->setFixedSize(44, 44);
    menuButton->setAutoRaise(true);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // setMenu doesn't take ownership, so the button is made the menu's parent to have it deleted
    // along.
    auto* menu = new QMenu(menuButton);
    QAction* refresh = menu->addAction(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("document.refresh"));
    QPointer<ArtifactDocumentWorkspace> self(this);
    connect(refresh, &QAction::triggered, this, [self] {
        if (self)
            self->m_options.controller->refresh();
    });
    menuButton->setMenu(menu);
    layout->addWidget(menuButton);
}

// ---- Document area

void ArtifactDocumentWorkspace::updateDocumentArea()
{
    // Shows at most one of three things: the document, the text for a lasting failure, or the
    // placeholder. The document wins whenever there is one, and a placeholder keeps the failure
    // text away. Views that aren't shown are hidden and not deleted, so they are there again when
    // their turn comes.
    ArtifactDocumentController& controller = *m_options.controller;
    const ArtifactDocumentProjection& projection = shownProjection();
    const std::optional<DocumentSnapshot>& displayed = projection.document;
    const std::optional<DocumentFailure> failure = controller.failure();
    const int firstSpacing = DocumentWorkspaceLayout::firstSectionTopSpacing(m_options.activeCapture, m_options.savedReview);
    // The document view goes right after the guidance row.
    const int documentIndex = m_columnLayout->indexOf(m_guidance) + 1;

    updateGuidance(displayed);
    if (displayed) {
        ArtifactDocumentView::Inputs inputs;
        inputs.document = *displayed;
        // After a storage failure the document is read-only even if the controller would still
        // admit edits.
        inputs.editable = controller.canEdit() && failure != DocumentFailure::storage;
        inputs.firstSectionTopSpacing = firstSpacing;
        inputs.pinsSectionHeaders = m_options.activeCapture;
        inputs.focus = m_fieldFocus;
        inputs.pendingItems = DocumentWorkspaceLayout::pendingItems(projection);
        inputs.options = std::make_shared<const DocumentOptionsMap>(fieldOptions(*displayed));
        // The actions hold the controller weakly, so a view that still has them neither keeps it
        // alive nor calls it once it is gone.
        QPointer<ArtifactDocumentController> target(&controller);
        inputs.actions.change = [target](const DocumentChange& change) {
            if (target)
                target->changeValues({change});
        };
        inputs.actions.changeValues = [target](const std::vector<DocumentChange>& changes) {
            if (target)
                target->changeValues(changes);
        };
        inputs.actions.evidence = [target](const DocumentEvidence& evidence) {
            if (target)
                target->inspect(evidence);
        };
        if (m_documentView) {
            // The existing view gets new inputs instead of being replaced, so its widgets, and the
            // place the user is at, aren't thrown away on each refresh.
            m_documentView->setInputs(std::move(inputs));
        } else {
            m_documentView = new ArtifactDocumentView(m_documentEnvironment, std::move(inputs), m_column);
            QWidget* wrapper = padded(m_documentView, m_column);
            m_columnLayout->insertWidget(documentIndex, wrapper);
            wrapper->show();
        }
        m_documentView->parentWidget()->show();
    } else if (m_documentView) {
        // The wrapper is hidden, not just the view inside it, so that its layout takes no space
        // either.
        m_documentView->parentWidget()->hide();
    }

    // A transient failure doesn't count here, as the document may still arrive, and a placeholder
    // is preferred to the message.
    const bool unavailable =
        !displayed && failure && !isTransient(*failure) && !m_options.placeholder;
    m_unavailable->setVisible(unavailable);
    if (unavailable)
        m_unavailable->setText(message(*failure));

    const bool showsPlaceholder = !displayed && !unavailable && m_options.placeholder;
    if (showsPlaceholder && !m_placeholderView) {
        ArtifactDocumentView::Inputs inputs;
        inputs.document = *m_options.placeholder;
        inputs.editable = false;
        inputs.firstSectionTopSpacing = firstSpacing;
        inputs.pinsSectionHeaders = m_options.activeCapture;
        inputs.focus = m_fieldFocus;
        inputs.options = std::make_shared<const DocumentOptionsMap>();
        // There is no document behind a placeholder to change or inspect, so these actions are set
        // to do nothing.
        inputs.actions.change = [](const DocumentChange&) {};
        inputs.actions.evidence = [](const DocumentEvidence&) {};
        m_placeholderView = new ArtifactDocumentView(
            m_documentEnvironment.with(&DocumentEnvironment::documentPreparingCapture, false), std::move(inputs), m_column);
        m_placeholderView->setObjectName(QStringLiteral("document.placeholder"));
        QWidget* wrapper = padded(m_placeholderView, m_column);
        m_columnLayout->insertWidget(m_columnLayout->indexOf(m_unavailable) + 1, wrapper);
        wrapper->show();
    }
    if (m_placeholderView) {
        // Made once; what the capture's state decides follows it.
        const ArtifactDocumentView::Inputs& shown = m_placeholderView->inputs();
        if (shown.firstSectionTopSpacing != firstSpacing || shown.pinsSectionHeaders != m_options.activeCapture) {
            // A copy is needed: shown refers to the inputs held by the view, which setInputs is
            // about to replace.
            ArtifactDocumentView::Inputs inputs = shown;
            inputs.firstSectionTopSpacing = firstSpacing;
            inputs.pinsSectionHeaders = m_options.activeCapture;
            m_placeholderView->setInputs(std::move(inputs));
        }
        m_placeholderView->parentWidget()->setVisible(showsPlaceholder);
    }

    updateChoices(displayed);
}

void ArtifactDocumentWorkspace::updateGuidance(const std::optional<DocumentSnapshot>& displayed)
{
    // The question is left out during capture guidance, and it comes only from a real document,
    // never from the placeholder.
    const std::optional<CaptureGuidancePrompt> prompt =
        displayed && !m_options.captureGuidance ? displayed->generation.guidance : std::nullopt;
    // The permission to edit is part of the signature because the dismiss button's enabled state
    // is fixed when the row is built.
    const QString signature = prompt ? prompt->id.toString() + prompt->text + QString::number(m_options.controller->canEdit())
                                     : QString();
    // A row that was never built and a missing question both have an empty signature, so the
    // visibility is compared too. isVisibleTo answers for the row itself, even while the window is
    // not on screen.
    if (m_guidance->property("signature").toString() == signature && (prompt.has_value() == m_guidance->isVisibleTo(m_column)))
        return;
    m_guidance->setProperty("signature", signature);
    // takeAt hands over the layout item, which has to be deleted here. The widget is retired
    // separately, for this may run while one of its buttons is handling a click.
    while (QLayoutItem* item = m_guidance->layout()->takeAt(0)) {
        QWidget* widget = item->widget();
        retire(widget);
        delete item;
    }
    m_guidance->setVisible(prompt.has_value());
    if (!prompt)
        return;
    auto* row = new QWidget(m_guidance);
    row->setFont(DocumentTextStyle::subheadline());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setAlignment(Qt::AlignTop);
    // Button text treats an ampersand as the mark of a shortcut; literal keeps a question such as
    // "Profit & loss?" readable as written.
    auto* question = new QPushButton(KestraneMac::KestraneMnemonicText::literal(prompt->text), row);
    question->setObjectName(QStringLiteral("document.guidance.prompt"));
    question->setFlat(true);
    question->setStyleSheet(QStringLiteral("text-align: left;"));
    QPointer<ArtifactDocumentWorkspace> self(this);
    const QUuid itemID = prompt->itemId;
    connect(question, &QPushButton::clicked, this, [self, itemID] {
        if (!self)
            return;
        // Only brings the asked item into view. It sets no field focus, so no editor opens.
        self->m_focusedIssue = itemID;
        self->scrollTo(itemID.toString(QUuid::WithoutBraces), 0.5);
    });
    layout->addWidget(question, 1);
    auto* dismiss = new QToolButton(row);
    dismiss->setObjectName(QStringLiteral("document.guidance.dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss question"));
    dismiss->setToolTip(QStringLiteral("Dismiss question"));
    dismiss->setIcon(KestraneSymbol::icon(QStringLiteral("xmark")));
    dismiss->setFixedSize(44, 44);
    dismiss->setAutoRaise(true);
    // Dismissing changes the document, so it needs the same permission as an edit; scrolling to
    // the item with the question button doesn't.
    dismiss->setEnabled(m_options.controller->canEdit());
    // The row outlives edits of the asked field: the revision is the one
    // shown when the question is dismissed, not when the row was built.
    const QUuid guidanceID = prompt->id;
    connect(dismiss, &QToolButton::clicked, this, [self, itemID, guidanceID] {
        if (!self)
            return;
        const std::optional<DocumentSnapshot>& shown = self->shownProjection().document;
        // If the field was at revision 3 when the row was built and has since been edited to 4,
        // the dismissal carries 4. It falls back to 0 when there is no document or the item has no
        // revision.
        const std::int64_t expected = shown ? shown->valueRevision(itemID).value_or(0) : 0;
        self->m_options.controller->changeValues({DocumentChange::DismissGuidance{itemID, expected, guidanceID}});
    });
    layout->addWidget(dismiss, 0, Qt::AlignTop);
    m_guidance->layout()->addWidget(row);
    row->show();
}

void ArtifactDocumentWorkspace::updateChoices(const std::optional<DocumentSnapshot>& displayed)
{
    DocumentVocabularyController* vocabulary = m_options.vocabulary.get();
    if (!vocabulary || !displayed) {
        m_choices->hide();
        return;
    }
    std::vector<QString> names = vocabulary->unresolvedFields(*displayed);
    // Sorted and made unique so that a name appears once in the message and a different order
    // doesn't count as a change: Trade, Area, Trade becomes Area, Trade.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const std::vector<QString> failed = vocabulary->failedKeys(*displayed);
    const std::set<QString> requestKeys = vocabulary->requestKeys(*displayed);
    const std::set<QString> loading = vocabulary->loading();
    const auto pages = vocabulary->pages();
    // Only the keys this document asks for count; a load running for something else doesn't
    // disable Retry.
    const bool anyLoading = std::any_of(requestKeys.begin(), requestKeys.end(),
                                        [&](const QString& key) { return loading.count(key) > 0; });
    QString signature;
    if (!names.empty())
        signature += DocumentPresentation::unresolvedChoicesMessage(names);
    // With no unresolved names, a failed key and nothing loading, the signature begins "|10". The
    // loading state belongs in it because it decides which buttons are enabled.
    signature += u'|' + QString::number(!failed.empty()) + QString::number(anyLoading);
    std::vector<QString> more;
    for (const QString& key : requestKeys) {
        const auto page = pages.find(key);
        // A next cursor on the page means that more choices can be fetched, so its key gets a
        // button of its own below.
        if (page != pages.end() && page->second.nextCursor) {
            more.push_back(key);
            signature += u'|' + key + QString::number(loading.count(key) > 0);
        }
    }
    m_choices->setVisible(true);
    // The count is checked too: an unchanged signature with nothing built must go on to the end,
    // where the empty container, just made visible above, is hidden again.
    if (m_choices->property("signature").toString() == signature && m_choices->layout()->count() > 0)
        return;
    m_choices->setProperty("signature", signature);
    while (QLayoutItem* item = m_choices->layout()->takeAt(0)) {
        QWidget* widget = item->widget();
        retire(widget);
        delete item;
    }
    const DocumentTheme& theme = m_environment.documentTheme;
    if (!names.empty()) {
        auto* message = new QLabel(DocumentPresentation::unresolvedChoicesMessage(names), m_choices);
        message->setObjectName(QStringLiteral("document.choices.unresolved"));
        message->setFont(DocumentTextStyle::subheadline());
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        QPalette warning = message->palette();
        warning.setColor(QPalette::WindowText, theme.warning);
        message->setPalette(warning);
        m_choices->layout()->addWidget(message);
        message->show();
    }
    QPointer<DocumentVocabularyController> target(vocabulary);
    QPointer<ArtifactDocumentController> controller(m_options.controller.get());
    if (!failed.empty()) {
        auto* row = new QWidget(m_choices);
        row->setObjectName(QStringLiteral("document.choices.failed"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(QStringLiteral("Couldn't load project choices."), row);
        text->setFont(DocumentTextStyle::subheadline());
        layout->addWidget(text);
        auto* retry = new DocumentQuietButton(QStringLiteral("Retry"), row);
        retry->setObjectName(QStringLiteral("document.choices.retry"));
        // Disabled while a load for this document is running; the changed signature rebuilds the
        // row once it has ended.
        retry->setEnabled(!anyLoading);
        connect(retry, &QPushButton::clicked, this, [target, controller] {
            if (!target || !controller)
                return;
            // The document is read at the moment of the click, so the retry covers the fields as
            // they are then and not as they were when the row was built.
            if (const auto document = controller->projection().document)
                target->retryFailed(*document);
        });
        layout->addWidget(retry);
        layout->addStretch(1);
        m_choices->layout()->addWidget(row);
        row->show();
    }
    for (const QString& key : more) {
        auto* button = new QPushButton(QStringLiteral("Load more project choices"), m_choices);
        button->setObjectName(QStringLiteral("document.choices.more.") + key);
        button->setEnabled(loading.count(key) == 0);
        connect(button, &QPushButton::clicked, this, [target, key] {
            if (!target)
                return;
            // The key may have gone since the button was made, for example after a change of
            // context; the click then does nothing.
            const auto found = target->fieldKeys().find(key);
            if (found != target->fieldKeys().end() && target->store())
                target->store()->load(found->second, true, false);
        });
        m_choices->layout()->addWidget(button);
        button->show();
    }
    // With no message, no failure and no further pages, the container would only leave its margins
    // behind, so it is hidden.
    m_choices->setVisible(m_choices->layout()->count() > 0);
}

// ---- Listening canvas

void ArtifactDocumentWorkspace::updateListening()
{
    const bool listening = showsListening();
    // The whole scroll area is covered when there is one, so its scroll bar is out of reach as
    // well; otherwise the bare column is.
    QWidget* document = m_scrollArea ? static_cast<QWidget*>(m_scrollArea) : m_column;
    if (listening) {
        // The document stays in place, keeping its state, but unseen and untouchable.
        if (!document->graphicsEffect()) {
            auto* transparent = new QGraphicsOpacityEffect(document);
            transparent->setOpacity(0);
            document->setGraphicsEffect(transparent);
        }
        document->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        // Disabled, so that Tab finds none of its fields, and out of the
        // accessibility tree, so that a screen reader reads none of them.
        if (document->isEnabled()) {
            // Saved only on the way from enabled to disabled. This method runs on every refresh,
            // and a second pass while listening would otherwise store NoFocus and lose the real
            // policy.
            m_documentFocusPolicy = document->focusPolicy();
            document->setFocusPolicy(Qt::NoFocus);
            document->setEnabled(false);
        }
        KestraneMac::KestraneAccessibility::hide(document);
        m_listening->show();
        m_listening->raise();
    } else {
        if (document->graphicsEffect())
            document->setGraphicsEffect(nullptr);
        document->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        // Disabled means that an earlier pass went through the listening branch, so there is a
        // saved policy to put back.
        if (!document->isEnabled()) {
            document->setEnabled(true);
            document->setFocusPolicy(m_documentFocusPolicy);
        }
        KestraneMac::KestraneAccessibility::unhide(document);
        m_listening->hide();
    }
    m_listeningCanvas->setRecording(m_options.recording);
}

// Marks the document as revealed, both here and in the shared reveal if there is one. It is
// reached from the listening canvas and, once the document has content, from appear and refresh;
// the own flag is never taken back.
void ArtifactDocumentWorkspace::revealDocument()
{
    const bool changed = !m_documentRevealed;
    m_documentRevealed = true;
    if (CaptureDocumentReveal* reveal = m_environment.captureDocumentReveal.data()) {
        if (!reveal->revealed())
            reveal->setRevealed(true);
    }
    // refresh itself calls this method when there is content, so a request without a change would
    // make refreshes follow one another endlessly.
    if (changed)
        scheduleRefresh();
}

// ---- Missing-field dock

void ArtifactDocumentWorkspace::reconcileDock(const std::vector<CaptureMissingField>& fields)
{
    // Remembered so that refresh reconciles again only when the fields differ from these.
    m_lastDockFields = fields;
    const std::optional<QUuid> previous = m_missingSelection.selectedID;
    m_missingSelection.reconcile(fields);
    // If the selection held, the focus already belongs to it and is left alone.
    if (m_missingSelection.selectedID == previous)
        return;
    // The highlight follows the selection only if there is one already. A field whose editor was
    // opened keeps the focus, so that a changing list doesn't pull the user out of it.
    if (!m_fieldFocus || m_fieldFocus->opensEditor)
        return;
    // A scroll still waiting was meant for the field selected before and would now lead to the
    // wrong place.
    m_scrollRequest.reset();
    std::optional<DocumentFieldFocus> focus;
    for (const CaptureMissingField& field : fields) {
        if (field.id() == m_missingSelection.selectedID) {
            // The fresh ID makes this a request of its own, and the last value moves the focus
            // without opening an editor. If the selection matches no field, the focus is cleared.
            focus = DocumentFieldFocus{field.itemID, field.cellID, QUuid::createUuid(), false};
            break;
        }
    }
    setFieldFocus(focus);
}

bool ArtifactDocumentWorkspace::canEditMissingField() const
{
    const ArtifactDocumentController& controller = *m_options.controller;
    if (!controller.canEdit() || controller.failure() == DocumentFailure::storage)
        return false;
    const auto fields = dockFields();
    const DocumentSnapshot* document = shownDocument();
    if (fields.empty() || !document)
        return false;
    // Taking the selected index relies on the list not being empty, which was ruled out just
    // above.
    return fields[std::size_t(m_missingSelection.index(fields))].hasEditor(*document);
}

void ArtifactDocumentWorkspace::editCurrentField(const CaptureMissingField& field)
{
    // Checked again at the moment of use, because the dock may hold its edit action from before
    // the document became read-only or the field lost its editor.
    const ArtifactDocumentController& controller = *m_options.controller;
    const DocumentSnapshot* document = shownDocument();
    if (!controller.canEdit() || controller.failure() == DocumentFailure::storage || !document
        || !field.hasEditor(*document))
        return;
    setFieldFocus(DocumentFieldFocus{field.itemID, field.cellID, QUuid::createUuid(), true});
}

// Publishes the dock for the host to show, or withdraws it. It is offered only during pinned
// capture guidance, with the keyboard away, the header not owning the status and at least one
// field to show.
void ArtifactDocumentWorkspace::updateDock()
{
    const bool offerable = m_options.pinsStatus && m_options.captureGuidance && !m_environment.documentHeaderOwnsStatus
        && !m_keyboardVisible;
    const auto fields = offerable ? dockFields() : std::vector<CaptureMissingField>{};
    const bool offered = offerable && !fields.empty();
    const bool editable = offered && canEditMissingField();
    // An empty signature stands for a withdrawn dock. A surface that has never offered one
    // therefore publishes nothing at all.
    std::optional<std::pair<std::vector<CaptureMissingField>, bool>> signature;
    if (offered)
        signature.emplace(fields, editable);
    if (m_publishedDock == signature)
        return;
    m_publishedDock = signature;
    if (!offered) {
        m_environment.publish<DocumentArtifactMissingDockPreference>(this, nullptr);
        return;
    }
    auto presentation = std::make_shared<DocumentArtifactMissingDockPresentation>();
    presentation->fields = fields;
    presentation->theme = m_environment.documentTheme;
    QPointer<ArtifactDocumentWorkspace> self(this);
    // The dock reads and writes the selection through these two functions, so both sides work on
    // the one kept here.
    presentation->selection.get = [self] { return self ? self->m_missingSelection : CaptureMissingSelection(); };
    presentation->selection.set = [self](const CaptureMissingSelection& selection) {
        if (!self)
            return;
        self->m_missingSelection = selection;
        // Whether the current field can be opened follows the selection.
        self->scheduleRefresh();
    };
    presentation->navigate = [self](const CaptureMissingField& field) {
        if (self)
            self->navigate(field);
    };
    // The edit action is left unset when the current field can't be edited, and its presence is
    // what tells the dock so. A change in this is part of the signature and publishes the dock
    // anew.
    if (editable) {
        presentation->edit = [self](const CaptureMissingField& field) {
            if (self)
                self->editCurrentField(field);
        };
    }
    presentation->measuredHeight = [self](int height) {
        if (self)
            self->setMissingDockHeight(height);
    };
    m_environment.publish<DocumentArtifactMissingDockPreference>(this, std::move(presentation));
}

void ArtifactDocumentWorkspace::setMissingDockHeight(int height)
{
    if (height == m_missingDockHeight)
        return;
    m_missingDockHeight = height;
    // A jump that is still waiting gets another try with the new height, while the refresh adapts
    // the margin below the column.
    serveScrollRequest();
    scheduleRefresh();
}

// ---- Focus, navigation and delivery

void ArtifactDocumentWorkspace::setFieldFocus(std::optional<DocumentFieldFocus> focus)
{
    // Hands the focus to the existing view at once, without waiting for a refresh. It is also kept
    // here, because updateDocumentArea puts it into the inputs on each later pass.
    m_fieldFocus = std::move(focus);
    if (m_documentView) {
        ArtifactDocumentView::Inputs inputs = m_documentView->inputs();
        inputs.focus = m_fieldFocus;
        m_documentView->setInputs(std::move(inputs));
    }
    // Only a focus that opens an editor scrolls from here. For the others navigate sets a scroll
    // request, and scrolling here as well would compete with it.
    if (m_fieldFocus && m_fieldFocus->opensEditor)
        scrollTo(m_fieldFocus->itemID.toString(QUuid::WithoutBraces), 0.5);
}

void ArtifactDocumentWorkspace::focusIssue(const DocumentReadinessIssue& issue)
{
    // An issue that concerns the document as a whole names no item, so there is nowhere to go.
    if (!issue.itemId)
        return;
    setFieldFocus(DocumentFieldFocus{*issue.itemId, issue.cellId, QUuid::createUuid(), true});
}

void ArtifactDocumentWorkspace::navigate(const CaptureMissingField& field)
{
    // A row that wasn't sent is scrolled to as a whole; no single field in it is focused.
    if (field.notSent && field.rowID) {
        m_scrollRequest = DocumentFieldFocus{*field.rowID, std::nullopt, QUuid::createUuid(), false};
    } else {
        const DocumentFieldFocus focus{field.itemID, field.cellID, QUuid::createUuid(), false};
        // The scroll request and the focus carry the same request ID. This is how
        // serveScrollRequest recognises the reported cell as the one this jump asked for.
        m_scrollRequest = focus;
        setFieldFocus(focus);
    }
    serveScrollRequest();
}

// Answers a click on a delivery mark: a sent one opens its details, while an unsent one moves the
// dock and the document to the first field that belongs to it. The ID may name a section or a
// table row, and one that is no longer in the document is ignored.
void ArtifactDocumentWorkspace::openDelivery(const QUuid& id)
{
    const DocumentSnapshot* document = shownDocument();
    if (!document)
        return;
    const DocumentSection* section = nullptr;
    for (const DocumentSection& candidate : document->sections) {
        if (candidate.id == id) {
            section = &candidate;
            break;
        }
    }
    if (!section) {
        bool hasRow = false;
        for (const DocumentSection& candidate : document->sections)
            for (const DocumentItem& item : candidate.items)
                hasRow = hasRow || std::any_of(item.rows.begin(), item.rows.end(), [&](const DocumentRow& row) { return row.id == id; });
        if (!hasRow)
            return;
    }
    const auto delivery = m_environment.documentRowDeliveries.find(id);
    if (delivery == m_environment.documentRowDeliveries.end())
        return;
    if (delivery->second.state == DocumentRowDelivery::State::sent) {
        m_sentRow = id;
        if (m_deliverySheet)
            m_deliverySheet->dismiss();
        m_deliverySheet = DocumentSentRowView::present(m_documentEnvironment, delivery->second, this);
        QPointer<ArtifactDocumentWorkspace> self(this);
        connect(m_deliverySheet, &QDialog::finished, this, [self, id] {
            // A sheet that finishes after another row was opened carries its own ID and so doesn't
            // clear the newer row.
            if (self && self->m_sentRow == id)
                self->m_sentRow.reset();
        });
        return;
    }
    const auto notSent = notSentFields();
    const CaptureMissingField* match = nullptr;
    for (const CaptureMissingField& field : notSent) {
        // For a section the field must have no row and its item must be one of the section's; for
        // a row the row ID itself has to match.
        const bool matches = section ? !field.rowID
                && std::any_of(section->items.begin(), section->items.end(),
                               [&](const DocumentItem& item) { return item.id == field.itemID; })
                                     : field.rowID == id;
        if (matches) {
            match = &field;
            break;
        }
    }
    if (!match)
        return;
    // The selection is opened against the unsent list, which is also what dockFields returns as
    // long as that list isn't empty.
    m_missingSelection.open(match->id(), notSent);
    navigate(*match);
    // Updates the dock right away instead of waiting for the refresh.
    updateDock();
}

void ArtifactDocumentWorkspace::serveScrollRequest()
{
    // The request stays pending while the dock's selection is not expanded.
    if (!m_missingSelection.expanded || !m_scrollRequest)
        return;
    const double anchor = DocumentWorkspaceLayout::scrollAnchor(m_options.activeCapture, false);
    const DocumentFieldFocus request = *m_scrollRequest;
    // Serves a jump in up to two steps. A request without a cell is finished by one scroll. One
    // with a cell first scrolls to its item and stays pending; when the document reports this
    // request ID as ready, the method is called again, scrolls to the cell and ends the request.
    if (!request.cellID) {
        scrollTo(request.itemID.toString(QUuid::WithoutBraces), anchor);
        m_scrollRequest.reset();
    } else if (m_navigationReady == request.requestID) {
        scrollTo(request.cellID->toString(QUuid::WithoutBraces), anchor);
        m_scrollRequest.reset();
    } else {
        scrollTo(request.itemID.toString(QUuid::WithoutBraces), anchor);
    }
}

void ArtifactDocumentWorkspace::scrollTo(const QString& identity, double anchor)
{
    // Jumps work only in a column that scrolls here and a real document; the placeholder is never
    // scrolled to.
    if (!m_scrollArea || !m_documentView)
        return;
    QWidget* target = m_documentView->scrollTarget(identity);
    if (!target)
        return;
    const QPoint top = target->mapTo(m_column, QPoint(0, 0));
    const int viewport = m_scrollArea->viewport()->height();
    // Puts the point at the given fraction of the target onto the same fraction of the viewport. A
    // target at 900 with height 100 in a viewport of 600 gives 900 + 50 - 300 = 650 for 0.5, and
    // 900 for 0. The scroll bar limits the value to its own range.
    const int value = int(std::lround(top.y() + target->height() * anchor - viewport * anchor));
    m_scrollArea->verticalScrollBar()->setValue(value);
}

// ---- Preparation

void ArtifactDocumentWorkspace::prepareDocument()
{
    const std::optional<DocumentSnapshot>& displayed = shownProjection().document;
    // The remembered value is optional twice over: unset means nothing was prepared yet, while set
    // but empty means the last pass had no document.
    const std::optional<std::int64_t> revision = displayed ? std::optional(displayed->revision) : std::nullopt;
    if (m_preparedRevision && *m_preparedRevision == revision)
        return;
    m_preparedRevision = revision;
    if (!displayed)
        return;
    if (m_options.vocabulary)
        m_options.vocabulary->prepare(*displayed);
    // Attachments are loaded only for a document that has fields to use them.
    if (m_options.attachments && !DocumentAttachmentController::fieldIDs(*displayed).empty())
        m_options.attachments->load();
}

void ArtifactDocumentWorkspace::prepareVocabulary()
{
    // The vocabulary can report a new context before the first show; appear then does the
    // preparation.
    if (!m_appeared)
        return;
    DocumentVocabularyController* vocabulary = m_options.vocabulary.get();
    // The revision alone wouldn't do as a key, since two vocabularies may have the same one, so
    // the object's address goes with it.
    const std::pair<const void*, std::int64_t> key{vocabulary, vocabulary ? vocabulary->contextRevision() : 0};
    if (m_preparedContext == key)
        return;
    // Recorded even when there is no document yet. Nothing is missed by that, because
    // prepareDocument prepares the vocabulary as soon as a document arrives.
    m_preparedContext = key;
    const std::optional<DocumentSnapshot>& displayed = shownProjection().document;
    if (vocabulary && displayed)
        vocabulary->prepare(*displayed);
}

// ---- Sheets

void ArtifactDocumentWorkspace::openNoteDraft(NewDocumentNote draft)
{
    if (m_noteSheet) {
        // A note being written stays open: a new request never replaces it.
        if (auto* sheet = qobject_cast<NewDocumentNoteSheet*>(m_noteSheet->content()); sheet && sheet->hasText())
            return;
        closeNoteSheet();
    }
    m_noteDraft = draft;
    QPointer<ArtifactDocumentWorkspace> self(this);
    // Each callback carries the ID of its own draft, so one from a sheet that has been replaced
    // leaves the newer draft alone.
    const QUuid id = draft.id;
    m_noteSheet = NewDocumentNoteSheet::present(
        m_documentEnvironment, draft,
        [self, id](const QString& text) {
            if (self)
                self->saveNote(id, text);
        },
        [self, id] {
            if (self && self->m_noteDraft && self->m_noteDraft->id == id)
                self->closeNoteSheet();
        },
        this);
    // The platform's own dismissal (Escape on a blank note) clears the draft too.
    connect(m_noteSheet, &QDialog::finished, this, [self, id] {
        if (self && self->m_noteDraft && self->m_noteDraft->id == id)
            self->m_noteDraft.reset();
    });
}

void ArtifactDocumentWorkspace::closeNoteSheet()
{
    // The draft and the sheet pointer are cleared before the sheet is dismissed. Its handlers then
    // find nothing left to close and don't come back into this method.
    m_noteDraft.reset();
    if (KestraneSheetFrame* sheet = m_noteSheet) {
        m_noteSheet = nullptr;
        sheet->dismiss();
    }
}

void ArtifactDocumentWorkspace::saveNote(const QUuid& id, const QString& text)
{
    m_options.controller->changeValues({DocumentChange::AddNote{id, std::nullopt, QStringLiteral("Note"), text,
                                                                DocumentTextFormat::plainText}});
    // The sheet is closed only if it still belongs to the note just saved.
    if (m_noteDraft && m_noteDraft->id == id)
        closeNoteSheet();
}

void ArtifactDocumentWorkspace::presentSource()
{
    // The signal can arrive when there is no source, which needs no sheet, and while a sheet is
    // open no second one is put over it.
    if (!m_options.controller->source() || m_sourceSheet)
        return;
    m_sourceSheet =
        DocumentSourceSheet::present(m_documentEnvironment, m_options.controller, m_options.activeCapture, this);
    // Gone for this surface once it has closed, before it is deleted: the
    // next inspection presents a sheet of its own.
    if (KestraneSheetFrame* sheet = m_sourceSheet) {
        QPointer<ArtifactDocumentWorkspace> self(this);
        connect(sheet, &QDialog::finished, this, [self, sheet] {
            // The comparison keeps a late signal from an old sheet from clearing the pointer to a
            // newer one.
            if (self && self->m_sourceSheet == sheet)
                self->m_sourceSheet = nullptr;
        });
    }
}

} // namespace KestraneDocumentsViews
