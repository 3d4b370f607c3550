/*
 * Puts the application's user-facing parts together over one KestraneApplicationGraph: the
 * quit-gating delegate, the main window, the floating panels, and the tray item with its status
 * menu. The constructor builds them in dependency order and joins them with closures and borrowed
 * pointers, so screens reach the model, the calendar and the web sign-in through what is handed to
 * them here. Work that can wait is queued until the main window has drawn its first frame. The
 * owner constructs the object and then calls launch, which shows the window and opens the start's
 * URLs. Links from launch and from a later start both end in openURL, which splits sign-in
 * callbacks from shared notes.
 */
#include <KestraneMac/Shell/KestraneApplicationShell.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneMac/Phone/PhoneCoordinator.h>
#include <KestraneMac/Shell/DesktopPanelBridge.h>
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneApplicationInstance.h>
#include <KestraneMac/Shell/KestraneMainWindow.h>
#include <KestraneMac/Shell/KestraneTrayItem.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneMac/Shell/MenuBarStatusView.h>
#include <KestraneMac/Shell/WindowBackingStore.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneMac/Views/Capture/ActiveCaptureWorkspace.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/Capture/CaptureElapsedTicker.h>
#include <KestraneMac/Views/DesktopShell/FeedWorkspace.h>
#include <KestraneMac/Views/LivingCapture/LivingCaptureConfiguration.h>
#include <KestraneMac/Views/LivingCapture/MeetingLivingArtifactWorkspace.h>
#include <KestraneMac/Views/SignIn/LoginView.h>
#include <KestraneMac/Views/Capture/MacAppModelCaptureScreens.h>
#include <KestraneMac/Views/MeetingWorkspace/MacAppModelMeetingWorkspace.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>

#include <KestraneFoundation/StartupDeferral.h>

#include <QCoreApplication>
#include <QCoroTask>

#include <QDBusConnection>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

