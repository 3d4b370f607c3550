#pragma once

#include <QString>

#include <chrono>

struct pa_context;
struct pa_threaded_mainloop;

namespace KestranePlatform {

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

    // The default sink's monitor source, or empty. Takes the loop's lock itself.
    QString defaultSinkMonitor();
    // The default source's name, or empty. Takes the loop's lock itself.
    QString defaultSourceName();

private:
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
};

struct PulseAudioContextError {
    bool accessDenied = false;
    QString detail;
};

} // namespace KestranePlatform
