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

} // namespace KestraneLocalService
