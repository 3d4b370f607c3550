#pragma once

#include <KestraneDocuments/DocumentModels/DocumentRole.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QHashFunctions>
#include <QString>

#include <cstddef>
#include <functional>

namespace KestraneDocuments {

// One document of an artifact: the key under which documents are stored and
// looked up, and the base of the document's path on the service.
struct DocumentAddress {
    QString artifactId;
    DocumentRole role = DocumentRole::output;

    // "/api/v4/artifacts/<encoded id>/documents/<role>".
    QString path() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("artifactId", &DocumentAddress::artifactId), field("role", &DocumentAddress::role)};
    }
    bool operator==(const DocumentAddress&) const = default;
};

size_t qHash(const DocumentAddress& address, size_t seed = 0) noexcept;

} // namespace KestraneDocuments

template <>
struct std::hash<KestraneDocuments::DocumentAddress> {
    std::size_t operator()(const KestraneDocuments::DocumentAddress& address) const noexcept
    {
        return KestraneDocuments::qHash(address);
    }
};
