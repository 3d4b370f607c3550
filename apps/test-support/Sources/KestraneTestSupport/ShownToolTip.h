#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

class QWidget;

namespace KestraneTestSupport {

// The tool tip the widget shows when hovered, as the user sees it.
class ShownToolTip {
public:
    // Hovers the middle of the widget and waits for its tool tip to show.
    explicit ShownToolTip(QWidget& widget);
    // Hides the tool tip and waits until it has gone.
    ~ShownToolTip();
    ShownToolTip(const ShownToolTip&) = delete;
    ShownToolTip& operator=(const ShownToolTip&) = delete;

    // The label that shows the tool tip; null when none showed.
    QLabel* label() const { return m_label; }
    // What the tool tip reads as: its text, or the text its markup shows.
    QString reads() const;

private:
    // The tool tip's label deletes itself once hidden.
    QPointer<QLabel> m_label;
};

} // namespace KestraneTestSupport
