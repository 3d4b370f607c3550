/*
 * Computes SHA-256 digests with functions looked up through CryptoLibrary, either in one call or
 * over a stream. A stream owns one digest context from construction to destruction: pieces go in
 * through add, in order, and finish is called once at the end. The first use of either form may
 * load the library, and a failed load throws.
 */
#include <KestraneSupport/SHA256Digest.h>

#include <KestraneSupport/CryptoLibrary.h>

#include <new>
#include <stdexcept>

namespace KestraneMac {

QByteArray sha256Digest(QByteArrayView bytes)
{
    const auto& crypto = CryptoLibrary::functions();
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (crypto.EVP_Digest(bytes.data(), static_cast<size_t>(bytes.size()), reinterpret_cast<unsigned char*>(digest.data()),
                          &length, crypto.EVP_sha256(), nullptr)
        != 1)
        throw std::runtime_error("The SHA-256 digest failed.");
    return digest;
}

SHA256Stream::SHA256Stream() : m_context(CryptoLibrary::functions().EVP_MD_CTX_new())
{
    const auto& crypto = CryptoLibrary::functions();
    if (!m_context || crypto.EVP_DigestInit_ex(m_context, crypto.EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is released here.
        // Freeing a null context does nothing, which covers a failed allocation too.
        crypto.EVP_MD_CTX_free(m_context);
        throw std::bad_alloc();
    }
}

SHA256Stream::~SHA256Stream()
{
    CryptoLibrary::functions().EVP_MD_CTX_free(m_context);
}

void SHA256Stream::add(QByteArrayView bytes)
{
    CryptoLibrary::functions().EVP_DigestUpdate(m_context, bytes.data(), static_cast<size_t>(bytes.size()));
}

QByteArray SHA256Stream::finish()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    CryptoLibrary::functions().EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char*>(digest.data()), &length);
    return digest;
}

} // namespace KestraneMac
