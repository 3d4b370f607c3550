#pragma once

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QObject>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QSlider;

namespace KestraneMedia {
class MediaPlayer;
}

namespace KestraneDocumentsViews {

class DocumentSourcePlayButton;
class KestraneSheetFrame;

// What the media sheet asks of a player: load an address, seek, play, pause
// and let go of the item; it reports when the item is ready, where playback
// is, whether the item has a picture, when it reached its end and when the
// item failed. At the end it reports the item's length as the position; what
// it reports after that, until the next seek or play, is where its clock
// stopped, which may fall short of the length.
class DocumentMediaEngine : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~DocumentMediaEngine() override = default;

    virtual void load(const QUrl& url) = 0;
    virtual void setPosition(std::int64_t milliseconds) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Replaces the current item with none.
    virtual void clear() = 0;
    virtual bool isPlaying() const = 0;
    // The surface the video is drawn on; none for a player without one.
    virtual QWidget* videoOutput() { return nullptr; }

signals:
    void loaded();
    void failed();
    void positionChanged(std::int64_t milliseconds);
    void durationChanged(std::int64_t milliseconds);
    void playingChanged(bool playing);
    void hasVideoChanged(bool hasVideo);
    void ended();
};

// The media engine's player on the application's media backend, with an audio
// output on the default device and a video widget. Without the media engine,
// every item fails.
class DocumentQtMediaEngine final : public DocumentMediaEngine {
    Q_OBJECT

public:
    explicit DocumentQtMediaEngine(QObject* parent = nullptr);
    ~DocumentQtMediaEngine() override;

    void load(const QUrl& url) override;
    void setPosition(std::int64_t milliseconds) override;
    void play() override;
    void pause() override;
    void clear() override;
    bool isPlaying() const override;
    QWidget* videoOutput() override;

private:
    std::unique_ptr<KestraneMedia::MediaPlayer> m_player;
};

using DocumentMediaEngineFactory = std::function<std::unique_ptr<DocumentMediaEngine>()>;

// Plays one address from an optional start to an optional end (milliseconds):
// once the item has loaded it seeks to the start and plays, and it pauses on
// reaching the end. A failed item shows "Couldn't play this recording. Close
// and try Play again." over the video; nothing is retried by itself. When it
// goes away it pauses and lets go of the item.
//
// Under the video, audio and video alike, its controls: play and pause, the
// position (dragged, it seeks where it is let go; a click on the track seeks
// at once), and the elapsed and total time. The picture's area shows only once
// the item reports a picture; a recording without one shows its controls
// alone. Play after the end starts again from the start. Object names, under
// "document.media.": video, failure, controls, toggle, position, elapsed,
// total.
class DocumentMediaPlayer final : public QWidget {
    Q_OBJECT

public:
    DocumentMediaPlayer(const DocumentEnvironment& environment, const QUrl& url, std::optional<std::int64_t> startMs,
                        std::optional<std::int64_t> endMs, const QString& title,
                        std::unique_ptr<DocumentMediaEngine> engine = nullptr, QWidget* parent = nullptr);
    ~DocumentMediaPlayer() override;

    const QString& title() const { return m_title; }
    bool failed() const { return m_failed; }
    DocumentMediaEngine* engine() const { return m_engine.get(); }
    // The play or pause button's action.
    void togglePlayback();
    // The item's length as the engine reported it; 0 until then.
    std::int64_t duration() const { return m_duration; }

    // Presents a player in a sheet over `parent`, opened without blocking,
    // its close button named "document.media.close".
    static KestraneSheetFrame* present(const DocumentEnvironment& environment, const QUrl& url,
                                       std::optional<std::int64_t> startMs, std::optional<std::int64_t> endMs,
                                       const QString& title, const DocumentMediaEngineFactory& makeEngine, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void itemLoaded();
    void itemFailed();
    void position(std::int64_t milliseconds);
    void lengthKnown(std::int64_t milliseconds);
    void showPicture(bool hasVideo);
    void seek(std::int64_t milliseconds);
    // The controls as the engine stands.
    void renderControls();

    std::unique_ptr<DocumentMediaEngine> m_engine;
    QUrl m_url;
    std::optional<std::int64_t> m_startMs;
    std::optional<std::int64_t> m_endMs;
    QString m_title;
    QWidget* m_video = nullptr;
    QLabel* m_failure = nullptr;
    QWidget* m_controls = nullptr;
    DocumentSourcePlayButton* m_toggle = nullptr;
    QSlider* m_position = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_total = nullptr;
    std::int64_t m_duration = 0;
    std::int64_t m_at = 0;
    bool m_loaded = false;
    bool m_failed = false;
    bool m_started = false;
    bool m_reachedEnd = false;
    // At the item's end: the time and the position show its length until the
    // next seek or play, whatever the engine reports meanwhile.
    bool m_atItemEnd = false;
};

} // namespace KestraneDocumentsViews
