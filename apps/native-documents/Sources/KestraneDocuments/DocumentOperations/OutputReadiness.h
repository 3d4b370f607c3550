/*
 * Models the service's report on whether an output document can be delivered, as data that moves
 * between JSON and C++. An OutputReadiness holds issues of its own and one entry per destination,
 * and each destination entry holds further issues of the same type. Someone gathering every
 * obstacle must therefore read both levels. An issue's code drives the app's wording and grouping,
 * while its other fields say where the problem lies.
 */
#pragma once

#include <KestraneDocuments/DocumentModels/DocumentSourceCoverage.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace KestraneDocuments {

// A new code also needs a JSON word in the table below and a sentence in safeMessage(). In
// isDestinationIssue() it counts as an item issue until it is listed there.
enum class DocumentReadinessIssueCode {
    unanswered,
    invalid,
    conflicting,
    notApplicable,
    unsupported,
    unresolved,
    configurationStale,
    permissionDenied,
};

} // namespace KestraneDocuments

template <>
struct KestraneFoundation::EnumStrings<KestraneDocuments::DocumentReadinessIssueCode> {
    using E = KestraneDocuments::DocumentReadinessIssueCode;
    // The words use snake case where the enumerators use camel case, as in notApplicable and
    // "not_applicable", so neither can be derived from the other by plain copying.
    static constexpr std::array values{
        std::pair{E::unanswered, "unanswered"},
        std::pair{E::invalid, "invalid"},
        std::pair{E::conflicting, "conflicting"},
        std::pair{E::notApplicable, "not_applicable"},
        std::pair{E::unsupported, "unsupported"},
        std::pair{E::unresolved, "unresolved"},
        std::pair{E::configurationStale, "configuration_stale"},
        std::pair{E::permissionDenied, "permission_denied"},
    };
};

namespace KestraneDocuments {

// One reason why the output cannot be delivered yet.
struct DocumentReadinessIssue {
    using Code = DocumentReadinessIssueCode;

    Code code = Code::unanswered;
    // Absent when the issue names no item, a state isDestinationIssue() depends on.
    std::optional<QUuid> itemId;
    std::optional<QUuid> rowId;
    std::optional<QUuid> cellId;
    std::optional<QString> fieldKey;
    // Text from the service, carried as it came; safeMessage() is chosen from the code and ignores
    // it.
    QString message;

    // A fixed sentence for the code, safe to show whatever the service wrote.
    QString safeMessage() const;
    // Whether the issue concerns a destination as a whole rather than an item.
    bool isDestinationIssue() const;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using I = DocumentReadinessIssue;
        return std::tuple{field("code", &I::code),       field("itemId", &I::itemId),
                          field("rowId", &I::rowId),     field("cellId", &I::cellId),
                          field("fieldKey", &I::fieldKey), field("message", &I::message)};
    }
    bool operator==(const DocumentReadinessIssue&) const = default;
};

// The readiness of the output for one bound destination.
struct DocumentDestinationReadiness {
    QUuid bindingId;
    QString requirementsFingerprint;
    // Both flags start as false, so a default-made entry does not claim to be ready.
    bool configurationFresh = false;
    bool snapshotPublishable = false;
    // Issues found for this binding, held apart from the list in OutputReadiness.
    std::vector<DocumentReadinessIssue> issues;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using D = DocumentDestinationReadiness;
        return std::tuple{field("bindingId", &D::bindingId),
                          field("requirementsFingerprint", &D::requirementsFingerprint),
                          field("configurationFresh", &D::configurationFresh),
                          field("snapshotPublishable", &D::snapshotPublishable), field("issues", &D::issues)};
    }
    bool operator==(const DocumentDestinationReadiness&) const = default;
};

// Whether an artifact's output document can be delivered yet, and what stands
// in the way.
struct OutputReadiness {
    // Held as text, unlike the UUIDs used for items, rows, cells and bindings, so it has to be
    // encoded before it goes into a service path.
    QString artifactId;
    // The revision the report speaks of; a report for one revision says nothing about a later one.
    std::int64_t documentRevision = 0;
    std::vector<DocumentReadinessIssue> issues;
    std::vector<DocumentDestinationReadiness> destinations;
    // A yes or no for inputs, whereas uploads are counted in the next member.
    bool pendingInputs = false;
    std::int64_t pendingUploads = 0;
    // The two coverage lists share a type, so nothing but the JSON key and member name keeps them
    // from being swapped.
    std::vector<DocumentSourceCoverage> acceptedCoverage;
    std::vector<DocumentSourceCoverage> availableCoverage;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        using R = OutputReadiness;
        return std::tuple{field("artifactId", &R::artifactId),
                          field("documentRevision", &R::documentRevision),
                          field("issues", &R::issues),
                          field("destinations", &R::destinations),
                          field("pendingInputs", &R::pendingInputs),
                          field("pendingUploads", &R::pendingUploads),
                          field("acceptedCoverage", &R::acceptedCoverage),
                          field("availableCoverage", &R::availableCoverage)};
    }
    // The lists compare element by element, so the same issues in another order make two reports
    // unequal.
    bool operator==(const OutputReadiness&) const = default;
};

} // namespace KestraneDocuments
