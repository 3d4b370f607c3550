/*
 * Moves a window into a narrow frame for meetings and back again, keeping its earlier look in one
 * optional snapshot that also serves as the mode flag. The work of update is deferred to the event
 * loop. Entering fills the snapshot and restoring uses it up, so a repeated call in either
 * direction does nothing. The destructor restores at once, without the delay.
 */
#include <KestraneMac/Shell/MainWindowModeBridge.h>

#include <KestraneMac/Shell/FloatingPanelLayout.h>
#include <KestraneDesignSystem/KestraneColor.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace KestraneMac {

MainWindowModeBridge::MainWindowModeBridge(QWidget* window, QObject* parent) : QObject(parent), m_window(window) {}

MainWindowModeBridge::~MainWindowModeBridge()
{
    restoreIfNeeded();
}

QScreen* MainWindowModeBridge::screen() const
{
    if (m_window && m_window->screen())
        return m_window->screen();
    return QGuiApplication::primaryScreen();
}

void MainWindowModeBridge::update(bool meetingWorkspacePresented)
{
    QPointer<MainWindowModeBridge> self(this);
    // The window may be destroyed before this runs, which clears its QPointer.
    QTimer::singleShot(0, this, [self, meetingWorkspacePresented] {
        if (!self || !self->m_window)
            return;
        if (meetingWorkspacePresented)
            self->enterMeetingMode();
        else
            self->restoreIfNeeded();
    });
}

void MainWindowModeBridge::enterMeetingMode()
{
    // A second snapshot would record the meeting frame as the one to go back to.
    if (m_snapshot || !m_window)
        return;
    QWidget* w = m_window;
    m_snapshot = Snapshot{w->geometry(), w->minimumSize(), w->palette().color(QPalette::Window), w->autoFillBackground()};
    // Qt enlarges a geometry that is below the minimum size, so a larger minimum has to go before
    // the 440 by 780 frame is set.
    w->setMinimumSize(400, 640);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, KestraneColor::canvasNSColor());
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    const QScreen* s = screen();
    if (!s)
        return;
    const QRect geometry = s->geometry();
    const QRectF visible = FloatingPanelPlacement::flipped(QRectF(s->availableGeometry()), geometry);
    // The layout gets and returns flipped rectangles; flipping its result again gives Qt's
    // coordinates.
    const QRectF frame = MeetingWorkspaceWindowLayout::frame(QSizeF(440, 780), visible);
    w->setGeometry(FloatingPanelPlacement::flipped(frame, geometry).toRect());
}

void MainWindowModeBridge::restoreIfNeeded()
{
    if (!m_window || !m_snapshot)
        return;
    QWidget* w = m_window;
    w->setMinimumSize(m_snapshot->minSize);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, m_snapshot->backgroundColor);
    w->setPalette(palette);
    w->setAutoFillBackground(m_snapshot->autoFillBackground);
    // Without a screen to fit it to, the saved frame is used as it is.
    QRect frame = m_snapshot->frame;
    if (const QScreen* s = screen()) {
        const QRect geometry = s->geometry();
        const QRectF visible = FloatingPanelPlacement::flipped(QRectF(s->availableGeometry()), geometry);
        const QRectF restored =
            MainWindowFrameLayout::frame(FloatingPanelPlacement::flipped(QRectF(frame), geometry), visible, 12);
        frame = FloatingPanelPlacement::flipped(restored, geometry).toRect();
    }
    w->setGeometry(frame);
    m_snapshot.reset();
}

} // namespace KestraneMac
