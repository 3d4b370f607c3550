#pragma once

#include <QFile>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

namespace KestraneTestSupport {

// A folder on the real disk, removed with everything in it at the end of a test.
class TemporaryFolder {
public:
    TemporaryFolder() { m_dir.setAutoRemove(true); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    bool isValid() const { return m_dir.isValid(); }
    // Writes `size` bytes of noise, the same for the same size, and answers
    // the file's path (empty when it could not be written).
    QString writeRandomFile(const QString& name, qint64 size) const
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(static_cast<quint32>(size));
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(generator.bounded(256));
        const QString path = filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
            return {};
        return path;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace KestraneTestSupport
