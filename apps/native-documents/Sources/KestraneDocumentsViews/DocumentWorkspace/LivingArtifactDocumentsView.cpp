/*
 * Lays out a page that switches between an artifact's live notes and its output, with role tabs, a
 * notice, a processing card, pending operations and an action row around the panes. Host values
 * arrive through setInputs(), and follow() compares them with the previous ones to rewire signals,
 * restart foreground work and carry out new requests once. Every path that changes what is shown
 * ends in render(), which takes one rules() snapshot and updates the existing widgets. Roles may
 * be owned by the host through bindings, so a choice can leave through a setter and come back
 * through setInputs(). Observation and polling also follow page visibility and scene activity.
 */
#include <KestraneDocumentsViews/DocumentWorkspace/LivingArtifactDocumentsView.h>

#include <KestraneDocumentsViews/CaptureStatus/CaptureStatusParts.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourceViewParts.h>
#include <KestraneDocumentsViews/DocumentSources/DocumentSourcesView.h>
#include <KestraneDocumentsViews/DocumentSubmission/DocumentPublicationView.h>
#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspace.h>
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPaneLayout.h>
#include <KestraneDocumentsViews/CaptureStatus/LifecyclePendingOperationsView.h>
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/CaptureActivity/CaptureTaskActivity.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/Support/SceneActivity.h>

#include <KestraneDesignSystem/KestraneButtonStyles.h>
#include <KestraneSymbol/KestraneSymbol.h>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <vector>

