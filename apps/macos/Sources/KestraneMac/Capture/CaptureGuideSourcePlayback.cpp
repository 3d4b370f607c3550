/*
 * Plays the audio of one capture guide source at a time, under the recording playback permission.
 * play() checks the permission and the URL, drops the previous player, builds and observes a new
 * one, then seeks; a new player starts only in that seek's completion. From then on ticks update
 * the position and loading state and pause the player once it is past the source's end. Callbacks
 * carry a generation number that play() and stop() raise, so late ones from a dropped player are
 * ignored. State changes go through setters that signal only real changes.
 */
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>

#include <KestraneMac/Models/CaptureGuideSnapshot.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>

#include <QPointer>
#include <QTimer>

#include <cmath>

namespace KestraneMac {

namespace {

// The media engine's player behind the player interface: a 250 ms timer
// stands in for the periodic time observation; loading, buffering and stalled
// media count as waiting for data. Without the media engine the item fails
// (observeError hears why) and seeks never finish, as with an item that
// cannot be played.
class CaptureGuideMediaPlayer final : public CaptureGuidePlayer {
public:
    explicit CaptureGuideMediaPlayer(const QUrl& url)
    {
        // Connected before the engine check, so ticks also run without a player and then report
        // position 0.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (m_tick)
                m_tick(position());
        });
        KestraneMedia::MediaEngine* media = KestraneMedia::mediaEngine();
        if (!media) {
            m_unavailable = KestraneMedia::mediaEngineUnavailableReason();
            return;
        }
        // The player's events arrive while this object lives: it owns the player.
        KestraneMedia::MediaPlayerEvents events;
        events.statusChanged = [this](KestraneMedia::MediaStatus status) {
            if (status == KestraneMedia::MediaStatus::endOfMedia && m_ended)
                m_ended();
            // A seek asked for during loading was only stored; this is where it runs, once the
            // media can take a position.
            if ((status == KestraneMedia::MediaStatus::loaded || status == KestraneMedia::MediaStatus::buffered)
                && m_pendingSeek)
                runSeek();
        };
        events.durationChanged = [this](std::int64_t ms) {
            // A duration of zero or less is not passed on. Milliseconds become seconds: 90500
            // gives 90.5.
            if (ms > 0 && m_duration)
                m_duration(static_cast<double>(ms) / 1000.0);
        };
        events.failed = [this](const QString& description) {
            if (m_failed)
                m_failed(description);
        };
        m_player = media->makePlayer(std::move(events));
        m_player->setSource(url);
    }

    void play() override
    {
        if (m_player)
            m_player->play();
    }
    void pause() override
    {
        if (m_player)
            m_player->pause();
    }
    void seek(double seconds, std::function<void()> completion) override
    {
        // One slot only: a newer seek replaces a waiting one, whose completion is then never
        // called.
        m_pendingSeek = std::pair{seconds, std::move(completion)};
        if (!m_player)
            return;
        const auto status = m_player->status();
        // While the media is still loading, the request stays stored for statusChanged; in other
        // states it runs at once.
        if (status != KestraneMedia::MediaStatus::loading && status != KestraneMedia::MediaStatus::noMedia)
            runSeek();
    }
    bool isWaitingToPlay() const override
    {
        // With no player there is nothing to wait for, so the owner's tick() clears its loading
        // flag.
        if (!m_player)
            return false;
        const auto status = m_player->status();
        return status == KestraneMedia::MediaStatus::loading || status == KestraneMedia::MediaStatus::buffering
               || status == KestraneMedia::MediaStatus::stalled;
    }
    void observePosition(double intervalSeconds, std::function<void(double)> tick) override
    {
        m_tick = std::move(tick);
        // An empty callback ends the observation. The interval is in seconds, so 0.25 starts a 250
        // ms timer.
        if (m_tick)
            m_timer.start(static_cast<int>(intervalSeconds * 1000));
        else
            m_timer.stop();
    }
    void observeEnd(std::function<void()> ended) override { m_ended = std::move(ended); }
    double position() const override { return m_player ? static_cast<double>(m_player->position()) / 1000.0 : 0.0; }
    void observeDuration(std::function<void(double)> known) override
    {
        m_duration = std::move(known);
        // The duration may have arrived before anyone observed it, so a known one is reported at
        // once, inside this call.
        if (m_duration && m_player && m_player->duration() > 0)
            m_duration(static_cast<double>(m_player->duration()) / 1000.0);
    }
    void observeError(std::function<void(QString)> failed) override
    {
        m_failed = std::move(failed);
        // Told later, never inside the caller's call, as a player's failure is.
        if (m_failed && !m_player)
            QTimer::singleShot(0, &m_timer, [this] {
                // Checked again because the observer may have been cleared before the timer fired.
                if (m_failed)
                    m_failed(m_unavailable);
            });
    }

private:
    void runSeek()
    {
        // The request is taken out and the slot emptied before the position is set, so a status
        // event raised by setPosition cannot run it twice. The completion is posted to the event
        // loop, so it never runs inside seek(), and with m_timer as its context it is dropped if
        // this player is destroyed first.
        auto pending = std::move(*m_pendingSeek);
        m_pendingSeek.reset();
        m_player->setPosition(static_cast<std::int64_t>(std::llround(pending.first * 1000.0)));
        QTimer::singleShot(0, &m_timer, std::move(pending.second));
    }

