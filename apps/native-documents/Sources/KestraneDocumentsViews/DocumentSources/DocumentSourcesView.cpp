/*
 * Shows a sheet whose root page is discarded and built again from the controllers' present state
 * instead of being patched row by row. On an unscoped sheet the lifecycle's signals go through one
 * coalesced callback to rebuild(), which lays out linked inputs, earlier notes and recordings; a
 * scoped sheet lists only its context's sources. Players take their own path: followPlayers()
 * compares the running playback with a remembered key and opens, replaces or closes one media
 * sheet. Evidence chosen here becomes a page on the stack, while inspecting a linked input hands
 * over to the document controller and dismisses the sheet.
 */
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocuments/DocumentSources/DocumentRecordingPresentation.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentAttachments/DocumentSourcesGroup.h>
#include <KestraneDocumentsViews/DocumentFields/ArtifactDocumentView.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentLinkedSourcesList.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentMediaPlayer.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSheetStack.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceSheet.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceViewParts.h>
#include <KestraneDocumentsViews/CaptureStatus/LifecyclePendingOperationsView.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDesignSystem/KestraneAlert.h>

#include <KestraneFoundation/UUIDText.h>
#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using KestraneDocuments::ArtifactInputDescriptor;
using KestraneDocuments::CaptureLifecycleController;
using KestraneDocuments::DocumentEvidence;
using KestraneDocuments::DocumentSourceContext;
using KestraneDocuments::RecordingSessionResponse;
namespace Parts = CaptureStatusParts;
namespace ViewParts = DocumentSourceViewParts;

// The order of the steps matters. m_contentEnvironment and m_permission have to be filled before
// rootPage() runs, because that call already does the first rebuild(), which passes the
// environment to the rows and may compare the permission. The signals are connected after the
// first build.
DocumentSourcesView::DocumentSourcesView(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("document.sources"));
    setMinimumWidth(300);
    // Evidence inside the sheet inspects through its document and opens a
    // chosen source as a page here rather than a sheet over the sheet.
    m_contentEnvironment = m_environment;
    // get() gives a borrowed pointer, null when no document was passed in; the shared ownership
    // stays in m_inputs.
    m_contentEnvironment.documentEvidenceController = m_inputs.document.get();
    // The callback travels with the environment that is handed to child widgets, so it holds a
    // guarded pointer, which turns null once this view is destroyed.
    QPointer<DocumentSourcesView> self(this);
    m_contentEnvironment.documentSourceSelection = [self](const DocumentSourceContext& context) {
        if (self)
            self->select(context);
    };

    // The permission the sheet opens under: only a later change of it
    // dismisses recording playback.
    if (const auto& lifecycle = m_inputs.lifecycle)
        m_permission = lifecycle->recordingPlaybackPermission();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // rootPage() is evaluated before m_stack is assigned, so the first rebuild() runs while
    // m_stack is still null. rebuild() must therefore work through m_root and leave the stack
    // alone.
    m_stack = new DocumentSheetStack(ViewParts::scrollPage(rootPage()), QStringLiteral("Files & sources"));
    outer->addWidget(m_stack);

    if (const auto& lifecycle = m_inputs.lifecycle) {
        // Signals arrive in bursts; one rebuild after them. A scoped sheet
        // shows nothing of the lifecycle: its rows stay as they are.
        const auto later = ViewParts::coalesced(this, [this] { rebuild(); });
        if (!m_inputs.context) {
            for (auto signal : {&CaptureLifecycleController::sessionsChanged, &CaptureLifecycleController::inputsChanged,
                                &CaptureLifecycleController::failureChanged, &CaptureLifecycleController::onlineChanged,
                                &CaptureLifecycleController::loadingPlaybackSessionIDChanged,
                                &CaptureLifecycleController::playbackFailureChanged})
                connect(lifecycle.get(), signal, this, later);
        }
        // A permission the controller announces is one it was told of: the
        // sheet takes it as seen, so that it does not tell the controller
        // again, and follows it.
        connect(lifecycle.get(), &CaptureLifecycleController::playbackPermissionChanged, this, [this, later] {
            if (m_inputs.lifecycle)
                m_permission = m_inputs.lifecycle->recordingPlaybackPermission();
            // A scoped rebuild() returns before it reaches the permission check, so here the rows
            // are told directly. On an unscoped sheet the scheduled rebuild draws the play buttons
            // anew and ends in the same recheck.
            if (m_inputs.context)
                recheckSourcePlayback();
            else
                later();
        });
        // Both playback signals are connected for a scoped sheet too and skip the coalescing.
        // followPlayers() returns early when its key still matches, so repeated signals do not
        // reopen a player.
        connect(lifecycle.get(), &CaptureLifecycleController::recordingPlaybackChanged, this, &DocumentSourcesView::followPlayers);
        connect(lifecycle.get(), &CaptureLifecycleController::originalVideoPlaybackChanged, this,
                &DocumentSourcesView::followPlayers);
    }
    // Only the unscoped layout has a capture history, so a scoped sheet has no use for this
    // signal. It rebuilds at once for each emission, without waiting for the next turn of the
    // loop.
    if (m_inputs.historicalNotes && !m_inputs.context)
        connect(m_inputs.historicalNotes.get(), &KestraneDocuments::ArtifactDocumentController::repositoryProjectionChanged,
                this, &DocumentSourcesView::rebuild);
    // Playback may already be running when the sheet is created; the signals above would report
    // only the next change.
    followPlayers();
}

