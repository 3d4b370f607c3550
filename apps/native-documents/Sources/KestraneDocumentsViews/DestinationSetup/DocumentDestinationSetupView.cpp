/*
 * Lets the user bind a document type's destination to a connected project, and closes once the
 * lifecycle controller lists that binding. Signals of the setup controller (action, links,
 * loading, failure) and of the lifecycle controller (pending, destinations, failure, online) lead
 * to render(), which rereads both instead of keeping copies. A tap on a row stores an id and
 * renders again; "Use destination" submits a bind command, after which checkDestinations() looks
 * for the result. A transient failure to refresh starts a delayed reload that runs only while the
 * screen is visible, active and online.
 */
#include <KestraneDocumentsViews/DestinationSetup/DocumentDestinationSetupView.h>

#include <KestraneDocumentsViews/CaptureStatus/LifecyclePendingOperationsView.h>
#include <KestraneDocumentsViews/SheetKit/DocumentButtonStyles.h>
#include <KestraneDocumentsViews/Environment/DocumentTheme.h>
#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>

#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneDocuments/Support/SceneActivity.h>

#include <KestraneSymbol/KestraneSymbol.h>

#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneDesignSystem/KestraneMnemonicText.h>

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace KestraneDocumentsViews {

using KestraneDocuments::CaptureActionDestination;
using KestraneDocuments::DocumentProjectLink;

namespace DocumentDestinationSetupViewDetail {

// The wait grows with the retries already made: 5 s before the first, then 15 s, 30 s, and 60 s
// for every later one.
std::chrono::milliseconds retryDelay(std::int64_t retries)
{
    using namespace std::chrono_literals;
    if (retries <= 0)
        return 5s;
    if (retries == 1)
        return 15s;
    if (retries == 2)
        return 30s;
    return 60s;
}

QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// Plain text keeps markup in a failure message or a document name from being interpreted.
QLabel* wrappedLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString idText(const QUuid& id)
{
    return KestraneFoundation::upperUUIDString(id);
}

// A plain row: a check mark or an empty circle, then the label.
class ChoiceRow final : public QPushButton {
public:
    // QPushButton reads an ampersand as a mnemonic marker, so the text goes in through literal()
    // and is read back through shown() where the row measures and paints it.
    ChoiceRow(const QString& text, QWidget* parent) : QPushButton(KestraneMac::KestraneMnemonicText::literal(text), parent)
    {
        setMinimumHeight(44);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // A click does not toggle the row. Its mark comes from setChosen(), which the view calls
        // for every row of a list, so one row at most is marked.
        setCheckable(false);
    }
    void setChosen(bool chosen)
    {
        if (m_chosen == chosen)
            return;
        m_chosen = chosen;
        // The mark is only painted, so assistive technology learns of the choice through this
        // description.
        setAccessibleDescription(chosen ? QStringLiteral("selected") : QString());
        update();
    }
    bool chosen() const { return m_chosen; }
    // The text starts at 30, after a 20 wide symbol and a gap of 10, and 10 more follow it: a text
    // 100 wide asks for 140.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(KestraneMac::KestraneMnemonicText::shown(text())) + 40, 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const DocumentTheme theme = DocumentTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(isDown() ? 0.7 : 1.0);
        KestraneSymbol::paint(painter, m_chosen ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                              QRectF(0, (height() - 20) / 2.0, 20, 20), m_chosen ? theme.action : theme.secondary);
        painter.setPen(theme.text);
        painter.drawText(QRect(30, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, KestraneMac::KestraneMnemonicText::shown(text()));
    }

private:
    bool m_chosen = false;
};

// Rows are replaced only when the listed ids change; replaced rows lose their
// name at once so that lookups never find them again.
void retireRows(QVBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->setObjectName(QString());
            row->hide();
            // Deletion waits for the event loop, so a row that is still handling an event is not
            // destroyed under it.
            row->deleteLater();
        }
        delete item;
    }
}

} // namespace DocumentDestinationSetupViewDetail


