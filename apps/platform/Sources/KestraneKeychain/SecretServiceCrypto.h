#pragma once

// The encrypted session of the Secret Service (dh-ietf1024-sha256-aes128-cbc-
// pkcs7): the key exchange of the second Oakley group (RFC 2409), its shared
// secret through HKDF-SHA256 into an AES-128 key, and AES-128-CBC with PKCS#7
// padding under a fresh IV for each secret. Either side of the exchange
// computes the same, so the keychain module and the scripted Secret Service
// of its tests share it; nothing else includes libgcrypt.
//
// The session key, the private key and the shared secret live in libgcrypt's
// secure memory (locked where the process may lock memory, wiped when freed);
// plaintexts the session makes are wiped once used.
#include <KestraneKeychain/SecretBytes.h>

#include <QByteArray>

#include <gcrypt.h>

#include <cstring>
#include <memory>
#include <optional>

namespace KestraneKeychain::SecretServiceCrypto {

constexpr int primeBytes = 128;
constexpr int keyBytes = 16;
constexpr int blockBytes = 16;
constexpr int hashBytes = 32;
// Room for a few sessions' keys at once; the pool is only made with the first
// keychain request.
constexpr int secureMemoryBytes = 16384;
inline constexpr char modpGroup2Prime[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B3"
    "02B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE"
    "649286651ECE65381FFFFFFFFFFFFFFFF";

inline bool ready()
{
    static const bool initialized = [] {
        if (!gcry_check_version(GCRYPT_VERSION))
            return false;
        // Nothing else in the process initialises it. Where the process may not
        // lock memory (a low RLIMIT_MEMLOCK) the pool still keeps keys apart and
        // wipes them, so libgcrypt's warning about it is not printed.
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
            gcry_control(GCRYCTL_INIT_SECMEM, secureMemoryBytes, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    return initialized;
}

using KestraneKeychain::wipe;

// A fixed number of bytes in libgcrypt's secure memory, wiped when freed.
class SecureBytes {
public:
    explicit SecureBytes(size_t size) : m_size(size), m_bytes(static_cast<unsigned char*>(gcry_calloc_secure(1, size))) {}
    ~SecureBytes()
    {
        if (m_bytes) {
            explicit_bzero(m_bytes, m_size);
            gcry_free(m_bytes);
        }
    }
    SecureBytes(const SecureBytes&) = delete;
    SecureBytes& operator=(const SecureBytes&) = delete;

    bool isValid() const { return m_bytes != nullptr; }
    unsigned char* data() { return m_bytes; }
    const unsigned char* data() const { return m_bytes; }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    unsigned char* m_bytes;
};
using SessionKey = std::shared_ptr<const SecureBytes>;

struct MpiRelease {
    void operator()(gcry_mpi_t mpi) const { gcry_mpi_release(mpi); }
};
using Mpi = std::unique_ptr<gcry_mpi, MpiRelease>;

inline Mpi prime()
{
    gcry_mpi_t mpi = nullptr;
    gcry_mpi_scan(&mpi, GCRYMPI_FMT_HEX, modpGroup2Prime, 0, nullptr);
    return Mpi(mpi);
}

// Big-endian, left-padded with zeros to the prime's length, into `bytes`.
inline bool printPadded(gcry_mpi_t mpi, unsigned char* bytes)
{
    size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, bytes, primeBytes, &written, mpi) != 0 || written > size_t(primeBytes))
        return false;
    std::memmove(bytes + (primeBytes - written), bytes, written);
    std::memset(bytes, 0, primeBytes - written);
    return true;
}

struct KeyExchange {
    Mpi privateKey;
    QByteArray publicKey;
};

inline KeyExchange keyExchange()
{
    KeyExchange exchange{Mpi(gcry_mpi_snew(primeBytes * 8)), {}};
    gcry_mpi_randomize(exchange.privateKey.get(), primeBytes * 8, GCRY_STRONG_RANDOM);
    const Mpi generator(gcry_mpi_set_ui(nullptr, 2));
    const Mpi publicKey(gcry_mpi_new(primeBytes * 8));
    gcry_mpi_powm(publicKey.get(), generator.get(), exchange.privateKey.get(), prime().get());
    exchange.publicKey = QByteArray(primeBytes, '\0');
    if (!printPadded(publicKey.get(), reinterpret_cast<unsigned char*>(exchange.publicKey.data())))
        exchange.publicKey.clear();
    return exchange;
}

// HMAC-SHA256 of `message` under `key`, into `out` (32 bytes).
inline bool hmacSha256(const unsigned char* key, size_t keySize, const unsigned char* message, size_t messageSize,
                       unsigned char* out)
{
    gcry_md_hd_t hmac = nullptr;
    if (gcry_md_open(&hmac, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC | GCRY_MD_FLAG_SECURE) != 0)
        return false;
    const bool done = gcry_md_setkey(hmac, key, keySize) == 0;
    if (done) {
        gcry_md_write(hmac, message, messageSize);
        std::memcpy(out, gcry_md_read(hmac, GCRY_MD_SHA256), hashBytes);
    }
    gcry_md_close(hmac);
    return done;
}

// The session's AES key from the peer's public key; none when that key is not
// one of the group's.
inline SessionKey sessionKey(const KeyExchange& exchange, const QByteArray& peerKey)
{
    gcry_mpi_t scanned = nullptr;
    if (peerKey.isEmpty()
        || gcry_mpi_scan(&scanned, GCRYMPI_FMT_USG, peerKey.constData(), size_t(peerKey.size()), nullptr) != 0)
        return {};
    const Mpi peer(scanned);
    const Mpi modulus = prime();
    const Mpi highest(gcry_mpi_new(0));
    gcry_mpi_sub_ui(highest.get(), modulus.get(), 1);
    if (gcry_mpi_cmp_ui(peer.get(), 1) <= 0 || gcry_mpi_cmp(peer.get(), highest.get()) >= 0)
        return {};
    const Mpi shared(gcry_mpi_snew(primeBytes * 8));
    gcry_mpi_powm(shared.get(), peer.get(), exchange.privateKey.get(), modulus.get());
    SecureBytes sharedBytes(primeBytes);
    SecureBytes pseudoRandomKey(hashBytes);
    SecureBytes block(hashBytes);
    auto key = std::make_shared<SecureBytes>(keyBytes);
    if (!sharedBytes.isValid() || !pseudoRandomKey.isValid() || !block.isValid() || !key->isValid()
        || !printPadded(shared.get(), sharedBytes.data()))
        return {};
    // HKDF-SHA256 with an empty salt (a hash's length of zeros) and empty info.
    const unsigned char salt[hashBytes] = {};
    const unsigned char firstBlock = 0x01;
    if (!hmacSha256(salt, sizeof salt, sharedBytes.data(), sharedBytes.size(), pseudoRandomKey.data())
        || !hmacSha256(pseudoRandomKey.data(), pseudoRandomKey.size(), &firstBlock, 1, block.data()))
        return {};
    std::memcpy(key->data(), block.data(), keyBytes);
    return key;
}

struct CipherClose {
    void operator()(gcry_cipher_hd_t handle) const { gcry_cipher_close(handle); }
};
using Cipher = std::unique_ptr<gcry_cipher_handle, CipherClose>;

inline Cipher cipher(const SecureBytes& key, const QByteArray& iv)
{
    gcry_cipher_hd_t handle = nullptr;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CBC, GCRY_CIPHER_SECURE) != 0)
        return {};
    Cipher opened(handle);
    if (gcry_cipher_setkey(handle, key.data(), key.size()) != 0 || gcry_cipher_setiv(handle, iv.constData(), size_t(iv.size())) != 0)
        return {};
    return opened;
}

