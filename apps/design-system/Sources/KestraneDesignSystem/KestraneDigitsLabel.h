#pragma once

#include <QLabel>

namespace KestraneMac {

// A one-line label whose digits are monospaced: each digit takes the width
// of the font's widest digit, centred in it, so numbers of the same length
// line up and a changing one does not shift its neighbours, in a face whose
// digits are proportional as well. Other characters keep their own widths.
// The text is plain; alignment() places it.
class KestraneDigitsLabel final : public QLabel {
    Q_OBJECT

public:
    explicit KestraneDigitsLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The width the text takes with its digits monospaced.
    qreal textWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace KestraneMac