// ---------------------------------------------------------------------------
// Status button

DestinationSetupStatusButton::DestinationSetupStatusButton(QWidget* parent)
    : QPushButton(parent)
    , m_spin(new QTimer(this))
{
    setObjectName(QStringLiteral("destination-setup.header-status"));
    setFixedSize(44, 44);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleDescription(QStringLiteral("Shows status details"));
    m_spin->setInterval(33);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // At 12 degrees every 33 ms a full turn takes 30 ticks, about one second.
        m_angle = (m_angle + 12) % 360;
        update();
    });
    connect(this, &QPushButton::clicked, this, &DestinationSetupStatusButton::showDetails);
    // Sets the accessible name and tooltip from the start, so they are there before the first
    // render().
    setState(false, std::nullopt);
}

// There is no title for an idle state, because the view shows the button only while it loads or
// has a failure.
QString DestinationSetupStatusButton::title() const
{
    return m_loading ? QStringLiteral("Refreshing…") : QStringLiteral("Couldn’t refresh");
}

// Loading takes precedence over a failure in title and glyph, but the failure is still kept for
// the details.
void DestinationSetupStatusButton::setState(bool loading, std::optional<QString> failure)
{
    m_loading = loading;
    m_failure = std::move(failure);
    setAccessibleName(title());
    setToolTip(title());
    if (m_loading)
        m_spin->start();
    else
        m_spin->stop();
    update();
}

