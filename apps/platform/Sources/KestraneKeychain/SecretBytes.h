#pragma once

#include <QByteArray>

#include <string.h>

namespace KestraneKeychain {

// Zeros what `bytes` holds when it is the only owner of its buffer (a shared
// buffer belongs to someone else too), then lets it go. A secret is handed on
// by moving it, so that whoever holds it last wipes its only copy.
inline void wipe(QByteArray& bytes)
{
    if (bytes.isDetached() && !bytes.isEmpty())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace KestraneKeychain