    QTimer m_timer;
    std::function<void(double)> m_tick;
    std::function<void()> m_ended;
    std::function<void(double)> m_duration;
    std::function<void(QString)> m_failed;
    // Target in seconds and its completion, held until runSeek() takes them.
    std::optional<std::pair<double, std::function<void()>>> m_pendingSeek;
    QString m_unavailable;
    // Last: destroyed first, so no event of it reaches the parts above.
    std::unique_ptr<KestraneMedia::MediaPlayer> m_player;
};

} // namespace

// Permission is denied until a provider is set, so play() before that only stops.
CaptureGuideSourcePlayback::CaptureGuideSourcePlayback(PlayerFactory makePlayer, Seek seek, QObject* parent)
    : QObject(parent)
    , m_permission([] { return Permission::denied(); })
    , m_makePlayer(std::move(makePlayer))
    , m_seek(std::move(seek))
{
}

// Detaches the observers without calling stop(), so no change signals are emitted during
// destruction.
CaptureGuideSourcePlayback::~CaptureGuideSourcePlayback()
{
    if (m_player) {
        m_player->observePosition(tickInterval, {});
        m_player->observeEnd({});
    }
}

CaptureGuideSourcePlayback::PlayerFactory CaptureGuideSourcePlayback::mediaPlayerFactory()
{
    return [](const QUrl& url) -> std::unique_ptr<CaptureGuidePlayer> { return std::make_unique<CaptureGuideMediaPlayer>(url); };
}

CaptureGuideSourcePlayback::Seek CaptureGuideSourcePlayback::defaultSeek()
{
    return [](CaptureGuidePlayer& player, double seconds, std::function<void()> completion) {
        player.seek(seconds, std::move(completion));
    };
}

bool CaptureGuideSourcePlayback::isUsableAudioURL(const QUrl& url)
{
    return url.isValid() && !url.isRelative() && isSecureServiceURL(url);
}

void CaptureGuideSourcePlayback::play(const CaptureGuideSource& source)
{
    // Read once, so the revision admitted below is the one checked here.
    const Permission permission = m_permission();
    if (!permission.allowed) {
        stop();
        return;
    }
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url = source.url ? QUrl(*source.url, QUrl::StrictMode) : QUrl();
    if (!source.url || !isUsableAudioURL(url)) {
        // stop() clears the source and message, so it must come before they are set to show which
        // source has no audio.
        stop();
        setSourceID(source.sourceId);
        setMessage(source.unavailableAudioMessage());
        return;
    }
    // The same source under the same permission revision continues from its present position, with
    // no new player and no seek.
    if (m_sourceID == source.sourceId && m_admittedPermission && m_admittedPermission->allowed
        && m_admittedPermission->revision == permission.revision && m_player) {
        m_player->play();
        setPlaying(true);
        return;
    }
    stop();
    setSourceID(source.sourceId);
    // Kept for comparison: resume() and the seek completion require this revision, so a changed
    // permission ends the admission even if it still allows playback.
    m_admittedPermission = Permission{true, permission.revision};
    setMessage(std::nullopt);
    setEndMs(source.endMs);
    // The playback start wins over the source's own start: with 9000 and 10000, playback begins at
    // 9000. With neither it begins at 0.
    const qint64 start = source.playbackStartMs.value_or(source.startMs.value_or(0));
    setCurrentMs(start);
    m_player = m_makePlayer(url);
    // Callbacks name their player by generation: a new player may reuse a
    // dropped one's address.
    const std::uint64_t generation = ++m_playerGeneration;
    setLoading(true);
    CaptureGuidePlayer* player = m_player.get();
    QPointer<CaptureGuideSourcePlayback> self(this);
    player->observePosition(tickInterval, [self, generation](double seconds) {
        if (self)
            self->tick(generation, seconds);
    });
    player->observeEnd([self, generation] {
        if (self && self->m_playerGeneration == generation)
            self->setPlaying(false);
    });
    // Whole 1/600 s steps, as the player is asked for.
    const double seconds = std::round(static_cast<double>(start) / 1000.0 * 600.0) / 600.0;
    // For a start of 1234 ms, 740.4 steps round to 740, and the seek goes to about 1.2333 s.
    m_seek(*player, seconds, [self, generation] {
        if (!self || !self->m_player || self->m_playerGeneration != generation)
            return;
        // The seek finishes later, so the permission is read again and playback starts only if the
        // admitted revision still holds.
        const Permission now = self->m_permission();
        if (now.allowed && self->m_admittedPermission && now.revision == self->m_admittedPermission->revision) {
            self->m_player->play();
            self->setPlaying(true);
            self->setLoading(false);
        }
    });
}

