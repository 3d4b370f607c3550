#pragma once

#include <KestraneDocuments/DocumentModels/DocumentJSON.h>

#include <KestraneFoundation/JSONCoding.h>

#include <array>
#include <string>
#include <utility>

namespace KestraneDocuments {

enum class DocumentValueState { unanswered, answered, invalid, conflicting, notApplicable };

// Who last set a value.
enum class DocumentValueOwner { user, evaluator, output };

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentValueState> {
    using E = KestraneDocuments::DocumentValueState;
    static constexpr std::array values{std::pair{E::unanswered, "unanswered"}, std::pair{E::answered, "answered"},
                                       std::pair{E::invalid, "invalid"}, std::pair{E::conflicting, "conflicting"},
                                       std::pair{E::notApplicable, "not_applicable"}};
};

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentValueOwner> {
    using E = KestraneDocuments::DocumentValueOwner;
    static constexpr std::array values{std::pair{E::user, "user"}, std::pair{E::evaluator, "evaluator"},
                                       std::pair{E::output, "output"}};
};

namespace KestraneDocuments {

// The value of one document field or table cell: how far it is answered, and
// the answer. An unanswered or not-applicable value never carries data.
struct DocumentValue {
    DocumentValueState state = DocumentValueState::unanswered;
    DocumentJSON data;

    static const DocumentValue unanswered;

    // Fails with invalid "empty_value" when an empty state carries data.
    static DocumentValue fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path = {});
    KestraneFoundation::Json toJSON() const;
    // The text of toJSON(), written without building it first.
    void appendJSON(std::string& out) const;

    bool operator==(const DocumentValue&) const = default;
};

} // namespace KestraneDocuments
