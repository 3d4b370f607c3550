/*
 * Hashes the composed form, so canonically equivalent texts share a hash under one seed.
 */
#include <KestraneDocuments/Support/CanonicalText.h>

#include <QHash>

namespace KestraneDocuments {

std::size_t canonicalHash(const QString& text, std::size_t seed)
{
    return qHash(text.normalized(QString::NormalizationForm_C), seed);
}

} // namespace KestraneDocuments
