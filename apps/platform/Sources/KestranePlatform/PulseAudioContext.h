#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <functional>

struct pa_context;
struct pa_threaded_mainloop;

namespace KestranePlatform {

// One of the sound server's audio inputs.
struct PulseAudioSource {
    QString name;        // the server's name for it, which a recording names
    QString description; // the name people see
    bool isMonitor = false; // the monitor of an output (the computer's own sound)

    bool operator==(const PulseAudioSource&) const = default;
};

// A connected client of the sound server on a threaded main loop of its own.
// Construction connects or throws PulseAudioContextError.
class PulseAudioContext {
public:
    explicit PulseAudioContext(const char* clientName,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
    ~PulseAudioContext();
    PulseAudioContext(const PulseAudioContext&) = delete;
    PulseAudioContext& operator=(const PulseAudioContext&) = delete;

    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    pa_context* context() const { return m_context; }

    // How long any one answer of the server is waited for: a server that has
    // stopped answering must not hold its caller (a start, a stop) for ever.
    static constexpr std::chrono::milliseconds answerTimeout{10000};

    // The default sink's monitor source, or empty. Takes the loop's lock itself.
    QString defaultSinkMonitor();
    // The default source's name, or empty. Takes the loop's lock itself.
    QString defaultSourceName();
    // Every audio input, in the server's order; empty when the server did not
    // answer. Takes the loop's lock itself.
    QList<PulseAudioSource> sources();

    // With the loop's lock held: waits until `done` holds or the timeout has
    // passed, releasing the lock meanwhile. False when it timed out.
    bool waitLocked(const std::function<bool()>& done, std::chrono::milliseconds timeout = answerTimeout);

private:
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
};

struct PulseAudioContextError {
    bool accessDenied = false;
    QString detail;
};

} // namespace KestranePlatform
