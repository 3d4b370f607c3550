/*
 * Decides from scroll travel when a tab bar hides or returns. Positions are clamped to the
 * scrollable range; a drag opens with setInteracting, which sets the baseline, and each update
 * then measures travel from the last position. At most one visibility change happens per drag.
 */
#include <KestraneDocuments/DocumentWorkspace/DocumentScrollNavigation.h>

#include <algorithm>
#include <cmath>

namespace KestraneDocuments {

namespace {

// A negative or undefined extent counts as none.
double atLeastZero(double value)
{
    return std::isnan(value) || value < 0 ? 0 : value;
}

} // namespace

double DocumentScrollPosition::clampedOffset() const
{
    // Content 1000 high in a container of 600 scrolls to 400 at most, so an overscrolled 450
    // counts as 400.
    return std::min(atLeastZero(offset), atLeastZero(contentHeight - containerHeight));
}

bool DocumentScrollPosition::isAtBottom() const
{
    return atLeastZero(contentHeight - containerHeight) - clampedOffset() <= 24;
}

bool DocumentScrollPosition::hasSameLayout(const DocumentScrollPosition& other) const
{
    return contentHeight == other.contentHeight && containerHeight == other.containerHeight
        && topInset == other.topInset && bottomInset == other.bottomInset;
}

void DocumentTabBarVisibilityPolicy::setInteracting(bool interacting, const DocumentScrollPosition& position)
{
    m_isInteracting = interacting;
    m_previous = position;
    m_directionalTravel = 0;
    m_changedVisibilityDuringDrag = false;
}

void DocumentTabBarVisibilityPolicy::update(const DocumentScrollPosition& position)
{
    // A layout change can shift the offset without a drag, so it only moves the baseline.
    if (!m_isInteracting || m_changedVisibilityDuringDrag || !m_previous || !position.hasSameLayout(*m_previous)) {
        m_directionalTravel = 0;
        m_previous = position;
        return;
    }
    if (position.offset < 0 || position.clampedOffset() <= topTolerance) {
        // Read before the next line clears it: only a bar that was hidden uses up the drag's
        // single change.
        m_changedVisibilityDuringDrag = m_isHidden;
        m_isHidden = false;
        m_directionalTravel = 0;
        m_previous = position;
        return;
    }
    const double delta = position.clampedOffset() - m_previous->clampedOffset();
    if (delta == 0) {
        m_previous = position;
        return;
    }
    // A reversal starts afresh: travel of 10 followed by -4 gives -4, not 6.
    const double travel = (delta > 0) == (m_directionalTravel > 0) ? m_directionalTravel + delta : delta;
    m_directionalTravel = travel;
    if (std::abs(travel) >= threshold) {
        const bool hidden = travel > 0;
        m_changedVisibilityDuringDrag = hidden != m_isHidden;
        m_isHidden = hidden;
        m_directionalTravel = 0;
    }
    m_previous = position;
}

} // namespace KestraneDocuments
