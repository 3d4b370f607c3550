#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct evp_md_ctx_st;

namespace KestraneLocalService {

// SHA-256 of a buffer through the system crypto library, which uses the
// processor's SHA instructions: uploaded parts are checked at transfer speed.
QByteArray sha256Digest(const QByteArray& bytes);

// Digests a body on a thread of its own while the connection keeps receiving,
// so checking it costs no transfer time.
class ChunkDigest {
public:
    ChunkDigest();
    ~ChunkDigest();
    ChunkDigest(const ChunkDigest&) = delete;
    ChunkDigest& operator=(const ChunkDigest&) = delete;

    void add(QByteArray chunk);
    // Waits for the chunks given so far and returns their SHA-256.
    QByteArray finish();

private:
    void stop();
    void run();

    evp_md_ctx_st* m_context;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<QByteArray> m_chunks;
    bool m_closed = false;
    std::thread m_thread;
};

} // namespace KestraneLocalService
