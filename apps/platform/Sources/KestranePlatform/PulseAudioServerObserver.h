#pragma once

#include <KestranePlatform/PulseAudioContext.h>

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace KestranePlatform {

// Follows the sound server: its default input and its inputs coming and
// going. One per process, connected on first use; without a server it knows
// no default and no inputs, and never reports a change. Changes are announced on the thread
// of the observer's owner (the main thread).
class PulseAudioServerObserver final : public QObject {
    Q_OBJECT

public:
    static PulseAudioServerObserver& shared();
    ~PulseAudioServerObserver() override;

    // The name of the server's default source as last seen.
    std::optional<QString> defaultSourceName() const;
    // The server's audio inputs as it answers now, monitors included; none
    // without a server. Asks it on the calling thread.
    QList<PulseAudioSource> sources() const;

signals:
    // The default input changed, or an input came or went.
    void changed();

private slots:
    void handleServerEvent();

private:
    PulseAudioServerObserver();
    void refresh();

    std::unique_ptr<PulseAudioContext> m_context;
    mutable std::mutex m_mutex;
    std::optional<QString> m_defaultSource;
};

} // namespace KestranePlatform
