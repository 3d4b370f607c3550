/*
 * Loads the sources behind a piece of evidence and shows them as rows, or as one lone source,
 * inside a sheet that follows the document controller. A row goes through one path for a first
 * load, a changed evidence and a retry: load() stops the previous request, draws the waiting state
 * and starts a coroutine, whose result comes back through finish() and redraws the row. The sheet
 * listens to the controller and rebuilds its whole page when the source or context differs from
 * what it last showed. The parts handed down to the contents reach the controller through weak
 * pointers, while the row and sheet themselves hold it shared.
 */
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceSheet.h>

#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentEvidence/DocumentEvidencePresentation.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSheetStack.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceContents.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceViewParts.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>

#include <QCoroTask>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using KestraneDocuments::ArtifactDocumentController;
using KestraneDocuments::DocumentEvidence;
using KestraneDocuments::DocumentSourceResponse;
namespace Parts = CaptureStatusParts;

namespace {

// Takes every argument by value because the coroutine outlives the call that starts it: the frame
// must own the controller, evidence and stop source across the suspension. The row is held only
// through a QPointer, so it may be destroyed while the request runs.
QCoro::Task<void> resolvedSourceLoad(QPointer<DocumentResolvedSourceRow> row,
                                     std::shared_ptr<ArtifactDocumentController> controller, DocumentEvidence evidence,
                                     std::shared_ptr<std::stop_source> source,
                                     std::function<void(DocumentResolvedSourceRow&, std::optional<DocumentSourceResponse>, bool)> finish)
{
    const std::stop_token stop = source->get_token();
    std::optional<DocumentSourceResponse> response;
    bool failed = false;
    try {
        response = co_await controller->preview(evidence, stop);
    } catch (const KestraneFoundation::CancellationError&) {
        // Offline or in the background: the row keeps loading.
        co_return;
    } catch (...) {
        // Any other exception counts as a failure, with the response left empty, so the row draws
        // its message and Retry.
        failed = true;
    }
    // Checked after resuming, since the row may have been destroyed or moved on to another load
    // during the wait. The preview may also return normally despite a stop request, so the token
    // is looked at again here.
    if (!row || stop.stop_requested())
        co_return;
    finish(*row, std::move(response), failed);
}

// The permission is read from the controller at each call, not captured once, so the contents get
// the current answer. A null or destroyed controller gives a weak pointer that cannot be locked,
// which means denied.
DocumentPlaybackPermissionProvider controllerPermission(const std::shared_ptr<ArtifactDocumentController>& controller)
{
    std::weak_ptr<ArtifactDocumentController> weak = controller;
    return [weak] {
        const auto strong = weak.lock();
        return strong ? strong->recordingPlaybackPermission() : KestraneDocuments::RecordingPlaybackPermission::denied();
    };
}

DocumentEvidenceAction controllerInspect(const std::shared_ptr<ArtifactDocumentController>& controller)
{
    std::weak_ptr<ArtifactDocumentController> weak = controller;
    return [weak](const DocumentEvidence& evidence) {
        if (const auto strong = weak.lock())
            strong->inspect(evidence);
    };
}

} // namespace

// ---- Row

