#pragma once

#include <QFile>
#include <QString>

#include <utility>

namespace KestraneTestSupport {

// A folder refusing writes while this lives (or until restore()). Made of the
// keyring's own folder (KESTRANE_TEST_OWN_KEYRING_FOLDER of a test session),
// the Secret Service then fails to store or remove anything, as on a
// read-only home.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(QString path) : m_path(std::move(path))
    {
        m_made = QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    ~ReadOnlyFolder() { restore(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool made() const { return m_made; }
    void restore()
    {
        if (std::exchange(m_made, false))
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

private:
    QString m_path;
    bool m_made = false;
};

} // namespace KestraneTestSupport
