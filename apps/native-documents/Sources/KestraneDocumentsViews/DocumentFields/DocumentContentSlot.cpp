/*
 * Compares size hints to decide when a swap of content has to reach the enclosing layout.
 * setContent and a LayoutRequest both go through takeHints, which copies changed hints onto the
 * slot and calls updateGeometry. Equal hints after a swap set a flag instead, and resizeEvent
 * settles it at the next change of width.
 */
#include <KestraneDocumentsViews/DocumentFields/DocumentContentSlot.h>

#include <QResizeEvent>

namespace KestraneDocumentsViews {

DocumentContentSlot::DocumentContentSlot(QWidget* parent) : QWidget(parent) {}

DocumentContentSlot::Hints DocumentContentSlot::hints() const
{
    if (!m_content)
        return {};
    return {m_content->sizeHint(),
            m_content->minimumSizeHint(),
            m_content->minimumSize(),
            m_content->maximumSize(),
            m_content->sizePolicy(),
            m_content->hasHeightForWidth() ? m_content->heightForWidth(width()) : -1};
}

bool DocumentContentSlot::takeHints()
{
    Hints now = hints();
    if (now == m_hints)
        return false;
    m_hintsElsewhereUnknown = false;
    m_hints = std::move(now);
    // The enclosing layout reads these from the slot itself.
    setSizePolicy(m_hints.policy);
    // Without content the hints hold invalid sizes of -1 by -1, so Qt's own open limits, 0 and
    // QWIDGETSIZE_MAX, are put back.
    setMinimumSize(m_content ? m_hints.minimumSize : QSize(0, 0));
    setMaximumSize(m_content ? m_hints.maximumSize : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    updateGeometry();
    return true;
}

void DocumentContentSlot::setContent(QWidget* content)
{
    m_content = content;
    if (m_content) {
        m_content->setGeometry(rect());
        m_content->show();
    }
    // The height is compared at the current width only. Two wrapping texts can both be 40 high at
    // width 300 yet 60 and 80 high at width 200, so equal hints here say nothing about other
    // widths.
    if (!takeHints() && m_content)
        m_hintsElsewhereUnknown = true;
}

QSize DocumentContentSlot::sizeHint() const
{
    return m_content ? m_content->sizeHint() : QSize(0, 0);
}

QSize DocumentContentSlot::minimumSizeHint() const
{
    return m_content ? m_content->minimumSizeHint() : QSize(0, 0);
}

bool DocumentContentSlot::hasHeightForWidth() const
{
    return m_content && m_content->hasHeightForWidth();
}

int DocumentContentSlot::heightForWidth(int width) const
{
    return m_content ? m_content->heightForWidth(width) : -1;
}

bool DocumentContentSlot::event(QEvent* event)
{
    // The content's layout changed: pass on a request for another size, if it
    // asks for one, and fill the slot again.
    if (event->type() == QEvent::LayoutRequest) {
        takeHints();
        if (m_content)
            m_content->setGeometry(rect());
    }
    return QWidget::event(event);
}

void DocumentContentSlot::resizeEvent(QResizeEvent* event)
{
    if (m_content)
        m_content->setGeometry(rect());
    if (m_hintsElsewhereUnknown && event->size().width() != event->oldSize().width()) {
        m_hintsElsewhereUnknown = false;
        m_hints = hints();
        updateGeometry();
    }
}

} // namespace KestraneDocumentsViews
