#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <stdexcept>

namespace KestraneDocumentsTests {

// Recorded service answers and journal entries of the lifecycle protocol, read
// from the source tree.
inline QByteArray lifecycleFixtureBytes(const QString& name)
{
    const QDir folder(QStringLiteral(KESTRANE_DOCUMENTS_FIXTURES "/Lifecycle"));
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + name.toStdString());
    return file.readAll();
}

inline KestraneFoundation::Json lifecycleFixture(const QString& name)
{
    return KestraneFoundation::parseJSON(lifecycleFixtureBytes(name));
}

} // namespace KestraneDocumentsTests
