#include <KestraneMac/Shell/KestraneMainWindow.h>

#include <KestraneMac/Phone/PhoneCoordinator.h>

#include <QPointer>

#include <KestraneMac/Shell/KestraneAppDelegate.h>
#include <KestraneMac/Shell/MainWindowModeBridge.h>
#include <KestraneMac/App/MacAppModel.h>
#include <KestraneDesignSystem/KestraneAlert.h>
#include <KestraneMac/Updates/KestraneUpdateCoordinator.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideCommandRegistry.h>

#include <KestraneFoundation/StartupDeferral.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QApplication>
#include <QTimer>
#include <QUndoStack>
#include <QWindow>

namespace KestraneMac {

const QString KestraneMainWindow::screenAudioRestartMessage = QStringLiteral(
    "If Screen & System Audio access is enabled in System Settings, quit and reopen Kestrane, then start the capture again.");

KestraneMainWindow::KestraneMainWindow(Context context, QWidget* parent)
    : QMainWindow(parent)
    , m_context(std::move(context))
    , m_root(new RootView(m_context.model, m_context.makeLoginView, m_context.makeDesktopShell, this,
                          m_context.makeMeetingWorkspace))
    , m_undoStack(new QUndoStack(this))
    , m_modeBridge(new MainWindowModeBridge(this, this))
{
    setObjectName(QStringLiteral("main"));
    // The oldest changes leave the stack first, so a long session keeps a
    // bounded history.
    m_undoStack->setUndoLimit(undoLimit);
    setWindowTitle(m_context.displayName);
    m_root->setWindowName(m_context.displayName);
    setCentralWidget(m_root);
    resize(1280, 820);
    // Where the user left it last time; the window manager keeps a position
    // the application set, where it would place a fresh window anew.
    m_context.delegate.restoreMainWindowGeometry(*this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (isVisible())
            m_context.delegate.keepMainWindowGeometry(*this);
    });
    // The menus (their titles' layout, glyphs and the bar's own font) wait
    // for the first frame, which shows the launching view without them.
    CaptureGuideCommandRegistry::shared().setUndoStack(this, m_undoStack);
    KestraneFoundation::StartupDeferral::afterFirstFrame(this, [this] {
        buildMenus();
        updateCommands();
    });

    MacAppModel& model = m_context.model;
    connect(&model, &MacAppModel::alertMessageChanged, this, &KestraneMainWindow::updateAlerts);
    // The phone's call errors: shown while set, cleared when dismissed.
    if (PhoneCoordinator* phone = m_context.phone) {
        QPointer<PhoneCoordinator> held(phone);
        connect(phone, &PhoneCoordinator::callErrorMessageChanged, this, [this, held] {
            if (!held)
                return;
            if (!held->callErrorMessage()) {
                if (m_phoneAlert && m_phoneAlert->isVisible())
                    m_phoneAlert->hide();
                return;
            }
            KestraneAlert* alert = phoneAlert();
            alert->setText(*held->callErrorMessage());
            if (!alert->isVisible())
                alert->open();
        });
    }

    // A hide undone under another account (or after signing out) would
    // restore nothing of what the window shows.
    connect(&model, &MacAppModel::artifactSessionGenerationChanged, m_undoStack, &QUndoStack::clear);
    for (auto signal : {&MacAppModel::isAuthenticatedChanged, &MacAppModel::isRefreshingChanged})
        connect(&model, signal, this, &KestraneMainWindow::updateCommands);
    // The capture phase reaches the model through its termination safety.
    connect(&model, &MacAppModel::terminationSafetyChanged, this, &KestraneMainWindow::updateCommands);
    connect(&m_context.updates, &KestraneUpdateCoordinator::canCheckForUpdatesChanged, this,
            &KestraneMainWindow::updateCommands);
    // While a meeting capture runs the window takes the narrow meeting layout
    // at the screen's edge; afterwards its frame and minimum size come back.
    setMinimumSize(1180, 700);
    connect(&model, &MacAppModel::isMeetingWorkspacePresentedChanged, this,
            [this] { m_modeBridge->update(m_context.model.isMeetingWorkspacePresented()); });
    if (model.isMeetingWorkspacePresented())
        m_modeBridge->update(true);
    updateCommands();
    updateAlerts();

