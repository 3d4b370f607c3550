#pragma once

#include <KestraneDesignSystem/KestraneSelectable.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace KestraneMac {

// The fixed texts and symbol of a capture mode.
struct CaptureModePresentation {
    QString title;
    QString summary;
    QString symbol;
    QString description; // spoken only
    static CaptureModePresentation of(CaptureMode mode);
};

// One mode as a painted card: symbol tile, title, summary and check mark,
// filled when selected.
class CaptureModeCard final : public QAbstractButton, public KestraneSelectable {
    Q_OBJECT

public:
    CaptureModeCard(CaptureMode mode, bool isSelected, QWidget* parent = nullptr);

    CaptureMode mode() const { return m_mode; }
    bool isSelected() const override { return m_isSelected; }
    void setSelected(bool isSelected);
    // The check mark's symbol: "checkmark.circle.fill" or "circle".
    QString checkSymbol() const;

    static constexpr int minimumHeight = 82;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF titleRect(qreal width) const;
    QRectF summaryRect(qreal width) const;

    CaptureMode m_mode;
    bool m_isSelected;
};

// The "CAPTURE MODE" caption over the three cards side by side.
class CaptureModePicker final : public QWidget {
    Q_OBJECT

public:
    explicit CaptureModePicker(CaptureMode selection, QWidget* parent = nullptr);

    CaptureMode selection() const { return m_selection; }
    // Follows the bound value.
    void setSelection(CaptureMode selection);
    CaptureModeCard* card(CaptureMode mode) const;

signals:
    // A card was clicked (also the selected one).
    void selectionPicked(KestraneMac::CaptureMode mode);

private:
    CaptureMode m_selection;
    std::vector<CaptureModeCard*> m_cards;
};

} // namespace KestraneMac
