/*
 * Replays queued user edits on top of a capture guide snapshot, so that the views can show them
 * ahead of the service's answer. CaptureGuideProjection::make walks the queue in order and moves
 * one working snapshot through CaptureGuideMutation::applying for each entry, so a later edit acts
 * on the result of the earlier ones. Answers go on to applyingResponse, which checks them against
 * the options the component offers. Presentation state travels beside the snapshot and has its own
 * JSON form.
 */
#include <KestraneMac/Models/CaptureGuideMutation.h>

namespace KestraneMac {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

namespace {

bool captureGuideMutationOffers(const std::vector<CaptureGuideSelectOption>& options, const QString& id)
{
    for (const auto& option : options) {
        if (option.id == id)
            return true;
    }
    return false;
}

} // namespace

// The kinds must match in pairs. Note and unsupported components have no branch here, so a
// response to one of them gives none.
std::optional<std::pair<CaptureGuideComponent, std::vector<QString>>>
applyingResponse(const CaptureGuideComponent& component, const CaptureGuideResponse& response)
{
    using CK = CaptureGuideComponent::Kind;
    using RK = CaptureGuideResponse::Kind;
    if (component.kind == CK::checkbox && response.kind == RK::checkbox)
        return std::pair{CaptureGuideComponent::checkbox(response.checked), std::vector<QString>{}};
    if (component.kind == CK::singleSelect && response.kind == RK::singleSelect) {
        // An answer without an id is a valid one: it clears the selection and reports nothing as
        // unavailable.
        if (!response.selectedOptionId)
            return std::pair{CaptureGuideComponent::singleSelect(component.options, std::nullopt), std::vector<QString>{}};
        if (captureGuideMutationOffers(component.options, *response.selectedOptionId))
            return std::pair{CaptureGuideComponent::singleSelect(component.options, response.selectedOptionId),
                             std::vector<QString>{}};
        // With options a and b, an answer of c leaves nothing selected and returns c in the list,
        // so the caller can still tell the user what was chosen.
        return std::pair{CaptureGuideComponent::singleSelect(component.options, std::nullopt),
                         std::vector<QString>{*response.selectedOptionId}};
    }
    if (component.kind == CK::multiSelect && response.kind == RK::multiSelect) {
        std::vector<QString> kept;
        std::vector<QString> unavailable;
        // Both lists keep the answer's order: with options a, b and c, the ids c, x, a give kept =
        // c, a and unavailable = x.
        for (const auto& id : response.selectedOptionIds)
            (captureGuideMutationOffers(component.options, id) ? kept : unavailable).push_back(id);
        return std::pair{CaptureGuideComponent::multiSelect(component.options, std::move(kept)), std::move(unavailable)};
    }
    return std::nullopt;
}

// The snapshot comes in by value and is edited in place, so the caller's copy changes only if it
// was moved in. An edit that lacks a field its action needs returns it untouched.
CaptureGuideSnapshot CaptureGuideMutation::applying(CaptureGuideSnapshot snapshot) const
{
    switch (action) {
    case Action::hide:
    case Action::restore:
        if (!itemId)
            return snapshot;
        for (auto& section : snapshot.sections) {
            for (auto& item : section.items) {
                if (item.id == *itemId)
                    item.hidden = action == Action::hide;
            }
        }
        return snapshot;
    case Action::respond:
        if (!response || !itemId)
            return snapshot;
        for (auto& section : snapshot.sections) {
            for (auto& item : section.items) {
                if (item.id != *itemId)
                    continue;
                auto applied = applyingResponse(item.component, *response);
                // The response may no longer fit if the component changed kind after the answer
                // was queued; the item then keeps its current answer and origin.
                if (!applied)
                    continue;
                item.component = std::move(applied->first);
                item.answerOrigin = QStringLiteral("user");
                item.answered = true;
                // Cleared first, so that leftovers of an earlier answer do not pile up when
                // several responses to one item are replayed.
                item.unavailableSelections.clear();
                for (const auto& id : applied->second) {
                    // The id stands in as the label when the edit carries no label for it.
                    QString label = id;
                    if (selectedOptionLabels) {
                        const auto it = selectedOptionLabels->find(id);
                        if (it != selectedOptionLabels->end())
                            label = it->second;
                    }
                    item.unavailableSelections.push_back({id, label});
                }
            }
        }
        return snapshot;
    case Action::note: {
        if (!clientNoteId || !text)
            return snapshot;
        // The note takes clientNoteId as its item id, so finding that id in any section means it
        // is already there. Replaying the edit then adds no second copy.
        for (const auto& section : snapshot.sections) {
            for (const auto& item : section.items) {
                if (item.id == *clientNoteId)
                    return snapshot;
            }
        }
        // The target is chosen in three steps: the section the edit names, then the one keyed
        // "user-notes", then a new one. A sectionId that is gone from the snapshot therefore does
        // not lose the note.
        CaptureGuideSection* target = nullptr;
        if (sectionId) {
            for (auto& section : snapshot.sections) {
                if (section.id == *sectionId) {
                    target = &section;
                    break;
                }
            }
        }
        if (!target) {
            for (auto& section : snapshot.sections) {
                if (section.stableKey == QLatin1String("user-notes")) {
                    target = &section;
                    break;
                }
            }
        }
        if (!target) {
            CaptureGuideSection notes;
            notes.id = QStringLiteral("local-notes-") + captureId;
            notes.stableKey = QStringLiteral("user-notes");
            notes.title = QStringLiteral("Notes");
            notes.semanticRole = QStringLiteral("notes");
            // Read before the push, so the new section lands after the existing ones: with three
            // sections it gets position 3.
            notes.position = static_cast<std::int64_t>(snapshot.sections.size());
            notes.revision = 0;
            snapshot.sections.push_back(std::move(notes));
            // Taken only after push_back, which may move the sections to new storage. Nothing is
            // added to sections after this, so the pointer stays valid until the return.
            target = &snapshot.sections.back();
        }
        CaptureGuideItem item;
        item.id = *clientNoteId;
        item.stableKey = *clientNoteId;
        item.kind = CaptureGuideItemKind::userAdded;
        item.origin = QStringLiteral("user");
        item.title = *text;
        item.position = static_cast<std::int64_t>(target->items.size());
        item.revision = 0;
        item.hidden = false;
        item.clientNoteId = clientNoteId;
        item.component = CaptureGuideComponent::note();
        item.definitionRevision = 1;
        item.answerRevision = 0;
        for (const auto& mediaID : mediaIds.value_or(std::vector<QString>{})) {
            CaptureGuideEvidence evidence;
            // Built from the note and media ids, so each replay gives the same id: note n1 with
            // media m7 becomes "local-n1-m7".
            evidence.id = QStringLiteral("local-") + *clientNoteId + QLatin1Char('-') + mediaID;
            evidence.sourceKind = QStringLiteral("media");
            evidence.sourceId = mediaID;
            evidence.sourceRevision = 0;
            evidence.relationship = QStringLiteral("context");
            evidence.sourceStatus = QStringLiteral("processing");
            evidence.mediaType = QStringLiteral("photo");
            item.evidence.push_back(std::move(evidence));
        }
        target->items.push_back(std::move(item));
        return snapshot;
    }
    }
    return snapshot;
}

Json CaptureGuidePresentation::toJSON() const
{
    Json ids = Json::array();
    // The set is ordered, so equal sets give the same array whatever order the sections were
    // collapsed in.
    for (const auto& id : collapsedSectionIDs)
        ids.push_back(id.toStdString());
    Json j = Json::object();
    j["collapsedSectionIDs"] = std::move(ids);
    return j;
}

CaptureGuidePresentation CaptureGuidePresentation::fromJSON(const Json& json, const JSONPath& path)
{
    CaptureGuidePresentation p;
    // Duplicates in the array collapse into one entry of the set.
    for (const auto& id : KestraneFoundation::decodeMember<std::vector<QString>>(json, "collapsedSectionIDs", path))
        p.collapsedSectionIDs.insert(id);
    return p;
}

CaptureGuideProjection CaptureGuideProjection::make(const std::optional<CaptureGuideSnapshot>& snapshot,
                                                    const QString& captureID,
                                                    const CaptureGuidePresentation& presentation,
                                                    const std::vector<CaptureGuidePendingMutation>& pending)
{
    CaptureGuideProjection projection;
    // Collects permanently failed answers by item, so a view can mark the very item whose answer
    // did not go through.
    for (const auto& entry : pending) {
        if (entry.state != CaptureGuidePendingState::permanentlyFailed
            || entry.mutation.action != CaptureGuideMutationAction::respond || !entry.mutation.itemId)
            continue;
        // Only an explicit conflict goes to conflictedResponses; a terminal failure and an entry
        // without a failure class both go to failedResponses.
        auto& map = entry.failureClass == CaptureGuideFailureClass::conflict ? projection.conflictedResponses
                                                                            : projection.failedResponses;
        // A later failure for the same item replaces the earlier one in this map, so it holds the
        // newest operation id.
        map[*entry.mutation.itemId] = entry.mutation.operationId;
    }
    CaptureGuideSnapshot shown = snapshot ? *snapshot : CaptureGuideSnapshot::placeholder(captureID);
    for (const auto& entry : pending) {
        // Permanently failed edits are applied too, so the user's input stays visible and its
        // operation id stays in the pending set.
        shown = entry.mutation.applying(std::move(shown));
        projection.pendingOperationIDs.insert(entry.mutation.operationId);
        // Failed answers are reported through the maps above; this flag covers failed note, hide
        // and restore edits.
        if (entry.state == CaptureGuidePendingState::permanentlyFailed
            && entry.mutation.action != CaptureGuideMutationAction::respond)
            projection.hasFailedMutation = true;
    }
    projection.snapshot = std::move(shown);
    projection.hasServerSnapshot = snapshot.has_value();
    projection.presentation = presentation;
    return projection;
}

} // namespace KestraneMac
