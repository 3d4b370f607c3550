#pragma once

#include <QString>

#include <cstddef>

namespace KestraneDocuments {

// Texts that are canonically equivalent (composed or decomposed accents) are
// the same text: equality and hashing go through the composed form.
inline bool canonicallyEqual(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

std::size_t canonicalHash(const QString& text, std::size_t seed = 0);

} // namespace KestraneDocuments
