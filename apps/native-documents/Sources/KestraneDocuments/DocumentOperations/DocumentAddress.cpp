/*
 * Derives an address's service path and its hash, both from the artifact identifier and the role's
 * wire text.
 */
#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>

#include <KestraneDocuments/DocumentOperations/ServicePath.h>

namespace KestraneDocuments {

QString DocumentAddress::path() const
{
    return artifactServicePath(artifactId) + QStringLiteral("/documents/")
        + QLatin1String(KestraneFoundation::wireString(role));
}

size_t qHash(const DocumentAddress& address, size_t seed) noexcept
{
    // Covers the same two members that operator== compares, so equal addresses hash alike.
    return qHashMulti(seed, address.artifactId, QLatin1String(KestraneFoundation::wireString(address.role)));
}

} // namespace KestraneDocuments
