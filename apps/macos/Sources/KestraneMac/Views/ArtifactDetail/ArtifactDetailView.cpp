#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailParts.h>
#include <KestraneMac/Views/ArtifactDetail/PendingCaptureDetail.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace KestraneMac {

// ---- Empty and loading states

ArtifactSelectionEmptyState::ArtifactSelectionEmptyState(QWidget* parent) : QWidget(parent)
{
    namespace Parts = ArtifactDetailParts;
    setObjectName(QStringLiteral("artifactDetail.empty"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    auto* stack = new QWidget(this);
    stack->setMaximumWidth(360);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(new KestraneWaveformGlyph(58, false, stack), 0, Qt::AlignHCenter);
    auto* title = ScreenParts::label(QStringLiteral("Select a note"), Parts::title2(), KestraneColor::textHeading(),
                                     QStringLiteral("artifactDetail.empty.title"), stack);
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    auto* detail = ScreenParts::wrappedLabel(QStringLiteral("Open a note from the sidebar to read its details."),
                                             Parts::callout(), KestraneColor::textSecondary(),
                                             QStringLiteral("artifactDetail.empty.detail"), stack);
    detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(detail);
    outer->addWidget(stack, 0, Qt::AlignCenter);
}

ArtifactLoadingView::ArtifactLoadingView(QWidget* parent) : QWidget(parent)
{
    namespace Parts = ArtifactDetailParts;
    setObjectName(QStringLiteral("artifactDetail.loading"));
    auto* outer = new QVBoxLayout(this);
    auto* stack = new QWidget(this);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* progress = Parts::progressBar(QStringLiteral("artifactDetail.loading.progress"), stack);
    progress->setRange(0, 0);
    progress->setFixedWidth(32);
    column->addWidget(progress, 0, Qt::AlignHCenter);
    m_text = ScreenParts::wrappedLabel({}, Parts::callout(), KestraneColor::textSecondary(),
                                       QStringLiteral("artifactDetail.loading.text"), stack);
    m_text->setAlignment(Qt::AlignHCenter);
    m_text->setMaximumWidth(420);
    column->addWidget(m_text);
    outer->addWidget(stack, 0, Qt::AlignCenter);
}

void ArtifactLoadingView::setTitle(const QString& title)
{
    // At most two lines: the label wraps and the layout gives it no more.
    m_text->setText(QStringLiteral("Opening ") + title + QString(QChar(0x2026)));
    m_text->setMaximumHeight(m_text->fontMetrics().lineSpacing() * 2);
    setAccessibleName(m_text->text());
}

QString ArtifactLoadingView::text() const
{
    return m_text->text();
}

// ---- Column

RemoteArtifactInputs ArtifactDetailView::remoteInputs(const Artifact& listArtifact,
                                                      const std::optional<ArtifactDetailResponse>& detail)
{
    if (detail && detail->artifact.artifactId == listArtifact.artifactId)
        return {detail->artifact, detail->media, detail->people, detail->canEditPeople, detail->canManagePeople};
    return {listArtifact, {}, {}, false, false};
}

QString ArtifactDetailView::navigationTitle(const std::optional<ArtifactListItem>& item)
{
    if (!item)
        return ScreenParts::applicationTitle();
    if (const PendingCapture* pending = item->pendingCapture())
        return pending->title;
    return item->artifact()->title;
}

ArtifactDetailView::ArtifactDetailView(MacAppModel& model, RemoteArtifactDetailSeams seams, QWidget* parent)
    : QStackedWidget(parent), m_model(&model), m_seams(std::move(seams)), m_empty(new ArtifactSelectionEmptyState(this)),
      m_loading(new ArtifactLoadingView(this))
{
    setObjectName(QStringLiteral("artifactDetail"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvas());
    setPalette(palette);
    addWidget(m_empty);
    addWidget(m_loading);
    for (auto signal : {&MacAppModel::selectedItemChanged, &MacAppModel::isLoadingDetailChanged,
                        &MacAppModel::selectedDetailChanged})
        connect(&model, signal, this, &ArtifactDetailView::render);
    render();
}

ArtifactDetailView::~ArtifactDetailView() = default;

void ArtifactDetailView::showEvent(QShowEvent* event)
{
    QStackedWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        render();
        // The page built now is laid out at once, as one built before the
        // show is: the first click finds its controls where they are drawn.
        if (QLayout* stack = layout())
            stack->activate();
    }
    // Back on screen, the page titles the window again.
    if (QWidget* window = this->window(); window != this && window)
        window->setWindowTitle(m_navigationTitle);
}

PendingCaptureDetail* ArtifactDetailView::pendingDetail() const
{
    return m_pending;
}

void ArtifactDetailView::showPage(Route route, QWidget* page)
{
    m_route = route;
    setCurrentWidget(page);
    // A page no longer shown goes with its state.
    if (m_pending && m_pending != page)
        delete m_pending.data();
    if (m_remote && m_remote != page)
        delete m_remote.data();
}

void ArtifactDetailView::render()
{
    // Nothing is built before the column first shows: a feed that shows it
    // beside a selection starts the selection's load as it comes on screen,
    // and a page built from the list's row before that load would be thrown
    // away with what it asked for, and built again once the load is in.
    if (!m_model || !m_shown)
        return;
    const std::optional<ArtifactListItem> item = m_model->selectedItem();
    const QString title = navigationTitle(item);
    if (title != m_navigationTitle || windowTitle() != title) {
        m_navigationTitle = title;
        setWindowTitle(title);
        // Hidden (another destination shows), the window is not this page's.
        if (QWidget* window = this->window(); window != this && window && isVisible())
            window->setWindowTitle(title);
        emit navigationTitleChanged(title);
    }

    if (!item) {
        showPage(Route::empty, m_empty);
        return;
    }
    if (const PendingCapture* pending = item->pendingCapture()) {
        // Another capture gets a page of its own, its inspector closed.
        if (m_pending && m_pending->pending().id != pending->id)
            delete m_pending.data();
        if (m_pending) {
            m_pending->setPending(*pending);
        } else {
            m_pending = new PendingCaptureDetail(*m_model, m_seams.guides, *pending, this);
            addWidget(m_pending);
        }
        showPage(Route::pending, m_pending);
        return;
    }
    const Artifact& listArtifact = *item->artifact();
    if (m_model->isLoadingDetail()) {
        m_loading->setTitle(listArtifact.title);
        showPage(Route::loading, m_loading);
        return;
    }
    RemoteArtifactInputs inputs = remoteInputs(listArtifact, m_model->selectedDetail());
    if (m_remote) {
        m_remote->setInputs(std::move(inputs));
    } else {
        m_remote = new RemoteArtifactDetail(*m_model, m_seams, std::move(inputs), this);
        addWidget(m_remote);
    }
    showPage(Route::remote, m_remote);
}

} // namespace KestraneMac
