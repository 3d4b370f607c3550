#pragma once

#include <QString>

#include <exception>
#include <string>

namespace KestraneMac {

// A local file that could not be read, measured or written, as the file
// system reported it.
class FileAccessError : public std::exception {
public:
    FileAccessError(QString path, QString description)
        : m_path(std::move(path)), m_description(std::move(description)), m_what(m_description.toStdString())
    {
    }
    const QString& path() const { return m_path; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_path;
    QString m_description;
    std::string m_what;
};

} // namespace KestraneMac
