/*
 * Sets Qt's process-wide organisation and application names, from which a QSettings made without
 * arguments works out its file.
 */
#include <KestraneSupport/KestraneApplicationIdentity.h>

#include <QCoreApplication>

namespace KestraneMac::KestraneApplicationIdentity {

void apply(const QString& bundleIdentifier)
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(organizationName));
    QCoreApplication::setApplicationName(bundleIdentifier);
}

} // namespace KestraneMac::KestraneApplicationIdentity
