/*
 * Shows how the submission of an Output stands and starts one by itself when that becomes
 * possible. Signals of the lifecycle and output controllers are coalesced into changed(), which
 * may start a submission and then rebuilds the whole column. The decisions come from
 * DocumentPublicationState, which judges a snapshot taken by readInputs() together with m_state,
 * the view's own memory of what was started or selected. Buttons that submit or retry update
 * m_state, call the lifecycle controller and rebuild at once, without waiting for a signal.
 */
#include <KestraneDocumentsViews/DocumentSubmission/DocumentPublicationView.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceViewParts.h>
#include <KestraneDocumentsViews/CaptureStatus/LifecyclePendingOperationsView.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

using KestraneDocuments::ArtifactSubmissionResult;
using KestraneDocuments::CaptureLifecycleController;
using KestraneDocuments::DocumentPublicationInputs;
using KestraneDocuments::DocumentPublicationState;
using KestraneDocuments::DocumentPublicationStatus;
using KestraneDocuments::DocumentReadinessIssue;
namespace Parts = CaptureStatusParts;
namespace ViewParts = DocumentSourceViewParts;

namespace {

// The title serves twice, as the accessible name of the indicator and as the visible label, so
// both say the same. The label can be found under the given name with ".title" added.
QWidget* publicationProgress(const QString& title, const QString& name)
{
    auto* holder = new QWidget;
    holder->setObjectName(name);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(DocumentSourceViewParts::progress(title, 60));
    auto* label = new QLabel(title);
    label->setObjectName(name + QStringLiteral(".title"));
    line->addWidget(label, 1);
    return holder;
}

// Gives the submitted and the failed heading the same shape. As with the progress line, the text
// is named after the holder with ".title" added.
QWidget* publicationSymbolTitle(const QString& symbol, const QString& text, const DocumentTheme& theme, const QString& name)
{
    auto* holder = new QWidget;
    holder->setObjectName(name);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new Parts::SymbolView(symbol, theme.text, 22));
    auto* label = Parts::text(text, DocumentTextStyle::title2(QFont::Bold), theme.text);
    label->setObjectName(name + QStringLiteral(".title"));
    line->addWidget(label, 1);
    return holder;
}

} // namespace

// Both controllers must be given: they are connected and read without a null check.
// configureDestinations may be empty, and the setup buttons are then left out. The first
// submission may start from here, before the sheet is visible.
DocumentPublicationView::DocumentPublicationView(const DocumentEnvironment& environment,
                                                 std::shared_ptr<CaptureLifecycleController> lifecycle,
                                                 std::shared_ptr<KestraneDocuments::ArtifactDocumentController> output,
                                                 std::function<void()> configureDestinations, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_lifecycle(std::move(lifecycle))
    , m_output(std::move(output))
    , m_configureDestinations(std::move(configureDestinations))
{
    setObjectName(QStringLiteral("document.submission"));
    setMinimumSize(520, 420);
    auto* page = new QWidget;
    m_column = new QVBoxLayout(page);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(24);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ViewParts::scrollPage(page));

    // Several signals in one turn lead to a single changed(), so a burst of updates costs one
    // rebuild and one test for an automatic start.
    const auto later = ViewParts::coalesced(this, [this] { changed(); });
    // These cover the values readInputs() takes from the controllers, except that canEdit and
    // submissionBlockedReason have no signal of their own here. Those two are read afresh whenever
    // another signal arrives.
    for (auto signal : {&CaptureLifecycleController::submissionsChanged, &CaptureLifecycleController::hasLoadedSubmissionsChanged,
                        &CaptureLifecycleController::pendingChanged, &CaptureLifecycleController::failureChanged,
                        &CaptureLifecycleController::onlineChanged})
        connect(m_lifecycle.get(), signal, this, later);
    for (auto signal : {&KestraneDocuments::ArtifactDocumentController::repositoryProjectionChanged,
                        &KestraneDocuments::ArtifactDocumentController::admittingEditsChanged,
                        &KestraneDocuments::ArtifactDocumentController::loadingChanged})
        connect(m_output.get(), signal, this, later);

    // Opening the sheet evaluates the automatic start once.
    m_canSubmit = DocumentPublicationState::canSubmit(readInputs());
    // Runs after m_canSubmit is set and before the first rebuild(). The next changed() thus
    // compares with the state at opening, and the first drawing already shows a submission that
    // was started here.
    automaticStart();
    rebuild();
}

