/*
 * Draws ten bars whose heights come from a fixed profile, the level and a clock, plus a static
 * tile with a waveform symbol. A timer only requests repaints; each paint reads the clock and
 * passes it to barHeights(), so a late or dropped frame does not slow the motion. The timer runs
 * only while the meter is active and reduced motion is off, and updateTimer() must follow a change
 * to either. State changes also call update(), because a stopped timer brings no further frame.
 */
#include "KestraneWaveform.h"

#include "KestraneAccessibility.h"
#include "KestraneAccessibilitySettings.h"
#include "KestraneColor.h"
#include "KestraneShape.h"
#include <KestraneSymbol/KestraneSymbol.h>

#include <QDateTime>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace KestraneMac {

namespace {

// Must equal the length of baseLevels and of the array returned by barHeights(), which are indexed
// up to it.
constexpr int barCount = 10;
constexpr qreal barSpacing = 3;
// The division gives 41 ms, which would exceed 24 frames a second; 42 ms gives about 23.8.
constexpr int frameMilliseconds = 1000 / 24 + 1; // at most 24 frames a second
constexpr qint64 referenceDateSeconds = 978307200; // 2001-01-01T00:00:00Z

double clampBar(double x)
{
    // NaN is tested explicitly because it fails both range comparisons and would pass through
    // std::min().
    if (std::isnan(x) || x < 0.18)
        return 0.18;
    return std::min(x, 1.0);
}

} // namespace

KestraneWaveform::KestraneWaveform(bool active, qreal height, std::optional<float> level, qreal barWidth,
                                   QWidget* parent)
    : QWidget(parent)
    , m_active(active)
    , m_height(height)
    , m_level(level)
    , m_barWidth(barWidth)
    , m_timer(new QTimer(this))
    , m_clock(&KestraneWaveform::referenceSeconds)
{
    KestraneAccessibility::hide(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer->setInterval(frameMilliseconds);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // The widget is the connection's context, so the link to the shared settings ends when the
    // widget is destroyed.
    connect(&KestraneAccessibilitySettings::shared(), &KestraneAccessibilitySettings::reduceMotionChanged, this,
            [this] {
                updateTimer();
                update();
            });
    updateTimer();
}

double KestraneWaveform::referenceSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - double(referenceDateSeconds);
}

std::array<double, 10> KestraneWaveform::barHeights(bool active, bool reduceMotion, std::optional<float> level,
                                                     double seconds)
{
    double levelValue = 0.42;
    if (level)
        levelValue = std::clamp(double(*level), 0.0, 1.0);
    // The factor runs from 0.82 at level 0 to 1.37 at level 1; with no level, 0.42 gives 1.051.
    const double levelFactor = 0.82 + 0.55 * levelValue;

    std::array<double, 10> heights{};
    for (int i = 0; i < barCount; ++i) {
        const double base = KestraneWaveformMetrics::baseLevels[size_t(i)];
        if (!active) {
            // The shortest bar, 0.32 * 0.46 = 0.147, is raised to 0.18; the tallest becomes about
            // 0.43.
            heights[size_t(i)] = std::max(base * 0.46, 0.18);
        } else if (reduceMotion) {
            // 1.051 is the factor for a missing level, so the still picture ignores both the real
            // level and the time.
            heights[size_t(i)] = clampBar(base * 0.62 * 1.051);
        } else {
            // The absolute sine keeps motion between 0.38 and 1 and repeats about every 0.6
            // seconds. The 0.83 step per bar shifts the phase, so neighbours do not move together.
            const double motion = std::abs(std::sin(seconds * 5.2 + i * 0.83)) * 0.62 + 0.38;
            // At full level and peak motion the tallest bar would reach 0.94 * 1.37 = 1.29, so it
            // is cut to 1.
            heights[size_t(i)] = clampBar(base * motion * levelFactor);
        }
    }
    return heights;
}

void KestraneWaveform::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    updateTimer();
    update();
}

void KestraneWaveform::setLevel(std::optional<float> level)
{
    // A missing level and a level of 0 compare as different, since they give different heights.
    if (m_level == level)
        return;
    m_level = level;
    update();
}

void KestraneWaveform::setClock(std::function<double()> clock)
{
    // The function must be callable, because paintEvent() calls it without a check.
    m_clock = std::move(clock);
    update();
}

bool KestraneWaveform::isAnimating() const
{
    return m_timer->isActive();
}

void KestraneWaveform::updateTimer()
{
    const bool animate = m_active && !KestraneAccessibilitySettings::shared().reduceMotion();
    // Starting a running QTimer restarts its interval, so it is left alone when already active.
    if (animate && !m_timer->isActive())
        m_timer->start();
    else if (!animate)
        m_timer->stop();
}

QSize KestraneWaveform::sizeHint() const
{
    // Ten bars have nine gaps: a bar width of 3 gives 30 + 27 = 57.
    return {int(std::ceil(barCount * m_barWidth + (barCount - 1) * barSpacing)), int(std::ceil(m_height))};
}

void KestraneWaveform::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto heights =
        barHeights(m_active, KestraneAccessibilitySettings::shared().reduceMotion(), m_level, m_clock());
    const QColor color = KestraneColor::withOpacity(KestraneColor::recording(), barOpacity(m_active));
    const qreal contentWidth = barCount * m_barWidth + (barCount - 1) * barSpacing;
    // Spare width is shared between both sides, and each bar extends equally above and below the
    // middle.
    qreal x = (width() - contentWidth) / 2;
    const qreal middle = height() / 2.0;
    for (const double fraction : heights) {
        const qreal barHeight = fraction * m_height;
        KestraneShape::fill(painter, KestraneShape::capsule(QRectF(x, middle - barHeight / 2, m_barWidth, barHeight)),
                            color);
        x += m_barWidth + barSpacing;
    }
}

KestraneWaveformGlyph::KestraneWaveformGlyph(qreal size, bool isActive, QWidget* parent)
    : QWidget(parent), m_size(size), m_isActive(isActive)
{
    KestraneAccessibility::hide(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KestraneWaveformGlyph::setActive(bool isActive)
{
    if (m_isActive == isActive)
        return;
    m_isActive = isActive;
    update();
}

QString KestraneWaveformGlyph::symbolName() const
{
    return m_isActive ? QStringLiteral("waveform.circle.fill") : QStringLiteral("waveform");
}

QSize KestraneWaveformGlyph::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void KestraneWaveformGlyph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, m_size, m_size);
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(tile, 0.3 * m_size),
                        m_isActive ? KestraneColor::interactiveFill() : KestraneColor::surfaceInset());
    // For a size of 40 the symbol is 19.2 wide and starts at 10.4, centred in a tile with corner
    // radius 12.
    const qreal glyph = 0.48 * m_size;
    KestraneSymbol::paint(painter, symbolName(),
                          QRectF(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph),
                          m_isActive ? KestraneColor::interactiveOnFill() : KestraneColor::interactiveFill());
}

} // namespace KestraneMac