namespace KestraneMac {

// The name is the bundle identifier plus a fixed suffix, so "org.example.App" gives
// "org.example.App.SignInCallback". A later start must pass this same name to
// KestraneApplicationInstance::handOver, or its callback misses the receiver registered by the
// constructor.
QString KestraneApplicationShell::signInCallbackService(const QString& bundleIdentifier)
{
    return bundleIdentifier + QStringLiteral(".SignInCallback");
}

// The order of the steps matters: factories and adapters take raw pointers and references to
// objects made further up, while a few lambdas read members that are filled further down and so
// must not run before the constructor returns.
KestraneApplicationShell::KestraneApplicationShell(Options options, QObject* parent)
    : QObject(parent)
{
    // The delegate first, as the platform makes it before anything else.
    m_delegate = std::make_unique<KestraneAppDelegate>(options.defaults);
    // Fusion with its light palette before any widget is made.
    m_delegate->applicationWillFinishLaunching();
    // The hold has to come before the graph, whose constructor already queues the native host
    // installation with afterFirstFrame.
    if (options.deferUntilFirstFrame)
        KestraneFoundation::StartupDeferral::hold();
    // Moves the graph's own options out; the remaining members of `options`, such as `instance`
    // and `useTray`, are still read below.
    m_graph = std::make_unique<KestraneApplicationGraph>(std::move(options.graph));
    MacAppModel& model = m_graph->model();
    CaptureCoordinator& capture = m_graph->capture();

    // Made whether or not there is an instance: the login view, the note pages and openURL use
    // this one session too.
    m_webAuthentication = std::make_unique<WebAuthenticationSession>();
    m_instance = options.instance;
    if (m_instance) {
        // A later start hands its URLs over through the claimed name.
        m_instance->openURL = [this](const QUrl& url) { return openURL(url); };
        // m_mainWindow is still null here. The lambda looks it up when it is called, which happens
        // from the event loop after construction.
        m_instance->showMainWindow = [this] { m_mainWindow->bringForward(); };
        m_signInForwarder = std::make_unique<SignInCallbackForwarder>(signInCallbackService(m_graph->bundleIdentifier()),
                                                                      m_webAuthentication.get());
        // A callback comes only from a sign-in begun in the window: its
        // receiver's two calls to the bus wait for the first frame.
        KestraneFoundation::StartupDeferral::afterFirstFrame(this, [this] { m_signInForwarder->registerReceiver(); });
    }

    // The capture verbs the panels, the status menu, the commands and the
    // recovery checkpoint reach the model through.
    MacAppModel* held = &model;
    // The verbs hold the model as a raw pointer, so none may be called once the graph is gone.
    // They are filled in before the adapters below receive them.
    m_verbs.quickStartCapture = [held](CaptureMode mode) { held->quickStartCapture(mode, QString(), std::nullopt); };
    m_verbs.presentCapture = [held](std::optional<CaptureMode> mode) { held->presentCapture(mode); };
    m_verbs.captureCalendarEvent = [held](const CalendarEvent& event, bool join) { held->captureCalendarEvent(event, join); };
    m_verbs.captureMeeting = [held](const std::optional<MeetingCandidate>& candidate, bool join) {
        held->captureMeeting(candidate, join);
    };
    m_verbs.finishCapture = [held] { return held->finishCapture(); };
    m_verbs.persistActiveCaptureRecovery = [held] { return held->persistActiveCaptureRecovery(); };

    m_panelModel = std::make_unique<MacAppModelPanelModel>(model, capture, m_graph->meetingDetector(), m_verbs);
    m_statusModel = std::make_unique<MacAppModelStatusModel>(model, &capture, m_verbs, &m_graph->calendar(), &m_graph->phone());
    m_recovery = std::make_unique<MacAppModelCaptureRecovery>(capture, m_verbs);
    // The delegate borrows this pointer; the destructor takes it back before the members are
    // destroyed.
    m_delegate->captureRecovery = m_recovery.get();

    MacAppModelCaptureScreens::Actions screenActions;
    screenActions.requestQuit = [delegate = m_delegate.get()] { delegate->requestQuit(); };
    // m_captureScreens is assigned by the next statement, so the lambda goes through `this`
    // instead of copying a pointer that would still be null. It must not be called while the
    // screens' model is being constructed.
    screenActions.loadOrganizationDirectory = [this, held] { m_captureScreens->keep(held->loadOrganizationDirectory()); };
    m_captureScreens = std::make_unique<MacAppModelCaptureScreens>(model, std::move(screenActions));
    // The capture sheet's meeting suggestion follows the calendar.
    connect(&m_graph->calendar(), &CalendarCoordinator::eventsChanged, m_captureScreens.get(),
            &CaptureScreenModel::calendarEventsChanged);

    m_meetingWorkspace = std::make_unique<MacAppModelMeetingWorkspace>(model, m_graph->meetingAssistant(),
                                                                       &m_graph->meetSpeakerBridge());

    // The window's view of the capture and the floating recorder show one time.
    m_elapsedTicker = std::make_unique<CaptureElapsedTicker>();
    // The pointers are captured by value, so copies of this factory stay usable for as long as the
    // screens' model and the ticker live. Each call makes a new workspace that belongs to the
    // given parent.
    m_makeLiveCaptureView = [screens = m_captureScreens.get(), ticker = m_elapsedTicker.get()](QWidget* parent) {
        ActiveCaptureWorkspace::Seams seams;
        seams.ticker = ticker;
        return new ActiveCaptureWorkspace(*screens, std::move(seams), parent);
    };
    // A note's page, in a project's detail column and beside the notes list:
    // the capture guides, a living note's documents, the main assistant for
    // the note's questions and the shell's one web sign-in for its calendar.
    const ProjectDetailFactory makeDetail = [this, &model](QWidget* parent) -> QWidget* {
        // The seams are built anew on each call because they are moved into the view, while the
        // objects they point to are shared between pages.
        RemoteArtifactDetailSeams detail;
        detail.guides = CaptureGuideViewEnvironment::of(m_graph->captureGuides(), model);
        detail.makeLivingWorkspace = detailLivingArtifactWorkspace(model);
        detail.hero.assistant = &m_graph->assistant();
        detail.calendarLink.calendar = &m_graph->calendar();
        detail.calendarLink.webAuthentication = m_webAuthentication.get();
        return new ArtifactDetailView(model, std::move(detail), parent);
    };
    // `model` is a reference already, so capturing it by reference binds to the graph's object and
    // not to a local of the constructor; the factory can therefore run after the constructor has
    // returned. makeDetail is copied in for the same reason.
    const FeedWorkspaceFactory makeFeed = [this, &model, makeDetail](QWidget* parent) -> QWidget* {
        FeedWorkspace::Seams seams;
        seams.makeLiveCapture = m_makeLiveCaptureView;
        seams.makeDetail = makeDetail;
        seams.rows.phone = &m_graph->phone();
        return new FeedWorkspace(model, std::move(seams), parent);
    };
    KestraneAppDelegate* delegate = m_delegate.get();
    // Quitting from the update controls and from the settings goes through the delegate's gate, so
    // a capture in progress can still stop it.
    const auto requestQuit = [delegate] { delegate->requestQuit(); };
    m_desktopShell.updates = &m_graph->updates();
    // The same question the graph gives the update coordinator, asked anew on each call, so both
    // follow the model's current state.
    m_desktopShell.updateInputs.canTerminateSafely = [&model] { return model.terminationSafety().canTerminateSafely(); };
    m_desktopShell.updateInputs.blockedUpdateMessage = [&model] { return model.blockedUpdateMessage(); };
    m_desktopShell.updateInputs.requestQuit = requestQuit;
    m_desktopShell.captureScreens = m_captureScreens.get();
    m_desktopShell.livingCaptureConfiguration = [&model] { return new LivingCaptureConfiguration(model); };
    m_desktopShell.workspaces.makeFeedWorkspace = makeFeed;
    m_desktopShell.workspaces.makeProjectDetail = makeDetail;
    m_desktopShell.workspaces.assistant = &m_graph->assistant();
    m_desktopShell.workspaces.calendar = &m_graph->calendar();
    m_desktopShell.workspaces.phone = &m_graph->phone();
    m_desktopShell.workspaces.webAuthentication = m_webAuthentication.get();
    m_desktopShell.workspaces.updates = &m_graph->updates();
    m_desktopShell.workspaces.settings.requestQuit = requestQuit;
    // Filled by position: an entry added or moved here must match the order in which Context
    // declares its members. The desktop factory reads m_desktopShell when it runs, so that member
    // has to be complete before the window asks for its first view.
    KestraneMainWindow::Context context{
        model,
        m_graph->updates(),
        *m_delegate,
        m_graph->displayName(),
        [&model, web = m_webAuthentication.get()](QWidget* parent) { return new LoginView(model, *web, parent); },
        m_verbs,
        // Until the tray is known (below) the Window menu has no status item.
        std::function<void()>(),
        [this, &model](QWidget* parent) { return new DesktopShellView(model, m_desktopShell, parent); },
        &m_graph->phone(),
        [this, &model](QWidget* parent) {
            MeetingWorkspaceView::Seams seams;
            seams.guides = CaptureGuideViewEnvironment::of(m_graph->captureGuides(), model);
            seams.makeLivingWorkspace = meetingLivingArtifactWorkspace(model);
            seams.ticker = m_elapsedTicker.get();
            return new MeetingWorkspaceView(*m_meetingWorkspace, std::move(seams), parent);
        },
    };
    m_mainWindow = std::make_unique<KestraneMainWindow>(std::move(context));
    KestraneMainWindow* window = m_mainWindow.get();
    m_delegate->activate = [window] { window->bringForward(); };
    connect(window, &KestraneMainWindow::firstFrameDrawn, m_delegate.get(), &KestraneAppDelegate::applyApplicationIcon);
    // Asks whether a hold is in place instead of reading the option, so one taken before this
    // constructor is released as well. The single-shot connection keeps a later emission from
    // releasing twice. The icon's connection was made first, so its slot runs before the deferred
    // work is let go.
    if (KestraneFoundation::StartupDeferral::isHeld())
        connect(window, &KestraneMainWindow::firstFrameDrawn, this, [] { KestraneFoundation::StartupDeferral::release(); },
                Qt::SingleShotConnection);

    // The panels follow the model for the whole run, with or without the window.
    DesktopPanelBridge::Seams panelSeams;
    panelSeams.ticker = m_elapsedTicker.get();
    // A hidden window gives an empty rectangle, so the panels have nothing to keep clear of.
    panelSeams.keepClearOf = [window] { return window->isVisible() ? window->frameGeometry() : QRect(); };
    panelSeams.titleBarOf = [window] {
        if (!window->isVisible())
            return QRect();
        // The window manager's frame above the window's own area.
        const QRect frame = window->frameGeometry();
        // The height is the gap between the frame's top and the content's top: a frame at 100 with
        // content at 128 gives a bar of 28. Without window decorations both are equal and the
        // height is 0.
        return QRect(frame.left(), frame.top(), frame.width(), window->geometry().top() - frame.top());
    };
    m_panels = std::make_unique<DesktopPanelBridge>(*m_panelModel, std::move(panelSeams));
    m_panels->attachPhone(model, m_graph->phone(), [window] { window->bringForward(); });
    // Whether the desktop has a tray is asked of the session bus and the X
    // server: the item (or, without one, the Window menu's status item)
    // comes once the first frame is drawn.
    KestraneFoundation::StartupDeferral::afterFirstFrame(this, [this, useTray = options.useTray] {
        // useTray is tested first, so the desktop is not asked about a tray when the option is
        // off. One of the two ways to the status menu is set up, and both end in openStatusMenu.
        if (useTray && KestraneTrayItem::isAvailable())
            makeTrayItem();
        else
            m_mainWindow->setOpenStatusMenu([this] { openStatusMenu(); });
    });
}

// The item takes its inputs through a closure over the model, and changes of the capture phase,
// the pending captures and the calendar's events tell it to refresh. The tray is the receiver of
// these connections, so they end when it is destroyed.
void KestraneApplicationShell::makeTrayItem()
{
    const MacAppModel* held = &m_graph->model();
    m_tray = std::make_unique<KestraneTrayItem>([held] { return trayItemInputsOf(*held); });
    KestraneTrayItem* tray = m_tray.get();
    connect(&m_graph->capture(), &CaptureCoordinator::phaseChanged, tray, &KestraneTrayItem::refresh);
    connect(&m_graph->model(), &MacAppModel::pendingCapturesChanged, tray, &KestraneTrayItem::refresh);
    connect(&m_graph->calendar(), &CalendarCoordinator::eventsChanged, tray, &KestraneTrayItem::refresh);
    connect(tray, &KestraneTrayItem::activated, this, &KestraneApplicationShell::openStatusMenu);
}

KestraneApplicationShell::~KestraneApplicationShell()
{
    // The instance is not owned here and its closures capture `this`. Once they are empty, a late
    // OpenURL from the bus answers false and ShowMainWindow does nothing.
    if (m_instance) {
        m_instance->openURL = nullptr;
        m_instance->showMainWindow = nullptr;
    }
    m_delegate->captureRecovery = nullptr;
    // The view was created without a parent, so it is deleted by hand, while the status model it
    // refers to still exists. If the menu was never opened the pointer is null and the delete does
    // nothing.
    delete m_statusView.data();
}

void KestraneApplicationShell::launch(const QStringList& urls)
{
    // Installed before the window is shown, so state changes and SIGTERM are already wired when
    // the user can first act.
    m_delegate->install();
    m_mainWindow->show();
    WindowBackingStore::prepare(*m_mainWindow);
    m_delegate->applicationDidFinishLaunching(m_mainWindow.get());
    for (const QString& argument : urls) {
        // The arguments may hold more than links. A plain word or a "--flag" parses as a relative
        // URL without a scheme and is skipped, as handOver does for a later start.
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty())
            openURL(url);
    }
}

