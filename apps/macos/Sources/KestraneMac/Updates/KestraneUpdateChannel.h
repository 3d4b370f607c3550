#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace KestranePlatform {
class ApplicationBundle;
}

namespace KestraneMac {

// The update feed a build follows, from its "KestraneUpdateChannel" information.
enum class KestraneUpdateChannel { disabled, dev, production };

QString rawValue(KestraneUpdateChannel channel);
// Exact, case-sensitive raw values only.
std::optional<KestraneUpdateChannel> updateChannelFromRawValue(const QString& raw);

namespace KestraneUpdateChannels {

// The running build's channel.
KestraneUpdateChannel current();
// The rule over one information value: a string, lower-cased, naming "dev" or
// "production"; anything else (missing, not a string, untrimmed) turns updating off.
KestraneUpdateChannel fromInformationValue(const QVariant& value);

// Where both feeds live: KESTRANE_UPDATE_BASE_URL when set (the run command
// points it at the local service), else the bundle's "KestraneUpdateHost".
std::optional<QUrl> updateHost(const std::optional<QString>& environmentBaseURL,
                               const std::optional<QString>& bundleUpdateHost);
std::optional<QUrl> currentUpdateHost();
// The channel's appcast on the host: "/macos/<channel>/appcast.xml"; none for disabled.
std::optional<QUrl> feedURL(KestraneUpdateChannel channel, const QUrl& host);

} // namespace KestraneUpdateChannels

// What the self-update is doing, as the sidebar notice and settings show it.
enum class KestraneUpdateStatus { disabled, idle, checking, downloading, readyToInstall, waitingForSafeQuit, failed };

QString rawValue(KestraneUpdateStatus status);

} // namespace KestraneMac
