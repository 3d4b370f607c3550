#pragma once

#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace KestraneMac {

struct CaptureGuideSource;

// The media player the source playback and the note's recording player
// drive: open an address, seek with a completion, play, pause, report its
// position, its item's length and whether it waits for data, and signal the
// end of its item and a failure to play it. Callbacks arrive on the main
// thread.
class CaptureGuidePlayer {
public:
    virtual ~CaptureGuidePlayer() = default;

    virtual void play() = 0;
    virtual void pause() = 0;
    // Moves to the time, then calls the completion on a later turn of the event loop.
    virtual void seek(double seconds, std::function<void()> completion) = 0;
    // Whether the player waits for data to play at the requested rate.
    virtual bool isWaitingToPlay() const = 0;
    // Calls `tick` with the position in seconds every interval of playback
    // time while observed; an empty function ends the observation.
    virtual void observePosition(double intervalSeconds, std::function<void(double)> tick) = 0;
    virtual void observeEnd(std::function<void()> ended) = 0;
    // The position in seconds now.
    virtual double position() const = 0;
    // Calls `known` with the item's length in seconds whenever it becomes known.
    virtual void observeDuration(std::function<void(double)> known) = 0;
    // Calls `failed` with a description when the item cannot be played.
    virtual void observeError(std::function<void(QString)> failed) = 0;
};

// The one player of audio sources behind capture guide evidence. Plays the
// stretch of a source from its start, publishes the position and pauses
// 1.5 s after the stretch ends, while the account's recording playback
// permission stays the one under which the source was started.
//
// Audio is fetched only from an https address (plain http only from a
// loopback host, the local service); any other address counts as unusable.
class CaptureGuideSourcePlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> sourceID READ sourceID NOTIFY sourceIDChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(qint64 currentMs READ currentMs NOTIFY currentMsChanged)
    Q_PROPERTY(std::optional<qint64> endMs READ endMs NOTIFY endMsChanged)
    Q_PROPERTY(std::optional<QString> message READ message NOTIFY messageChanged)

public:
    using Permission = KestraneDocuments::RecordingPlaybackPermission;
    using PermissionProvider = std::function<Permission()>;
    using PlayerFactory = std::function<std::unique_ptr<CaptureGuidePlayer>(const QUrl&)>;
    using Seek = std::function<void(CaptureGuidePlayer&, double seconds, std::function<void()> completion)>;

    static constexpr double tickInterval = 0.25;
    static constexpr std::int64_t pauseAfterEndMs = 1500;

    // Production: the media engine's player, the player's own seek.
    explicit CaptureGuideSourcePlayback(PlayerFactory makePlayer = mediaPlayerFactory(), Seek seek = defaultSeek(),
                                        QObject* parent = nullptr);
    ~CaptureGuideSourcePlayback() override;

    static PlayerFactory mediaPlayerFactory();
    static Seek defaultSeek();
    // https with a host, or http to a loopback host.
    static bool isUsableAudioURL(const QUrl& url);

    // Starts out answering denied.
    void setPermission(PermissionProvider provider) { m_permission = std::move(provider); }
    const std::optional<Permission>& admittedPermission() const { return m_admittedPermission; }

    void play(const CaptureGuideSource& source);
    void pause();
    void resume();
    void stop();

    const std::optional<QString>& sourceID() const { return m_sourceID; }
    bool isPlaying() const { return m_isPlaying; }
    bool isLoading() const { return m_isLoading; }
    qint64 currentMs() const { return m_currentMs; }
    const std::optional<qint64>& endMs() const { return m_endMs; }
    const std::optional<QString>& message() const { return m_message; }
    bool hasPlayer() const { return m_player != nullptr; }

signals:
    void sourceIDChanged();
    void isPlayingChanged();
    void isLoadingChanged();
    void currentMsChanged();
    void endMsChanged();
    void messageChanged();

private:
    void tick(std::uint64_t generation, double seconds);
    void setSourceID(const std::optional<QString>& value);
    void setPlaying(bool value);
    void setLoading(bool value);
    void setCurrentMs(qint64 value);
    void setEndMs(const std::optional<qint64>& value);
    void setMessage(const std::optional<QString>& value);

    PermissionProvider m_permission;
    PlayerFactory m_makePlayer;
    Seek m_seek;
    std::optional<Permission> m_admittedPermission;
    std::unique_ptr<CaptureGuidePlayer> m_player;
    std::uint64_t m_playerGeneration = 0;
    std::optional<QString> m_sourceID;
    bool m_isPlaying = false;
    bool m_isLoading = false;
    qint64 m_currentMs = 0;
    std::optional<qint64> m_endMs;
    std::optional<QString> m_message;
};

} // namespace KestraneMac
