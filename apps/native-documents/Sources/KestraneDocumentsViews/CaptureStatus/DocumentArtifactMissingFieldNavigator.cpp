/*
 * Keeps a dock of missing fields at the bottom of a page and holds space free for it under the
 * page's content. Content built with contentEnvironment() publishes the dock's inputs into a
 * collector; each change there runs follow(), which reads the presentation, hands it to the dock
 * and ends in place(). A resize runs place() alone. place() measures the dock or bar, sets its
 * geometry and passes the height to reserve(), which sizes an empty inset in the column. One host
 * floats the dock itself, the other lays it out in a bar beside an accessory.
 */
#include <KestraneDocumentsViews/CaptureStatus/DocumentArtifactMissingFieldNavigator.h>

#include <KestraneDesignSystem/KestraneAccessibility.h>

#include <QBoxLayout>
#include <QResizeEvent>

namespace KestraneDocumentsViews {

namespace DocumentArtifactMissingFieldNavigatorDetail {

QWidget* reservedSpace(QWidget* parent)
{
    auto* inset = new QWidget(parent);
    inset->setObjectName(QStringLiteral("capture.missing-dock.inset"));
    inset->setFixedHeight(0);
    KestraneMac::KestraneAccessibility::hide(inset);
    return inset;
}

// The dock drawn with the presentation's palette.
void configureDock(CaptureMissingDock* dock, const DocumentEnvironment& environment,
                   const DocumentArtifactMissingDockPreference::Value& presentation)
{
    // With nothing published the dock gets empty inputs, so it keeps no fields or callbacks of a
    // workspace that has withdrawn.
    if (!presentation) {
        dock->setInputs(environment, {}, {}, {}, {});
        return;
    }
    const DocumentEnvironment themed = environment.with(&DocumentEnvironment::documentTheme, presentation->theme);
    DocumentTheme::install(dock, presentation->theme);
    dock->setInputs(themed, presentation->fields, presentation->selection, presentation->navigate, presentation->edit);
}

// The height a widget takes at a width.
int heightAt(QWidget* widget, int width)
{
    // Wrapped text grows taller as it gets narrower, so a layout that depends on width is asked
    // for the height at the final width; the size hint serves the rest.
    QLayout* layout = widget->layout();
    if (layout && layout->hasHeightForWidth())
        return layout->totalHeightForWidth(width);
    return widget->sizeHint().height();
}

} // namespace DocumentArtifactMissingFieldNavigatorDetail

namespace NavigatorDetail = DocumentArtifactMissingFieldNavigatorDetail;

// follow() is pure virtual here and cannot be called during this constructor, so each subclass
// calls it at the end of its own.
DocumentArtifactMissingDockHost::DocumentArtifactMissingDockHost(const DocumentEnvironment& environment, QWidget* parent)
    : QWidget(parent)
    , m_contentEnvironment(environment.collectingPreferences())
    , m_column(new QVBoxLayout(this))
    , m_inset(NavigatorDetail::reservedSpace(this))
    , m_dock(new CaptureMissingDock(environment, {}, {}, {}, {}, this))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_inset);
    connect(m_contentEnvironment.preferences.get(), &DocumentPreferences::changed, this,
            [this] { follow(); });
}

DocumentArtifactMissingDockHost::~DocumentArtifactMissingDockHost()
{
    // The content goes with the host and retracts what it published; by then
    // the host is no longer whole enough to follow it.
    m_contentEnvironment.preferences->disconnect(this);
}

// The content goes above the inset and takes all the stretch. Adding it can place it over its
// siblings and it may already have published, so follow() raises the dock or bar again and reads
// the inputs.
void DocumentArtifactMissingDockHost::setContent(QWidget* content)
{
    m_column->insertWidget(0, content, 1);
    follow();
}

void DocumentArtifactMissingDockHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void DocumentArtifactMissingDockHost::readPresentation()
{
    m_presentation = m_contentEnvironment.preferences->value<DocumentArtifactMissingDockPreference>();
    NavigatorDetail::configureDock(m_dock, m_contentEnvironment, m_presentation);
}

// The column is laid out at once, so the content already has its new size when the caller reports
// the height. The result lets callers report changes only.
bool DocumentArtifactMissingDockHost::reserve(int height)
{
    if (height == m_reserved)
        return false;
    m_reserved = height;
    m_inset->setFixedHeight(height);
    m_column->activate();
    return true;
}

DocumentArtifactMissingFieldNavigator::DocumentArtifactMissingFieldNavigator(const DocumentEnvironment& environment,
                                                                             QWidget* parent)
    : DocumentArtifactMissingDockHost(environment, parent)
{
    setObjectName(QStringLiteral("capture.missing-navigator"));
    follow();
}

void DocumentArtifactMissingFieldNavigator::follow()
{
    readPresentation();
    m_dock->raise();
    place();
}

