#pragma once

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

private:
    QTemporaryDir m_dir;
};

} // namespace KestraneTestSupport
