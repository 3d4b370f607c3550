#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <memory>

class QDBusUnixFileDescriptor;

namespace KestranePlatform {

class ProcessActivityToken;

// Keeps the machine from idle sleep and suspend while the process does
// something the user started, through a blocking inhibitor of the login
// manager ("sleep:idle"); also reports the manager's PrepareForSleep signal.
// Without a system bus or login manager the activity is logged and does
// nothing else. Main thread only.
class ProcessActivity final : public QObject {
    Q_OBJECT

public:
    struct Endpoint {
        QDBusConnection connection;
        QString service;
        QString path;
        // The login manager on the system bus.
        static Endpoint loginManager();
    };

    explicit ProcessActivity(QObject* parent = nullptr);
    explicit ProcessActivity(Endpoint endpoint, QObject* parent = nullptr);
    ~ProcessActivity() override;

    // Asks for an inhibitor with the given reason. The inhibitor is held until
    // the token ends (end() or its release).
    std::shared_ptr<ProcessActivityToken> begin(const QString& reason);

    const Endpoint& endpoint() const { return m_endpoint; }

signals:
    // True just before the machine sleeps, false after it woke.
    void prepareForSleep(bool start);

private slots:
    void handlePrepareForSleep(bool start);

private:
    Endpoint m_endpoint;
};

// One held activity. Ending it closes the inhibitor's descriptor; an answer
// that arrives after the end is closed at once.
class ProcessActivityToken final {
public:
    ProcessActivityToken();
    ~ProcessActivityToken();
    ProcessActivityToken(const ProcessActivityToken&) = delete;
    ProcessActivityToken& operator=(const ProcessActivityToken&) = delete;

    void end();
    bool hasEnded() const { return m_ended; }
    // The manager answered and the descriptor is held.
    bool isHeld() const;

private:
    friend class ProcessActivity;
    void hold(const QDBusUnixFileDescriptor& descriptor);

    bool m_ended = false;
    std::unique_ptr<QDBusUnixFileDescriptor> m_descriptor;
};

} // namespace KestranePlatform
