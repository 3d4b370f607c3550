/*
 * Computes SHA-256 digests with OpenSSL, either in one call or piece by piece through a context
 * the stream owns.
 */
#include <KestraneMac/Support/SHA256Digest.h>

#include <openssl/evp.h>

#include <new>

namespace KestraneMac {

QByteArray sha256Digest(QByteArrayView bytes)
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_Digest(bytes.data(), static_cast<size_t>(bytes.size()), reinterpret_cast<unsigned char*>(digest.data()), &length,
               EVP_sha256(), nullptr);
    return digest;
}

SHA256Stream::SHA256Stream() : m_context(EVP_MD_CTX_new())
{
    // A destructor does not run when its constructor throws, so the context is freed here; freeing
    // null is allowed.
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        throw std::bad_alloc();
    }
}

SHA256Stream::~SHA256Stream()
{
    EVP_MD_CTX_free(m_context);
}

void SHA256Stream::add(QByteArrayView bytes)
{
    EVP_DigestUpdate(m_context, bytes.data(), static_cast<size_t>(bytes.size()));
}

// Ends the computation: the context takes no more data afterwards, so a stream yields one digest.
QByteArray SHA256Stream::finish()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char*>(digest.data()), &length);
    return digest;
}

} // namespace KestraneMac
