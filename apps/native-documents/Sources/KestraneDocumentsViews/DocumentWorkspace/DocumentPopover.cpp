/*
 * Builds a popup around the given content, places it below the anchor and shows it. Closing
 * destroys it along with the content, so a holder needs a pointer that clears itself.
 */
#include <KestraneDocumentsViews/DocumentWorkspace/DocumentPopover.h>

#include <KestraneDocumentsViews/Environment/DocumentTheme.h>

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace KestraneDocumentsViews {

DocumentPopover::DocumentPopover(QWidget* anchor)
    : QFrame(anchor, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    const DocumentTheme theme = DocumentTheme::of(anchor);
    DocumentTheme::install(this, theme);
    setAutoFillBackground(true);
}

DocumentPopover* DocumentPopover::open(QWidget* anchor, QWidget* content, int idealWidth, const QString& name)
{
    auto* popover = new DocumentPopover(anchor);
    popover->setObjectName(name);
    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content);
    const int width = idealWidth;
    popover->setFixedWidth(width);
    popover->adjustSize();
    QPoint place = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (const QScreen* screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // A 300 wide popover at x 1300 in room from 0 to 1439 moves left to 1139. The inner max
        // keeps the upper bound from falling below room.left(), as std::clamp requires, when the
        // screen is narrower than the popover.
        place.setX(std::clamp(place.x(), room.left(), std::max(room.left(), room.right() - width)));
    }
    popover->move(place);
    popover->show();
    return popover;
}

// WA_DeleteOnClose reacts to close() and not to a bare hide, so a hide is followed by close()
// here.
void DocumentPopover::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
    close();
}

} // namespace KestraneDocumentsViews
