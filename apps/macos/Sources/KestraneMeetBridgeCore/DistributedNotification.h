#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>

class QDBusConnection;

// Notifications between the helper and the running application travel as one
// broadcast signal on the session bus: (s name, ay payload). Receivers match
// the fixed interface and member and pick their own notification by name.
// A running build owns a well-known bus name, its bundle identifier.
namespace KestraneMeetBridgeCore::DistributedNotification {

inline constexpr QLatin1String objectPath{"/com/kestrane/DistributedNotifications"};
inline constexpr QLatin1String interfaceName{"com.kestrane.DistributedNotifications"};
inline constexpr QLatin1String member{"Notification"};
inline constexpr QLatin1String signature{"say"};

// The bus name that a running build of the application owns.
QString applicationBusName(const QString& bundleIdentifier);

// Whether some process on the bus owns the build's name. False when the bus
// cannot be reached.
bool isApplicationRunning(const QDBusConnection& bus, const QString& bundleIdentifier);

// Broadcasts the notification and returns once the bus has taken it, so that
// it is on its way before anything the caller does next.
void post(const QDBusConnection& bus, const QString& name, const QByteArray& payload);

} // namespace KestraneMeetBridgeCore::DistributedNotification