    // Bootstrap restores the session once; showing the window again must
    // not restore it a second time under a signed-in user.
    connect(this, &KestraneMainWindow::firstFrameDrawn, this, [this] {
        m_bootstrapStarted = true;
        // The update check (its TLS set-up alone outlasts the frame) also waits.
        m_context.updates.start();
        MacAppModel* model = &m_context.model;
        QCoro::connect(model->bootstrap(), QCoreApplication::instance(), [] {});
        // The activation that came with the first showing is handed over now.
        m_context.delegate.onApplicationActivityChanged = [model](bool isActive) {
            model->applicationActivityChanged(isActive);
        };
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            model->applicationActivityChanged(true);
    });
}

KestraneMainWindow::~KestraneMainWindow()
{
    // Live-notes blocks withdraw from the registry as the window's widgets are
    // hidden, after this part of the window has gone: its menus hear no more.
    disconnect(&CaptureGuideCommandRegistry::shared(), nullptr, this, nullptr);
    disconnect(qApp, nullptr, this, nullptr);
    // The bridge puts the window back while the window is still whole.
    delete m_modeBridge;
}

void KestraneMainWindow::setOpenStatusMenu(std::function<void()> open)
{
    m_context.openStatusMenu = std::move(open);
    if (m_statusMenu)
        m_statusMenu->setVisible(static_cast<bool>(m_context.openStatusMenu));
}