void CaptureGuideSourcePlayback::tick(std::uint64_t generation, double seconds)
{
    if (!m_player || m_playerGeneration != generation || !std::isfinite(seconds))
        return;
    CaptureGuidePlayer* player = m_player.get();
    setLoading(player->isWaitingToPlay());
    // Fractions of a millisecond are cut off: 12.3456 s becomes 12345. This must precede the end
    // check, which reads m_currentMs.
    setCurrentMs(static_cast<qint64>(std::trunc(seconds * 1000.0)));
    // Without an end the media runs on to its own end, where the end observer clears the playing
    // flag. The check happens once per tick, so the pause can come slightly after the limit.
    if (m_endMs && m_currentMs >= *m_endMs + pauseAfterEndMs) {
        player->pause();
        setPlaying(false);
    }
}

// Keeps the player, source and admitted permission, which resume() needs to continue.
void CaptureGuideSourcePlayback::pause()
{
    if (m_player)
        m_player->pause();
    setPlaying(false);
}

// Continues only under the admitted revision: admitted at 3 and now at 4, it stops, even if
// playback is allowed. With no player it also ends in stop(), which clears a message left by
// play().
void CaptureGuideSourcePlayback::resume()
{
    if (m_player && m_admittedPermission) {
        const Permission now = m_permission();
        if (now.allowed && m_admittedPermission->allowed && now.revision == m_admittedPermission->revision) {
            m_player->play();
            setPlaying(true);
            return;
        }
    }
    stop();
}

void CaptureGuideSourcePlayback::stop()
{
    if (m_player) {
        // Observers go before the pause, so pausing cannot call back into this object.
        m_player->observePosition(tickInterval, {});
        m_player->observeEnd({});
        m_player->pause();
        m_player.reset();
        // A seek completion already queued still holds the old number and is ignored.
        ++m_playerGeneration;
    }
    setSourceID(std::nullopt);
    m_admittedPermission.reset();
    setPlaying(false);
    setLoading(false);
    setCurrentMs(0);
    setEndMs(std::nullopt);
    setMessage(std::nullopt);
}

// Like the setters below, stores the value before emitting, so listeners read the new one. An
// equal value emits nothing, which keeps a repeated stop() silent.
void CaptureGuideSourcePlayback::setSourceID(const std::optional<QString>& value)
{
    if (m_sourceID == value)
        return;
    m_sourceID = value;
    emit sourceIDChanged();
}

void CaptureGuideSourcePlayback::setPlaying(bool value)
{
    if (m_isPlaying == value)
        return;
    m_isPlaying = value;
    emit isPlayingChanged();
}

void CaptureGuideSourcePlayback::setLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
}

// Called on each tick; while the position stands still, no signal goes out.
void CaptureGuideSourcePlayback::setCurrentMs(qint64 value)
{
    if (m_currentMs == value)
        return;
    m_currentMs = value;
    emit currentMsChanged();
}

void CaptureGuideSourcePlayback::setEndMs(const std::optional<qint64>& value)
{
    if (m_endMs == value)
        return;
    m_endMs = value;
    emit endMsChanged();
}

void CaptureGuideSourcePlayback::setMessage(const std::optional<QString>& value)
{
    if (m_message == value)
        return;
    m_message = value;
    emit messageChanged();
}

} // namespace KestraneMac