struct Sealed {
    QByteArray iv;
    QByteArray value;
};

// Encrypts `plain` in place, so no copy of the plaintext is left behind.
inline std::optional<Sealed> encrypt(const SecureBytes& key, QByteArray plain)
{
    QByteArray iv(blockBytes, '\0');
    gcry_randomize(iv.data(), size_t(iv.size()), GCRY_STRONG_RANDOM);
    const int padding = blockBytes - int(plain.size() % blockBytes);
    // Grown before the padding goes on: a reallocation would leave the
    // plaintext in the buffer it left.
    QByteArray padded;
    padded.reserve(plain.size() + padding);
    padded.append(plain.constData(), plain.size());
    wipe(plain);
    padded.append(padding, char(padding));
    const Cipher encryption = cipher(key, iv);
    if (!encryption || gcry_cipher_encrypt(encryption.get(), padded.data(), size_t(padded.size()), nullptr, 0) != 0) {
        wipe(padded);
        return std::nullopt;
    }
    return Sealed{iv, padded};
}

inline std::optional<QByteArray> decrypt(const SecureBytes& key, const QByteArray& iv, const QByteArray& value)
{
    if (iv.size() != blockBytes || value.isEmpty() || value.size() % blockBytes != 0)
        return std::nullopt;
    const Cipher decryption = cipher(key, iv);
    if (!decryption)
        return std::nullopt;
    QByteArray plain(value.constData(), value.size());
    if (gcry_cipher_decrypt(decryption.get(), plain.data(), size_t(plain.size()), nullptr, 0) != 0) {
        wipe(plain);
        return std::nullopt;
    }
    const int padding = static_cast<unsigned char>(plain.back());
    if (padding < 1 || padding > blockBytes || plain.right(padding) != QByteArray(padding, char(padding))) {
        wipe(plain);
        return std::nullopt;
    }
    plain.chop(padding);
    return plain;
}

} // namespace KestraneKeychain::SecretServiceCrypto