// The dock lies over the inset, outside the column. Expanded on a page 390 wide it has 350
// available and sits at x 20; at 500 wide it stops at 400 and sits at x 50. A dock 60 high
// reserves 68, with the 8 below it.
void DocumentArtifactMissingFieldNavigator::place()
{
    int reserved = 0;
    if (m_presentation && m_dock->face() != CaptureMissingDock::Face::hidden) {
        // 20 either side; the island fills up to its 400, the pill keeps its own width.
        const int available = std::max(width() - 40, 0);
        const int dockWidth = m_dock->face() == CaptureMissingDock::Face::expanded
                                  ? std::min(400, available)
                                  : std::min(m_dock->sizeHint().width(), available);
        const int dockHeight = NavigatorDetail::heightAt(m_dock, dockWidth);
        m_dock->setGeometry((width() - dockWidth) / 2, height() - 8 - dockHeight, dockWidth, dockHeight);
        reserved = dockHeight + 8;
    }
    // A drop to zero is not reported here, unlike in the bottom bar.
    if (reserve(reserved) && m_presentation && m_presentation->measuredHeight && reserved > 0)
        m_presentation->measuredHeight(reserved);
}

DocumentArtifactBottomBar::DocumentArtifactBottomBar(const DocumentEnvironment& environment, int horizontalPadding,
                                                     int bottomPadding, Accessory accessory, QWidget* parent)
    : DocumentArtifactMissingDockHost(environment, parent)
    , m_horizontalPadding(horizontalPadding)
    , m_bottomPadding(bottomPadding)
    , m_accessory(std::move(accessory))
    , m_bar(new QWidget(this))
{
    setObjectName(QStringLiteral("capture.bottom-bar-host"));
    m_bar->setObjectName(QStringLiteral("capture.bottom-bar"));
    // The dock becomes the bar's child, so bar and dock move and hide together. follow() needs
    // this done, since it lays the dock out inside the bar.
    m_dock->setParent(m_bar);
    follow();
}

void DocumentArtifactBottomBar::setKeyboardVisible(bool visible)
{
    if (m_keyboardVisible == visible)
        return;
    m_keyboardVisible = visible;
    m_bar->setVisible(!visible);
    place();
}

void DocumentArtifactBottomBar::follow()
{
    readPresentation();
    const bool present = m_presentation != nullptr;
    const bool notSent = present && !m_presentation->fields.empty() && m_presentation->fields.front().notSent;
    const bool expanded = present && m_presentation->selection.get && m_presentation->selection.get().expanded;
    const std::tuple<bool, bool, bool> arrangement{present, notSent, expanded};
    // m_arrangement starts empty, so the first call builds the stack. Later, a change of field
    // text alone leaves the three flags equal and keeps the accessory widget.
    if (m_arrangement != arrangement) {
        m_arrangement = arrangement;
        // The dock stays; the stack around it and the accessory are built anew.
        if (QLayout* old = m_bar->layout()) {
            // A widget holds one layout at a time, so the old one is deleted at once, before the
            // new one is installed. Deleting a layout leaves its widgets alive.
            old->removeWidget(m_dock);
            delete old;
        }
        if (m_accessoryWidget) {
            m_accessoryWidget->hide();
            m_accessoryWidget->deleteLater();
            m_accessoryWidget = nullptr;
        }
        // Unsent rows win over expansion: present, notSent and expanded together give a vertical
        // stack and an accessory built with false.
        m_stacked = present && notSent;
        m_accessoryExpanded = present && !notSent && expanded;
        QBoxLayout* stack = m_stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(m_bar))
                                      : static_cast<QBoxLayout*>(new QHBoxLayout(m_bar));
        stack->setContentsMargins(m_horizontalPadding, 0, m_horizontalPadding, m_bottomPadding);
        stack->setSpacing(8);
        if (present) {
            // Held at its own width while collapsed.
            stack->addWidget(m_dock, expanded && !notSent ? 1 : 0, m_stacked ? Qt::AlignLeft : Qt::AlignVCenter);
        }
        m_dock->setVisible(present && m_dock->face() != CaptureMissingDock::Face::hidden);
        // The accessory callback may return null. A widget it does return becomes the bar's child
        // through the layout.
        if (m_accessory) {
            m_accessoryWidget = m_accessory(m_accessoryExpanded);
            if (m_accessoryWidget) {
                stack->addWidget(m_accessoryWidget, 0, m_stacked ? Qt::AlignLeft : Qt::AlignVCenter);
                m_accessoryWidget->show();
            }
        }
        // The spacer has stretch 0, so an expanded dock, added with stretch 1, takes the spare
        // width instead of it.
        if (!m_stacked)
            stack->addStretch(0);
    }
    m_bar->raise();
    place();
}

void DocumentArtifactBottomBar::place()
{
    int reserved = 0;
    if (!m_keyboardVisible) {
        // The layout is settled first, so the height counts widgets that follow() has just
        // swapped. With a bar 72 high, showing the keyboard takes the reserve from 72 to 0, and
        // that 0 is reported too.
        m_bar->layout()->activate();
        const int barHeight = NavigatorDetail::heightAt(m_bar, width());
        m_bar->setGeometry(0, height() - barHeight, width(), barHeight);
        reserved = barHeight;
    }
    if (reserve(reserved) && m_presentation && m_presentation->measuredHeight)
        m_presentation->measuredHeight(reserved);
}

} // namespace KestraneDocumentsViews
