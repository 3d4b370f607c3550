/*
 * Carries the application through its life: appearance and icon, the main window's first size and
 * kept geometry, closing duplicate main windows, and ending. What it cannot decide itself it asks
 * through optional callbacks such as canTerminate, each tested before use. An ordinary quit and a
 * session end both go through applicationShouldTerminate, while SIGTERM skips that question.
 * applicationWillTerminate is the last step, where a running capture gets its recovery checkpoint.
 * install connects the signals and needs the application object to exist.
 */
#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/KestraneApplicationStyle.h>

#include <KestraneDesignSystem/KestraneTheme.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QSessionManager>
#include <QSettings>
#include <QSocketNotifier>
#include <QStyle>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace KestraneMac {

namespace KestraneAppDelegateDetail {

// SIGTERM reaches the event loop through a socket pair: the handler only writes.
int sigtermSockets[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, and write is one. It receives no
// context, which is why the sockets are globals.
void appDelegateOnSigterm(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(sigtermSockets[0], &byte, 1);
}

// Accepts "main" and "main-2" but not "mainly".
bool isMainWindowIdentifier(const QString& identifier)
{
    return identifier == QLatin1String("main") || identifier.startsWith(QLatin1String("main-"));
}

} // namespace KestraneAppDelegateDetail

const QString KestraneAppDelegate::initialWindowSizeAppliedKey = QStringLiteral("kestrane.desktop.initialWindowSizeApplied");
const QString KestraneAppDelegate::mainWindowGeometryKey = QStringLiteral("kestrane.desktop.mainWindowGeometry");

// Settings passed in are borrowed and must outlive the delegate; with null it creates its own, so
// defaults() always has one of the two to return.
KestraneAppDelegate::KestraneAppDelegate(QSettings* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
    if (!m_defaults)
        m_ownDefaults = std::make_unique<QSettings>();
    terminate = [] { QCoreApplication::quit(); };
}

// Gives SIGTERM its default effect back, as the notifier that reads the socket goes with this
// object and the signal would otherwise do nothing.
KestraneAppDelegate::~KestraneAppDelegate()
{
    if (m_handlesSigterm)
        ::signal(SIGTERM, SIG_DFL);
}

QSettings& KestraneAppDelegate::defaults() const
{
    return m_defaults ? *m_defaults : *m_ownDefaults;
}

void KestraneAppDelegate::applicationWillFinishLaunching()
{
    // Light whatever the desktop's theme: Fusion with its own light palette.
    QApplication::setStyle(new KestraneApplicationStyle);
    // Takes the palette from the style just set, so the style has to come first.
    QApplication::setPalette(QApplication::style()->standardPalette());
    // Then the design system's defaults over it: the interface face for every
    // widget from the start (a menu, or a field laid out before its font is
    // set, never reads in the desktop's default font, which would load a
    // second font file for a few words) and the tokens' colours.
    KestraneTheme::install();
}

std::optional<QIcon> KestraneAppDelegate::applicationIconIn(const std::optional<QString>& resourcesFolder)
{
    if (!resourcesFolder)
        return std::nullopt;
    QImage icon(QDir(*resourcesFolder).filePath(QStringLiteral("KestraneIcon.png")));
    if (icon.isNull())
        return std::nullopt;
    // Only shrinks, keeping the proportions: an icon twice as wide as high ends at the largest
    // side by half of it.
    if (icon.width() > largestIconSide || icon.height() > largestIconSide)
        icon = icon.scaled(largestIconSide, largestIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return QIcon(QPixmap::fromImage(std::move(icon)));
}

void KestraneAppDelegate::applyApplicationIcon()
{
    if (const auto icon = applicationIconIn(KestranePlatform::ApplicationBundle::main().resourcesPath()))
        QApplication::setWindowIcon(*icon);
}

void KestraneAppDelegate::applicationDidFinishLaunching(QWidget* mainWindow)
{
    if (activate)
        activate();
    QPointer<KestraneAppDelegate> self(this);
    QPointer<QWidget> window(mainWindow);
    // The default size is for a first launch only: neither the flag nor a kept geometry may exist.
    // The work is queued and so runs after this method returns; the QPointer turns null if the
    // window is deleted before that.
    if (!defaults().value(initialWindowSizeAppliedKey, false).toBool() && !defaults().contains(mainWindowGeometryKey))
        QMetaObject::invokeMethod(
            this,
            [this, window] {
                applyInitialWindowSize(window);
                defaults().setValue(initialWindowSizeAppliedKey, true);
            },
            Qt::QueuedConnection);
    // Posted to the application object, not to this one, so Qt does not drop the call when the
    // delegate is deleted; hence the test of `self`.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self] {
            if (self)
                self->removeRestoredDuplicateMainWindows();
        },
        Qt::QueuedConnection);
}

