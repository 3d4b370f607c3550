#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

namespace KestraneMac {

// SHA-256 (32 bytes) through the system crypto library, which uses the
// processor's SHA instructions: upload parts and audio ranges are digested at
// memory speed rather than several times slower in portable code.
QByteArray sha256Digest(QByteArrayView bytes);

// The same digest of bytes that arrive in pieces, so that a large range of a
// file is digested without being held in memory.
class SHA256Stream {
public:
    SHA256Stream();
    ~SHA256Stream();
    SHA256Stream(const SHA256Stream&) = delete;
    SHA256Stream& operator=(const SHA256Stream&) = delete;

    void add(QByteArrayView bytes);
    // The digest of everything added; the stream is done with afterwards.
    QByteArray finish();

private:
    evp_md_ctx_st* m_context;
};

} // namespace KestraneMac
