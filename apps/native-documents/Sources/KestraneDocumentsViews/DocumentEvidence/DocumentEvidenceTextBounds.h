#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace KestraneDocumentsViews {

// Where a value's text lies, published by the text for the field row that
// places the Sources button against it: the text widget and its bounds,
// resolvable in any ancestor's coordinates. A later present value replaces
// what was gathered; an absent one leaves it.
struct DocumentEvidenceTextBounds {
    struct Anchor {
        QPointer<const QWidget> widget;
        QRect bounds;

        // The bounds in an ancestor's coordinates; none once the widget is gone
        // or when it is not inside the ancestor.
        std::optional<QRect> in(const QWidget* ancestor) const;
        bool operator==(const Anchor& other) const { return widget == other.widget && bounds == other.bounds; }
    };

    using Value = std::optional<Anchor>;
    static Value defaultValue() { return std::nullopt; }
    static void reduce(Value& value, const Value& next)
    {
        if (next)
            value = next;
    }
};

} // namespace KestraneDocumentsViews