namespace KestraneDocumentsViews {

using KestraneDocuments::ArtifactDocumentController;
using KestraneDocuments::DocumentRole;
using KestraneDocuments::LivingArtifactActionRules;
using KestraneDocuments::LivingArtifactPageRules;
namespace Parts = CaptureStatusParts;

namespace {

// Shared by the tabs, the notice, the pending operations and the action row, so their edges stay
// in line.
constexpr int sideMargin = 20;

// A tab of the role row: full width, at least 44 high, filled with the
// action colour while selected.
class RoleTab final : public QPushButton {
public:
    RoleTab(const QString& title, const DocumentTheme& theme, QWidget* parent)
        : QPushButton(title, parent)
        , m_theme(theme)
    {
        // A click flips the checked state before clicked is emitted, so clicking the selected tab
        // unchecks it for a moment. The page's handler then renders, and renderTabs() sets both
        // tabs from m_role again.
        setCheckable(true);
        setFont(DocumentTextStyle::body(QFont::DemiBold));
        setMinimumHeight(44);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The base class paints nothing here: the checked state alone decides between filled and
    // plain, and the text colour must change with the fill to stay readable.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(shape, m_theme.action);
        }
        painter.setPen(isChecked() ? m_theme.actionText : m_theme.text);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    DocumentTheme m_theme;
};

// The notice's plate: the warning background, a 4-point mark along its
// leading edge, clipped to the rounded corners.
class NoticePlate final : public QWidget {
public:
    NoticePlate(const DocumentTheme& theme, QWidget* parent)
        : QWidget(parent)
        , m_theme(theme)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        // The clip has to be set before the two fills. Both are plain rectangles, and only the
        // clip rounds the corners of the background and of the mark drawn over it.
        painter.setClipPath(shape);
        painter.fillRect(rect(), m_theme.warningBackground);
        painter.fillRect(QRect(0, 0, 4, height()), m_theme.warningMark);
    }

private:
    DocumentTheme m_theme;
};

// The placeholder pane: nothing, no height.
class EmptyPane final : public QWidget {
public:
    QSize sizeHint() const override { return {0, 0}; }
};

// Whether two panes' options differ at most in what a live editing surface
// takes in place: its status pinning, recording, tab-bar listener, requested
// issue, add-note request, capture guidance, whether the capture is active,
// review state and output.
bool livingPaneSameShape(const ArtifactDocumentWorkspaceOptions& a, const ArtifactDocumentWorkspaceOptions& b)
{
    // Actions compare by presence: the page hands out new ones on every pass.
    // The page gives no field options, nor a continue action (its own action
    // row offers that).
    return a.controller == b.controller && a.sourcesLifecycle == b.sourcesLifecycle && a.options.empty() == b.options.empty()
        && a.vocabulary == b.vocabulary && a.scrollable == b.scrollable && a.showsToolbar == b.showsToolbar
        && a.taskActivity == b.taskActivity && a.showsTaskDetails == b.showsTaskDetails
        && a.focusedItemID == b.focusedItemID && a.placeholder == b.placeholder && a.attachments == b.attachments
        && a.bottomOverlayClearance == b.bottomOverlayClearance && bool(a.footer) == bool(b.footer)
        && a.environment == b.environment;
}

// Decides only for a widget that is not an ArtifactDocumentWorkspace, because placePane() has
// already updated a workspace of the same shape in place. Such a widget has no setters to call, so
// a difference in any compared option means making it again.
bool livingPaneSameOptions(const ArtifactDocumentWorkspaceOptions& a, const ArtifactDocumentWorkspaceOptions& b)
{
    return livingPaneSameShape(a, b) && a.activeCapture == b.activeCapture && a.pinsStatus == b.pinsStatus
        && a.recording == b.recording
        && a.requestedIssue == b.requestedIssue && a.addNoteRequest == b.addNoteRequest
        && bool(a.onTabBarHiddenChange) == bool(b.onTabBarHiddenChange) && a.captureGuidance == b.captureGuidance
        && a.savedReview == b.savedReview && a.reviewIsProcessing == b.reviewIsProcessing
        && a.outputController == b.outputController && bool(a.selectOutputIssue) == bool(b.selectOutputIssue);
}

// Takes a widget off the page at once but destroys it later from the event loop, since the call
// may come from a signal that this very widget is still emitting. Null is accepted, as a pane may
// never have been made.
void retirePane(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace

// m_role reads m_inputs, not the parameter that has been moved from, so m_inputs must be declared
// before m_role. initialRole is read only here; a different one in a later setInputs() does not
// move the page. inputs.output must not be null, because rules() and updateObservation()
// dereference it unchecked.
LivingArtifactDocumentsView::LivingArtifactDocumentsView(const DocumentEnvironment& environment, Inputs inputs,
                                                         ArtifactDocumentWorkspaceFactory makeWorkspace, QWidget* parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_inputs(std::move(inputs))
    , m_makeWorkspace(std::move(makeWorkspace))
    , m_role(m_inputs.initialRole)
{
    setObjectName(QStringLiteral("document.living-artifact"));
    const DocumentTheme& theme = m_environment.documentTheme;
    DocumentTheme::install(this, theme);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);

    m_tabs = DocumentSourceViewParts::outlinedCard(theme);
    m_tabs->setParent(this);
    m_tabs->setObjectName(QStringLiteral("document.role-tabs"));
    auto* tabRow = new QHBoxLayout(m_tabs);
    tabRow->setContentsMargins(4, 4, 4, 4);
    tabRow->setSpacing(4);
    m_liveNotesTab = new RoleTab(QStringLiteral("Live notes"), theme, m_tabs);
    m_liveNotesTab->setObjectName(QStringLiteral("document.role-tabs.live-notes"));
    m_outputTab = new RoleTab(QStringLiteral("Output"), theme, m_tabs);
    m_outputTab->setObjectName(QStringLiteral("document.role-tabs.output"));
    tabRow->addWidget(m_liveNotesTab);
    tabRow->addWidget(m_outputTab);
    // The tabs write the page's role only; a host's binding follows through
    // its own value.
    connect(m_liveNotesTab, &QAbstractButton::clicked, this, [this] {
        m_role = DocumentRole::liveNotes;
        render();
    });
    connect(m_outputTab, &QAbstractButton::clicked, this, [this] {
        m_role = DocumentRole::output;
        render();
    });
    auto* tabsPlace = new QHBoxLayout;
    tabsPlace->setContentsMargins(sideMargin, 8, sideMargin, 0);
    tabsPlace->addWidget(m_tabs);
    m_column->addLayout(tabsPlace);

    m_notice = new NoticePlate(theme, this);
    m_notice->setObjectName(QStringLiteral("document.live-notes-notice"));
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(12, 12, 12, 12);
    noticeRow->setSpacing(8);
    auto* mark = new Parts::SymbolView(QStringLiteral("exclamationmark.triangle.fill"), theme.warning, 16);
    mark->setContentsMargins(0, 2, 0, 0);
    noticeRow->addWidget(mark, 0, Qt::AlignTop);
    auto* noticeColumn = new QVBoxLayout;
    noticeColumn->setSpacing(0);
    m_noticeText = Parts::text(QString(), DocumentTextStyle::subheadline(), theme.text);
    m_noticeText->setObjectName(QStringLiteral("document.live-notes-notice.text"));
    noticeColumn->addWidget(m_noticeText);
    auto* viewOutput = new QPushButton(QStringLiteral("View the finalized output here"));
    viewOutput->setObjectName(QStringLiteral("document.view-output"));
    viewOutput->setFlat(true);
    viewOutput->setMinimumHeight(44);
    QFont underlined = DocumentTextStyle::subheadline();
    underlined.setUnderline(true);
    viewOutput->setFont(underlined);
    viewOutput->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; color: %1; }").arg(theme.action.name()));
    // Unlike the tabs, this link goes through selectRole(), so during a review it writes the
    // host's selection instead of the page's role.
    connect(viewOutput, &QPushButton::clicked, this, [this] { selectRole(DocumentRole::output); });
    m_viewOutput = viewOutput;
    noticeColumn->addWidget(viewOutput, 0, Qt::AlignLeft);
    noticeRow->addLayout(noticeColumn, 1);
    auto* noticePlace = new QHBoxLayout;
    noticePlace->setContentsMargins(sideMargin, 0, sideMargin, 8);
    noticePlace->addWidget(m_notice);
    m_column->addLayout(noticePlace);

    m_processingCard = new QWidget(this);
    m_processingCard->setObjectName(QStringLiteral("document.review-processing"));
    m_processingCard->setMinimumHeight(44);
    m_processingCard->setAccessibleName(QStringLiteral("Processing capture…"));
    auto* cardRow = new QHBoxLayout(m_processingCard);
    cardRow->setSpacing(10);
    cardRow->addStretch(1);
    cardRow->addWidget(DocumentSourceViewParts::progress(QStringLiteral("Processing capture…"), 80));
    cardRow->addWidget(Parts::text(QStringLiteral("Processing capture…"), DocumentTextStyle::subheadline(), theme.text));
    cardRow->addStretch(1);
    m_column->addWidget(m_processingCard);

    m_panes = new QWidget(this);
    m_panes->setObjectName(QStringLiteral("document.panes"));
    m_paneLayout = new DocumentPaneLayout(m_panes);
    m_placeholderPane = new EmptyPane;
    m_placeholderPane->setObjectName(QStringLiteral("document.panes.placeholder"));
    m_placeholderPane->setParent(m_panes);
    // The only item with a stretch factor, so the panes take the spare height while the rows
    // around them keep their own.
    m_column->addWidget(m_panes, 1);

    m_actions = new QWidget(this);
    m_actions->setObjectName(QStringLiteral("document.page-actions"));
    m_actionRow = new QHBoxLayout(m_actions);
    m_actionRow->setContentsMargins(sideMargin, sideMargin, sideMargin, sideMargin);
    m_actionRow->setSpacing(12);
    // The buttons must exist before follow() runs, because its closing render() sets their
    // visibility and text.
    makeActions();

    // Comparing with empty inputs makes everything the host supplied count as new: the controllers
    // get connected, the pending operations are built, and a request or command already present is
    // carried out. It has to follow the creation of the widgets above, all of which render()
    // touches.
    follow(Inputs());
    if (auto* scene = KestraneDocuments::SceneActivity::application())
        connect(scene, &KestraneDocuments::SceneActivity::activeChanged, this, &LivingArtifactDocumentsView::sceneChanged);
}

LivingArtifactDocumentsView::~LivingArtifactDocumentsView()
{
    if (m_observation)
        m_observation->cancel();
    // The activity comes from the inputs and may outlive the page, so it has to be told to stop.
    stopPoller();
    if (m_sheetFrame) {
        // Disconnecting first keeps the frame's finished signal from reaching sheetFinished() on a
        // page that is being destroyed. An action waiting in m_afterSheetDismiss is therefore not
        // run.
        m_sheetFrame->disconnect(this);
        m_sheetFrame->dismiss();
    }
}

// Without an application scene the answer is false, and the callers that ask it before
// startPoller() then leave the poller alone.
bool LivingArtifactDocumentsView::sceneActive() const
{
    auto* scene = KestraneDocuments::SceneActivity::application();
    return scene && scene->isActive();
}

// Collects the current inputs, controller state and role into a value built anew on each call.
// Nothing is cached, so a caller that has just changed m_role or m_inputs gets rules that already
// reflect it.
LivingArtifactPageRules LivingArtifactDocumentsView::rules() const
{
    LivingArtifactPageRules rules;
    const ArtifactDocumentController& output = *m_inputs.output;
    rules.output = output.projection().document;
    rules.preparedOutput = m_inputs.preparedOutput;
    rules.hasLiveNotesController = m_inputs.liveNotes != nullptr;
    if (m_inputs.liveNotes)
        rules.liveNotes = m_inputs.liveNotes->projection().document;
    rules.active = m_inputs.active;
    rules.hasAction = m_inputs.hasAction;
    // Being in review and having chosen a role are separate facts: the binding can be present
    // while its value is empty, and then inReview is true with no reviewSelection.
    rules.inReview = m_inputs.reviewSelection.has_value();
    if (m_inputs.reviewSelection)
        rules.reviewSelection = m_inputs.reviewSelection->value;
    if (m_inputs.activeRole)
        rules.activeRole = m_inputs.activeRole->value;
    rules.role = m_role;
    rules.reviewProcessing = m_inputs.reviewProcessing;
    using KestraneDocuments::DocumentFailure;
    // Any one of the three is enough. A controller that cannot refresh its saved review counts as
    // failed here even when it reports no failure.
    rules.outputLoadFailed = output.failure() || output.reviewReadFailure() || !output.canRefreshSavedReview();
    rules.outputRefreshed = output.hasRefreshedReviewOutput();
    rules.outputAccessDenied =
        output.failure() == DocumentFailure::unauthorized || output.reviewReadFailure() == DocumentFailure::unauthorized;
    return rules;
}

// Moves the page to a role by way of whoever owns it. In review the host does: only its setter is
// called, m_role stays as it was, nothing is drawn here, and the new value is expected back
// through setInputs(). Without a setter the call then has no effect. Outside review the page's own
// role changes and an activeRole binding is told as well.
void LivingArtifactDocumentsView::selectRole(DocumentRole role)
{
    if (m_inputs.reviewSelection) {
        if (m_inputs.reviewSelection->set)
            m_inputs.reviewSelection->set(role);
        return;
    }
    // Set before the binding is written, because the host may answer at once with setInputs(),
    // whose render() must already see the new role. The render() at the end covers a host that
    // does not answer.
    m_role = role;
    if (m_inputs.activeRole && m_inputs.activeRole->set)
        m_inputs.activeRole->set(role);
    render();
}

void LivingArtifactDocumentsView::setInputs(Inputs inputs)
{
    // The new inputs are in place before follow() runs, since the methods it calls read m_inputs
    // and not an argument.
    Inputs previous = std::exchange(m_inputs, std::move(inputs));
    follow(previous);
}

// Applies the difference between two sets of inputs, in an order that matters: connections first,
// then observation and polling, then one-time requests, and last the drawing. Passing equal inputs
// again changes little beyond a redraw. The name now refers to m_inputs itself, so if a binding
// called below re-enters setInputs(), the later lines read the newer values.
void LivingArtifactDocumentsView::follow(const Inputs& previous)
{
    const Inputs& now = m_inputs;
    if (previous.output != now.output || previous.liveNotes != now.liveNotes || previous.lifecycle != now.lifecycle
        || previous.attachments != now.attachments) {
        // The stored handles are cut one by one so that only this list's links go, and other
        // connections to the same controllers survive. Without this, a controller kept across the
        // change would be connected twice and draw the page twice per signal.
        for (const auto& connection : m_controllerConnections)
            disconnect(connection);
        m_controllerConnections.clear();
        for (ArtifactDocumentController* controller : {now.output.get(), now.liveNotes.get()}) {
            if (!controller)
                continue;
            // The braced list compiles only while all its signals share one member-pointer type. A
            // signal with other parameters needs its own connect() call.
            for (auto signal : {&ArtifactDocumentController::repositoryProjectionChanged,
                                &ArtifactDocumentController::admittingEditsChanged, &ArtifactDocumentController::failureChanged,
                                &ArtifactDocumentController::reviewReadFailureChanged,
                                &ArtifactDocumentController::reviewReadReceiptChanged,
                                &ArtifactDocumentController::reviewRefreshRequestChanged,
                                &ArtifactDocumentController::canRefreshSavedReviewChanged})
                m_controllerConnections.push_back(connect(controller, signal, this, &LivingArtifactDocumentsView::render));
        }
        if (now.lifecycle) {
            using KestraneDocuments::CaptureLifecycleController;
            for (auto signal : {&CaptureLifecycleController::destinationsChanged, &CaptureLifecycleController::submissionsChanged,
                                &CaptureLifecycleController::publicationsChanged, &CaptureLifecycleController::receiptsChanged})
                m_controllerConnections.push_back(connect(now.lifecycle.get(), signal, this, &LivingArtifactDocumentsView::render));
        }
        if (previous.lifecycle != now.lifecycle || !m_pendingOperations) {
            retirePane(m_pendingOperations);
            m_pendingOperations = nullptr;
            if (now.lifecycle) {
                m_pendingOperations = new LifecyclePendingOperationsView(now.lifecycle);
                auto* place = new QWidget(this);
                auto* row = new QHBoxLayout(place);
                row->setContentsMargins(sideMargin, 0, sideMargin, 0);
                row->addWidget(m_pendingOperations);
                // From here the member names the wrapper that holds the margins, not the view
                // inside it, so the next retirePane() removes both together.
                m_pendingOperations = place;
                m_column->insertWidget(m_column->indexOf(m_panes) + 1, place);
            }
        }
    }
    // True only on the first pass. Appending the row after the pending operations puts it at the
    // bottom, and later insertions directly below m_panes still land above it.
    if (m_column->indexOf(m_actions) < 0)
        m_column->addWidget(m_actions);

    updateObservation();
    const auto captureOf = [](const Inputs& inputs) {
        return inputs.activity ? std::optional(inputs.activity->captureID()) : std::nullopt;
    };
    // A new poller of the same capture is no hand-over while the one driven
    // still exists; once that one is gone, the new one takes its place, or
    // the capture's tasks would never be polled again.
    const bool driven = m_foregroundActivity || !now.activity;
    // While the page is hidden nothing is handed over; the next showEvent() does that. On screen,
    // going from capture A to capture B hands over, while a second poller for A is left aside as
    // long as the first still exists.
    if (m_shown && (!m_handedOverCapture || *m_handedOverCapture != captureOf(now) || !driven))
        handOverPoller();
    if (previous.active != now.active) {
        if (now.active && sceneActive())
            startPoller();
        else
            stopPoller();
    }
    // The recording flag reaches the poller only as the argument of start(), so a change has to be
    // passed on by calling start() again. If the page is inactive now, the next start carries the
    // new value.
    if (previous.recording != now.recording && now.active && sceneActive())
        startPoller();
    // Compared with the previous value so that a request acts once. The host may keep sending the
    // same one with every update, and only a different one opens the sheet again.
    if (now.publicationRequest && now.publicationRequest != previous.publicationRequest) {
        selectRole(DocumentRole::output);
        setSheet(Sheet::publish);
    }
    if (now.reviewCommand && now.reviewCommand != previous.reviewCommand) {
        using Action = KestraneDocuments::DocumentReviewCommand::Action;
        switch (now.reviewCommand->action) {
        case Action::sources:
            setSheet(Sheet::sources);
            break;
        case Action::export_:
            // Exports the role in view, which in a review or with a host binding need not be
            // m_role.
            if (canExport() && m_inputs.exportDocument)
                m_inputs.exportDocument(visibleRole());
            break;
        case Action::configureDestinations:
            if (m_inputs.configureDestinations)
                m_inputs.configureDestinations();
            break;
        }
    }
    // The role is chosen before the drawing below because paneOptions() gives the live notes pane
    // the request only while that pane is in view.
    if (now.addNoteRequest && now.addNoteRequest != previous.addNoteRequest)
        selectRole(rules().noteRole());
    // Needed even after selectRole(), which draws nothing while a review owns the choice.
    render();
}

void LivingArtifactDocumentsView::render()
{
    // A binding written while drawing comes back through setInputs, which
    // draws again with the new value.
    if (m_rendering)
        return;
    m_rendering = true;
    // One snapshot serves the tabs, the notice, the card and the panes, so they cannot disagree
    // about the role in view within a single pass.
    const LivingArtifactPageRules current = rules();
    const bool ownsStatus = m_environment.documentHeaderOwnsStatus;
    renderTabs(current);
    renderNotice(current);
    m_processingCard->setVisible(current.showsProcessingCard(ownsStatus));
    renderPanes(current);
    renderActions();
    m_rendering = false;
    // Runs after the flag is cleared, because it may write the review binding. The host's
    // setInputs() can come back during that call, and its render() would be dropped if m_rendering
    // were still set.
    reactToProcessing();
}

void LivingArtifactDocumentsView::renderTabs(const LivingArtifactPageRules& rules)
{
    m_tabs->setVisible(rules.showsTabs(m_environment.documentHeaderOwnsStatus));
    // Selected follows the page's role, not the role in view.
    m_liveNotesTab->setChecked(m_role == DocumentRole::liveNotes);
    // setChecked() does not emit clicked, so updating the tabs here does not run their handlers
    // and draw again.
    m_outputTab->setChecked(m_role == DocumentRole::output);
    m_liveNotesTab->setAccessibleDescription(m_role == DocumentRole::liveNotes ? QStringLiteral("Selected") : QString());
    m_outputTab->setAccessibleDescription(m_role == DocumentRole::output ? QStringLiteral("Selected") : QString());
}

void LivingArtifactDocumentsView::renderNotice(const LivingArtifactPageRules& rules)
{
    const bool shows = rules.showsNotice(m_environment.documentHeaderOwnsStatus);
    m_notice->setVisible(shows);
    if (!shows)
        return;
    const auto presentation = rules.reviewPresentation();
    m_noticeText->setText(presentation.warning.value_or(
        QStringLiteral("These are the notes that were taken live during your capture.")));
    // The notice can be shown without this link: it needs the live notes to be in view and an
    // output that can be read, otherwise it would lead nowhere new.
    m_viewOutput->setVisible(rules.visibleRole() == DocumentRole::liveNotes
                             && KestraneDocuments::DocumentPresentation::hasReadableOutput(rules.output));
}

// Translates the page's inputs and rules into what one pane is given. It runs for both panes on
// every pass, so whatever belongs to the page as a whole, such as the tab-bar listener or a pinned
// status, must go only to the pane in view.
ArtifactDocumentWorkspaceOptions LivingArtifactDocumentsView::paneOptions(DocumentRole role,
                                                                         const LivingArtifactPageRules& rules) const
{
    const bool isOutput = role == DocumentRole::output;
    const DocumentRole visible = rules.visibleRole();
    const bool processing = rules.isProcessing();
    ArtifactDocumentWorkspaceOptions options;
    options.controller = isOutput ? m_inputs.output : m_inputs.liveNotes;
    options.sourcesLifecycle = m_inputs.lifecycle;
    options.vocabulary = m_inputs.vocabulary;
    options.scrollable = m_inputs.scrollable;
    options.showsToolbar = false;
    options.activeCapture = m_inputs.active;
    options.savedReview = rules.inReview;
    options.reviewIsProcessing = processing;
    options.taskActivity = m_inputs.activity;
    options.showsTaskDetails = m_inputs.showsTaskDetails;
    options.attachments = m_inputs.attachments;
    options.bottomOverlayClearance = m_inputs.bottomOverlayClearance;
    options.footer = m_inputs.footer;
    options.environment = paneEnvironment(role, rules);
    // A pane out of view gets no listener, so it cannot change the host's tab bar behind the
    // visible one.
    if (visible == role)
        options.onTabBarHiddenChange = m_inputs.onTabBarHiddenChange;
    if (isOutput) {
        options.pinsStatus = visible == DocumentRole::output && !processing;
        options.captureGuidance = m_inputs.active && m_inputs.hasAction;
        options.recording = m_inputs.recording;
        options.requestedIssue = m_requestedIssue;
        // The output pane and the live notes pane test opposite values of actionOutput(), so a
        // single request never reaches both and one note is not asked for twice.
        if (rules.actionOutput())
            options.addNoteRequest = m_inputs.addNoteRequest;
        options.placeholder = m_inputs.preparedOutput;
    } else {
        options.pinsStatus = visible == DocumentRole::liveNotes;
        options.captureGuidance = false;
        options.recording = false;
        // The notes pane learns of the output controller only when there is an output to relate to
        // and it is not still processing.
        if (!processing && !rules.notesWithoutOutput())
            options.outputController = m_inputs.output;
        if (!rules.notesWithoutOutput()) {
            // The callback is kept by the pane's options and may be called after the page is gone,
            // so it holds a guarded pointer. The const_cast is needed because this method is const
            // while the callback changes the role.
            QPointer<LivingArtifactDocumentsView> self(const_cast<LivingArtifactDocumentsView*>(this));
            options.selectOutputIssue = [self](const KestraneDocuments::DocumentReadinessIssue& issue) {
                if (!self)
                    return;
                self->selectRole(DocumentRole::output);
                // The issue is stored and drawn only when it differs. Picking the same one again
                // still switches to the output, but hands the pane no new issue.
                if (self->m_requestedIssue != issue) {
                    self->m_requestedIssue = issue;
                    self->render();
                }
            };
        }
        if (!rules.actionOutput() && visible == DocumentRole::liveNotes)
            options.addNoteRequest = m_inputs.addNoteRequest;
    }
    return options;
}

// Brings one pane in line with new options in one of three ways: a workspace of the same shape is
// updated through its setters, another widget with equal options is left alone, and in any other
// case the old widget is retired and a new one made. Rebuilding loses the surface's scroll place
// and open sheets, so an option that can change in place belongs among the setters and outside
// livingPaneSameShape().
void LivingArtifactDocumentsView::placePane(Pane& pane, ArtifactDocumentWorkspaceOptions options)
{
    // Null both for an empty pane and for a factory that returned some other kind of widget;
    // neither can take the setters below.
    auto* workspace = qobject_cast<ArtifactDocumentWorkspace*>(pane.widget);
    if (workspace && livingPaneSameShape(pane.options, options)) {
        // The surface lives on, with its reveal, scroll place, dock selection
        // and open sheets; a tab switch or a host request reaches it here.
        workspace->setPinsStatus(options.pinsStatus);
        workspace->setRecording(options.recording);
        workspace->setTabBarHiddenChange(options.onTabBarHiddenChange);
        workspace->setRequestedIssue(options.requestedIssue);
        workspace->setCaptureGuidance(options.captureGuidance);
        workspace->setActiveCapture(options.activeCapture);
        workspace->setReview(options.savedReview, options.reviewIsProcessing);
        workspace->setOutput(options.outputController, options.selectOutputIssue);
        // A request asks once: a pane out of view keeps the one it was given,
        // so coming back into view asks nothing again.
        if (!options.addNoteRequest)
            options.addNoteRequest = pane.options.addNoteRequest;
        else if (options.addNoteRequest != pane.options.addNoteRequest)
            workspace->setAddNoteRequest(options.addNoteRequest);
        pane.options = std::move(options);
        return;
    }
    if (pane.widget && livingPaneSameOptions(pane.options, options))
        return;
    // Anything else the surface takes only when it is made.
    retirePane(pane.widget);
    // Without a factory, or when it returns null, the pane stays empty. The check above needs a
    // widget, so the factory is asked again on the next render.
    pane.widget = m_makeWorkspace ? m_makeWorkspace(options) : nullptr;
    pane.options = std::move(options);
    if (pane.widget)
        pane.widget->setParent(m_panes);
}

void LivingArtifactDocumentsView::renderPanes(const LivingArtifactPageRules& rules)
{
    const DocumentRole visible = rules.visibleRole();
    const bool processing = rules.isProcessing();
    placePane(m_outputPane, paneOptions(DocumentRole::output, rules));
    if (m_inputs.liveNotes) {
        placePane(m_liveNotesPane, paneOptions(DocumentRole::liveNotes, rules));
    } else {
        retirePane(m_liveNotesPane.widget);
        // Clearing the stored options along with the widget means that notes which come back later
        // start from a new pane.
        m_liveNotesPane = Pane();
    }

    // The panes are laid out again only when they are other panes: their
    // items stay through a render that keeps them.
    const bool placeholder = rules.hasPlaceholderPane();
    // The order gives each pane its index in the layout, and absent panes leave no gap. With
    // output, notes and placeholder the placeholder is at 2; without notes it is at 1.
    std::vector<QWidget*> panes;
    for (QWidget* pane : {m_outputPane.widget, m_liveNotesPane.widget, placeholder ? m_placeholderPane : nullptr}) {
        if (pane)
            panes.push_back(pane);
    }
    // Compares the count first, then each position. A rebuilt workspace is a different pointer, so
    // it fails the test even when the number of panes is unchanged.
    bool samePanes = m_paneLayout->count() == static_cast<int>(panes.size());
    for (std::size_t i = 0; samePanes && i < panes.size(); ++i)
        samePanes = m_paneLayout->itemAt(static_cast<int>(i))->widget() == panes[i];
    if (!samePanes) {
        // Deletes the layout items only. The widgets stay children of m_panes and are added again
        // below.
        while (QLayoutItem* item = m_paneLayout->takeAt(0))
            delete item;
        for (QWidget* pane : panes)
            m_paneLayout->addWidget(pane);
    }
    m_paneLayout->setSelectedIndex(rules.selectedPane());

    if (QWidget* output = m_outputPane.widget) {
        const bool shows = processing ? rules.showsOutputWhileProcessing() && visible == DocumentRole::output
                                      : visible == DocumentRole::output;
        output->setVisible(shows);
        // During processing the output may be visible and still take no mouse input. For instance,
        // with processing true, showsOutputWhileProcessing() true and the output in view, it is
        // shown but clicks pass through it.
        output->setAttribute(Qt::WA_TransparentForMouseEvents, processing || visible != DocumentRole::output);
    }
    if (QWidget* notes = m_liveNotesPane.widget) {
        notes->setVisible(visible == DocumentRole::liveNotes);
        notes->setAttribute(Qt::WA_TransparentForMouseEvents, visible != DocumentRole::liveNotes);
    }
    m_placeholderPane->setVisible(placeholder);
    // Items kept from the last pass can now have another visibility or selection, so sizes cached
    // by the layout must be worked out again.
    m_paneLayout->invalidate();
}

bool LivingArtifactDocumentsView::hasDestinations() const
{
    // The second argument tests the lifecycle before using it, so a page without one passes false,
    // false and the readiness.
    return LivingArtifactActionRules::hasDestinations(m_inputs.lifecycle != nullptr,
                                                      m_inputs.lifecycle && !m_inputs.lifecycle->destinations().empty(),
                                                      m_inputs.output->projection().readiness);
}

bool LivingArtifactDocumentsView::isSubmitted() const
{
    // Left empty when there is no lifecycle, which the rules receive as having nobody to ask.
    // Otherwise the function holds its own copy of the lifecycle pointer, and the revision is
    // empty until the output has a document.
    std::function<bool(std::optional<std::int64_t>)> question;
    if (m_inputs.lifecycle)
        question = [lifecycle = m_inputs.lifecycle](std::optional<std::int64_t> revision) {
            return lifecycle->hasSubmittedOutput(revision);
        };
    const auto& document = m_inputs.output->projection().document;
    return LivingArtifactActionRules::isSubmitted(m_inputs.output->submissionBlockedReason(), question,
                                                  document ? std::optional(document->revision) : std::nullopt);
}

QString LivingArtifactDocumentsView::submissionTitle() const
{
    return LivingArtifactActionRules::submissionTitle(isSubmitted(), m_inputs.output->submissionBlockedReason());
}

bool LivingArtifactDocumentsView::canExport() const
{
    return LivingArtifactActionRules::canExport(
        m_inputs.active, bool(m_inputs.exportDocument), visibleRole(), m_inputs.output->projection().accepted.has_value(),
        m_inputs.liveNotes != nullptr, m_inputs.liveNotes && m_inputs.liveNotes->projection().accepted.has_value());
}

// Builds every button once and leaves it hidden; renderActions() later changes only visibility,
// text and enabled state. The handlers read m_inputs when clicked, so they need no reconnecting
// after setInputs().
void LivingArtifactDocumentsView::makeActions()
{
    // "&&": a single "&" would mark a mnemonic.
    m_sourcesAction = new QPushButton(KestraneSymbol::icon(QStringLiteral("paperclip")), QStringLiteral("Files && sources"),
                                      m_actions);
    m_sourcesAction->setAccessibleName(QStringLiteral("Files & sources"));
    // The standard buttons are the design system's, as the row's others are.
    KestraneMac::KestraneSecondaryButtonStyle::apply(m_sourcesAction);
    connect(m_sourcesAction, &QPushButton::clicked, this, [this] { setSheet(Sheet::sources); });
    m_actionRow->addWidget(m_sourcesAction);

    m_continueAction = new QPushButton(QStringLiteral("Continue capture"), m_actions);
    KestraneMac::KestraneSecondaryButtonStyle::apply(m_continueAction);
    connect(m_continueAction, &QPushButton::clicked, this, [this] {
        if (m_inputs.continueCapture)
            m_inputs.continueCapture();
    });
    m_actionRow->addWidget(m_continueAction);
    m_actionRow->addStretch(1);

    m_moreAction = new QToolButton(m_actions);
    m_moreAction->setText(QStringLiteral("More"));
    m_moreAction->setIcon(KestraneSymbol::icon(QStringLiteral("ellipsis")));
    m_moreAction->setAccessibleName(QStringLiteral("More"));
    m_moreAction->setAutoRaise(true);
    m_moreAction->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the menu is given the button as its parent to be
    // destroyed with it.
    auto* menu = new QMenu(m_moreAction);
    m_setUpItem = menu->addAction(QStringLiteral("Set up destination"), this, [this] {
        if (m_inputs.configureDestinations)
            m_inputs.configureDestinations();
    });
    m_moreAction->setMenu(menu);
    m_moreAction->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_actionRow->addWidget(m_moreAction);

    m_setUpAction = new QPushButton(QStringLiteral("Set up destination"), m_actions);
    m_setUpAction->setDefault(true);
    connect(m_setUpAction, &QPushButton::clicked, this, [this] {
        if (m_inputs.configureDestinations)
            m_inputs.configureDestinations();
    });
    m_actionRow->addWidget(m_setUpAction);

    m_submitAction = new QPushButton(m_actions);
    m_submitAction->setDefault(true);
    // Writes m_role directly, as the tabs do, so no host binding hears of it. setSheet() does not
    // draw the page, hence the render() after it.
    connect(m_submitAction, &QPushButton::clicked, this, [this] {
        m_role = DocumentRole::output;
        setSheet(Sheet::publish);
        render();
    });
    m_actionRow->addWidget(m_submitAction);
    // A child button would otherwise appear together with its parent. The list's type is spelled
    // out because the members are of two button classes.
    for (QWidget* action : std::initializer_list<QWidget*>{m_sourcesAction, m_continueAction, m_moreAction, m_setUpAction,
                                                           m_submitAction})
        action->hide();
}

void LivingArtifactDocumentsView::renderActions()
{
    const bool shows = m_inputs.showsActions && m_inputs.showsPrimaryActions;
    m_actions->setVisible(shows);
    if (!shows)
        return;
    const ArtifactDocumentController& output = *m_inputs.output;
    const bool canEdit = output.canEdit();
    m_sourcesAction->setVisible(m_inputs.lifecycle != nullptr);
    m_continueAction->setVisible(m_inputs.continueCapture && canEdit);
    m_moreAction->setVisible(canEdit);
    m_setUpItem->setVisible(bool(m_inputs.configureDestinations));

    const bool destinations = hasDestinations();
    const bool processing = output.outputStillProcessing();
    // Setting up and submitting exclude each other, since submit requires !setUp. With an editable
    // output, a lifecycle, destinations and no processing, submit shows. If processing starts, set
    // up takes its place when the host can configure destinations, and neither shows when it
    // cannot.
    const bool setUp = canEdit && m_inputs.configureDestinations && (!m_inputs.lifecycle || !destinations || processing);
    const bool submit = canEdit && !setUp && m_inputs.lifecycle && destinations && !processing;
    m_setUpAction->setVisible(setUp);
    m_submitAction->setVisible(submit);
    if (submit) {
        m_submitAction->setText(submissionTitle());
        // The button stays visible but disabled while the capture is active, once the output is
        // submitted, or while submission is blocked; its title is worked out from the last two.
        m_submitAction->setEnabled(!m_inputs.active && !isSubmitted() && !output.submissionBlockedReason());
    }
}

void LivingArtifactDocumentsView::reactToProcessing()
{
    // From the first drawing on, a review turning to processing drops the
    // reviewer's choice.
    const bool processing = isProcessing();
    if (m_lastProcessing == processing)
        return;
    // Recorded before the binding is written, because the host's answer can bring render() back
    // here. The second visit then finds no change and stops. Leaving processing is only recorded.
    m_lastProcessing = processing;
    if (processing && m_inputs.reviewSelection && m_inputs.reviewSelection->set)
        m_inputs.reviewSelection->set(std::nullopt);
}

// ---- Sheets

void LivingArtifactDocumentsView::setSheet(std::optional<Sheet> sheet)
{
    // Both sheets are the lifecycle's: a page without one presents nothing.
    if (sheet && !m_inputs.lifecycle)
        return;
    // Asking for the sheet that is already up keeps it as it is, and asking for none while none is
    // up does nothing.
    if (m_sheet == sheet)
        return;
    m_sheet = sheet;
    presentSheet();
}

// Makes the frame on screen match m_sheet: the old frame goes first, then a new one is made if a
// sheet is wanted. Only setSheet() calls it, after checking that there is a lifecycle.
void LivingArtifactDocumentsView::presentSheet()
{
    if (m_sheetFrame) {
        // The frame goes; its end reports through sheetFinished, which finds
        // the page already showing the next sheet.
        QPointer<KestraneSheetFrame> going = m_sheetFrame;
        // Cleared before the dismissal so that, whenever the old frame's finished signal arrives,
        // sheetFinished() sees a frame that is no longer current. Going from sources to publish,
        // m_sheet then stays at publish instead of being reset.
        m_sheetFrame = nullptr;
        going->dismiss();
    }
    if (!m_sheet)
        return;
    const DocumentEnvironment environment = contentEnvironment();
    const LivingArtifactPageRules current = rules();
    if (*m_sheet == Sheet::publish) {
        std::function<void()> configure;
        if (m_inputs.configureDestinations) {
            QPointer<LivingArtifactDocumentsView> self(this);
            configure = [self] {
                if (!self)
                    return;
                // The sheet is closed before the host's action starts. That action is read from
                // m_inputs at the click, so it is the latest one and may have gone since the sheet
                // opened.
                self->setSheet(std::nullopt);
                if (self->m_inputs.configureDestinations)
                    self->m_inputs.configureDestinations();
            };
        }
        m_sheetFrame = DocumentPublicationView::present(environment, m_inputs.lifecycle, m_inputs.output, configure, this);
    } else {
        DocumentSourcesView::Inputs sources;
        sources.originalVideo = m_inputs.originalVideo;
        sources.lifecycle = m_inputs.lifecycle;
        sources.document = m_inputs.output;
        if (current.hasHistoricalNotes())
            sources.historicalNotes = m_inputs.liveNotes;
        sources.canManageSources = m_inputs.active;
        sources.playbackBlocked = false;
        if (m_inputs.linkSource) {
            QPointer<LivingArtifactDocumentsView> self(this);
            sources.linkSource = [self] {
                if (!self)
                    return;
                // Stored before closing, because sheetFinished() is what runs it; set afterwards,
                // it would be missed if the frame finished during the dismissal. Linking thus
                // starts once the sheet has ended.
                self->m_afterSheetDismiss = self->m_inputs.linkSource;
                self->setSheet(std::nullopt);
            };
        }
        m_sheetFrame = DocumentSourcesView::present(environment, std::move(sources), this);
    }
    // A guarded pointer, so a frame destroyed before the handler runs reads as null there instead
    // of dangling.
    QPointer<KestraneSheetFrame> frame = m_sheetFrame;
    connect(m_sheetFrame, &QDialog::finished, this, [this, frame] { sheetFinished(frame); });
}

void LivingArtifactDocumentsView::sheetFinished(KestraneSheetFrame* frame)
{
    // The null test matters: after a replacement or a closing by the page both pointers can be
    // null, and they must not count as a match.
    if (frame && frame == m_sheetFrame) {
        // Dismissed by the user or by the sheet itself.
        m_sheetFrame = nullptr;
        m_sheet.reset();
    }
    // Also reached when the page closed the frame itself, which is the path a source link takes.
    // The action is taken out before it runs, so it runs once even if it opens another sheet that
    // later ends here.
    if (auto action = std::exchange(m_afterSheetDismiss, nullptr))
        action();
}

// Returns the same shared environment for as long as its content is unchanged.
// livingPaneSameShape() compares environments by pointer, so a new but equal object on each pass
// would rebuild the pane every time.
std::shared_ptr<const DocumentEnvironment> LivingArtifactDocumentsView::paneEnvironment(DocumentRole role,
                                                                                   const LivingArtifactPageRules& rules) const
{
    DocumentEnvironment environment = contentEnvironment();
    const bool processing = rules.isProcessing();
    if (role == DocumentRole::output) {
        // The page heading goes only to the pane in view, and not to the output while it is
        // processing.
        if (processing || rules.visibleRole() != DocumentRole::output)
            environment.documentPageHeading.reset();
        environment.documentOutputIsProcessing = processing;
    } else if (rules.visibleRole() != DocumentRole::liveNotes) {
        environment.documentPageHeading.reset();
    }
    auto& kept = role == DocumentRole::output ? m_outputEnvironment : m_liveNotesEnvironment;
    // These four are the fields that this method and contentEnvironment() alter; a further one set
    // there must be compared here too, or the pane keeps the old value. The link is a function,
    // which cannot be compared for equality, so only its presence counts.
    const bool same = kept && kept->documentPageHeading == environment.documentPageHeading
        && kept->documentOutputIsProcessing == environment.documentOutputIsProcessing
        && kept->documentSourceHistoricalNotes == environment.documentSourceHistoricalNotes
        && bool(kept->documentSourceLink) == bool(environment.documentSourceLink);
    if (!same)
        kept = std::make_shared<const DocumentEnvironment>(std::move(environment));
    return kept;
}

DocumentEnvironment LivingArtifactDocumentsView::contentEnvironment() const
{
    DocumentEnvironment environment = m_environment;
    // A plain pointer without ownership: the live notes controller is kept alive by m_inputs, not
    // by the environment.
    environment.documentSourceHistoricalNotes = rules().hasHistoricalNotes() ? m_inputs.liveNotes.get() : nullptr;
    environment.documentSourceLink = m_inputs.linkSource;
    return environment;
}

// ---- Foreground work

void LivingArtifactDocumentsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a window being restored, and do not
    // count as the page appearing.
    if (m_shown || event->spontaneous())
        return;
    // Must be set before handOverPoller(), since startPoller() does nothing while the page is not
    // shown.
    m_shown = true;
    updateObservation();
    handOverPoller();
}

void LivingArtifactDocumentsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A minimised window hides its widgets too; the scene's change handles that.
    if (event->spontaneous())
        return;
    m_shown = false;
    updateObservation();
    stopPoller();
    // Forgets the capture along with the stop, so nothing from before the hiding counts as handed
    // over.
    m_handedOverCapture.reset();
}

void LivingArtifactDocumentsView::updateObservation()
{
    const bool wanted = foreground();
    const QString artifact = m_inputs.output->address().artifactId;
    // Nothing to do when the work runs for the right artifact, or when none runs and none is
    // wanted. A page that moves from one artifact to another while in the foreground falls
    // through: the old task is cancelled and a new one started.
    if (bool(m_observation) == wanted && (!wanted || artifact == m_observedArtifact))
        return;
    if (auto running = std::exchange(m_observation, nullptr))
        running->cancel();
    if (!wanted)
        return;
    m_observedArtifact = artifact;
    auto task = KestraneDocuments::LifecycleTask::make();
    m_observation = task;
    // The task captures copies of the controller pointers and not the page, so it does not depend
    // on the page's lifetime; cancelling m_observation is how the page ends it.
    task->start([output = m_inputs.output, liveNotes = m_inputs.liveNotes, lifecycle = m_inputs.lifecycle,
                 attachments = m_inputs.attachments](std::stop_token stop) -> QCoro::Task<void> {
        // Each controller's work runs side by side until the page cancels.
        std::vector<QCoro::Task<void>> children;
        // A QCoro task starts running when it is called, so all the children are under way before
        // the loop below awaits the first. Awaiting them in turn only holds this task open until
        // the last has ended.
        children.push_back(output->observeForeground(stop));
        if (liveNotes)
            children.push_back(liveNotes->observeForeground(stop));
        if (lifecycle)
            children.push_back(lifecycle->observeForeground(stop));
        if (attachments)
            children.push_back(attachments->observeForeground(stop));
        for (auto& child : children)
            co_await child;
    });
}