DocumentResolvedSourceRow::DocumentResolvedSourceRow(const DocumentEnvironment& environment,
                                                     std::shared_ptr<ArtifactDocumentController> controller,
                                                     DocumentEvidence evidence, std::optional<DocumentSourceResponse> initial,
                                                     bool playbackBlocked, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_controller(std::move(controller))
    , m_evidence(std::move(evidence))
    , m_initial(std::move(initial))
    , m_playbackBlocked(playbackBlocked)
{
    setObjectName(QStringLiteral("document.source.") + KestraneFoundation::upperUUIDString(m_evidence.id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The changing part sits in a body of its own, so rebuild() can empty it without touching the
    // divider below.
    auto* body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    column->addWidget(body);
    QWidget* divider = DocumentSourceViewParts::hairline(m_environment.documentTheme);
    divider->setObjectName(QStringLiteral("document.source.divider"));
    column->addWidget(divider);
    // The controller may be null; the row then shows its initial response, or stays in the loading
    // state.
    if (m_controller)
        connect(m_controller.get(), &ArtifactDocumentController::playbackPermissionChanged, this,
                &DocumentResolvedSourceRow::permissionChanged);
    // Comes last because load() draws into m_body, which must exist by now.
    load();
}

DocumentResolvedSourceRow::~DocumentResolvedSourceRow()
{
    // The coroutine shares the stop source, so the request reaches it even after this row has
    // released its own pointer.
    if (m_stop)
        m_stop->request_stop();
}

DocumentResolvedSourceRow::State DocumentResolvedSourceRow::state() const
{
    // A present source wins over the failure flag; with neither, the row counts as loading.
    if (m_source)
        return State::loaded;
    return m_failed ? State::failed : State::loading;
}

void DocumentResolvedSourceRow::setEvidence(DocumentEvidence evidence)
{
    // Equal evidence keeps the running load or the contents already drawn, instead of starting
    // again.
    if (evidence == m_evidence)
        return;
    m_evidence = std::move(evidence);
    setObjectName(QStringLiteral("document.source.") + KestraneFoundation::upperUUIDString(m_evidence.id));
    load();
}

void DocumentResolvedSourceRow::retry()
{
    m_retryID = QUuid::createUuid();
    load();
}

void DocumentResolvedSourceRow::load()
{
    // A new key: whatever the previous load brings is dropped.
    if (m_stop)
        m_stop->request_stop();
    m_stop.reset();
    // Numbers this load so that a late result can be told apart. If load 1 is still running when a
    // retry makes the count 2, finish(1, ...) no longer matches and changes nothing.
    const std::uint64_t generation = ++m_generation;
    m_source = m_initial;
    m_failed = false;
    rebuild();
    // A response already at hand needs no request, and without a controller there is nobody to
    // ask.
    if (m_source || !m_controller)
        return;
    // Set before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension and may reach finish() within this very call. finish() clears m_stop, and setting
    // it afterwards would leave a stop source for a load that has ended.
    m_stop = std::make_shared<std::stop_source>();
    // The returned task is dropped on purpose: the coroutine carries on without it and reports
    // through the callback, which brings the generation along.
    resolvedSourceLoad(QPointer<DocumentResolvedSourceRow>(this), m_controller, m_evidence, m_stop,
                       [generation](DocumentResolvedSourceRow& row, std::optional<DocumentSourceResponse> response,
                                    bool failed) { row.finish(generation, std::move(response), failed); });
}

void DocumentResolvedSourceRow::finish(std::uint64_t generation, std::optional<DocumentSourceResponse> response, bool failed)
{
    if (generation != m_generation)
        return;
    // This load is over, so the next one has nothing to stop.
    m_stop.reset();
    m_source = std::move(response);
    m_failed = failed;
    rebuild();
}

void DocumentResolvedSourceRow::rebuild()
{
    // The old widgets are only scheduled for deletion, because a click on Retry leads here while
    // that button is still emitting its signal. Both pointers are cleared right after, so nobody
    // reaches a widget that is on its way out.
    DocumentSourceViewParts::clearLayout(m_body);
    m_contents = nullptr;
    m_retry = nullptr;
    const DocumentTheme& theme = m_environment.documentTheme;
    if (m_source) {
        m_contents = new DocumentSourceContents(m_environment, *m_source, controllerInspect(m_controller), m_playbackBlocked,
                                                controllerPermission(m_controller));
        m_body->addWidget(m_contents);
        return;
    }
    auto* label = Parts::text(KestraneDocuments::DocumentEvidencePresentation::label(m_evidence),
                              DocumentTextStyle::body(QFont::DemiBold), theme.text);
    label->setObjectName(QStringLiteral("document.source.label"));
    m_body->addWidget(label);
    if (m_failed) {
        auto* message = Parts::text(QStringLiteral("This source isn’t available right now."), DocumentTextStyle::body(),
                                    theme.secondary);
        message->setObjectName(QStringLiteral("document.source.failure"));
        m_body->addWidget(message);
        auto* retry = new DocumentQuietButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("document.source.retry"));
        retry->setMinimumHeight(44);
        connect(retry, &QPushButton::clicked, this, &DocumentResolvedSourceRow::retry);
        m_retry = retry;
        // Left alignment keeps the button at its own width rather than stretching it across the
        // row.
        m_body->addWidget(retry, 0, Qt::AlignLeft);
        return;
    }
    QWidget* progress = DocumentSourceViewParts::progress(QStringLiteral("Loading source"), 120);
    progress->setObjectName(QStringLiteral("document.source.loading"));
    m_body->addWidget(progress);
}

void DocumentResolvedSourceRow::permissionChanged()
{
    // A row that is loading or has failed has no contents to tell; contents built later are given
    // a provider that asks the controller afresh.
    if (m_contents)
        m_contents->permissionChanged();
}

// ---- Sheet

DocumentSourceSheet::DocumentSourceSheet(const DocumentEnvironment& environment,
                                         std::shared_ptr<ArtifactDocumentController> controller, DocumentSourceResponse source,
                                         std::optional<KestraneDocuments::DocumentSourceContext> context,
                                         bool playbackBlocked, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_controller(std::move(controller))
    , m_playbackBlocked(playbackBlocked)
{
    setObjectName(QStringLiteral("document.source-sheet"));
    setMinimumWidth(300);
    m_outer = new QVBoxLayout(this);
    m_outer->setContentsMargins(0, 0, 0, 0);
    showSource(std::move(source), std::move(context));
    if (!m_controller)
        return;
    // A source followed from inside the sheet is shown here. The context is
    // published before its source, so both are looked at once, a turn later.
    const auto follow = [this] {
        // Several signals in one turn lead to a single follow(): the first sets the flag and
        // queues the call, and the rest return here until it has run.
        if (m_followPending)
            return;
        m_followPending = true;
        QMetaObject::invokeMethod(this, &DocumentSourceSheet::follow, Qt::QueuedConnection);
    };
    connect(m_controller.get(), &ArtifactDocumentController::sourceChanged, this, follow);
    connect(m_controller.get(), &ArtifactDocumentController::sourceContextChanged, this, follow);
    // Rows follow the permission themselves; the lone source's contents here.
    connect(m_controller.get(), &ArtifactDocumentController::playbackPermissionChanged, this, [this] {
        if (m_contents)
            m_contents->permissionChanged();
    });
}

void DocumentSourceSheet::follow()
{
    // Cleared before anything else, so that a change made from here on queues another look.
    m_followPending = false;
    const std::optional<DocumentSourceResponse>& source = m_controller->source();
    // A cleared source leaves the page as it is; closing the frame is the job of the handler in
    // present().
    if (!source)
        return;
    // Rebuilding an unchanged page would throw away rows that have already loaded and request them
    // again.
    if (*source == m_shownSource && m_controller->sourceContext() == m_shownContext)
        return;
    showSource(*source, m_controller->sourceContext());
}

void DocumentSourceSheet::showSource(DocumentSourceResponse source, std::optional<KestraneDocuments::DocumentSourceContext> context)
{
    if (m_stack) {
        // Out of the tree at once, so that rows() sees only what is shown.
        QWidget* old = m_stack;
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // Remembered so that follow() can tell a real change from a repeated signal.
    m_shownSource = source;
    m_shownContext = context;
    m_contents = nullptr;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(24);
    auto* heading = Parts::text(QStringLiteral("Files & sources"), DocumentTextStyle::title3(QFont::DemiBold),
                                m_environment.documentTheme.text);
    heading->setObjectName(QStringLiteral("document.source-sheet.heading"));
    column->addWidget(heading);
    if (context) {
        for (const DocumentEvidence& evidence : context->previewEvidence()) {
            std::optional<DocumentSourceResponse> initial;
            // Only evidence with the opened source's locator starts with its response. Of three
            // evidences where the second matches, that row is drawn loaded at once, while the
            // first and third send their own requests.
            if (evidence.locator == source.locator)
                initial = source;
            column->addWidget(new DocumentResolvedSourceRow(m_environment, m_controller, evidence, std::move(initial),
                                                            m_playbackBlocked));
        }
    } else {
        // Set only on this branch, so contents() is null whenever a context supplies rows instead.
        m_contents = new DocumentSourceContents(m_environment, source, controllerInspect(m_controller), m_playbackBlocked,
                                                controllerPermission(m_controller));
        column->addWidget(m_contents);
    }
    column->addStretch(1);
    m_stack = new DocumentSheetStack(DocumentSourceViewParts::scrollPage(page), QStringLiteral("Evidence"));
    m_outer->addWidget(m_stack);
}

std::vector<DocumentResolvedSourceRow*> DocumentSourceSheet::rows() const
{
    // The search is recursive, as the rows sit deep inside the stack and its scroll area rather
    // than directly under the sheet.
    const auto found = findChildren<DocumentResolvedSourceRow*>();
    return {found.begin(), found.end()};
}

void DocumentSourceSheet::permissionChanged()
{
    if (m_contents)
        m_contents->permissionChanged();
    for (auto* row : rows())
        row->permissionChanged();
}

void DocumentSourceSheet::close(ArtifactDocumentController& controller)
{
    controller.closeSource();
}

KestraneSheetFrame* DocumentSourceSheet::present(const DocumentEnvironment& environment,
                                                 std::shared_ptr<ArtifactDocumentController> controller,
                                                 bool playbackBlocked, QWidget* parent)
{
    // Callers must expect null: without a source there is nothing to inspect and no frame is made.
    if (!controller || !controller->source())
        return nullptr;
    auto* content = new DocumentSourceSheet(environment, controller, *controller->source(), controller->sourceContext(),
                                            playbackBlocked);
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::halfThenFull;
    options.closeIdentifier = QStringLiteral("document.source.close");
    options.environment = environment;
    auto* sheet = new KestraneSheetFrame(content, QStringLiteral("Evidence"), std::move(options),
                                         parent ? parent->window() : nullptr);
    sheet->setObjectName(QStringLiteral("document.source-sheet.frame"));
    // The frame deletes itself once closed, so a caller that keeps the returned pointer should
    // guard it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Every way out (Close, Escape, the window's close) ends the inspection,
    // so a resolution still running drops its result.
    std::weak_ptr<ArtifactDocumentController> weak = controller;
    QObject::connect(sheet, &QDialog::finished, sheet, [weak] {
        if (const auto strong = weak.lock())
            close(*strong);
    });
    // The sheet lives while the controller has a source.
    QPointer<KestraneSheetFrame> guard(sheet);
    // The visibility check matters on the way out: QDialog hides itself before it emits finished,
    // so a source cleared by that handler finds the frame hidden and does not dismiss it twice.
    QObject::connect(controller.get(), &ArtifactDocumentController::sourceChanged, sheet, [guard, weak] {
        const auto strong = weak.lock();
        if (guard && guard->isVisible() && (!strong || !strong->source()))
            guard->dismiss();
    });
    // open() returns at once and leaves the sheet modal to its parent window, unlike exec(), which
    // would block here.
    sheet->open();
    return sheet;
}

} // namespace KestraneDocumentsViews
