#pragma once

#include <QByteArray>

namespace KestraneLocalService {

// SHA-256 of a buffer through the system crypto library, which uses the
// processor's SHA instructions: uploaded parts are checked at transfer speed.
QByteArray sha256Digest(const QByteArray& bytes);

} // namespace KestraneLocalService
