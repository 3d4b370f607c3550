#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QTimer;

namespace KestraneMac {

namespace KestraneWaveformMetrics {
// Relative heights of the ten bars, bar 0 first.
inline constexpr std::array<double, 10> baseLevels{0.32, 0.58, 0.82, 0.52, 0.94, 0.62, 0.78, 0.46, 0.68, 0.38};
} // namespace KestraneWaveformMetrics

// A live level meter of ten bars in the recording colour. While active it
// moves about 24 times a second, faster and taller with the level; inactive
// or under reduce motion it stands still.
class KestraneWaveform final : public QWidget {
    Q_OBJECT

public:
    KestraneWaveform(bool active, qreal height, std::optional<float> level, qreal barWidth,
                     QWidget* parent = nullptr);

    bool isActive() const { return m_active; }
    void setActive(bool active);
    std::optional<float> level() const { return m_level; }
    void setLevel(std::optional<float> level);

    // Each bar's height as a fraction of the waveform's height, for a frame at
    // a time in seconds since 1 January 2001.
    static std::array<double, 10> barHeights(bool active, bool reduceMotion, std::optional<float> level,
                                             double seconds);
    static double barOpacity(bool active) { return active ? 1.0 : 0.42; }
    // Seconds since 1 January 2001 now.
    static double referenceSeconds();

    // Whether frames are being produced (active and motion allowed).
    bool isAnimating() const;
    // The clock of frames (tests pin it).
    void setClock(std::function<double()> clock);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateTimer();

    bool m_active;
    qreal m_height;
    std::optional<float> m_level;
    qreal m_barWidth;
    QTimer* m_timer;
    std::function<double()> m_clock;
};

// A small square tile showing the waveform symbol: filled dark when active,
// pale when not.
class KestraneWaveformGlyph final : public QWidget {
    Q_OBJECT

public:
    KestraneWaveformGlyph(qreal size, bool isActive, QWidget* parent = nullptr);

    bool isActive() const { return m_isActive; }
    void setActive(bool isActive);
    QString symbolName() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_size;
    bool m_isActive;
};

} // namespace KestraneMac