// The result tells whether the link was taken. It travels back over the bus when a later start
// sent the link; launch ignores it.
bool KestraneApplicationShell::openURL(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("dravenlok"), Qt::CaseInsensitive) == 0)
        return m_webAuthentication->deliverCallback(url);
    // Links the model does not take are ignored without a message.
    return m_graph->model().handleSharedArtifactURL(url);
}

// The view is created at the first opening and reused afterwards, with its content rebuilt each
// time.
void KestraneApplicationShell::openStatusMenu()
{
    if (!m_statusView) {
        MenuBarStatusView::Actions actions{
            [this] { m_mainWindow->bringForward(); },
            [this] { m_delegate->requestQuit(); },
            {},
            m_graph->displayName(),
        };
        m_statusView = new MenuBarStatusView(*m_statusModel, std::move(actions));
        m_statusView->setWindowFlags(Qt::Popup);
    }
    // Rebuilding and resizing come before the placement, which uses the view's width and height.
    m_statusView->rebuild();
    m_statusView->adjustSize();
    // Under the tray item when the tray tells where it is, else near the top
    // right of the primary screen where such items sit.
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The fixed rectangle only keeps the arithmetic below defined when no screen is connected.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // Without a tray item or its icon this is a null rectangle, which isValid rejects. The same
    // path serves a tray that does not report its geometry.
    QRect anchor = m_tray && m_tray->icon() ? m_tray->icon()->geometry() : QRect();
    QPoint at;
    if (anchor.isValid())
        at = QPoint(anchor.center().x() - m_statusView->width() / 2, anchor.bottom() + 4);
    else
        at = QPoint(available.right() - m_statusView->width() - 12, available.top() + 12);
    // Keeps the menu on the primary screen. With an available area of 1920 by 1056 at (0, 24), a
    // 300 wide menu under a 24 pixel icon at x 1800 starts at 1811 - 150 = 1661 and is pulled back
    // to 1919 - 300 = 1619. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp does not allow.
    at.setX(std::clamp(at.x(), available.left(), std::max(available.left(), available.right() - m_statusView->width())));
    // A tray at the bottom edge puts the menu below the screen, and this lifts it back up. A menu
    // taller than the area starts at its top, so the first entries stay visible.
    at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - m_statusView->height())));
    m_statusView->move(at);
    m_statusView->show();
    m_statusView->raise();
}

} // namespace KestraneMac
