/*
 * Computes SHA-256 digests through OpenSSL, in one call over a whole buffer or chunk by chunk on a
 * worker thread. In the second form the caller queues chunks under a mutex and the worker hashes
 * them in arrival order; finishing closes the queue, joins the worker and then reads the result.
 */
#include <KestraneLocalService/PartDigest.h>

#include <openssl/evp.h>

namespace KestraneLocalService {

QByteArray sha256Digest(const QByteArray& bytes)
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), reinterpret_cast<unsigned char*>(digest.data()),
               &length, EVP_sha256(), nullptr);
    return digest;
}

ChunkDigest::ChunkDigest() : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr);
    m_thread = std::thread([this] { run(); });
}

ChunkDigest::~ChunkDigest()
{
    stop();
    EVP_MD_CTX_free(m_context);
}

void ChunkDigest::add(QByteArray chunk)
{
    {
        std::lock_guard lock(m_mutex);
        m_chunks.push_back(std::move(chunk));
    }
    m_ready.notify_one();
}

QByteArray ChunkDigest::finish()
{
    stop();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
}

void ChunkDigest::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_one();
    // The destructor stops again after finish() has joined, so a second call must find nothing to
    // join.
    if (m_thread.joinable())
        m_thread.join();
}

void ChunkDigest::run()
{
    for (;;) {
        QByteArray chunk;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_closed || !m_chunks.empty(); });
            // Tested instead of m_closed, so chunks still queued at closing are hashed before the
            // thread ends.
            if (m_chunks.empty())
                return;
            chunk = std::move(m_chunks.front());
            m_chunks.pop_front();
        }
        // Hashing runs outside the lock, so add() does not wait for it.
        EVP_DigestUpdate(m_context, chunk.constData(), static_cast<size_t>(chunk.size()));
    }
}

} // namespace KestraneLocalService
