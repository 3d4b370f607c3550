/*
 * Looks up a picked path's name, kind and size without opening the file, turning file system
 * errors into a FileAccessError with a readable sentence.
 */
#include <KestraneMac/App/PickedFile.h>

#include <KestraneMac/Models/FileAccessError.h>

#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace KestraneMac {

namespace {

FileAccessError pickedFileUnreadable(const QString& path, const QString& name, const std::error_code& error)
{
    return FileAccessError(path, QStringLiteral("%1 could not be read: %2.")
                                     .arg(name, QString::fromLocal8Bit(error.message().c_str())));
}

} // namespace

PickedFile pickedFile(const QString& path)
{
    PickedFile picked;
    picked.name = QFileInfo(path).fileName();
    const std::filesystem::path file(path.toStdString());
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (error)
        throw pickedFileUnreadable(path, picked.name, error);
    // An unknown type leaves the flag empty rather than false, so the size is still asked for
    // below.
    if (status.type() != std::filesystem::file_type::unknown)
        picked.isRegularFile = status.type() == std::filesystem::file_type::regular;
    // A folder gives false here and returns with no size, since file_size reports an error for a
    // directory.
    if (picked.isRegularFile.value_or(true)) {
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        if (error)
            throw pickedFileUnreadable(path, picked.name, error);
        picked.size = std::int64_t(size);
    }
    return picked;
}

} // namespace KestraneMac
