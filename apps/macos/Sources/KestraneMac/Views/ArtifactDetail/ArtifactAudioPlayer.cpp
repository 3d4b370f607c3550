/*
 * Builds a card with a play button, waveform, slider and time label, and drives a player that is
 * made only when playback or an unknown length calls for it. The widget's own state is the playing
 * flag, the position in seconds, the resolved length and an optional error. User actions, player
 * callbacks and a timer change that state and then call render(), which copies it into the
 * controls. The player's position is polled by the timer while the widget is shown, whereas its
 * length, end and errors arrive through callbacks.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactAudioPlayer.h>

#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneSurfaces.h>
#include <KestraneDesignSystem/KestraneWaveform.h>
#include <KestraneSupport/CaptureDurationFormatter.h>
#include <KestraneMac/Views/Shared/ScreenParts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace KestraneMac {

namespace ArtifactAudioPlayerParts {
// The slider counts milliseconds.
constexpr double sliderScale = 1000.0;
} // namespace ArtifactAudioPlayerParts

QString ArtifactAudioPlayer::timeText(double progress, double total)
{
    return CaptureDurationFormatter::string(progress) + QStringLiteral(" / ") + CaptureDurationFormatter::string(total);
}

// A negative duration becomes 0, which showEvent() and setSource() read as "length not known yet".
ArtifactAudioPlayer::ArtifactAudioPlayer(QUrl url, double duration, PlayerFactory makePlayer, QWidget* parent)
    : QWidget(parent), m_url(std::move(url)), m_duration(std::max(duration, 0.0)), m_makePlayer(std::move(makePlayer)),
      m_resolvedDuration(m_duration)
{
    setObjectName(QStringLiteral("audioPlayer"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    m_toggle = new KestraneCircleButton(QStringLiteral("play.fill"), 44, false, QStringLiteral("Play"), inner);
    m_toggle->setObjectName(QStringLiteral("audioPlayer.toggle"));
    connect(m_toggle, &QAbstractButton::clicked, this, &ArtifactAudioPlayer::toggle);
    row->addWidget(m_toggle);
    m_waveform = new KestraneWaveform(false, 34, std::nullopt, 5, inner);
    m_waveform->setObjectName(QStringLiteral("audioPlayer.waveform"));
    row->addWidget(m_waveform);
    m_slider = new QSlider(Qt::Horizontal, inner);
    m_slider->setObjectName(QStringLiteral("audioPlayer.slider"));
    QPalette palette = m_slider->palette();
    palette.setColor(QPalette::Highlight, KestraneColor::interactiveFill());
    m_slider->setPalette(palette);
    // Dragging moves the shown position; releasing seeks.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) {
        // Dividing by a double keeps the fraction: 1500 on the slider is 1.5 seconds.
        m_progress = value / ArtifactAudioPlayerParts::sliderScale;
        render();
    });
    connect(m_slider, &QSlider::sliderReleased, this, &ArtifactAudioPlayer::seekToSlider);
    row->addWidget(m_slider, 1);
    QFont mono = KestraneFont::monospaced(11);
    m_time = ScreenParts::label({}, mono, KestraneColor::textSecondary(), QStringLiteral("audioPlayer.time"), inner);
    row->addWidget(m_time);
    column->addLayout(row);
    m_errorText = ScreenParts::wrappedLabel(QStringLiteral("This recording could not be played."), KestraneFont::system(12),
                                            KestraneColor::destructive(), QStringLiteral("audioPlayer.error"), inner);
    m_errorText->hide();
    column->addWidget(m_errorText);
    outer->addWidget(new KestraneCard(inner, 0, 1.0, this));

    m_tick = new QTimer(this);
    m_tick->setObjectName(QStringLiteral("audioPlayer.tick"));
    m_tick->setInterval(250);
    connect(m_tick, &QTimer::timeout, this, &ArtifactAudioPlayer::tick);
    // Must come last, since render() uses every control made above.
    render();
}

ArtifactAudioPlayer::~ArtifactAudioPlayer()
{
    // The callbacks capture this, so they are cleared before pausing; nothing the player reports
    // afterwards can reach a half-destroyed widget.
    if (m_player) {
        m_player->observeEnd({});
        m_player->observeDuration({});
        m_player->observeError({});
        m_player->pause();
    }
}

void ArtifactAudioPlayer::setSource(const QUrl& url, double duration)
{
    if (url == m_url && std::max(duration, 0.0) == m_duration)
        return;
    m_url = url;
    m_duration = std::max(duration, 0.0);
    // Drops a length learned from the player for the earlier source.
    m_resolvedDuration = m_duration;
    if (m_duration <= 0 && isVisible())
        makePlayer();
    render();
}

void ArtifactAudioPlayer::makePlayer()
{
    // Callers may call this repeatedly: an existing player is kept, and if the factory returned
    // none the next call tries again.
    if (m_player || !m_makePlayer)
        return;
    m_player = m_makePlayer(m_url);
    if (!m_player)
        return;
    m_player->observeDuration([this](double seconds) {
        // NaN, infinite and non-positive lengths are ignored. A report can only lengthen the given
        // duration: with 60 given, 58.5 leaves 60 and 61.2 gives 61.2.
        if (std::isfinite(seconds) && seconds > 0) {
            m_resolvedDuration = std::max(m_duration, seconds);
            render();
        }
    });
    m_player->observeEnd([this] { stopPlaying(); });
    m_player->observeError([this](const QString&) {
        // Set before stopPlaying(), whose render() makes the message visible. It stays until
        // toggle() next starts playback.
        m_error = QStringLiteral("This recording could not be played.");
        stopPlaying();
    });
}

void ArtifactAudioPlayer::toggle()
{
    makePlayer();
    if (!m_player)
        return;
    if (m_isPlaying) {
        m_player->pause();
    } else {
        m_error.reset();
        m_player->play();
    }
    m_isPlaying = !m_isPlaying;
    render();
}

// Shared by the end, error and tick paths. The position is left where it was.
void ArtifactAudioPlayer::stopPlaying()
{
    if (m_player)
        m_player->pause();
    m_isPlaying = false;
    render();
}

void ArtifactAudioPlayer::seekToSlider()
{
    m_progress = m_slider->value() / ArtifactAudioPlayerParts::sliderScale;
    if (m_player)
        m_player->seek(m_progress, [] {});
    render();
}

void ArtifactAudioPlayer::tick()
{
    if (!m_isPlaying || !m_player)
        return;
    const double now = m_player->position();
    // During a drag the handle decides the position, so the player's is ignored; a non-finite one
    // keeps the last value.
    if (std::isfinite(now) && !m_slider->isSliderDown())
        m_progress = std::min(sliderEnd(), std::max(now, 0.0));
    const double total = totalLength();
    // Stops slightly early because polling may miss the exact end: with a total of 60, from 59.9
    // on. Without the total > 0 check, an unknown length would stop at once, as 0 >= -0.1.
    if (total > 0 && m_progress >= total - 0.1) {
        stopPlaying();
        return;
    }
    render();
}

void ArtifactAudioPlayer::render()
{
    m_toggle->setSystemImage(m_isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_toggle->setLabel(m_isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_waveform->setActive(m_isPlaying);
    // Range and value changes can emit sliderMoved while the handle is held, which would lead back
    // into render().
    const QSignalBlocker blocker(m_slider);
    // The range goes first because the slider clamps its value to it. An end of 12.3456 seconds
    // becomes 12346.
    m_slider->setRange(0, int(std::lround(sliderEnd() * ArtifactAudioPlayerParts::sliderScale)));
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(std::lround(m_progress * ArtifactAudioPlayerParts::sliderScale)));
    m_time->setText(timeText(m_progress, totalLength()));
    m_errorText->setVisible(m_error.has_value());
}

void ArtifactAudioPlayer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_tick->start();
    // Without a length from the page the player learns it from the recording.
    if (m_duration <= 0)
        makePlayer();
}

void ArtifactAudioPlayer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_tick->stop();
    // Leaving the page stops the sound; the button keeps its state.
    if (m_player)
        m_player->pause();
}

} // namespace KestraneMac
