#pragma once

#include <KestraneMeetBridgeCore/NativeMeetMessage.h>

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace KestraneMeetBridgeCore {
class NativeMessagingInput;
class NativeMessagingOutput;
} // namespace KestraneMeetBridgeCore

namespace KestraneChromeBridge {

// The Chrome native-messaging host: decides once which build of the
// application the calling extension belongs to, then answers every framed
// message and relays each valid speaker observation to that build.
class ChromeBridgeProgram {
public:
    static constexpr int rejectedStatus = 1;
    // A broken input frame or a reply that cannot be written.
    static constexpr int stoppedStatus = 2;

    static constexpr QLatin1String rejectionLine{"Kestrane rejected an unknown extension origin.\n"};
    static constexpr QLatin1String invalidMessageText{"Invalid native message"};
    static constexpr QLatin1String invalidObservationText{"Invalid speaker observation"};

    // The identifier of the nearest enclosing ".app" folder of the executable,
    // read from its Contents/Info.json; none outside any such folder or when
    // that folder has no identifier. Symbolic links are not resolved.
    static std::optional<QString> containingApplicationBundleIdentifier(const QString& executablePath);

    // Start-up: the build that receives the extension's observations, or none
    // after writing the rejection line to the error output.
    static std::optional<QString> targetBundleIdentifier(const std::optional<QString>& origin,
        const std::optional<QString>& containingApplicationBundleIdentifier,
        KestraneMeetBridgeCore::NativeMessagingOutput& errors);

    // "Open the <application> Mac app" for the target build.
    static QString openApplicationText(const QString& targetBundleIdentifier);

    ChromeBridgeProgram(QString targetBundleIdentifier, QDBusConnection bus);

    // Whether the build currently runs, i.e. owns its name on the bus.
    bool kestraneIsRunning(const QString& bundleIdentifier) const;

    // The message loop. Returns the exit status: 0 when the input ends before
    // a new frame, stoppedStatus after writing the failure to the error output.
    int serve(KestraneMeetBridgeCore::NativeMessagingInput& input, KestraneMeetBridgeCore::NativeMessagingOutput& output,
        KestraneMeetBridgeCore::NativeMessagingOutput& errors) const;

private:
    // The reply to one body, or none when it has already been written.
    std::optional<KestraneMeetBridgeCore::NativeMeetResponse> handle(const QByteArray& body,
        KestraneMeetBridgeCore::NativeMessagingOutput& output) const;

    QString m_targetBundleIdentifier;
    QDBusConnection m_bus;
};

} // namespace KestraneChromeBridge
