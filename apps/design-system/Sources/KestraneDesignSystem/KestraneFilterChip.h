#pragma once

#include "KestraneSelectable.h"

#include <QAbstractButton>

namespace KestraneMac {

// One choice among filter values, as a capsule: filled dark when selected,
// white with a hairline otherwise. A click is reported; the caller decides
// the selection.
class KestraneFilterChip final : public QAbstractButton, public KestraneSelectable {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)

public:
    KestraneFilterChip(const QString& title, bool selected, QWidget* parent = nullptr);

    bool isSelected() const override { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_selected;
};

} // namespace KestraneMac
