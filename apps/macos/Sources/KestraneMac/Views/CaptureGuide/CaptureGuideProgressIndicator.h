#pragma once

#include <QWidget>

class QVariantAnimation;

namespace KestraneMac {

// An indeterminate progress ring of the mini (12) or small (16) size; it
// turns unless reduce motion is on.
class CaptureGuideProgressIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit CaptureGuideProgressIndicator(int side, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    qreal m_angle = 0;
    QVariantAnimation* m_turn;
};

} // namespace KestraneMac
