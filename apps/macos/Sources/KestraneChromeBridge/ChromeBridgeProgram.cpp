/*
 * Relays messages from Chrome's native messaging channel to a Kestrane application over D-Bus. The
 * bundle around the executable and the caller's origin decide which application is the target, and
 * an instance is then bound to that target and a bus. `serve` reads one framed message at a time
 * and lets `handle` decide the reply, so messages are answered in the order they come. Speaker
 * observations are posted as a notification, and only while the target is running.
 */
#include <KestraneChromeBridge/ChromeBridgeProgram.h>

#include <KestraneMeetBridgeCore/DistributedNotification.h>
#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>
#include <KestraneMeetBridgeCore/NativeMessagingCodec.h>
#include <KestraneMeetBridgeCore/NativeMessagingStream.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QFile>
#include <QFileInfo>

#include <exception>

namespace KestraneChromeBridge {

using namespace KestraneMeetBridgeCore;

namespace {

// A missing file, broken JSON and an absent or empty identifier all give nullopt, so the caller
// has a single failure to deal with.
std::optional<QString> bundleIdentifierOfBundle(const QString& bundlePath)
{
    QFile info(bundlePath + QLatin1String("/Contents/Info.json"));
    if (!info.open(QIODevice::ReadOnly))
        return std::nullopt;
    try {
        const auto json = KestraneFoundation::parseJSON(info.readAll());
        const auto identifier = KestraneFoundation::decodeOptionalMember<QString>(json, "CFBundleIdentifier", {});
        if (!identifier || identifier->isEmpty())
            return std::nullopt;
        return identifier;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Must not throw: `serve` calls it from its catch block, where an exception would escape before
// the exit status is returned.
void writeLine(NativeMessagingOutput& errors, const QByteArray& line)
{
    try {
        errors.write(line);
    } catch (const std::exception&) {
        // Nowhere left to report to.
    }
}

} // namespace

// Walks up from the executable to the nearest directory ending in `.app`. For
// `/Applications/K.app/Contents/MacOS/helper` it tries `MacOS`, `Contents`, then `K.app`. The
// first match settles it: if that bundle has no readable identifier the result is nullopt, and
// outer bundles are not tried.
std::optional<QString> ChromeBridgeProgram::containingApplicationBundleIdentifier(const QString& executablePath)
{
    if (executablePath.isEmpty())
        return std::nullopt;
    QString directory = QFileInfo(executablePath).absolutePath();
    for (;;) {
        if (directory == QLatin1String("/"))
            return std::nullopt;
        const QFileInfo info(directory);
        if (info.suffix() == QLatin1String("app"))
            return bundleIdentifierOfBundle(directory);
        const QString parent = info.path();
        // Ends the walk when there is no higher directory to go to; without this the loop could
        // spin on one path.
        if (parent == directory)
            return std::nullopt;
        directory = parent;
    }
}

std::optional<QString> ChromeBridgeProgram::targetBundleIdentifier(const std::optional<QString>& origin,
    const std::optional<QString>& containingApplicationBundleIdentifier, NativeMessagingOutput& errors)
{
    auto target = KestraneMeetBridgeContract::targetBundleIdentifier(origin, containingApplicationBundleIdentifier);
    // The rejection goes to the error stream, since the output stream carries framed replies only.
    if (!target)
        writeLine(errors, QByteArray(rejectionLine.data(), rejectionLine.size()));
    return target;
}

// Any identifier other than the production and local ones gets the Dev text.
QString ChromeBridgeProgram::openApplicationText(const QString& targetBundleIdentifier)
{
    if (targetBundleIdentifier == KestraneMeetBridgeContract::productionBundleIdentifier)
        return QStringLiteral("Open the Kestrane Mac app");
    if (targetBundleIdentifier == KestraneMeetBridgeContract::localBundleIdentifier)
        return QStringLiteral("Open the Kestrane Local Mac app");
    return QStringLiteral("Open the Kestrane Dev Mac app");
}

ChromeBridgeProgram::ChromeBridgeProgram(QString targetBundleIdentifier, QDBusConnection bus)
    : m_targetBundleIdentifier(std::move(targetBundleIdentifier)), m_bus(std::move(bus))
{
}

bool ChromeBridgeProgram::kestraneIsRunning(const QString& bundleIdentifier) const
{
    return DistributedNotification::isApplicationRunning(m_bus, bundleIdentifier);
}

// Returns 0 when the input ends between messages and `stoppedStatus` when reading or replying
// throws.
int ChromeBridgeProgram::serve(NativeMessagingInput& input, NativeMessagingOutput& output, NativeMessagingOutput& errors) const
{
    for (;;) {
        try {
            const auto body = NativeMessagingCodec::readMessage(input);
            if (!body)
                return 0;
            const auto reply = handle(*body, output);
            // No reply here means `handle` has already written one itself.
            if (reply)
                NativeMessagingCodec::writeMessage(KestraneFoundation::encodeJSONBytes(*reply), output);
        } catch (const std::exception& error) {
            // The input is no longer on a frame boundary, or the output is gone.
            writeLine(errors, QByteArray(error.what()) + '\n');
            return stoppedStatus;
        }
    }
}

// Returns the reply for `serve` to write, or nullopt if it was written here. Exceptions become the
// invalid message reply, so one bad body does not stop the loop.
std::optional<NativeMeetResponse> ChromeBridgeProgram::handle(const QByteArray& body, NativeMessagingOutput& output) const
{
    const NativeMeetResponse invalidMessage{false, QString(invalidMessageText)};
    try {
        // Decoded before the running check, so a malformed body is reported as such even when the
        // application is closed.
        const auto message = KestraneFoundation::decodeJSONBytes<NativeMeetMessage>(body);
        // Asked afresh for every message: the application may start or quit
        // while Chrome keeps the helper running.
        if (!kestraneIsRunning(m_targetBundleIdentifier)) {
            const NativeMeetResponse reply{false, openApplicationText(m_targetBundleIdentifier)};
            NativeMessagingCodec::writeMessage(KestraneFoundation::encodeJSONBytes(reply), output);
            return std::nullopt;
        }
        const auto* observation = std::get_if<NativeMeetMessage::SpeakerObservation>(&message.value);
        // Other kinds of message carry nothing to forward; success tells the sender that the
        // application is running.
        if (!observation)
            return NativeMeetResponse{true, std::nullopt};
        if (!observation->payload.isValid())
            return NativeMeetResponse{false, QString(invalidObservationText)};
        const QByteArray payload = KestraneFoundation::encodeJSONBytes(observation->payload);
        // The notification name depends on the target, which keeps the builds apart. The payload
        // is encoded anew from the decoded observation, not copied from the incoming bytes.
        DistributedNotification::post(
            m_bus, KestraneMeetBridgeContract::distributedNotification(m_targetBundleIdentifier), payload);
        // Says that posting did not throw, not that the application has acted on the observation.
        return NativeMeetResponse{true, std::nullopt};
    } catch (const std::exception&) {
        return invalidMessage;
    }
}

} // namespace KestraneChromeBridge