void DestinationSetupStatusButton::paintEvent(QPaintEvent*)
{
    const DocumentTheme theme = DocumentTheme::of(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF glyph(13, 13, 18, 18);
    if (m_loading) {
        QPen pen(theme.secondary, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // drawArc() counts in sixteenths of a degree, counter-clockwise, so the negated start
        // angle makes the three-quarter arc turn clockwise. At m_angle 12 it starts at -192.
        painter.drawArc(glyph.adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
    } else {
        KestraneSymbol::paint(painter, QStringLiteral("icloud.slash"), glyph, theme.secondary);
    }
}

void DestinationSetupStatusButton::showDetails()
{
    // While the details are open, another request does nothing. The popover shows the texts as
    // they were when it opened; a later setState() does not change them.
    if (m_popover)
        return;
    auto* popover = new QFrame(this, Qt::Popup);
    popover->setObjectName(QStringLiteral("destination-setup.status-details"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(14, 12, 14, 12);
    auto* heading = DocumentDestinationSetupViewDetail::wrappedLabel(title(), QStringLiteral("destination-setup.status-title"), popover);
    QFont headline = heading->font();
    headline.setWeight(QFont::DemiBold);
    heading->setFont(headline);
    layout->addWidget(heading);
    const DocumentTheme theme = DocumentTheme::of(this);
    QPalette secondary = popover->palette();
    secondary.setColor(QPalette::WindowText, theme.secondary);
    auto* saved = DocumentDestinationSetupViewDetail::wrappedLabel(QStringLiteral("Showing saved destinations."),
                                       QStringLiteral("destination-setup.status-saved"), popover);
    saved->setPalette(secondary);
    layout->addWidget(saved);
    if (m_failure) {
        auto* failure = DocumentDestinationSetupViewDetail::wrappedLabel(*m_failure, QStringLiteral("destination-setup.status-failure"), popover);
        failure->setPalette(secondary);
        layout->addWidget(failure);
    }
    // The maximum width comes before adjustSize(), so that long texts wrap within it, and the size
    // must be settled before the move, which uses the width.
    popover->setMaximumWidth(320);
    popover->adjustSize();
    // Lines the popover's right edge up with the button's, just below it: a popover 300 wide under
    // the 44 wide button starts at x -256.
    popover->move(mapToGlobal(QPoint(width() - popover->width(), height())));
    m_popover = popover;
    popover->show();
}

// ---------------------------------------------------------------------------
// The screen

DocumentDestinationSetupView::DocumentDestinationSetupView(
    std::shared_ptr<KestraneDocuments::DestinationSetupController> controller,
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle, bool retriesAutomatically, Seams seams,
    QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_lifecycle(std::move(lifecycle))
    , m_retriesAutomatically(retriesAutomatically)
    , m_seams(std::move(seams))
    , m_sceneActive(KestraneDocuments::SceneActivity::application()
                        && KestraneDocuments::SceneActivity::application()->isActive())
{
    // The fixed widgets are built once here. render() later changes only their texts and
    // visibility, and replaces nothing but the choice rows.
    setObjectName(QStringLiteral("document.destination"));
    setMinimumWidth(320);
    const DocumentTheme theme = DocumentTheme::of(parent);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);

    // The pending requests stand outside the action content, so they can show even while no
    // document type is loaded.
    m_pending = new LifecyclePendingOperationsView(m_lifecycle, this);
    layout->addWidget(m_pending);

    m_loadingLabel = DocumentDestinationSetupViewDetail::wrappedLabel(QStringLiteral("Loading destinations…"),
                                          QStringLiteral("document.destination.loading"), this);
    layout->addWidget(m_loadingLabel);
    m_failureLabel = DocumentDestinationSetupViewDetail::wrappedLabel(QString(), QStringLiteral("document.destination.failure"), this);
    layout->addWidget(m_failureLabel);
    m_retryButton = new QPushButton(QStringLiteral("Retry"), this);
    m_retryButton->setObjectName(QStringLiteral("document.destination.retry"));
    connect(m_retryButton, &QPushButton::clicked, this, [this] { m_controller->load(); });
    layout->addWidget(m_retryButton, 0, Qt::AlignLeft);
    m_noActionLabel = DocumentDestinationSetupViewDetail::wrappedLabel(QStringLiteral("Choose a document type before setting up a destination."),
                                           QStringLiteral("document.destination.no-action"), this);
    layout->addWidget(m_noActionLabel);

    // Two nested containers carry the page's states: hiding the outer one hides everything about
    // the action, hiding the inner one leaves the document's name and version.
    m_actionContent = new QWidget(this);
    auto* actionLayout = new QVBoxLayout(m_actionContent);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(8);
    actionLayout->addWidget(DocumentDestinationSetupViewDetail::sectionHeader(QStringLiteral("Document"), m_actionContent));
    m_nameLabel = DocumentDestinationSetupViewDetail::wrappedLabel(QString(), QStringLiteral("document.destination.name"), m_actionContent);
    actionLayout->addWidget(m_nameLabel);
    m_versionLabel = DocumentDestinationSetupViewDetail::wrappedLabel(QString(), QStringLiteral("document.destination.version"), m_actionContent);
    QFont caption = m_versionLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_versionLabel->setFont(caption);
    QPalette secondary = m_versionLabel->palette();
    secondary.setColor(QPalette::WindowText, theme.secondary);
    m_versionLabel->setPalette(secondary);
    actionLayout->addWidget(m_versionLabel);
    m_noDestinationLabel = DocumentDestinationSetupViewDetail::wrappedLabel(
        QStringLiteral("This document type has no destination. Its output remains saved in Kestrane."),
        QStringLiteral("document.destination.no-destination"), m_actionContent);
    actionLayout->addWidget(m_noDestinationLabel);

    m_destinationContent = new QWidget(m_actionContent);
    auto* destinationLayout = new QVBoxLayout(m_destinationContent);
    destinationLayout->setContentsMargins(0, 0, 0, 0);
    destinationLayout->setSpacing(6);
    destinationLayout->addWidget(DocumentDestinationSetupViewDetail::sectionHeader(QStringLiteral("Destination"), m_destinationContent));
    // The rows have a layout of their own, so retireRows() can empty it without touching the
    // headers and labels around it.
    m_destinationRows = new QVBoxLayout();
    m_destinationRows->setSpacing(0);
    destinationLayout->addLayout(m_destinationRows);
    destinationLayout->addWidget(DocumentDestinationSetupViewDetail::sectionHeader(QStringLiteral("Connected project"), m_destinationContent));
    m_noLinkLabel = DocumentDestinationSetupViewDetail::wrappedLabel(QStringLiteral("This project has no ready connection for the selected "
                                                        "destination. An administrator can connect it in project settings."),
                                         QStringLiteral("document.destination.no-link"), m_destinationContent);
    destinationLayout->addWidget(m_noLinkLabel);
    m_linkRows = new QVBoxLayout();
    m_linkRows->setSpacing(0);
    destinationLayout->addLayout(m_linkRows);
    m_lifecycleFailureLabel = DocumentDestinationSetupViewDetail::wrappedLabel(QString(), QStringLiteral("document.destination.lifecycle-failure"),
                                                   m_destinationContent);
    destinationLayout->addWidget(m_lifecycleFailureLabel);
    m_useButton = new DocumentPrimaryButton(QStringLiteral("Use destination"), m_destinationContent);
    m_useButton->setObjectName(QStringLiteral("document.destination.use"));
    connect(m_useButton, &QPushButton::clicked, this, &DocumentDestinationSetupView::useDestination);
    destinationLayout->addWidget(m_useButton);
    m_checkingLabel = DocumentDestinationSetupViewDetail::wrappedLabel(QStringLiteral("Checking project requirements…"),
                                           QStringLiteral("document.destination.checking"), m_destinationContent);
    m_checkingLabel->setFont(caption);
    destinationLayout->addWidget(m_checkingLabel);
    actionLayout->addWidget(m_destinationContent);
    layout->addWidget(m_actionContent);
    layout->addStretch(1);

    // The button is not added to this layout; present() gives it to the sheet frame as its toolbar
    // item.
    m_statusButton = new DestinationSetupStatusButton(this);
    m_statusButton->hide();

    using KestraneDocuments::CaptureLifecycleController;
    using KestraneDocuments::DestinationSetupController;
    // These four signals need nothing but a new render(). The handlers for pending and failure
    // changes below first update m_submitted, on which the button depends.
    connect(m_controller.get(), &DestinationSetupController::actionChanged, this, &DocumentDestinationSetupView::render);
    connect(m_controller.get(), &DestinationSetupController::linksChanged, this, &DocumentDestinationSetupView::render);
    connect(m_controller.get(), &DestinationSetupController::failureChanged, this, &DocumentDestinationSetupView::render);
    connect(m_controller.get(), &DestinationSetupController::loadingChanged, this, &DocumentDestinationSetupView::render);
    connect(m_lifecycle.get(), &CaptureLifecycleController::destinationsChanged, this,
            &DocumentDestinationSetupView::checkDestinations);
    connect(m_lifecycle.get(), &CaptureLifecycleController::pendingChanged, this,
            &DocumentDestinationSetupView::onPendingChanged);
    connect(m_lifecycle.get(), &CaptureLifecycleController::failureChanged, this,
            &DocumentDestinationSetupView::onLifecycleFailureChanged);
    connect(m_lifecycle.get(), &CaptureLifecycleController::onlineChanged, this, [this] {
        // The retry comes first, so the render that follows already sees the count set back to 0.
        if (m_lifecycle->online())
            retryNowIfWaiting();
        render();
    });
    if (auto* scene = KestraneDocuments::SceneActivity::application())
        connect(scene, &KestraneDocuments::SceneActivity::activeChanged, this, &DocumentDestinationSetupView::setSceneActive);
    // Shows the controllers' present state. Loading waits for the first showEvent().
    render();
}

DocumentDestinationSetupView::~DocumentDestinationSetupView()
{
    // A retry may still be asleep. Cancelling ends its wait; the task holds the view only through
    // a QPointer.
    if (m_retryTask)
        m_retryTask->cancel();
}

KestraneSheetFrame* DocumentDestinationSetupView::present(
    std::shared_ptr<KestraneDocuments::DestinationSetupController> controller,
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle, bool retriesAutomatically,
    QWidget* parent, Seams seams)
{
    auto* view = new DocumentDestinationSetupView(std::move(controller), std::move(lifecycle), retriesAutomatically,
                                                  std::move(seams), parent);
    KestraneSheetFrame::Options options;
    options.size = KestraneSheetSize::full;
    options.closeIdentifier = QStringLiteral("document.destination.close");
    auto* frame = new KestraneSheetFrame(view, QStringLiteral("Set up destination"), options, parent);
    // Once the frame has the button as its toolbar item, render() sets the button's visibility and
    // state afresh.
    frame->setToolbarItem(view->statusButton());
    view->render();
    return frame;
}

// The chosen template, or the first one if none was chosen or the chosen id is no longer listed.
// With A and B listed and B chosen, a new list of A and C gives A; the stored id stays, so B is
// current again if it returns.
std::optional<CaptureActionDestination> DocumentDestinationSetupView::currentTemplate() const
{
    const auto& action = m_controller->action();
    if (!action)
        return std::nullopt;
    const auto& destinations = action->version.destinations;
    for (const CaptureActionDestination& destination : destinations) {
        if (m_templateID && destination.id == *m_templateID)
            return destination;
    }
    if (destinations.empty())
        return std::nullopt;
    return destinations.front();
}

// Links that fit the current template: same provider, ready, and, if the template has a setup
// context, on that context's connection. They keep the controller's order, which decides the
// default in currentLink().
std::vector<DocumentProjectLink> DocumentDestinationSetupView::availableLinks() const
{
    std::vector<DocumentProjectLink> result;
    const auto chosen = currentTemplate();
    if (!chosen)
        return result;
    for (const DocumentProjectLink& link : m_controller->links()) {
        if (link.provider != chosen->provider || !link.readiness.ready)
            continue;
        if (chosen->setupContext && link.connectionId != chosen->setupContext->connectionId)
            continue;
        result.push_back(link);
    }
    return result;
}

// Falls back to the first available link, as currentTemplate() does for templates, so a link that
// stops being ready is replaced without a tap.
std::optional<DocumentProjectLink> DocumentDestinationSetupView::currentLink() const
{
    const auto links = availableLinks();
    for (const DocumentProjectLink& link : links) {
        if (m_linkID && link.linkId == *m_linkID)
            return link;
    }
    if (links.empty())
        return std::nullopt;
    return links.front();
}

// Without an action the page shows its Retry button instead, so automatic retries serve only a
// refresh behind content already on screen. A failure that is not transient is not retried.
bool DocumentDestinationSetupView::waitsToRetry() const
{
    return m_retriesAutomatically && m_controller->action().has_value() && m_controller->failure()
        && KestraneDocuments::isTransient(*m_controller->failure());
}

bool DocumentDestinationSetupView::canUseDestination() const
{
    // Needs a template, a fitting link and a connection, and no submission of this screen still
    // under way.
    if (!currentTemplate() || !currentLink() || !m_lifecycle->online() || m_submitted)
        return false;
    // Without edit rights the lifecycle queues nothing, so a tap could only wait for ever.
    if (!m_lifecycle->canEdit())
        return false;
    // Any pending operation that needs attention blocks a new one, not only one submitted here.
    for (const auto& operation : m_lifecycle->pending()) {
        if (operation.needsAttention)
            return false;
    }
    return true;
}

void DocumentDestinationSetupView::setSceneActive(bool active)
{
    if (m_sceneActive == active)
        return;
    m_sceneActive = active;
    // Coming back to the foreground reloads at once instead of waiting out the delay.
    // updateAutoRetry() then starts or cancels the delayed retry for the new state.
    if (active)
        retryNowIfWaiting();
    updateAutoRetry();
}

void DocumentDestinationSetupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first showing loads. Later ones just let the delayed retry resume if it is still
    // wanted.
    if (!m_loadedOnShow) {
        m_loadedOnShow = true;
        m_controller->load();
    }
    updateAutoRetry();
}

void DocumentDestinationSetupView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The hide event comes after the widget was hidden, so isVisible() is already false and a
    // waiting retry is cancelled.
    updateAutoRetry();
}

void DocumentDestinationSetupView::render()
{
    const auto& action = m_controller->action();
    const bool loading = m_controller->loading();
    const auto& failure = m_controller->failure();

    // Without an action the page shows loading, failure with Retry, or the prompt to choose a
    // type. Once there is an action these give way to the content, and loading or failure moves to
    // the status button.
    m_loadingLabel->setVisible(!action && loading);
    m_failureLabel->setVisible(!action && failure.has_value());
    m_retryButton->setVisible(!action && failure.has_value());
    // The text is set only when there is a failure, since the label is hidden without one.
    if (failure)
        m_failureLabel->setText(KestraneDocuments::message(*failure));
    m_noActionLabel->setVisible(!action && !loading && !failure);

    m_actionContent->setVisible(action.has_value());
    if (action) {
        m_nameLabel->setText(action->name);
        m_versionLabel->setText(QStringLiteral("Version %1 · pinned").arg(action->version.version));
        const bool hasDestinations = !action->version.destinations.empty();
        m_noDestinationLabel->setVisible(!hasDestinations);
        m_destinationContent->setVisible(hasDestinations);
    }
    renderDestinations();
    renderLinks();

    const auto& lifecycleFailure = m_lifecycle->failure();
    m_lifecycleFailureLabel->setVisible(lifecycleFailure.has_value());
    if (lifecycleFailure)
        m_lifecycleFailureLabel->setText(KestraneDocuments::message(*lifecycleFailure));
    m_useButton->setEnabled(canUseDestination());
    m_checkingLabel->setVisible(m_submitted);

    // An action that is already loaded stays on screen during a refresh or after it fails; only
    // the button tells of it.
    m_statusButton->setVisible(action && (loading || failure));
    m_statusButton->setState(loading, failure ? std::optional<QString>(KestraneDocuments::message(*failure)) : std::nullopt);
    // Loading, failure or online state may have changed, and all of them bear on whether a retry
    // should be waiting.
    updateAutoRetry();
}

void DocumentDestinationSetupView::renderDestinations()
{
    std::vector<QUuid> ids;
    if (const auto& action = m_controller->action()) {
        for (const auto& destination : action->version.destinations)
            ids.push_back(destination.id);
    }
    // Comparing ids first keeps the row widgets through the many renders that do not change the
    // list.
    if (ids != m_shownDestinations) {
        DocumentDestinationSetupViewDetail::retireRows(m_destinationRows);
        m_shownDestinations = ids;
        if (const auto& action = m_controller->action()) {
            for (const auto& destination : action->version.destinations) {
                auto* row = new DocumentDestinationSetupViewDetail::ChoiceRow(destination.title(), m_destinationContent);
                row->setObjectName(QStringLiteral("document.destination.template.") + DocumentDestinationSetupViewDetail::idText(destination.id));
                // The handler takes a copy of the id, as the destination belongs to the
                // controller's action, which may be replaced before the click.
                const QUuid id = destination.id;
                connect(row, &QPushButton::clicked, this, [this, id] {
                    m_templateID = id;
                    // Which links fit depends on the template, so the earlier link choice is
                    // dropped and the first fitting link becomes current.
                    m_linkID.reset();
                    render();
                });
                m_destinationRows->addWidget(row);
            }
        }
    }
    const auto chosen = currentTemplate();
    for (int i = 0; i < m_destinationRows->count(); ++i) {
        // Row i belongs to m_shownDestinations[i], and the cast holds because only ChoiceRow
        // widgets are added to this layout. Both must stay so if rows are added in another way.
        auto* row = static_cast<DocumentDestinationSetupViewDetail::ChoiceRow*>(m_destinationRows->itemAt(i)->widget());
        row->setChosen(chosen && m_shownDestinations[std::size_t(i)] == chosen->id);
    }
}

void DocumentDestinationSetupView::renderLinks()
{
    // The list depends on the current template as well as on the controller, so a tap on another
    // destination can change it without any signal.
    const auto links = availableLinks();
    std::vector<QUuid> ids;
    for (const auto& link : links)
        ids.push_back(link.linkId);
    m_noLinkLabel->setVisible(links.empty());
    if (ids != m_shownLinks) {
        DocumentDestinationSetupViewDetail::retireRows(m_linkRows);
        m_shownLinks = ids;
        for (const auto& link : links) {
            auto* row = new DocumentDestinationSetupViewDetail::ChoiceRow(link.externalProjectName, m_destinationContent);
            row->setObjectName(QStringLiteral("document.destination.link.") + DocumentDestinationSetupViewDetail::idText(link.linkId));
            const QUuid id = link.linkId;
            connect(row, &QPushButton::clicked, this, [this, id] {
                m_linkID = id;
                render();
            });
            m_linkRows->addWidget(row);
        }
    }
    // With no tap yet, the first link is marked, and it is also the one useDestination() would
    // submit.
    const auto chosen = currentLink();
    for (int i = 0; i < m_linkRows->count(); ++i) {
        auto* row = static_cast<DocumentDestinationSetupViewDetail::ChoiceRow*>(m_linkRows->itemAt(i)->widget());
        row->setChosen(chosen && m_shownLinks[std::size_t(i)] == chosen->linkId);
    }
}

void DocumentDestinationSetupView::useDestination()
{
    const auto chosen = currentTemplate();
    const auto link = currentLink();
    const auto projectID = m_controller->projectID();
    // Everything is checked again at the click, as the controllers may have changed since the
    // button was enabled.
    if (!chosen || !link || !projectID || !canUseDestination())
        return;
    // The flag and the id are set before submit(), so that signals sent during the call find them:
    // a failure can clear the flag again, and a pending entry can be matched by its id.
    m_submitted = true;
    const QUuid operationID = m_seams.makeOperationID();
    // onPendingChanged() compares this text with the command's operation id character by
    // character, so its letter case matters.
    m_submittedOperationID = KestraneFoundation::lowerUUIDString(operationID);
    const KestraneDocuments::BindDestinationRequest request{operationID, chosen->id, *projectID, link->connectionId,
                                                            link->linkId, {}};
    m_lifecycle->submit(KestraneDocuments::CaptureLifecycleCommand::Bind{m_lifecycle->artifactID(), request});
    render();
    // A destination already in the list (bound meanwhile, or a list that will
    // not change again) closes the screen as well.
    checkDestinations();
}

void DocumentDestinationSetupView::checkDestinations()
{
    // Before a submission nothing closes the screen, even if the current choice is already bound.
    if (!m_submittedOperationID)
        return;
    const auto chosen = currentTemplate();
    const auto link = currentLink();
    if (!chosen || !link)
        return;
    for (const auto& destination : m_lifecycle->destinations()) {
        // Both ids must match. The same template bound through another project link does not count
        // as the result.
        if (destination.definitionBindingId == chosen->id && destination.projectExternalLinkId == link->linkId) {
            dismiss();
            return;
        }
    }
}

void DocumentDestinationSetupView::onPendingChanged()
{
    if (m_submittedOperationID) {
        for (const auto& operation : m_lifecycle->pending()) {
            // A submitted operation that needs attention ends the checking state. The id is kept,
            // so the screen can still close if the destination turns up later. The button stays
            // disabled until that operation no longer needs attention.
            if (operation.command.operationID() == *m_submittedOperationID && operation.needsAttention)
                m_submitted = false;
        }
    }
    render();
    // Runs last, because it may dismiss the screen.
    checkDestinations();
}

void DocumentDestinationSetupView::onLifecycleFailureChanged()
{
    // Any lifecycle failure ends the checking state, so the user can try again. A failure that
    // clears changes nothing about the submission.
    if (m_lifecycle->failure())
        m_submitted = false;
    render();
}

void DocumentDestinationSetupView::retryNowIfWaiting()
{
    if (waitsToRetry() && m_lifecycle->online()) {
        // The count goes back before load(), whose signals may lead to updateAutoRetry(): if this
        // load fails too, the next wait is 5 s again.
        m_retries = 0;
        m_controller->load();
    }
}

void DocumentDestinationSetupView::updateAutoRetry()
{
    // The retry task lives while the screen is shown.
    const AutoRetry next{waitsToRetry(), m_lifecycle->online(), m_sceneActive && isVisible(), m_retries};
    // The four values identify the waiting retry. If none has changed the running wait goes on;
    // without this check every render() would start the delay anew.
    if (m_autoRetry == next)
        return;
    m_autoRetry = next;
    // The member is emptied before the cancel, so code that runs because of it no longer finds the
    // old task.
    if (auto running = std::exchange(m_retryTask, nullptr))
        running->cancel();
    if (!next.waiting || !next.online || !next.active)
        return;
    auto task = KestraneDocuments::LifecycleTask::make();
    // Stored before start(), so that the task can already be found and cancelled if anything runs
    // during the start.
    m_retryTask = task;
    QPointer<DocumentDestinationSetupView> self(this);
    task->start([self, sleep = m_seams.sleep, delay = DocumentDestinationSetupViewDetail::retryDelay(next.retries)](std::stop_token stop) {
        // The values are passed on by value, so the coroutine's own frame keeps them through the
        // wait and does not depend on this lambda.
        return retryAfter(self, sleep, delay, std::move(stop));
    });
}

QCoro::Task<void> DocumentDestinationSetupView::retryAfter(QPointer<DocumentDestinationSetupView> self,
                                                          KestraneFoundation::Sleeper sleep,
                                                          std::chrono::milliseconds delay, std::stop_token stop)
{
    try {
        // A cancelled wait ends the task quietly, without a load and without counting as a retry.
        co_await sleep(delay, stop);
    } catch (const KestraneFoundation::CancellationError&) {
        co_return;
    }
    // The view may have been destroyed during the wait, or a stop requested just as the wait
    // ended, so both are checked before the view is touched.
    if (!self || stop.stop_requested())
        co_return;
    // Counted before load(), so that a failure reported during the call already gets the longer
    // delay. After the first 5 s wait the count is 1, and the next wait is 15 s.
    self->m_retries += 1;
    self->m_controller->load();
    // m_retryTask may still hold this very task, which this call can cancel; nothing is awaited
    // after it.
    self->updateAutoRetry();
}

void DocumentDestinationSetupView::dismiss()
{
    // Several paths can find the destination for one submission. If a signal during submit()
    // closes the screen, the check at the end of useDestination() gets here again, and dismissed()
    // must not be sent twice.
    if (m_dismissed)
        return;
    m_dismissed = true;
    if (auto running = std::exchange(m_retryTask, nullptr))
        running->cancel();
    emit dismissed();
    // Inside a sheet the frame is dismissed as a whole; a view used without one just hides itself.
    if (KestraneSheetFrame* frame = KestraneSheetFrame::containing(this))
        frame->dismiss();
    else
        hide();
}

} // namespace KestraneDocumentsViews
