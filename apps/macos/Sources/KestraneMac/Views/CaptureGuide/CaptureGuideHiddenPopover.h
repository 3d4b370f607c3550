#pragma once

#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

#include <QFrame>
#include <QPointer>

class QVBoxLayout;

namespace KestraneMac {

class CaptureGuideViewModel;

// The hidden items of a capture's live notes, each with "Restore" for the
// capture's owner. Follows the capture's projection while open and closes
// only when dismissed.
class CaptureGuideHiddenPopover final : public QFrame {
    Q_OBJECT
public:
    CaptureGuideHiddenPopover(CaptureGuideViewEnvironment environment, QString captureID, QWidget* parent = nullptr);

    // Opens attached to the bottom edge of the widget.
    void showBelow(QWidget* anchor);

signals:
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    CaptureGuideViewEnvironment m_environment;
    QString m_captureID;
    QPointer<CaptureGuideViewModel> m_model;
    QVBoxLayout* m_rows;
    QWidget* m_empty;
};

} // namespace KestraneMac
