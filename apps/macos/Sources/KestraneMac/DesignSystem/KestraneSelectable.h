#pragma once

namespace KestraneMac {

// A control that carries the "selected" accessibility trait while it is the
// chosen one of a group (filter chips, tabs). Assistive technologies read the
// trait through the accessible interface installed for such controls.
class KestraneSelectable {
public:
    virtual ~KestraneSelectable() = default;
    virtual bool isSelected() const = 0;

    // Installs, once per process, the accessibility factory that gives every
    // QAbstractButton implementing this interface its selected state.
    static void installAccessibility();
};

} // namespace KestraneMac
