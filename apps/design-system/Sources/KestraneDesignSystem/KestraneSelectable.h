#pragma once

namespace KestraneMac {

// A control that carries the "selected" accessibility trait while it is the
// chosen one of a group (filter chips, tabs). The accessible interface of such
// a button reports it (see KestraneAccessibility::install()).
class KestraneSelectable {
public:
    virtual ~KestraneSelectable() = default;
    virtual bool isSelected() const = 0;
};

} // namespace KestraneMac
