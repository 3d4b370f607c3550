#pragma once

#include "KestraneSelectable.h"

#include <QAbstractButton>

namespace KestraneMac {

// One tab of an underlined tab bar: the title centred over a 2-point line that
// shows only on the selected tab. A click is reported; the caller decides the
// selection.
class KestraneTextTab final : public QAbstractButton, public KestraneSelectable {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected)

public:
    KestraneTextTab(const QString& title, bool isSelected, QWidget* parent = nullptr);

    bool isSelected() const override { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont titleFont() const;
    bool m_selected;
};

} // namespace KestraneMac