// Gathers everything the decisions depend on into one value. rebuild() passes a single snapshot to
// all its parts, so the status, the buttons and the texts cannot disagree with each other. It
// reads both controllers without a null check.
DocumentPublicationInputs DocumentPublicationView::readInputs() const
{
    DocumentPublicationInputs inputs;
    inputs.submissions = m_lifecycle->submissions();
    inputs.hasLoadedSubmissions = m_lifecycle->hasLoadedSubmissions();
    inputs.pending = m_lifecycle->pending();
    inputs.failure = m_lifecycle->failure();
    inputs.online = m_lifecycle->online();
    inputs.canEdit = m_lifecycle->canEdit();
    inputs.projection = m_output->projection();
    inputs.submissionBlockedReason = m_output->submissionBlockedReason();
    return inputs;
}

// Judges fresh inputs on each call, so between a signal and the coalesced rebuild the answer can
// be ahead of what the widgets show.
DocumentPublicationStatus DocumentPublicationView::status() const
{
    return DocumentPublicationState::status(readInputs(), m_state);
}

// The frame deletes itself when closed, so the returned pointer should not be kept unguarded. No
// onClose is set, because closing this sheet has nothing to stop: the submission is queued with
// the lifecycle controller, not with the view.
KestraneSheetFrame* DocumentPublicationView::present(const DocumentEnvironment& environment,
                                                     std::shared_ptr<CaptureLifecycleController> lifecycle,
                                                     std::shared_ptr<KestraneDocuments::ArtifactDocumentController> output,
                                                     std::function<void()> configureDestinations, QWidget* parent)
{
    auto* view = new DocumentPublicationView(environment, std::move(lifecycle), std::move(output),
                                             std::move(configureDestinations));
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::full;
    options.closeIdentifier = QStringLiteral("document.submission.close");
    options.environment = environment;
    auto* sheet = new KestraneSheetFrame(view, QStringLiteral("Submission"), std::move(options),
                                         parent ? parent->window() : nullptr);
    sheet->setObjectName(QStringLiteral("document.submission.sheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

void DocumentPublicationView::changed()
{
    // Submitting becoming possible starts a submission, unless one was started.
    const bool canSubmit = DocumentPublicationState::canSubmit(readInputs());
    // Acts on the change from impossible to possible, not on the state itself. False followed by
    // true may start a submission; true followed by true does not. When the controller declines a
    // start, started is reset but m_canSubmit stays true, so later signals do not try again until
    // submitting has been impossible in between.
    const bool becamePossible = canSubmit && !m_canSubmit;
    m_canSubmit = canSubmit;
    if (becamePossible && !m_state.started)
        automaticStart();
    // Redraws even when nothing was started, since each connected signal can change the status,
    // the texts or which buttons are enabled.
    rebuild();
}

// The last gate for a start without a click. The constructor and changed() decide when to ask, and
// wantsAutomaticStart() decides from the inputs and m_state whether to go on.
void DocumentPublicationView::automaticStart()
{
    if (DocumentPublicationState::wantsAutomaticStart(readInputs(), m_state))
        start();
}

// Picks the revision and queues it. It does not redraw, so each caller has to call rebuild()
// afterwards, as the constructor, changed() and submitCurrentOutput() do.
void DocumentPublicationView::start()
{
    // Without a revision there is nothing to submit, and the method ends before the controller is
    // asked.
    const auto revision = DocumentPublicationState::start(readInputs(), m_state);
    if (!revision)
        return;
    // A declined start leaves the block telling what blocks it rather than
    // "Submitting…" for a submission that was never queued.
    if (!m_lifecycle->submitOutput(*revision, false))
        m_state.started = false;
}

void DocumentPublicationView::retry(const QUuid& submissionID)
{
    // Selected before the rebuild below, because the status and the shown result are worked out
    // from m_state and should follow the submission being retried.
    m_state.selectedSubmissionID = submissionID;
    m_lifecycle->retrySubmission(submissionID);
    rebuild();
}

// Submits the present document instead of repeating the failed submission; retry() is the way to
// do the latter. The test is repeated here because the button's enabled state dates from the last
// rebuild and the inputs may have changed since.
void DocumentPublicationView::submitCurrentOutput()
{
    const auto inputs = readInputs();
    if (!DocumentPublicationState::canSubmit(inputs))
        return;
    // Has to come before start(), which judges the same m_state: the earlier result must be set
    // aside first. start() reads the inputs again and may still decline, and the rebuild then
    // shows whatever state is left.
    DocumentPublicationState::supersede(inputs, m_state);
    start();
    rebuild();
}

// Also the target of the "Fix" and "Fix fields" buttons. They only lead back to the document;
// which field was meant is not passed on. Outside a sheet frame the signal alone has to make the
// host act.
void DocumentPublicationView::dismiss()
{
    emit dismissRequested();
    if (KestraneSheetFrame* frame = KestraneSheetFrame::containing(this))
        frame->dismiss();
}

// Throws the column away and builds it from one snapshot, in a fixed order: lifecycle failure,
// pending operations, status, the way back. The old widgets are deleted later, so a button whose
// click caused the rebuild survives until its handler has returned.
void DocumentPublicationView::rebuild()
{
    ViewParts::clearLayout(m_column);
    const DocumentTheme& theme = m_environment.documentTheme;
    const DocumentPublicationInputs inputs = readInputs();
    // A failure of the lifecycle itself, shown above the status and not in place of it. A
    // submission that failed is a different matter and appears in failedBlock().
    if (inputs.failure) {
        auto* failure = new QWidget;
        failure->setObjectName(QStringLiteral("document.submission.lifecycle-failure"));
        auto* column = new QVBoxLayout(failure);
        column->setContentsMargins(0, 0, 0, 0);
        auto* line = new QHBoxLayout;
        line->addWidget(new Parts::SymbolView(QStringLiteral("exclamationmark.triangle"), theme.text, 16));
        auto* text = Parts::text(KestraneDocuments::message(*inputs.failure), DocumentTextStyle::body(), theme.text);
        text->setObjectName(QStringLiteral("document.submission.lifecycle-failure.text"));
        line->addWidget(text, 1);
        column->addLayout(line);
        auto* retry = new DocumentQuietButton(QStringLiteral("Retry status check"));
        retry->setObjectName(QStringLiteral("document.submission.retry-status"));
        // Disabled while offline. onlineChanged leads to a rebuild, which enables it again.
        retry->setEnabled(inputs.online);
        // This is the controller's start(), not the start() of this view, which would submit.
        connect(retry, &QPushButton::clicked, this, [this] { m_lifecycle->start(); });
        column->addWidget(retry, 0, Qt::AlignLeft);
        m_column->addWidget(failure);
    }
    m_column->addWidget(new LifecyclePendingOperationsView(m_lifecycle));
    m_column->addWidget(statusBlock(inputs));
    if (DocumentPublicationState::showsBackToDocument(inputs, m_state)) {
        auto* back = new DocumentQuietButton(QStringLiteral("Back to document"));
        back->setObjectName(QStringLiteral("document.submission.back"));
        connect(back, &QPushButton::clicked, this, &DocumentPublicationView::dismiss);
        m_column->addWidget(back, 0, Qt::AlignLeft);
    }
    m_column->addStretch(1);
}

// Turns the one status into widgets. The switch names its cases without a default, so a compiler
// that checks enum switches can point out a status added later. The caller gets an unparented
// block and places it in the column.
QWidget* DocumentPublicationView::statusBlock(const DocumentPublicationInputs& inputs)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("document.submission.status"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto addText = [&](const QString& text, const QString& name) {
        auto* label = Parts::text(text, DocumentTextStyle::body(), theme.text);
        label->setObjectName(name);
        column->addWidget(label);
        return label;
    };
    // Taken from the same inputs and state as the status. The submitted and failed cases
    // dereference it, so status() may report those two only when there is a result to show.
    const auto shown = DocumentPublicationState::shownResult(inputs, m_state);
    switch (DocumentPublicationState::status(inputs, m_state)) {
    case DocumentPublicationStatus::submitting:
        column->addWidget(publicationProgress(QStringLiteral("Submitting…"), QStringLiteral("document.submission.progress")));
        addText(QStringLiteral("Your Output is being submitted to its configured destinations. You can leave this screen."),
                QStringLiteral("document.submission.text"));
        break;
    case DocumentPublicationStatus::submitted:
        column->addWidget(publicationSymbolTitle(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Submitted"), theme,
                                                 QStringLiteral("document.submission.submitted")));
        addText(QStringLiteral("Your destinations confirmed the submission."), QStringLiteral("document.submission.text"));
        for (const auto& destination : shown->destinations) {
            auto* label = Parts::text(destination.label, DocumentTextStyle::subheadline(), theme.secondary);
            label->setObjectName(QStringLiteral("document.submission.destination"));
            column->addWidget(label);
            // The message is optional: a destination without one shows just its label.
            if (destination.message) {
                auto* message = Parts::text(*destination.message, DocumentTextStyle::body(), theme.secondary);
                message->setObjectName(QStringLiteral("document.submission.destination.message"));
                column->addWidget(message);
            }
        }
        break;
    case DocumentPublicationStatus::failed:
        column->addWidget(failedBlock(*shown, inputs));
        break;
    case DocumentPublicationStatus::attention: {
        addText(QStringLiteral("Couldn’t complete submission. Your document remains saved."),
                QStringLiteral("document.submission.text"));
        // Offered only when the host gave a callback, so the click handler can call it without a
        // check. "Fix fields" is there in either case.
        if (m_configureDestinations) {
            auto* setup = new DocumentQuietButton(QStringLiteral("Review destination setup"));
            setup->setObjectName(QStringLiteral("document.submission.setup"));
            connect(setup, &QPushButton::clicked, this, [this] { m_configureDestinations(); });
            column->addWidget(setup, 0, Qt::AlignLeft);
        }
        auto* fix = new DocumentQuietButton(QStringLiteral("Fix fields"));
        fix->setObjectName(QStringLiteral("document.submission.fix-fields"));
        connect(fix, &QPushButton::clicked, this, &DocumentPublicationView::dismiss);
        column->addWidget(fix, 0, Qt::AlignLeft);
        break;
    }
    // Looks like submitting but lacks the sentence about leaving the screen. Submitting, starting,
    // finishing and checking all use the object name "document.submission.progress", so only the
    // title tells them apart.
    case DocumentPublicationStatus::starting:
        column->addWidget(publicationProgress(QStringLiteral("Submitting…"), QStringLiteral("document.submission.progress")));
        break;
    case DocumentPublicationStatus::issues:
        column->addWidget(issuesBlock(inputs));
        break;
    case DocumentPublicationStatus::finishing:
        column->addWidget(publicationProgress(QStringLiteral("Finishing…"), QStringLiteral("document.submission.progress")));
        addText(QStringLiteral("Your work is saved. Wait for Output to finish processing before submitting."),
                QStringLiteral("document.submission.text"));
        break;
    // There is no button here because none is needed: coming back online reaches changed(), which
    // redraws and may start the submission by itself.
    case DocumentPublicationStatus::offline:
        addText(QStringLiteral("Reconnect to submit. Your document remains saved."), QStringLiteral("document.submission.text"));
        break;
    case DocumentPublicationStatus::checking:
        column->addWidget(publicationProgress(QStringLiteral("Checking Output…"), QStringLiteral("document.submission.progress")));
        break;
    }
    return block;
}

// Explains one failed result and offers a way on. A result that can be retried ends with the retry
// button alone. Otherwise up to two buttons follow, one to submit the current document and one to
// review the destinations, and there may be none.
QWidget* DocumentPublicationView::failedBlock(const ArtifactSubmissionResult& result, const DocumentPublicationInputs& inputs)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("document.submission.failed"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(publicationSymbolTitle(QStringLiteral("exclamationmark.triangle"),
                                             QStringLiteral("Couldn’t complete submission"), theme,
                                             QStringLiteral("document.submission.failed-title")));
    const auto addText = [&](const QString& text, const QString& name, const QFont& font, const QColor& color) {
        auto* label = Parts::text(text, font, color);
        label->setObjectName(name);
        column->addWidget(label);
        return label;
    };
    addText(result.canRetry ? QStringLiteral("Your document is saved. Confirmed work will be preserved when you retry.")
                            : QStringLiteral("Your document is saved. The destination could not be updated."),
            QStringLiteral("document.submission.text"), DocumentTextStyle::body(), theme.text);
    // Tells the user that the document has moved on. A result for revision 7 with the document now
    // at revision 8 adds this line, and with both at 7 it is left out. A projection without a
    // document counts as different, since the comparison cannot be made.
    if (!inputs.projection.document || inputs.projection.document->revision != result.documentRevision)
        addText(QStringLiteral("Retry uses the Output from this submission. Later edits remain saved."),
                QStringLiteral("document.submission.earlier-output"), DocumentTextStyle::body(), theme.text);

    // Failure details.
    auto* header = Parts::text(QStringLiteral("Failure details"), DocumentTextStyle::headline(), theme.text);
    header->setObjectName(QStringLiteral("document.submission.details"));
    header->setMargin(12);
    // A label does not paint its background by default. Without this the inset colour set in the
    // palette below would have no effect. The palette is changed on a copy, so its other colours
    // stay.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, theme.inset);
    header->setPalette(palette);
    column->addWidget(header);
    for (const auto& destination : result.destinations) {
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("document.submission.failed-destination"));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 8, 0, 8);
        lines->setSpacing(6);
        lines->addWidget(Parts::text(destination.label, DocumentTextStyle::headline(), theme.text));
        // The destination's own message comes first, and only without one does its status choose
        // the text. After a partial failure, a destination that was reached and sent no message
        // reads "Submitted", while the others ask for attention.
        QString message = destination.message.value_or(
            destination.status == ArtifactSubmissionResult::Destination::Status::submitted
                ? QStringLiteral("Submitted")
                : QStringLiteral("This destination needs attention."));
        auto* text = Parts::text(message, DocumentTextStyle::body(), theme.text);
        text->setObjectName(QStringLiteral("document.submission.failed-destination.message"));
        lines->addWidget(text);
        column->addWidget(entry);
    }
    auto* reference = addText(QStringLiteral("Support reference: ") + result.supportReference,
                              QStringLiteral("document.submission.support"), DocumentTextStyle::caption(), theme.text);
    // Lets the user select the reference with the mouse and copy it.
    reference->setTextInteractionFlags(Qt::TextSelectableByMouse);

    if (result.canRetry) {
        auto* retry = new DocumentPrimaryButton(QStringLiteral("Retry"));
        retry->setObjectName(QStringLiteral("document.submission.retry"));
        // Waits for a connection and for the pending operations to finish. Both have signals
        // connected in the constructor, so the button is enabled by a rebuild as soon as they
        // allow it.
        retry->setEnabled(inputs.online && inputs.pending.empty());
        // The id is copied because the result lives in a local of statusBlock() and is gone long
        // before a click.
        const QUuid id = result.id;
        // The local button is also called retry and hides the method, which is why the call needs
        // this->.
        connect(retry, &QPushButton::clicked, this, [this, id] { this->retry(id); });
        column->addWidget(retry);
        // Returning here keeps the other actions away from a result that can be retried, so the
        // user is not offered two ways to submit at once.
        return block;
    }
    // The result decides whether this button appears, the current inputs whether it can be used.
    // It may therefore be visible but disabled, for example until canSubmit() holds again.
    if (result.canSubmitCurrentOutput()) {
        auto* submit = new DocumentPrimaryButton(QStringLiteral("Submit current Output"));
        submit->setObjectName(QStringLiteral("document.submission.submit-current"));
        submit->setEnabled(DocumentPublicationState::canSubmit(inputs));
        connect(submit, &QPushButton::clicked, this, &DocumentPublicationView::submitCurrentOutput);
        column->addWidget(submit);
        addText(QStringLiteral("Use the current document and destination setup."), QStringLiteral("document.submission.current-note"),
                DocumentTextStyle::subheadline(), theme.secondary);
    }
    // Independent of the button above: either one can appear without the other.
    if (m_configureDestinations) {
        auto* setup = new DocumentQuietButton(QStringLiteral("Review destination setup"));
        setup->setObjectName(QStringLiteral("document.submission.setup"));
        connect(setup, &QPushButton::clicked, this, [this] { m_configureDestinations(); });
        column->addWidget(setup, 0, Qt::AlignLeft);
    }
    return block;
}

// Splits the readiness issues in two. The field issues share one card, with a row and a button
// each, and every setup issue gets a card of its own. Two field issues and one setup issue thus
// give two cards, the first with two rows. If both lists are empty, the block is empty too.
QWidget* DocumentPublicationView::issuesBlock(const DocumentPublicationInputs& inputs)
{
    const DocumentTheme& theme = m_environment.documentTheme;
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Worked out from the projection in the snapshot, so the cards match the document that the
    // rest of this rebuild has judged.
    const auto issues = DocumentPublicationState::issues(inputs.projection);
    const auto fields = DocumentPublicationState::fieldIssues(issues);
    if (!fields.empty()) {
        auto* card = DocumentSourceViewParts::outlinedCard(theme);
        card->setObjectName(QStringLiteral("document.submission.field-issues"));
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 16, 16, 16);
        lines->setSpacing(16);
        auto* header = Parts::text(QStringLiteral("Fields needed before sending"), DocumentTextStyle::headline(), theme.error);
        lines->addWidget(header);
        lines->addWidget(ViewParts::hairline(theme));
        for (const DocumentReadinessIssue& issue : fields) {
            auto* row = new QHBoxLayout;
            // The title is derived from the issue together with the document, unlike the setup
            // cards below, which show the issue's own message as it is.
            auto* title = Parts::text(KestraneDocuments::DocumentPresentation::issueTitle(issue, inputs.projection.document),
                                      DocumentTextStyle::body(), theme.text);
            title->setObjectName(QStringLiteral("document.submission.field-issue"));
            row->addWidget(title, 1);
            auto* fix = new DocumentQuietButton(QStringLiteral("Fix"));
            fix->setObjectName(QStringLiteral("document.submission.fix"));
            fix->setMinimumHeight(44);
            connect(fix, &QPushButton::clicked, this, &DocumentPublicationView::dismiss);
            row->addWidget(fix);
            lines->addLayout(row);
        }
        lines->addWidget(Parts::text(QStringLiteral("Add these values in Output, then submit again."),
                                     DocumentTextStyle::subheadline(), theme.secondary));
        column->addWidget(card);
    }
    // These cards carry text only. No button is offered here, neither for the fields nor for the
    // destination setup.
    for (const DocumentReadinessIssue& issue : DocumentPublicationState::setupIssues(issues)) {
        auto* card = DocumentSourceViewParts::outlinedCard(theme);
        card->setObjectName(QStringLiteral("document.submission.setup-issue"));
        auto* lines = new QVBoxLayout(card);
        lines->setContentsMargins(16, 16, 16, 16);
        auto* text = Parts::text(issue.message, DocumentTextStyle::subheadline(), theme.error);
        text->setObjectName(QStringLiteral("document.submission.setup-issue.text"));
        lines->addWidget(text);
        column->addWidget(card);
    }
    return block;
}

} // namespace KestraneDocumentsViews
