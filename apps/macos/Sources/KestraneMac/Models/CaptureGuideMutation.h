#pragma once

#include <KestraneMac/Models/CaptureGuideSnapshot.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace KestraneMac {
enum class CaptureGuideMutationAction { note, hide, restore, respond };
enum class CaptureGuidePendingState { pending, permanentlyFailed };
enum class CaptureGuideFailureClass { conflict, terminal };
} // namespace KestraneMac

namespace KestraneFoundation {
template <>
struct EnumStrings<KestraneMac::CaptureGuideMutationAction> {
    static constexpr std::array values{std::pair{KestraneMac::CaptureGuideMutationAction::note, "note"},
                                       std::pair{KestraneMac::CaptureGuideMutationAction::hide, "hide"},
                                       std::pair{KestraneMac::CaptureGuideMutationAction::restore, "restore"},
                                       std::pair{KestraneMac::CaptureGuideMutationAction::respond, "respond"}};
};
template <>
struct EnumStrings<KestraneMac::CaptureGuidePendingState> {
    static constexpr std::array values{std::pair{KestraneMac::CaptureGuidePendingState::pending, "pending"},
                                       std::pair{KestraneMac::CaptureGuidePendingState::permanentlyFailed, "permanentlyFailed"}};
};
template <>
struct EnumStrings<KestraneMac::CaptureGuideFailureClass> {
    static constexpr std::array values{std::pair{KestraneMac::CaptureGuideFailureClass::conflict, "conflict"},
                                       std::pair{KestraneMac::CaptureGuideFailureClass::terminal, "terminal"}};
};
} // namespace KestraneFoundation

namespace KestraneMac {

// One edit of a capture guide under its own operation id.
struct CaptureGuideMutation {
    using Action = CaptureGuideMutationAction;

    QString operationId;
    QString captureId;
    Action action = Action::note;
    std::optional<QString> itemId;
    std::optional<QString> clientNoteId;
    std::optional<QString> text;
    std::optional<QString> sectionId;
    std::optional<std::vector<QString>> mediaIds;
    std::optional<CaptureGuideResponse> response;
    std::optional<std::int64_t> definitionRevision;
    std::optional<std::int64_t> expectedAnswerRevision;
    std::optional<std::map<QString, QString>> selectedOptionLabels;

    // The snapshot as the user should see it after this edit; an edit that
    // does not fit leaves it as it was.
    CaptureGuideSnapshot applying(CaptureGuideSnapshot snapshot) const;

    static auto jsonFields()
    {
        using T = CaptureGuideMutation;
        return std::tuple{field("operationId", &T::operationId),
                          field("captureId", &T::captureId),
                          field("action", &T::action),
                          field("itemId", &T::itemId),
                          field("clientNoteId", &T::clientNoteId),
                          field("text", &T::text),
                          field("sectionId", &T::sectionId),
                          field("mediaIds", &T::mediaIds),
                          field("response", &T::response),
                          field("definitionRevision", &T::definitionRevision),
                          field("expectedAnswerRevision", &T::expectedAnswerRevision),
                          field("selectedOptionLabels", &T::selectedOptionLabels)};
    }
    bool operator==(const CaptureGuideMutation&) const = default;
};

// The component after an answer, with the answer's option ids that it does
// not offer; none when the answer does not fit the component.
std::optional<std::pair<CaptureGuideComponent, std::vector<QString>>>
applyingResponse(const CaptureGuideComponent& component, const CaptureGuideResponse& response);

// One entry of a capture's queue of edits.
struct CaptureGuidePendingMutation {
    using State = CaptureGuidePendingState;
    using FailureClass = CaptureGuideFailureClass;

    CaptureGuideMutation mutation;
    State state = State::pending;
    std::optional<FailureClass> failureClass;
    std::int64_t attempts = 0;
    std::optional<QDateTime> lastAttemptAt;
    QDateTime createdAt;

    static auto jsonFields()
    {
        using T = CaptureGuidePendingMutation;
        return std::tuple{field("mutation", &T::mutation),
                          field("state", &T::state),
                          field("failureClass", &T::failureClass),
                          field("attempts", &T::attempts),
                          field("lastAttemptAt", &T::lastAttemptAt),
                          field("createdAt", &T::createdAt)};
    }
    bool operator==(const CaptureGuidePendingMutation&) const = default;
};

// The service's answer to one edit (and to an evaluation request).
struct CaptureGuideMutationReceipt {
    QString operationId;
    CaptureGuideSnapshot snapshot;

    static auto jsonFields()
    {
        using T = CaptureGuideMutationReceipt;
        return std::tuple{field("operationId", &T::operationId), field("snapshot", &T::snapshot)};
    }
};

// View state of one capture kept on this computer only.
struct CaptureGuidePresentation {
    std::set<QString> collapsedSectionIDs;

    KestraneFoundation::Json toJSON() const;
    static CaptureGuidePresentation fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);
    bool operator==(const CaptureGuidePresentation&) const = default;
};

// What the views show for one capture: the accepted snapshot (or the
// placeholder) with every queued edit applied, and what the queue holds.
struct CaptureGuideProjection {
    CaptureGuideSnapshot snapshot;
    CaptureGuidePresentation presentation;
    std::set<QString> pendingOperationIDs;
    bool hasFailedMutation = false;
    std::map<QString, QString> conflictedResponses; // item id -> operation id
    std::map<QString, QString> failedResponses;     // item id -> operation id
    bool hasServerSnapshot = false;

    static CaptureGuideProjection make(const std::optional<CaptureGuideSnapshot>& snapshot, const QString& captureID,
                                       const CaptureGuidePresentation& presentation,
                                       const std::vector<CaptureGuidePendingMutation>& pending);

    bool operator==(const CaptureGuideProjection&) const = default;
};

} // namespace KestraneMac
