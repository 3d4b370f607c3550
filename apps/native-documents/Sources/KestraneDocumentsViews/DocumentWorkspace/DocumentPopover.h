#pragma once

#include <QFrame>

namespace KestraneDocumentsViews {

// A small popover: a popup frame under its anchor holding one content view,
// sized to the content's ideal width. It closes when the user clicks
// elsewhere or presses Escape, and deletes itself once closed.
class DocumentPopover final : public QFrame {
    Q_OBJECT

public:
    // Takes the content; opens at once.
    static DocumentPopover* open(QWidget* anchor, QWidget* content, int idealWidth, const QString& name);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    explicit DocumentPopover(QWidget* anchor);
};

} // namespace KestraneDocumentsViews
