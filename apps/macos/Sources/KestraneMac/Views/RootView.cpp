#include <KestraneMac/Views/RootView.h>

#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneBrandMark.h>
#include <KestraneDesignSystem/KestraneBusyBar.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QLabel>
#include <QTimer>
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
    // The style's busy bar draws its stripes as enough spans for the raster
    // engine to start fill threads in the first frame; this one is two capsules.
    auto* spinner = new KestraneBusyBar(KestraneColor::interactiveFill(), this);
    spinner->setObjectName(QStringLiteral("launchingProgress"));
    spinner->setFixedSize(120, 6);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    const QFont callout = KestraneFont::system(12);
    auto* text = D::rootViewLabel(QStringLiteral("launchingText"), callout, KestraneColor::textSecondary(), this);
    text->setText(QStringLiteral("Opening your notes…"));
    column->addWidget(text);
    column->addStretch(1);
}

RootView::RootView(MacAppModel& model, LoginViewFactory makeLoginView, DesktopShellFactory makeDesktopShell,
                   QWidget* parent, MeetingWorkspaceViewFactory makeMeetingWorkspace)
    : QStackedWidget(parent)
    , m_model(model)
    , m_makeLoginView(std::move(makeLoginView))
    , m_makeDesktopShell(std::move(makeDesktopShell))
    , m_makeMeetingWorkspace(std::move(makeMeetingWorkspace))
{
    if (!m_makeDesktopShell)
        m_makeDesktopShell = [](QWidget* parent) { return new QWidget(parent); };
    setObjectName(QStringLiteral("rootView"));
    RootViewDetail::rootViewPaintBackground(this);
    m_launching = new LaunchingView(this);
    addWidget(m_launching);
    m_firstLoadWait = new QTimer(this);
    m_firstLoadWait->setSingleShot(true);
    m_firstLoadWait->setInterval(defaultFirstLoadWait);
    connect(m_firstLoadWait, &QTimer::timeout, this, [this] {
        m_firstLoadWaited = true;
        choose();
    });
    connect(&model, &MacAppModel::isBootstrappingChanged, this, &RootView::choose);
    connect(&model, &MacAppModel::isAuthenticatedChanged, this, &RootView::choose);
    connect(&model, &MacAppModel::isMeetingWorkspacePresentedChanged, this, &RootView::choose);
    connect(&model, &MacAppModel::isSigningInChanged, this, &RootView::choose);
    choose();
}

namespace RootViewDetail {

// The change may come from one of the page's own buttons: it goes once that
// click has returned.
void rootViewDiscard(QStackedWidget& stack, QWidget*& page)
{
    if (!page)
        return;
    stack.removeWidget(page);
    page->hide();
    page->deleteLater();
    page = nullptr;
}

} // namespace RootViewDetail

void RootView::setFirstLoadWait(std::chrono::milliseconds wait)
{
    m_firstLoadWait->setInterval(wait);
}

void RootView::choose()
{
    // A sign-in is done once its start sequence, with the first load of the
    // notes, has finished (the sign-in view shows its busy state until then):
    // the shell never opens on the lists, selection and columns that load has
    // yet to fill. A load that takes longer (a stalled service, answered only
    // at its requests' timeout) opens the shell anyway while it goes on,
    // rather than leaving "Signing in…" up with nothing to do.
    const bool firstLoad = m_model.isAuthenticated() && m_model.isSigningIn();
    if (!firstLoad) {
        m_firstLoadWait->stop();
        m_firstLoadWaited = false;
    } else if (!m_firstLoadWaited && !m_firstLoadWait->isActive()) {
        m_firstLoadWait->start();
    }
    const bool signedIn = !m_model.isBootstrapping() && m_model.isAuthenticated()
                          && (!m_model.isSigningIn() || m_firstLoadWaited);
    const bool workspace = m_makeMeetingWorkspace && signedIn && m_model.isMeetingWorkspacePresented();
    const bool shell = signedIn && !workspace;
    const bool leavingShell = m_desktopShell && !shell;
    if (!workspace)
        RootViewDetail::rootViewDiscard(*this, m_meetingWorkspace);
    if (!shell)
        RootViewDetail::rootViewDiscard(*this, m_desktopShell);
    if (workspace && !m_meetingWorkspace) {
        m_meetingWorkspace = m_makeMeetingWorkspace(this);
        addWidget(m_meetingWorkspace);
    }
    if (shell && !m_desktopShell) {
        m_desktopShell = m_makeDesktopShell(this);
        addWidget(m_desktopShell);
    }
    if (m_meetingWorkspace)
        setCurrentWidget(m_meetingWorkspace);
    else if (m_model.isBootstrapping())
        setCurrentWidget(m_launching);
    else if (m_desktopShell)
        setCurrentWidget(m_desktopShell);
    else
        setCurrentWidget(loginViewMade());
    // A note's page titles the window while the shell shows it; the shell
    // leaves before the page hears that its selection is gone, so whatever
    // replaces the shell names the window itself.
    if (m_meetingWorkspace)
        ScreenParts::titleWindow(this, ScreenParts::applicationTitle());
    else if (leavingShell && !m_desktopShell)
        ScreenParts::titleWindow(this, m_windowName.isEmpty() ? ScreenParts::applicationTitle() : m_windowName);
}

QWidget* RootView::loginViewMade()
{
    // Made when first shown, then kept: a start that restores a session
    // never pays for it, and a signed-out start draws its launching view
    // before making it.
    if (!m_login) {
        m_login = m_makeLoginView ? m_makeLoginView(this) : new QWidget(this);
        addWidget(m_login);
    }
    return m_login;
}

} // namespace KestraneMac
