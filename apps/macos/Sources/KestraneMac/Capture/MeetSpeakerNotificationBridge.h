#pragma once

#include <KestraneMac/Capture/MeetSpeakerBridge.h>
#include <KestraneMeetBridgeCore/MeetSpeakerObservation.h>

#include <QDBusConnection>
#include <QObject>

namespace KestraneMac {

// The application's side of the Meet speaker relay: takes the observations the
// Chrome helper broadcasts on the session bus for this build, publishes the
// newest speaker, and turns the observations inside the capture window into
// speaker intervals measured from the capture start with paused time left out.
class MeetSpeakerNotificationBridge final : public QObject, public MeetSpeakerBridge {
    Q_OBJECT

public:
    static constexpr qsizetype maximumObservations = 2000;

    // Listens for the notification of the given build (this build's by default).
    explicit MeetSpeakerNotificationBridge(QDBusConnection bus, QString bundleIdentifier = {}, QObject* parent = nullptr);
    ~MeetSpeakerNotificationBridge() override;

    const std::optional<QString>& latestSpeakerName() const { return m_latestSpeakerName; }
    const std::optional<QDateTime>& latestObservationAt() const { return m_latestObservationAt; }
    const std::vector<KestraneMeetBridgeCore::MeetSpeakerObservation>& observations() const { return m_observations; }
    bool isListening() const { return m_isListening; }

    void beginCapture(const QDateTime& at) override;
    void pauseCapture(const QDateTime& at) override;
    void resumeCapture(const QDateTime& at) override;
    std::vector<ArtifactSpeakerEvent> finishCapture(const QDateTime& at,
                                                    const std::optional<QString>& preferredMeetingURL) override;
    std::vector<ArtifactSpeakerEvent> currentCaptureEvents(const QDateTime& at,
                                                           const std::optional<QString>& preferredMeetingURL) const override;

    static std::vector<ArtifactSpeakerEvent>
    intervals(const std::vector<KestraneMeetBridgeCore::MeetSpeakerObservation>& observations,
              const QDateTime& captureStartedAt, const QDateTime& captureEndedAt,
              const std::vector<MeetSpeakerPauseInterval>& pauseIntervals);
    static std::optional<QString> canonicalMeetingURL(const std::optional<QString>& text);

signals:
    void latestSpeakerNameChanged();
    void latestObservationAtChanged();

private slots:
    void handleNotification(const QString& name, const QByteArray& payload);

private:
    void receive(KestraneMeetBridgeCore::MeetSpeakerObservation observation);

    QDBusConnection m_bus;
    QString m_notificationName;
    bool m_isListening = false;
    std::optional<QString> m_latestSpeakerName;
    std::optional<QDateTime> m_latestObservationAt;
    std::vector<KestraneMeetBridgeCore::MeetSpeakerObservation> m_observations;
};

} // namespace KestraneMac
