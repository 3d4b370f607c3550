#pragma once

#include <KestraneDesignSystem/KestraneSelectable.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <QAbstractButton>

class QLabel;
class QWidget;

namespace KestraneMac {

class MacAppModel;

// The pill at the top of the sidebar. While no capture of the signed-in
// account records or is paused it reads "New capture"; while one does, it
// shows the recording dot, "View live capture" and the capture's title. Both
// faces ask the model to present a capture, which opens the new-capture sheet
// or brings the live capture to the front as the capture's phase decides.
//
// Object names: "sidebar.capture" (the button), "sidebar.capture.title",
// "sidebar.capture.liveTitle".
class CaptureSidebarButton final : public QAbstractButton, public KestraneSelectable {
    Q_OBJECT

public:
    // What the pill shows in one face.
    struct Face {
        bool active = false;
        QString title;
        // The capture's title under the heading (active face only).
        QString detail;
        QString accessibleName;
        QString toolTip;
        bool operator==(const Face&) const = default;
    };

    explicit CaptureSidebarButton(MacAppModel& model, QWidget* parent = nullptr);

    // The capture's title without surrounding white space, or the mode's
    // name when nothing is left.
    static QString liveCaptureTitle(const QString& title, CaptureMode mode);
    static Face face(bool active, const QString& liveCaptureTitle);

    const Face& shownFace() const { return m_face; }
    bool isSelected() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    MacAppModel& m_model;
    Face m_face;
    QWidget* m_idle;
    QWidget* m_live;
    QLabel* m_title;
    QLabel* m_liveTitle;
    bool m_selected = false;
};

} // namespace KestraneMac
