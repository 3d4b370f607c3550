#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>

namespace KestraneMac {

// Which recorder a chunk of live audio comes from; "microphone" or "system" on the wire.
enum class LiveMeetingAudioSource { microphone, system };

inline QString wireString(LiveMeetingAudioSource source)
{
    return source == LiveMeetingAudioSource::microphone ? QStringLiteral("microphone") : QStringLiteral("system");
}

// Routes live PCM of both recorders, in order, through echo suppression to
// the live transcription handler, on a serial queue of its own. The capture
// coordinator owns one for its life; live transcription brings the
// implementation.
class LiveMeetingAudioRouter {
public:
    using Handler = std::function<QCoro::Task<void>(QString source, QByteArray data)>;

    virtual ~LiveMeetingAudioRouter() = default;
    // Ignores empty data; safe from any thread; never waits.
    virtual void route(LiveMeetingAudioSource source, QByteArray data) = 0;
    // Sets or removes the handler; waits for the router's queue.
    virtual void setHandler(Handler handler) = 0;
    // Empties the echo buffers and cancels the pending delivery; waits for the queue.
    virtual void reset() = 0;
    // Hands on the audio still held back and waits for every delivery made so far.
    virtual QCoro::Task<void> finish() { co_return; }
};

} // namespace KestraneMac
