#pragma once

#include <QByteArray>
#include <QString>

namespace KestraneMedia {

// An audio input as the sound server names it.
struct AudioInputDevice {
    QByteArray id;
    QString description;

    bool operator==(const AudioInputDevice&) const = default;
};

} // namespace KestraneMedia
