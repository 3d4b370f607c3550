#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace KestraneMac {

// What the file system says of a picked file. A size or flag it cannot tell is
// none; a file it cannot look at at all throws FileAccessError.
struct PickedFile {
    QString name; // the last component of the path
    std::optional<bool> isRegularFile;
    std::optional<std::int64_t> size;
};
PickedFile pickedFile(const QString& path);

} // namespace KestraneMac
