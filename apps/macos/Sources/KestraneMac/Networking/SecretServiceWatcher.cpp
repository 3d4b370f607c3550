#include <KestraneMac/Networking/SecretServiceWatcher.h>

#include <QDBusConnection>

namespace KestraneMac {

SecretServiceWatcher::SecretServiceWatcher(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Any sender and any collection path: an item may live in any collection.
    const QString collection = QStringLiteral("org.freedesktop.Secret.Collection");
    bool watching = true;
    for (const char* name : {"ItemCreated", "ItemChanged", "ItemDeleted"})
        watching = bus.connect(QString(), QString(), collection, QString::fromLatin1(name), this, SLOT(onItemReport()))
            && watching;
    m_watching = watching;
}

void SecretServiceWatcher::onItemReport()
{
    ++m_changes;
    emit itemsChanged();
}

} // namespace KestraneMac
