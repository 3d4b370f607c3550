#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace KestraneDocuments {

// A classified sync failure, stored with unsent work and shown to the user.
// offline and retryable are transient: they are retried automatically; the
// others wait for the user.
enum class DocumentFailure { offline, retryable, unauthorized, notFound, conflict, invalid, storage };

bool isTransient(DocumentFailure failure);
// The sentence shown to the user.
QString message(DocumentFailure failure);
// The stored raw value ("notFound", not snake case), and back; none for any
// other text, letter case included.
const char* rawValue(DocumentFailure failure);
std::optional<DocumentFailure> documentFailure(const QString& rawValue);

// Turns any caught error into a failure. Given by the application; callable
// from any thread.
using DocumentErrorClassifier = std::function<DocumentFailure(std::exception_ptr)>;

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentFailure> {
    using E = KestraneDocuments::DocumentFailure;
    static constexpr std::array values{std::pair{E::offline, "offline"},   std::pair{E::retryable, "retryable"},
                                       std::pair{E::unauthorized, "unauthorized"}, std::pair{E::notFound, "notFound"},
                                       std::pair{E::conflict, "conflict"}, std::pair{E::invalid, "invalid"},
                                       std::pair{E::storage, "storage"}};
};
