#pragma once

// A secret as it crosses the session bus to and from the Secret Service, its
// (oayays) struct: the session, the cipher's parameters (the IV), the value
// and its content type. For the keychain module and its tests, which link
// Qt D-Bus; the keychain's interface itself does not need it.
#include <QByteArray>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QMetaType>
#include <QString>

namespace KestraneKeychain {

struct SecretServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const SecretServiceSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, SecretServiceSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

} // namespace KestraneKeychain

Q_DECLARE_METATYPE(KestraneKeychain::SecretServiceSecret)
