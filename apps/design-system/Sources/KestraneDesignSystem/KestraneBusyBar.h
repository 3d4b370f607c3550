#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

class QTimer;

namespace KestraneMac {

// An indeterminate progress indicator: a thin rounded track with a segment
// of the tint sliding across it, once every 1.2 seconds, while shown. Under
// reduce motion the segment stands still in the middle. Drawn as two filled
// capsules, so a frame costs a few spans whatever the size.
class KestraneBusyBar final : public QWidget {
    Q_OBJECT

public:
    explicit KestraneBusyBar(const QColor& tint, QWidget* parent = nullptr);

    // The segment's left edge as a fraction of the track's width (it may
    // start before the track and end past it), `seconds` into a sweep.
    static qreal segmentStart(qreal seconds, bool reduceMotion);
    static constexpr qreal segmentWidth = 0.4;
    static constexpr qreal sweepSeconds = 1.2;

    bool isAnimating() const;

    QSize sizeHint() const override { return {120, 6}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();

    QColor m_tint;
    QTimer* m_frames;
    QElapsedTimer m_since;
};

} // namespace KestraneMac