void KestraneAppDelegate::keepMainWindowGeometry(const QWidget& window)
{
    defaults().setValue(mainWindowGeometryKey, window.saveGeometry());
}

// False when nothing was kept or Qt rejects the bytes, so the caller can tell that the window was
// not restored.
bool KestraneAppDelegate::restoreMainWindowGeometry(QWidget& window) const
{
    const QByteArray kept = defaults().value(mainWindowGeometryKey).toByteArray();
    return !kept.isEmpty() && window.restoreGeometry(kept);
}

void KestraneAppDelegate::applyInitialWindowSize(QWidget* mainWindow)
{
    if (!mainWindow)
        return;
    mainWindow->resize(1280, 820);
    if (const QScreen* screen = mainWindow->screen() ? mainWindow->screen() : QGuiApplication::primaryScreen()) {
        // The frame includes the title bar, and move() places the frame's corner, so the window is
        // centred with its decorations.
        QRect frame = mainWindow->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        mainWindow->move(frame.topLeft());
    }
}

// Only decides and touches no window. It keeps the first key window among the candidates, or the
// first candidate when none is key, and lists the others by index. For "main", a panel and a key
// "main-2" it keeps 2 and closes 0. With fewer than two candidates the plan is empty and `keep`
// unset.
KestraneAppDelegate::DuplicateRemoval
KestraneAppDelegate::planDuplicateMainWindowRemoval(const std::vector<KestraneRestoredWindow>& windows)
{
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < windows.size(); ++i)
        if (!windows[i].isPanel && windows[i].canBecomeMain
            && KestraneAppDelegateDetail::isMainWindowIdentifier(windows[i].identifier))
            candidates.push_back(i);
    if (candidates.size() < 2)
        return {};
    DuplicateRemoval plan;
    plan.keep = candidates.front();
    for (const auto index : candidates)
        if (windows[index].isKey) {
            plan.keep = index;
            break;
        }
    for (const auto index : candidates)
        if (index != *plan.keep)
            plan.close.push_back(index);
    return plan;
}

// The two lists are filled in step, so an index in the plan means the same window in both. Hidden
// windows cannot become main here, so they are neither counted nor closed.
void KestraneAppDelegate::removeRestoredDuplicateMainWindows()
{
    std::vector<QWidget*> widgets;
    std::vector<KestraneRestoredWindow> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        widgets.push_back(widget);
        const Qt::WindowFlags type = widget->windowType();
        windows.push_back(KestraneRestoredWindow{widget->objectName(),
                                                 type == Qt::Tool || type == Qt::Popup || type == Qt::ToolTip,
                                                 widget->isWindow() && widget->isVisible(),
                                                 widget->isActiveWindow()});
    }
    const auto plan = planDuplicateMainWindowRemoval(windows);
    if (!plan.keep)
        return;
    for (const auto index : plan.close)
        widgets[index]->close();
    QWidget* kept = widgets[*plan.keep];
    kept->raise();
    kept->activateWindow();
}

