#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace KestraneMac {

// SHA-256 (32 bytes) through the system crypto library, which uses the
// processor's SHA instructions: upload parts and audio ranges are digested at
// memory speed rather than several times slower in portable code.
QByteArray sha256Digest(QByteArrayView bytes);

} // namespace KestraneMac