// Makes the inputs' current activity the one this page drives, and starts it if the capture and
// the scene are both active.
void LivingArtifactDocumentsView::handOverPoller()
{
    const std::optional<QUuid> capture =
        m_inputs.activity ? std::optional(m_inputs.activity->captureID()) : std::nullopt;
    m_handedOverCapture = capture;
    // Has to come before the assignment below, because stopPoller() acts on m_foregroundActivity
    // and would otherwise stop the new poller and leave the old one running.
    stopPoller();
    m_foregroundActivity = m_inputs.activity;
    if (m_inputs.active && sceneActive())
        startPoller();
}

// Checks only that there is a poller and that the page is shown; whether the capture and the scene
// are active is for the callers to test first.
void LivingArtifactDocumentsView::startPoller()
{
    // The poller polls only while the page is on screen.
    if (m_foregroundActivity && m_shown)
        m_foregroundActivity->start(m_inputs.recording);
}

// Keeps m_foregroundActivity, so the same poller can be started again when the scene returns.
void LivingArtifactDocumentsView::stopPoller()
{
    if (m_foregroundActivity)
        m_foregroundActivity->stop();
}

void LivingArtifactDocumentsView::sceneChanged(bool active)
{
    // Done before the m_shown test, so observation is reconsidered on every scene change, while
    // polling and attachments concern a page on screen only.
    updateObservation();
    if (!m_shown)
        return;
    if (!active) {
        stopPoller();
        return;
    }
    if (m_inputs.active)
        startPoller();
    // On returning to the foreground the attachments are loaded again, but only when the output
    // document has fields that hold them.
    const auto& document = m_inputs.output->projection().document;
    if (document && m_inputs.attachments
        && !KestraneDocuments::DocumentAttachmentController::fieldIDs(*document).empty())
        m_inputs.attachments->load();
}

} // namespace KestraneDocumentsViews
