#pragma once

#include <optional>

namespace KestraneDocuments {

// One scroll state of a document, in points.
struct DocumentScrollPosition {
    double offset = 0;
    double contentHeight = 0;
    double containerHeight = 0;
    double topInset = 0;
    double bottomInset = 0;

    // The offset kept within the scrollable range.
    double clampedOffset() const;
    // Within 24 points of the end; always for content no taller than its container.
    bool isAtBottom() const;
    // The same content and container, whatever the offset.
    bool hasSameLayout(const DocumentScrollPosition& other) const;

    bool operator==(const DocumentScrollPosition&) const = default;
};

// Whether a host's bottom tab bar should step aside while the user drags the
// document: travel of 12 points towards the end hides it, towards the start
// shows it, and near the top it always shows. One change per drag at most.
class DocumentTabBarVisibilityPolicy {
public:
    static constexpr double threshold = 12;
    static constexpr double topTolerance = 8;

    bool isHidden() const { return m_isHidden; }

    // Begins (true) or ends (false) a drag at a position.
    void setInteracting(bool interacting, const DocumentScrollPosition& position);
    void update(const DocumentScrollPosition& position);

private:
    bool m_isHidden = false;
    bool m_isInteracting = false;
    std::optional<DocumentScrollPosition> m_previous;
    double m_directionalTravel = 0;
    bool m_changedVisibilityDuringDrag = false;
};

} // namespace KestraneDocuments