void KestraneMainWindow::buildMenus()
{
    MacAppModel& model = m_context.model;
    QMenu* application = menuBar()->addMenu(m_context.displayName);
    application->setObjectName(QStringLiteral("applicationMenu"));
    m_checkForUpdates = application->addAction(QStringLiteral("Check for Updates…"));
    m_checkForUpdates->setObjectName(QStringLiteral("checkForUpdates"));
    connect(m_checkForUpdates, &QAction::triggered, this, [this] { m_context.updates.checkForUpdates(); });
    application->addSeparator();
    m_quit = application->addAction(QStringLiteral("Quit ") + m_context.displayName);
    m_quit->setObjectName(QStringLiteral("quit"));
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    m_quit->setMenuRole(QAction::QuitRole);
    connect(m_quit, &QAction::triggered, this, [this] { m_context.delegate.requestQuit(); });

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    m_newCapture = file->addAction(QStringLiteral("New Capture"));
    m_newCapture->setObjectName(QStringLiteral("newCapture"));
    m_newCapture->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(m_newCapture, &QAction::triggered, this, [this] {
        if (m_context.verbs.presentCapture)
            m_context.verbs.presentCapture(std::nullopt);
    });
    m_refresh = file->addAction(QStringLiteral("Refresh Notes"));
    m_refresh->setObjectName(QStringLiteral("refreshNotes"));
    m_refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(m_refresh, &QAction::triggered, this, [&model] {
        QCoro::connect(model.refresh(), QCoreApplication::instance(), [] {});
    });

    // Edit: the window's undo stack, the pasteboard commands of the focused
    // field, then the live-notes group.
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    m_undo = m_undoStack->createUndoAction(this, QStringLiteral("Undo"));
    m_undo->setObjectName(QStringLiteral("undo"));
    m_undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    edit->addAction(m_undo);
    m_redo = m_undoStack->createRedoAction(this, QStringLiteral("Redo"));
    m_redo->setObjectName(QStringLiteral("redo"));
    m_redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addAction(m_redo);
    edit->addSeparator();
    const auto pasteboard = [&](const QString& title, const QString& name, QKeySequence::StandardKey key, const char* slot) {
        QAction* action = edit->addAction(title);
        action->setObjectName(name);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [slot] {
            if (QWidget* focused = QApplication::focusWidget())
                QMetaObject::invokeMethod(focused, slot);
        });
    };
    pasteboard(QStringLiteral("Cut"), QStringLiteral("cut"), QKeySequence::Cut, "cut");
    pasteboard(QStringLiteral("Copy"), QStringLiteral("copy"), QKeySequence::Copy, "copy");
    pasteboard(QStringLiteral("Paste"), QStringLiteral("paste"), QKeySequence::Paste, "paste");
    edit->addSeparator();
    addLiveNotesCommand(edit, CaptureGuideCommand::copyText, QStringLiteral("Copy Text"), QStringLiteral("liveNotes.copyText"),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    addLiveNotesCommand(edit, CaptureGuideCommand::hideItem, QStringLiteral("Hide Item"), QStringLiteral("liveNotes.hideItem"),
                        QKeySequence(Qt::CTRL | Qt::Key_Backspace));
    addLiveNotesCommand(edit, CaptureGuideCommand::restoreHidden, QStringLiteral("Restore Hidden Items"),
                        QStringLiteral("liveNotes.restoreHidden"), QKeySequence());
    QMenu* liveNotes = menuBar()->addMenu(QStringLiteral("Live Notes"));
    liveNotes->setObjectName(QStringLiteral("liveNotesMenu"));
    addLiveNotesCommand(liveNotes, CaptureGuideCommand::showSource, QStringLiteral("Show Source"),
                        QStringLiteral("liveNotes.showSource"), QKeySequence(Qt::CTRL | Qt::Key_I));
    addLiveNotesCommand(liveNotes, CaptureGuideCommand::toggleInspector, QStringLiteral("Show or Hide Inspector"),
                        QStringLiteral("liveNotes.toggleInspector"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    liveNotes->addSeparator();
    addLiveNotesCommand(liveNotes, CaptureGuideCommand::addNote, QStringLiteral("Add Note…"), QStringLiteral("liveNotes.addNote"),
                        QKeySequence());
    addLiveNotesCommand(liveNotes, CaptureGuideCommand::retrySync, QStringLiteral("Retry Sync"),
                        QStringLiteral("liveNotes.retrySync"), QKeySequence());
    connect(&CaptureGuideCommandRegistry::shared(), &CaptureGuideCommandRegistry::changed, this,
            &KestraneMainWindow::updateLiveNotesCommands);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &KestraneMainWindow::updateLiveNotesCommands);
    updateLiveNotesCommands();

    QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
    window->setObjectName(QStringLiteral("windowMenu"));
    // Without a tray (as on GNOME) the status menu opens from here.
    m_statusMenu = window->addAction(QStringLiteral("Menu Bar Status"));
    m_statusMenu->setObjectName(QStringLiteral("statusMenu"));
    m_statusMenu->setVisible(static_cast<bool>(m_context.openStatusMenu));
    connect(m_statusMenu, &QAction::triggered, this, [this] {
        if (m_context.openStatusMenu)
            m_context.openStatusMenu();
    });
}

QAction* KestraneMainWindow::addLiveNotesCommand(QMenu* menu, CaptureGuideCommand command, const QString& title,
                                                 const QString& name, const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    // The record is read again when chosen: the block may have changed since the menu was drawn.
    connect(action, &QAction::triggered, this, [this, command] {
        CaptureGuideCommandRegistry::perform(command, CaptureGuideCommandRegistry::shared().actions(this));
    });
    m_liveNotes[command] = action;
    return action;
}

QAction* KestraneMainWindow::liveNotesAction(CaptureGuideCommand command) const
{
    const auto found = m_liveNotes.find(command);
    return found == m_liveNotes.end() ? nullptr : found->second;
}

void KestraneMainWindow::updateLiveNotesCommands()
{
    const auto actions = CaptureGuideCommandRegistry::shared().actions(this);
    for (const auto& [command, action] : m_liveNotes)
        action->setEnabled(CaptureGuideCommandRegistry::isEnabled(command, actions));
}

void KestraneMainWindow::updateCommands()
{
    if (!m_newCapture)
        return;
    const MacAppModel& model = m_context.model;
    const CapturePhase phase = model.collaborators().capture ? model.collaborators().capture->phase() : CapturePhase();
    const bool live = phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
    m_newCapture->setText(live ? QStringLiteral("View Live Capture") : QStringLiteral("New Capture"));
    m_newCapture->setEnabled(model.isAuthenticated());
    m_refresh->setEnabled(model.isAuthenticated() && !model.isRefreshing());
    m_checkForUpdates->setEnabled(m_context.updates.canCheckForUpdates());
}

// The alerts are made when first asked for: none shows in the first frame.
KestraneAlert* KestraneMainWindow::generalAlert()
{
    if (m_generalAlert)
        return m_generalAlert;
    // Every message but the restart one; OK clears it.
    m_generalAlert = new KestraneAlert(this);
    m_generalAlert->setObjectName(QStringLiteral("generalAlert"));
    m_generalAlert->setWindowTitle(m_context.displayName);
    m_generalAlert->setWindowModality(Qt::WindowModal);
    m_generalAlert->addButton(QStringLiteral("OK"), KestraneAlert::Role::accept, QStringLiteral("generalAlert.ok"));
    connect(m_generalAlert, &QDialog::finished, this, [this] {
        if (m_context.model.alertMessage() != screenAudioRestartMessage)
            m_context.model.setAlertMessage(std::nullopt);
    });
    return m_generalAlert;
}

KestraneAlert* KestraneMainWindow::quitAlert()
{
    if (m_quitAlert)
        return m_quitAlert;
    // Quit through the gate, or not now.
    const QString quitTitle = QStringLiteral("Quit ") + m_context.displayName;
    m_quitAlert = new KestraneAlert(this);
    m_quitAlert->setObjectName(QStringLiteral("quitAlert"));
    m_quitAlert->setWindowTitle(quitTitle + QLatin1Char('?'));
    m_quitAlert->setWindowModality(Qt::WindowModal);
    QPushButton* quit = m_quitAlert->addButton(quitTitle, KestraneAlert::Role::accept, QStringLiteral("quitAlert.quit"));
    m_quitAlert->addButton(QStringLiteral("Not Now"), KestraneAlert::Role::reject, QStringLiteral("quitAlert.notNow"));
    connect(m_quitAlert, &QDialog::finished, this, [this, quit] {
        const bool quitting = m_quitAlert->clickedButton() == quit;
        // Dismissing the alert clears its message before the quit is asked
        // for, so a refused quit's explanation shows in the general alert.
        if (m_context.model.alertMessage() == screenAudioRestartMessage)
            m_context.model.setAlertMessage(std::nullopt);
        if (quitting)
            m_context.delegate.requestQuit();
    });
    return m_quitAlert;
}

KestraneAlert* KestraneMainWindow::phoneAlert()
{
    if (m_phoneAlert || !m_context.phone)
        return m_phoneAlert;
    m_phoneAlert = new KestraneAlert(this);
    m_phoneAlert->setObjectName(QStringLiteral("phoneAlert"));
    m_phoneAlert->setWindowTitle(QStringLiteral("Phone"));
    m_phoneAlert->setWindowModality(Qt::WindowModal);
    m_phoneAlert->addButton(QStringLiteral("OK"), KestraneAlert::Role::accept, QStringLiteral("phoneAlert.ok"));
    QPointer<PhoneCoordinator> held(m_context.phone);
    connect(m_phoneAlert, &QDialog::finished, this, [held] {
        if (held)
            held->clearCallErrorMessage();
    });
    return m_phoneAlert;
}

void KestraneMainWindow::updateAlerts()
{
    const std::optional<QString>& message = m_context.model.alertMessage();
    const bool restart = message == screenAudioRestartMessage;
    KestraneAlert* shown = !message ? nullptr : restart ? quitAlert() : generalAlert();
    for (KestraneAlert* alert : {m_generalAlert, m_quitAlert})
        if (alert && alert != shown && alert->isVisible())
            alert->hide();
    if (!shown)
        return;
    shown->setText(*message);
    if (!shown->isVisible())
        shown->open();
}

void KestraneMainWindow::bringForward()
{
    if (!isVisible())
        m_context.delegate.restoreMainWindowGeometry(*this);
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

namespace {
// How long a shown window that is never drawn (started minimised) keeps the
// session waiting.
constexpr int firstFrameWaitMs = 500;
} // namespace

void KestraneMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    // Fresh closures each time; they read the model and the updater when called.
    MacAppModel* model = &m_context.model;
    KestraneUpdateCoordinator* updates = &m_context.updates;
    KestraneAppDelegate& delegate = m_context.delegate;
    delegate.canTerminate = [model] { return model->terminationSafety().canTerminateSafely(); };
    delegate.onBlockedTermination = [model] { model->setAlertMessage(model->blockedTerminationMessage()); };
    delegate.onSafeTermination = [updates] { return updates->resumePostponedRelaunchIfNeeded(); };
    if (m_bootstrapStarted) {
        updates->start();
        delegate.onApplicationActivityChanged = [model](bool isActive) { model->applicationActivityChanged(isActive); };
        return;
    }
    if (m_awaitingFirstFrame)
        return;
    // Drawing the window comes first: the bootstrap's and the activation's
    // reading of the capture devices alone (the media backend it loads) takes
    // longer than the frame; the updater starts with them.
    m_awaitingFirstFrame = true;
    if (QWindow* handle = windowHandle())
        handle->installEventFilter(this);
    QTimer::singleShot(firstFrameWaitMs, this, [this] {
        if (m_awaitingFirstFrame) {
            m_awaitingFirstFrame = false;
            Q_EMIT firstFrameDrawn();
        }
    });
}

bool KestraneMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && m_awaitingFirstFrame
        && windowHandle()->isExposed()) {
        m_awaitingFirstFrame = false;
        // The window paints and flushes its frame while it handles the expose.
        QTimer::singleShot(0, this, [this] { Q_EMIT firstFrameDrawn(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void KestraneMainWindow::closeEvent(QCloseEvent* event)
{
    // Closing leaves the process, the tray item and the panels running.
    event->ignore();
    m_context.delegate.keepMainWindowGeometry(*this);
    hide();
}

} // namespace KestraneMac