DocumentSourcesView::~DocumentSourcesView()
{
    // Gone before this view's members: its handlers write into them.
    if (m_confirmation) {
        m_confirmation->disconnect(this);
        delete m_confirmation.data();
    }
    // The disconnect comes first because closing the dialog can emit finished, whose handler
    // clears m_playerKey and dismisses the playback. During destruction that is left to the last
    // step below.
    if (m_player) {
        m_player->disconnect(this);
        m_player->close();
    }
    // The sheet going away ends recording playback.
    if (m_inputs.lifecycle)
        m_inputs.lifecycle->dismissRecordingPlayback();
}

// The frame carries WA_DeleteOnClose and so deletes itself once closed. A caller that keeps the
// returned pointer should guard it.
KestraneSheetFrame* DocumentSourcesView::present(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent)
{
    auto* view = new DocumentSourcesView(environment, std::move(inputs));
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::full;
    options.closeIdentifier = QStringLiteral("document.sources.close");
    options.environment = environment;
    // The frame stores the callback below and could still call it after the view is gone, hence
    // the guard. Closing goes through close(), so that playback ends before the frame is
    // dismissed.
    QPointer<DocumentSourcesView> guard(view);
    options.onClose = [guard] {
        if (guard)
            guard->close();
    };
    auto* sheet = new KestraneSheetFrame(view, QStringLiteral("Files & sources"), std::move(options),
                                         parent ? parent->window() : nullptr);
    sheet->setObjectName(QStringLiteral("document.sources-sheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// Null unless askToUnlink() has a question open, because the guarded pointer clears itself when
// the alert is deleted.
KestraneMac::KestraneAlert* DocumentSourcesView::unlinkConfirmation() const
{
    return m_confirmation;
}

void DocumentSourcesView::close()
{
    // Playback ends right here because the destructor, which does the same, runs only once the
    // view is deleted, and that can be later. The controller may thus get this call more than once
    // for one sheet.
    if (m_inputs.lifecycle)
        m_inputs.lifecycle->dismissRecordingPlayback();
    dismiss();
}

// Serves both kinds of host: the signal is for one that embeds the view directly, the frame lookup
// for a view shown by present(). Without a surrounding frame only the signal goes out. Unlike
// close(), this does not end playback at once; inspect() does so before it gets here.
void DocumentSourcesView::dismiss()
{
    emit dismissRequested();
    if (KestraneSheetFrame* frame = KestraneSheetFrame::containing(this))
        frame->dismiss();
}

QWidget* DocumentSourcesView::rootPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("document.sources.root"));
    // m_root has to exist before rebuild() is called, since rebuild() clears and fills this layout
    // without checking it for null.
    m_root = new QVBoxLayout(page);
    m_root->setContentsMargins(20, 20, 20, 20);
    m_root->setSpacing(24);
    rebuild();
    return page;
}

// Replaces everything on the root page, so a pointer to one of its widgets is stale after this
// call. Pages pushed on the stack are not part of m_root and stay as they are. Without a context
// and without a lifecycle the page remains empty.
void DocumentSourcesView::rebuild()
{
    // The old widgets are deleted later, not at once, so a button whose click leads to a rebuild
    // still exists when its handler returns. m_linked points into the cleared content and is reset
    // with it; it stays null on a scoped sheet.
    ViewParts::clearLayout(m_root);
    m_linked = nullptr;
    if (m_inputs.context) {
        m_root->addWidget(scopedSources(*m_inputs.context));
        m_root->addStretch(1);
        return;
    }
    const auto& lifecycle = m_inputs.lifecycle;
    if (lifecycle) {
        const DocumentTheme& theme = m_environment.documentTheme;
        m_root->addWidget(new LifecyclePendingOperationsView(lifecycle));
        if (const auto failure = lifecycle->failure()) {
            auto* text = Parts::text(KestraneDocuments::message(*failure), DocumentTextStyle::body(), theme.text);
            text->setObjectName(QStringLiteral("document.sources.failure"));
            m_root->addWidget(text);
            auto* retry = new DocumentQuietButton(QStringLiteral("Retry"));
            retry->setObjectName(QStringLiteral("document.sources.retry"));
            // The handler holds a weak reference, so the button does not keep the controller
            // alive. If the controller is gone, lock() gives null and the click does nothing.
            std::weak_ptr<CaptureLifecycleController> weak = lifecycle;
            connect(retry, &QPushButton::clicked, this, [weak] {
                if (const auto strong = weak.lock())
                    strong->start();
            });
            m_root->addWidget(retry, 0, Qt::AlignLeft);
        }
        // Inputs that are not active are left out here and the order of the rest is kept: of three
        // inputs with active set to true, false and true, the list receives the first and the
        // third.
        std::vector<ArtifactInputDescriptor> active;
        for (const auto& input : lifecycle->inputs()) {
            if (input.active)
                active.push_back(input);
        }
        // Linking and unlinking share this one condition, a link callback together with the right
        // to edit. If either is missing, the list receives an empty unlink action and the link
        // button is not built. canManageSources is a separate flag and has no say in this.
        const bool manages = m_inputs.linkSource && lifecycle->canEdit();
        m_linked = new DocumentLinkedSourcesList(
            m_contentEnvironment, std::move(active), m_inputs.canManageSources,
            [this](const ArtifactInputDescriptor& input) { inspect(input); },
            manages ? DocumentLinkedSourcesList::InputAction([this](const ArtifactInputDescriptor& input) { askToUnlink(input); })
                    : DocumentLinkedSourcesList::InputAction(),
            false, {});
        m_root->addWidget(m_linked);
        if (manages) {
            auto* link = new DocumentAddEntryButton(m_contentEnvironment, QStringLiteral("Link a note"), m_inputs.linkSource);
            link->setObjectName(QStringLiteral("document.sources.link"));
            m_root->addWidget(link);
        }
        // captureHistory() gives null when there is nothing to show, which keeps its rule and
        // heading from standing alone. The recordings section is left out in the same way when
        // there are no sessions.
        if (QWidget* history = captureHistory())
            m_root->addWidget(history);
        if (!lifecycle->sessions().empty())
            m_root->addWidget(recordings());
    }
    m_root->addStretch(1);
    // The permission is read on every redraw; a change reaches the controller.
    playbackPermissionMayHaveChanged();
}

// Used for the root page of a scoped sheet and for the pages select() pushes. It makes one row for
// each piece of preview evidence, in the context's order, and a context without any gives an empty
// block. recheckSourcePlayback() finds these rows by their type, so a different row class here
// would miss permission changes.
QWidget* DocumentSourcesView::scopedSources(const DocumentSourceContext& context)
{
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("document.sources.scoped"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const std::shared_ptr<KestraneDocuments::ArtifactDocumentController> document = m_inputs.document;
    for (const DocumentEvidence& evidence : context.previewEvidence())
        column->addWidget(new DocumentResolvedSourceRow(m_contentEnvironment, document, evidence, std::nullopt,
                                                        m_inputs.playbackBlocked));
    return block;
}

// Returns null in three cases: no notes controller, no document in its projection, or a document
// without live notes. Otherwise the caller takes over an unparented block and has to place it in a
// layout.
QWidget* DocumentSourcesView::captureHistory()
{
    if (!m_inputs.historicalNotes)
        return nullptr;
    const auto document = m_inputs.historicalNotes->projection().document;
    if (!document || !KestraneDocuments::DocumentPresentation::hasLiveNotes(document, false))
        return nullptr;
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("document.sources.history"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(ViewParts::hairline(theme));
    column->addWidget(Parts::text(QStringLiteral("CAPTURE HISTORY"), DocumentTextStyle::caption(), theme.secondary));
    auto* link = new Parts::PlainButton(52);
    link->setObjectName(QStringLiteral("document.capture-history"));
    link->setAccessibleName(QStringLiteral("Earlier live notes"));
    auto* line = new QHBoxLayout(link);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* mic = new Parts::SymbolView(QStringLiteral("mic"), theme.text, 20);
    mic->setFixedWidth(36);
    line->addWidget(mic);
    auto* title = Parts::text(QStringLiteral("Earlier live notes"), DocumentTextStyle::body(), theme.text);
    // The label lies on top of the button. Without this attribute a press on the words would go to
    // the label first instead of the button beneath.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(title, 1);
    line->addWidget(new Parts::SymbolView(QStringLiteral("chevron.right"), theme.secondary, 14));
    connect(link, &QAbstractButton::clicked, this, &DocumentSourcesView::openEarlierLiveNotes);
    column->addWidget(link);
    return block;
}

// The projection is read again here because it may have changed since the row was drawn. If the
// document is gone by then, the click does nothing.
void DocumentSourcesView::openEarlierLiveNotes()
{
    if (!m_inputs.historicalNotes)
        return;
    const auto document = m_inputs.historicalNotes->projection().document;
    if (!document)
        return;
    ArtifactDocumentView::Inputs inputs;
    inputs.document = *document;
    // Read only in two ways: the view is told that it is not editable, and its change action below
    // does nothing, so a change it reported would not reach a controller.
    inputs.editable = false;
    inputs.firstSectionTopSpacing = 16;
    inputs.actions.change = [](const KestraneDocuments::DocumentChange&) {};
    QPointer<DocumentSourcesView> self(this);
    // The handler keeps its own copy of the notes. Evidence has to be resolved against the text
    // this page shows, even if the projection moves on while the page is open.
    const KestraneDocuments::DocumentSnapshot historical = *document;
    inputs.actions.evidence = [self, historical](const DocumentEvidence& evidence) {
        if (!self || !self->m_inputs.document)
            return;
        // The evidence is placed in the earlier notes, then opened in the document.
        self->m_inputs.document->inspect(evidence, DocumentSourceContext::resolve(evidence, historical));
        self->dismiss();
    };
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("document.sources.earlier-notes"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->addWidget(new ArtifactDocumentView(m_contentEnvironment, std::move(inputs)));
    column->addStretch(1);
    m_stack->push(ViewParts::scrollPage(page), QStringLiteral("Earlier live notes"));
}

// Needs a lifecycle controller and does not check for one; rebuild() calls it inside its own check
// and only with at least one session. A playback failure is shown once above the rows, not on the
// row it came from.
QWidget* DocumentSourcesView::recordings()
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("document.sources.recordings"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(ViewParts::hairline(theme));
    column->addWidget(Parts::text(QStringLiteral("RECORDINGS"), DocumentTextStyle::caption(), theme.secondary));
    if (const auto failure = m_inputs.lifecycle->playbackFailureMessage()) {
        auto* text = Parts::text(*failure, DocumentTextStyle::body(), theme.secondary);
        text->setObjectName(QStringLiteral("document.sources.playback-failure"));
        column->addWidget(text);
    }
    for (const auto& session : m_inputs.lifecycle->sessions())
        column->addWidget(recordingRow(session));
    return block;
}

QWidget* DocumentSourcesView::recordingRow(const RecordingSessionResponse& session)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    const auto& lifecycle = m_inputs.lifecycle;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("document.recording.") + KestraneFoundation::upperUUIDString(session.recordingSessionId));
    row->setMinimumHeight(52);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(new Parts::SymbolView(QStringLiteral("waveform"), theme.text, 20));
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(Parts::text(QStringLiteral("Recording"), DocumentTextStyle::subheadline(QFont::DemiBold), theme.text));
    // The status is the date, a middle dot and this word. A session that is not assembled and has
    // a readable date ends in "· Still processing"; when date() gives nothing, the word stands
    // alone.
    const QString word = session.assemblyComplete ? QStringLiteral("Processed") : QStringLiteral("Still processing");
    QString status = word;
    if (const auto date = KestraneDocuments::DocumentRecordingPresentation::date(session.recordedAt)) {
        const auto& formatter = KestranePlatform::LocalizedDateFormatter::shared(QLocale(), m_environment.documentTimeZone);
        status = formatter.abbreviatedMonthDayTwelveHourMinute(*date) + QStringLiteral(" \u00B7 ") + word;
    }
    auto* statusLabel = Parts::text(status, DocumentTextStyle::caption(), theme.secondary);
    statusLabel->setObjectName(QStringLiteral("document.recording.status"));
    text->addWidget(statusLabel);
    // The click handlers take a copy of the id, because the session reference belongs to the loop
    // in recordings() and cannot be relied on when a click comes later.
    std::weak_ptr<CaptureLifecycleController> weak = lifecycle;
    const QUuid sessionID = session.recordingSessionId;
    if (session.failureReason && lifecycle->canEdit()) {
        auto* retry = new DocumentQuietButton(QStringLiteral("Retry processing"));
        retry->setObjectName(QStringLiteral("document.recording.retry"));
        connect(retry, &QPushButton::clicked, this, [weak, sessionID] {
            if (const auto strong = weak.lock())
                strong->retrySession(sessionID);
        });
        text->addWidget(retry, 0, Qt::AlignLeft);
    }
    line->addLayout(text, 1);
    // The row ends in one of three ways: a progress indicator if this very session is loading, a
    // play button if it is assembled and playback is permitted, or nothing. An empty loading id
    // equals no session, so the first case then never applies.
    if (lifecycle->loadingPlaybackSessionID() == sessionID) {
        QWidget* progress = ViewParts::progress(QStringLiteral("Loading recording"), 60);
        progress->setObjectName(QStringLiteral("document.recording.loading"));
        line->addWidget(progress);
    } else if (session.assemblyComplete && lifecycle->recordingPlaybackPermission().allowed) {
        auto* play = new DocumentSourcePlayButton(m_environment, false, QStringLiteral("Play recording"), [weak, sessionID] {
            if (const auto strong = weak.lock())
                strong->playRecording(sessionID);
        });
        play->setObjectName(QStringLiteral("document.recording.play"));
        // One recording loads at a time. While session A loads, its row shows the indicator and a
        // playable session B keeps its button, but disabled; being offline disables it as well.
        play->setEnabled(lifecycle->online() && !lifecycle->loadingPlaybackSessionID());
        line->addWidget(play);
    }
    return row;
}

// Turns a linked input into evidence that the document controller can inspect, then leaves the
// sheet. Playback is ended first, so this also happens when no usable id is found and the sheet
// stays open.
void DocumentSourcesView::inspect(const ArtifactInputDescriptor& input)
{
    if (m_inputs.lifecycle)
        m_inputs.lifecycle->dismissRecordingPlayback();
    // The public id is preferred and the artifact id is parsed only when that is missing. If the
    // text is not a UUID either, there is no source to point at and the method stops.
    std::optional<QUuid> sourceID = input.sourcePublicId;
    if (!sourceID)
        sourceID = KestraneFoundation::parseUUID(input.sourceArtifactId);
    if (!sourceID)
        return;
    DocumentEvidence evidence;
    evidence.id = input.id;
    evidence.locator.sourceKind = KestraneDocuments::DocumentSourceKind::artifactSnapshot;
    evidence.locator.sourceId = *sourceID;
    evidence.locator.sourceRevision = input.sourceRevision;
    evidence.locator.snapshotId = input.snapshotId;
    evidence.relationship = KestraneDocuments::DocumentEvidenceRelationship::context;
    // An input that cannot be accessed is still handed on, marked unavailable, instead of being
    // dropped here.
    evidence.status = input.accessible ? KestraneDocuments::DocumentEvidenceStatus::available
                                       : KestraneDocuments::DocumentEvidenceStatus::unavailable;
    if (m_inputs.document)
        m_inputs.document->inspect(evidence);
    dismiss();
}

// Only one question can be open. A further request is ignored, so m_excluding cannot change under
// an alert that is asking about another input.
void DocumentSourcesView::askToUnlink(const ArtifactInputDescriptor& input)
{
    if (m_confirmation)
        return;
    // Stored as a copy, since the list that supplied the reference may be rebuilt while the alert
    // is open.
    m_excluding = input;
    m_confirmation = new KestraneMac::KestraneAlert(this);
    m_confirmation->setObjectName(QStringLiteral("document.sources.unlink-confirmation"));
    m_confirmation->setWindowTitle(QStringLiteral("Unlink this source?"));
    m_confirmation->setText(QStringLiteral("Unlink this source?"));
    // canManageSources changes only the wording here; both variants lead to the same
    // excludeInput() call.
    m_confirmation->setInformativeText(
        m_inputs.canManageSources
            ? QStringLiteral("Generated values that depend on this source will be checked again. Your edits and past publications stay.")
            : QStringLiteral("This note updates without it. Your edits and past publications stay."));
    QPushButton* unlink = m_confirmation->addButton(QStringLiteral("Unlink"), KestraneMac::KestraneAlert::Role::destructive,
                                                    QStringLiteral("document.sources.unlink"));
    m_confirmation->addButton(QStringLiteral("Cancel"), KestraneMac::KestraneAlert::Role::reject,
                              QStringLiteral("document.sources.unlink-cancel"));
    // Closing deletes the alert, and the destroyed handler below relies on that to make room for
    // the next question.
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_confirmation, &KestraneMac::KestraneAlert::buttonClicked, this, [this, unlink](QAbstractButton* clicked) {
        // Only the unlink button excludes the input. Cancel skips this call and, like unlink, goes
        // on to clear m_excluding.
        if (clicked == unlink && m_excluding && m_inputs.lifecycle)
            m_inputs.lifecycle->excludeInput(m_excluding->id);
        m_excluding.reset();
    });
    // Dismissed any other way, nothing is unlinked.
    connect(m_confirmation, &QObject::destroyed, this, [this] {
        m_confirmation = nullptr;
        m_excluding.reset();
    });
    m_confirmation->open();
}

// Depth 1 is the root page alone. With the stack at depth 3, two pages are popped and one is
// pushed, which leaves depth 2. Evidence chosen inside the new page comes back here through
// m_contentEnvironment, so selections replace each other and do not pile up.
void DocumentSourcesView::select(const DocumentSourceContext& context)
{
    // A newly chosen source replaces the one shown.
    while (m_stack->depth() > 1)
        m_stack->back();
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("document.sources.selected"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);
    column->addWidget(scopedSources(context));
    column->addStretch(1);
    m_stack->push(ViewParts::scrollPage(page), QStringLiteral("Files & sources"));
}

// Safe to call on each redraw, since the controller hears only of a difference. If the stored
// permission allows playback and the current one does not, the controller is told once, and the
// next call finds both equal. The rows are rechecked every time, even without a lifecycle.
void DocumentSourcesView::playbackPermissionMayHaveChanged()
{
    if (m_inputs.lifecycle) {
        const auto permission = m_inputs.lifecycle->recordingPlaybackPermission();
        if (m_permission != permission) {
            // Stored before the controller is told, so that a call arriving back here during the
            // notification finds no difference and does not notify again.
            m_permission = permission;
            m_inputs.lifecycle->recordingPlaybackPermissionChanged();
        }
    }
    recheckSourcePlayback();
}

void DocumentSourcesView::recheckSourcePlayback()
{
    // findChildren searches the whole widget tree below this view, so rows at any depth are
    // reached without a list of them having to be kept.
    for (auto* row : findChildren<DocumentResolvedSourceRow*>())
        row->permissionChanged();
}

// Brings the one player sheet in line with the controller. The original video wins when both kinds
// of playback are set. Going from "recording:" plus an id to "video:" plus an id dismisses the
// first player and opens a second; going to no playback leaves the key empty and only dismisses.
void DocumentSourcesView::followPlayers()
{
    const auto& lifecycle = m_inputs.lifecycle;
    QString key;
    QUrl url;
    QString title;
    if (lifecycle && lifecycle->originalVideoPlayback()) {
        key = QStringLiteral("video:") + lifecycle->originalVideoPlayback()->sourceId;
        url = lifecycle->originalVideoPlayback()->url;
        title = QStringLiteral("Original video");
    } else if (lifecycle && lifecycle->recordingPlayback()) {
        key = QStringLiteral("recording:") + lifecycle->recordingPlayback()->recordingSessionId.toString();
        url = lifecycle->recordingPlayback()->url;
        title = QStringLiteral("Recording");
    }
    // Nothing to do if the right player is open or if none is wanted and none was shown. The same
    // key with its player gone passes this test and opens it again. The url is not part of the
    // key, so a new url for the same id leaves an open player alone.
    if (key == m_playerKey && (m_player || key.isEmpty()))
        return;
    if (m_player) {
        // Cut off before it is dismissed: its finished handler would otherwise clear the key and
        // dismiss the playback that is about to be shown.
        m_player->disconnect(this);
        m_player->dismiss();
        m_player = nullptr;
    }
    m_playerKey = key;
    if (key.isEmpty())
        return;
    m_player = DocumentMediaPlayer::present(m_environment, url, std::nullopt, std::nullopt, title,
                                           m_environment.documentMediaEngine, this);
    connect(m_player, &QDialog::finished, this, [this] {
        // Reached when the player closes by itself. Both fields are cleared before the controller
        // is told, so a playback signal raised by that call finds an empty key on each side and
        // followPlayers() returns.
        m_player = nullptr;
        m_playerKey.clear();
        if (m_inputs.lifecycle)
            m_inputs.lifecycle->dismissRecordingPlayback();
    });
}

} // namespace KestraneDocumentsViews