// The veto comes first: when canTerminate says no, the blocked callback runs and the application
// comes forward. Otherwise onSafeTermination may return true to hold this quit back as well. An
// unset canTerminate counts as consent.
KestraneAppDelegate::TerminateReply KestraneAppDelegate::applicationShouldTerminate()
{
    if (canTerminate && !canTerminate()) {
        if (onBlockedTermination)
            onBlockedTermination();
        if (activate)
            activate();
        return TerminateReply::cancel;
    }
    if (onSafeTermination && onSafeTermination())
        return TerminateReply::cancel;
    return TerminateReply::terminateNow;
}

void KestraneAppDelegate::requestQuit()
{
    if (applicationShouldTerminate() == TerminateReply::terminateNow && terminate)
        terminate();
}

void KestraneAppDelegate::commitDataRequest(QSessionManager& manager)
{
    if (applicationShouldTerminate() == TerminateReply::cancel && manager.allowsInteraction())
        manager.cancel();
    // A session end that does not let us cancel goes on; aboutToQuit keeps the capture.
}

void KestraneAppDelegate::applicationDidBecomeActive()
{
    if (onApplicationActivityChanged)
        onApplicationActivityChanged(true);
}

void KestraneAppDelegate::applicationDidResignActive()
{
    if (onApplicationActivityChanged)
        onApplicationActivityChanged(false);
}

// SIGTERM handling calls this directly and aboutToQuit can call it again; m_exitPreserved lets the
// checkpoint be written only once.
void KestraneAppDelegate::applicationWillTerminate()
{
    if (m_exitPreserved || !captureRecovery || !canTerminate || canTerminate())
        return;
    m_exitPreserved = true;
    qCWarning(KestraneLog::app(), "Quitting while a capture runs; writing its recovery checkpoint");
    captureRecovery->persistActiveCaptureRecoveryBeforeExit();
}

void KestraneAppDelegate::install()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    // Reports only real changes. The shared optional starts empty, so the first state is always
    // passed on; after that a move from inactive to hidden stays silent, as both count as not
    // active.
    connect(application, &QGuiApplication::applicationStateChanged, this,
            [this, active = std::make_shared<std::optional<bool>>()](Qt::ApplicationState state) {
                const bool isActive = state == Qt::ApplicationActive;
                if (*active == isActive)
                    return;
                *active = isActive;
                if (isActive)
                    applicationDidBecomeActive();
                else
                    applicationDidResignActive();
            });
    // Direct, because the session manager is passed by reference and the answer must be given
    // before the signal returns.
    connect(application, &QGuiApplication::commitDataRequest, this, &KestraneAppDelegate::commitDataRequest,
            Qt::DirectConnection);
    connect(application, &QCoreApplication::aboutToQuit, this, &KestraneAppDelegate::applicationWillTerminate);

    namespace D = KestraneAppDelegateDetail;
    // The pair is made once per process and reused by a later install. If it cannot be made,
    // SIGTERM keeps its present effect.
    if (D::sigtermSockets[0] == -1 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, D::sigtermSockets) != 0)
        return;
    {
        auto* notifier = new QSocketNotifier(D::sigtermSockets[1], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            // Takes the byte out of the socket; left there, it would make the notifier fire again
            // and again.
            [[maybe_unused]] const auto read = ::read(KestraneAppDelegateDetail::sigtermSockets[1], &byte, 1);
            // A SIGTERM cannot be refused: end now; aboutToQuit keeps the capture.
            qCInfo(KestraneLog::app(), "Terminating on SIGTERM");
            applicationWillTerminate();
            if (terminate)
                terminate();
        });
        // Installed last, when the sockets and the notifier are ready for it. SA_RESTART lets
        // interrupted system calls that support it resume instead of failing.
        struct sigaction action {};
        action.sa_handler = D::appDelegateOnSigterm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        m_handlesSigterm = ::sigaction(SIGTERM, &action, nullptr) == 0;
    }
}

} // namespace KestraneMac
