#include <KestraneMac/Views/RootView.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/DesignSystem/KestraneBrandMark.h>
#include <KestraneMac/DesignSystem/KestraneButtonStyles.h>
#include <KestraneMac/DesignSystem/KestraneColor.h>
#include <KestraneMac/DesignSystem/KestraneFont.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace KestraneMac {

namespace RootViewDetail {

QLabel* rootViewLabel(const QString& name, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

void rootViewPaintBackground(QWidget* widget)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, KestraneColor::background());
    widget->setPalette(palette);
}

} // namespace RootViewDetail

LaunchingView::LaunchingView(QWidget* parent)
    : QWidget(parent)
{
    namespace D = RootViewDetail;
    setObjectName(QStringLiteral("launchingView"));
    setAccessibleName(QStringLiteral("Opening Kestrane"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch(1);
    auto* mark = new KestraneBrandMark(52, true, this);
    column->addWidget(mark, 0, Qt::AlignHCenter);
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("launchingProgress"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    QPalette palette = spinner->palette();
    palette.setColor(QPalette::Highlight, KestraneColor::interactiveFill());
    spinner->setPalette(palette);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text = D::rootViewLabel(QStringLiteral("launchingText"), KestraneFont::system(12), KestraneColor::textSecondary(), this);
    text->setText(QStringLiteral("Opening your notes…"));
    column->addWidget(text);
    column->addStretch(1);
}

SignedInView::SignedInView(MacAppModel& model, LiveCaptureViewFactory makeLiveCaptureView,
                           AssistantViewFactory makeAssistantView, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_makeLiveCaptureView(std::move(makeLiveCaptureView))
    , m_makeAssistantView(std::move(makeAssistantView))
{
    namespace D = RootViewDetail;
    setObjectName(QStringLiteral("signedInView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    m_summary = new QWidget(m_pages);
    m_summary->setObjectName(QStringLiteral("signedIn.summary"));
    auto* column = new QVBoxLayout(m_summary);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(new KestraneBrandMark(52, true, m_summary), 0, Qt::AlignHCenter);
    m_status = D::rootViewLabel(QStringLiteral("signedIn.status"), KestraneFont::ktInterface(),
                                KestraneColor::textSecondary(), m_summary);
    column->addWidget(m_status);
    m_count = D::rootViewLabel(QStringLiteral("signedIn.count"), KestraneFont::ktRowTitle(),
                               KestraneColor::textPrimary(), m_summary);
    column->addWidget(m_count);
    auto* signOut = new QPushButton(QStringLiteral("Sign Out"), m_summary);
    signOut->setObjectName(QStringLiteral("signedIn.signOut"));
    KestranePrimaryButtonStyle::apply(signOut, {});
    column->addSpacing(6);
    column->addWidget(signOut, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_pages->addWidget(m_summary);

    // The sign-out goes on when the view changes under it.
    connect(signOut, &QPushButton::clicked, this, [this] {
        QCoro::connect(m_model.logout(), QCoreApplication::instance(), [] {});
    });
    connect(&model, &MacAppModel::artifactReadStatusChanged, this, &SignedInView::refresh);
    connect(&model, &MacAppModel::feedArtifactsChanged, this, &SignedInView::refresh);
    connect(&model, &MacAppModel::isRefreshingChanged, this, &SignedInView::refresh);
    connect(&model, &MacAppModel::hasVisibleActiveCaptureChanged, this, &SignedInView::chooseContent);
    connect(&model, &MacAppModel::isLiveCaptureSelectedChanged, this, &SignedInView::chooseContent);
    connect(&model, &MacAppModel::isAuthenticatedChanged, this, &SignedInView::chooseContent);
    connect(&model, &MacAppModel::destinationChanged, this, &SignedInView::chooseContent);
    refresh();
    chooseContent();
}

void SignedInView::chooseContent()
{
    const bool live = m_makeLiveCaptureView && m_model.hasVisibleActiveCapture() && m_model.isLiveCaptureSelected();
    if (live && !m_liveCapture) {
        m_liveCapture = m_makeLiveCaptureView(m_pages);
        m_pages->addWidget(m_liveCapture);
        m_pages->setCurrentWidget(m_liveCapture);
    } else if (!live && m_liveCapture) {
        // The change may come from one of its own buttons: it goes once that
        // click has returned.
        m_pages->setCurrentWidget(m_summary);
        m_pages->removeWidget(m_liveCapture);
        m_liveCapture->hide();
        m_liveCapture->deleteLater();
        m_liveCapture = nullptr;
    }
    if (m_liveCapture)
        return;
    // The assistant destination shows the assistant page, made when first needed.
    const bool assistant = m_makeAssistantView && m_model.destination() == DesktopDestination::assistant;
    if (assistant && !m_assistant) {
        m_assistant = m_makeAssistantView(m_pages);
        m_pages->addWidget(m_assistant);
    }
    m_pages->setCurrentWidget(assistant ? m_assistant : m_summary);
}

void SignedInView::refresh()
{
    const auto& status = m_model.artifactReadStatus();
    if (status)
        m_status->setText(*status);
    else
        m_status->setText(m_model.isRefreshing() ? QStringLiteral("Refreshing notes…") : QStringLiteral("Notes are up to date"));
    const auto count = m_model.feedArtifacts().size();
    m_count->setText(count == 1 ? QStringLiteral("1 note") : QStringLiteral("%1 notes").arg(count));
}

RootView::RootView(MacAppModel& model, LoginViewFactory makeLoginView, LiveCaptureViewFactory makeLiveCaptureView,
                   AssistantViewFactory makeAssistantView, QWidget* parent, MeetingWorkspaceViewFactory makeMeetingWorkspace)
    : QStackedWidget(parent), m_model(model), m_makeMeetingWorkspace(std::move(makeMeetingWorkspace))
{
    setObjectName(QStringLiteral("rootView"));
    RootViewDetail::rootViewPaintBackground(this);
    m_launching = new LaunchingView(this);
    m_login = makeLoginView ? makeLoginView(this) : new QWidget(this);
    m_signedIn = new SignedInView(model, std::move(makeLiveCaptureView), std::move(makeAssistantView), this);
    addWidget(m_launching);
    addWidget(m_login);
    addWidget(m_signedIn);
    connect(&model, &MacAppModel::isBootstrappingChanged, this, &RootView::choose);
    connect(&model, &MacAppModel::isAuthenticatedChanged, this, &RootView::choose);
    connect(&model, &MacAppModel::isMeetingWorkspacePresentedChanged, this, &RootView::choose);
    choose();
}

void RootView::choose()
{
    const bool workspace = m_makeMeetingWorkspace && !m_model.isBootstrapping() && m_model.isAuthenticated()
        && m_model.isMeetingWorkspacePresented();
    if (workspace && !m_meetingWorkspace) {
        m_meetingWorkspace = m_makeMeetingWorkspace(this);
        addWidget(m_meetingWorkspace);
    } else if (!workspace && m_meetingWorkspace) {
        // The change may come from one of its own buttons: it goes once that
        // click has returned.
        removeWidget(m_meetingWorkspace);
        m_meetingWorkspace->hide();
        m_meetingWorkspace->deleteLater();
        m_meetingWorkspace = nullptr;
    }
    if (m_meetingWorkspace)
        setCurrentWidget(m_meetingWorkspace);
    else if (m_model.isBootstrapping())
        setCurrentWidget(m_launching);
    else if (m_model.isAuthenticated())
        setCurrentWidget(m_signedIn);
    else
        setCurrentWidget(m_login);
}

} // namespace KestraneMac
