#pragma once

#include <KestraneFoundation/Injectables.h>
#include <KestraneMac/Models/MeetingCandidate.h>

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace KestranePlatform {
class WindowListProvider;
struct WindowListEntry;
} // namespace KestranePlatform

namespace KestraneMac {

// Notices a meeting window on screen (a Zoom meeting, a Teams call, a Slack
// huddle, Google Meet in a browser) by polling window titles once a second and
// offers it once its window has stayed the same for 2 s. A dismissed meeting is
// muted for 30 minutes; nothing is offered while a capture is active.
class MeetingDetector final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCaptureActive READ isCaptureActive WRITE setCaptureActive NOTIFY isCaptureActiveChanged)

public:
    explicit MeetingDetector(std::shared_ptr<KestranePlatform::WindowListProvider> windows,
                             KestraneFoundation::Clock clock = KestraneFoundation::systemClock(),
                             QObject* parent = nullptr);
    ~MeetingDetector() override;

    const std::optional<MeetingCandidate>& candidate() const { return m_candidate; }
    bool isCaptureActive() const { return m_isCaptureActive; }
    void setCaptureActive(bool active);
    bool isRunning() const;

    // Polls at once, then every second; does nothing while running.
    void start();
    // Stops polling; the candidate, observation and mutes stay.
    void stop();
    // Mutes the offered meeting for 30 minutes and forgets the observation.
    void dismiss();
    // One poll of the window list (the timer's tick).
    void poll();

    // The recognition rules, on one window and on a list of them.
    static std::optional<MeetingCandidate> candidate(const QString& bundleID, const QString& title);
    static std::optional<MeetingCandidate> preferredCandidate(const std::vector<MeetingCandidate>& candidates);
    static std::optional<MeetingCandidate> detect(const std::vector<KestranePlatform::WindowListEntry>& windows);
    static QString clean(const QString& title, const QString& app);

signals:
    void candidateChanged();
    void isCaptureActiveChanged();

private:
    void setCandidate(std::optional<MeetingCandidate> candidate);

    std::shared_ptr<KestranePlatform::WindowListProvider> m_windows;
    KestraneFoundation::Clock m_clock;
    std::optional<MeetingCandidate> m_candidate;
    QTimer* m_timer = nullptr;
    std::optional<QString> m_observedSignature;
    std::optional<QDateTime> m_observedAt;
    QHash<QString, QDateTime> m_cooldowns;
    bool m_isCaptureActive = false;
};

} // namespace KestraneMac
