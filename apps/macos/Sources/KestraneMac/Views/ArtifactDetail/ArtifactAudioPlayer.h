#pragma once

#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>

#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QTimer;

namespace KestraneMac {

class KestraneCircleButton;
class KestraneWaveform;

// The inline player of a note's recording: play and pause, a waveform that
// moves while it plays, a position slider that seeks when released, and the
// elapsed and total time. The player is made on the first press, or on
// showing when the page knows no length, to learn it. The end of the
// recording or a failure to play it stops playing and the waveform; a failure
// also says so.
//
// Object names, under "audioPlayer.": toggle, waveform, slider, time, error;
// the position timer "audioPlayer.tick".
class ArtifactAudioPlayer final : public QWidget {
    Q_OBJECT

public:
    using PlayerFactory = CaptureGuideSourcePlayback::PlayerFactory;

    ArtifactAudioPlayer(QUrl url, double duration, PlayerFactory makePlayer = CaptureGuideSourcePlayback::mediaPlayerFactory(),
                        QWidget* parent = nullptr);
    ~ArtifactAudioPlayer() override;

    // A new address keeps the player made from the first; the length is learnt again.
    void setSource(const QUrl& url, double duration);

    void toggle();
    bool isPlaying() const { return m_isPlaying; }
    double progress() const { return m_progress; }
    double totalLength() const { return std::max(m_duration, m_resolvedDuration); }
    double sliderEnd() const { return std::max(totalLength(), 1.0); }
    const std::optional<QString>& error() const { return m_error; }
    bool hasPlayer() const { return m_player != nullptr; }
    // "02:05 / 75:30".
    static QString timeText(double progress, double total);

    // One position poll; the timer calls it every 0.25 s while shown.
    void tick();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void makePlayer();
    void stopPlaying();
    void seekToSlider();
    void render();

    QUrl m_url;
    double m_duration;
    PlayerFactory m_makePlayer;
    std::unique_ptr<CaptureGuidePlayer> m_player;
    bool m_isPlaying = false;
    double m_progress = 0;
    double m_resolvedDuration = 0;
    std::optional<QString> m_error;

    KestraneCircleButton* m_toggle;
    KestraneWaveform* m_waveform;
    QSlider* m_slider;
    QLabel* m_time;
    QLabel* m_errorText;
    QTimer* m_tick;
};

} // namespace KestraneMac
