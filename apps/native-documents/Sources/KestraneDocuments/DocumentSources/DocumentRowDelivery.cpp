/*
 * Folds submission results into one delivery per row or section id, then turns the deliveries that
 * need attention into entries a user can be led to. The first step resolves reported row keys to
 * ids, settles rival destinations within a submission, and merges the submissions in the order
 * given. The second walks the visible sections of a snapshot and looks each id up in that map, so
 * a delivery whose row or section is not shown there yields no entry.
 */
#include <KestraneDocuments/DocumentSources/DocumentRowDelivery.h>

#include <KestraneDocuments/CaptureActivity/CaptureMissingField.h>
#include <KestraneDocuments/CaptureLifecycleModels/ArtifactSubmissionResult.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>

#include <KestraneFoundation/UUIDText.h>

#include <algorithm>

namespace KestraneDocuments {

namespace {

// Any status other than the two known words counts as unconfirmed, so an unfamiliar one still asks
// for attention instead of passing as sent.
DocumentRowDelivery::State deliveryState(const QString& status)
{
    if (status == QLatin1String("sent"))
        return DocumentRowDelivery::State::sent;
    if (status == QLatin1String("not_sent"))
        return DocumentRowDelivery::State::notSent;
    return DocumentRowDelivery::State::unconfirmed;
}

// The first non-empty piece before a colon is tried as a UUID, so "<uuid>:2" names the row <uuid>.
// Only when that fails is the whole key, colons included, looked up among the section keys. A key
// that matches neither way gives none and its report is dropped.
std::optional<QUuid> rowID(const QString& rowKey, const std::map<QString, QUuid>& sectionsByKey)
{
    const QStringList pieces = rowKey.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (auto id = KestraneFoundation::parseUUID(pieces.isEmpty() ? QString() : pieces.front()))
        return id;
    if (auto section = sectionsByKey.find(rowKey); section != sectionsByKey.end())
        return section->second;
    return std::nullopt;
}

// Only an absent message gets the default; an empty one is used as it is.
QString notSentLabel(const DocumentRowDelivery& delivery)
{
    return delivery.message.value_or(QStringLiteral("Not sent yet."));
}

// An id without a delivery needs no attention. A true answer therefore also proves that
// deliveries.at(id) will find an entry, which the callers below rely on.
bool needsAttention(const std::map<QUuid, DocumentRowDelivery>& deliveries, const QUuid& id)
{
    const auto found = deliveries.find(id);
    return found != deliveries.end() && found->second.needsAttention();
}

} // namespace

std::map<QUuid, DocumentRowDelivery> DocumentRowDelivery::latest(const std::vector<ArtifactSubmissionResult>& submissions,
                                                                 const std::vector<DocumentSection>& sections)
{
    std::map<QString, QUuid> sectionsByKey;
    for (const DocumentSection& section : sections)
        sectionsByKey.emplace(section.stableKey, section.id); // the first keeps a shared key

    std::map<QUuid, DocumentRowDelivery> result;
    for (const ArtifactSubmissionResult& submission : submissions) {
        // A submission in progress has no say yet, so the outcome of an earlier finished one
        // stands until it ends.
        if (submission.status == ArtifactSubmissionResult::Status::submitting)
            continue;
        std::map<QUuid, DocumentRowDelivery> reported;
        for (const auto& destination : submission.destinations) {
            if (!destination.rows)
                continue;
            for (const auto& row : *destination.rows) {
                const auto id = rowID(row.rowKey, sectionsByKey);
                if (!id)
                    continue;
                const State state = deliveryState(row.status);
                // Within one submission a destination that did not deliver
                // is never hidden by another that did.
                if (const auto existing = reported.find(*id);
                    existing != reported.end() && existing->second.state != State::sent && state == State::sent)
                    continue;
                // In the other cases the later destination overwrites the earlier: sent then
                // not_sent ends as notSent, and not_sent then an unknown status ends as
                // unconfirmed. The message and label then come from that same destination.
                reported[*id] = DocumentRowDelivery{state, row.message,
                                                    state == State::sent ? std::optional(submission.createdAt) : std::nullopt,
                                                    destination.label};
            }
        }
        // The first submission to report an id fixes its state, message and label; later ones can
        // only fill in a missing sent time. With notSent first, then sent at T2, then sent at T1,
        // the result is notSent with lastSentAt T2.
        for (auto& [id, delivery] : reported) {
            const auto present = result.find(id);
            if (present == result.end())
                result.emplace(id, std::move(delivery));
            else if (!present->second.lastSentAt && delivery.lastSentAt)
                present->second.lastSentAt = delivery.lastSentAt;
        }
    }
    return result;
}

std::vector<CaptureMissingField> CaptureMissingField::notSentFields(const DocumentSnapshot& snapshot,
                                                              const std::map<QUuid, DocumentRowDelivery>& deliveries)
{
    std::vector<CaptureMissingField> entries;
    if (std::none_of(deliveries.begin(), deliveries.end(), [](const auto& entry) { return entry.second.needsAttention(); }))
        return entries;
    const auto byPosition = [](const auto& a, const auto& b) { return a.position < b.position; };
    for (const DocumentSection& section : DocumentPresentation::visibleSections(snapshot)) {
        std::vector<const DocumentItem*> shown;
        for (const DocumentItem& item : section.items) {
            if (item.active && !item.hidden)
                shown.push_back(&item);
        }
        // The entry for a section needs an item to lead to, so it takes the shown item with the
        // lowest position; a section without shown items gets no entry.
        if (needsAttention(deliveries, section.id) && !shown.empty()) {
            const DocumentItem* first = *std::min_element(shown.begin(), shown.end(),
                                                          [&](const auto* a, const auto* b) { return byPosition(*a, *b); });
            entries.push_back(CaptureMissingField{first->id, std::nullopt, std::nullopt,
                                                  notSentLabel(deliveries.at(section.id)), section.title, true,
                                                  NotSentNoun::entry});
        }
        std::vector<const DocumentItem*> groups;
        for (const DocumentItem* item : shown) {
            const auto kind = item->definition.type;
            if (kind == DocumentComponentKind::table || kind == DocumentComponentKind::repeatableGroup)
                groups.push_back(item);
        }
        // The stable sort keeps snapshot order between items of equal position, so the list
        // doesn't shuffle from call to call.
        std::stable_sort(groups.begin(), groups.end(), [&](const auto* a, const auto* b) { return byPosition(*a, *b); });
        for (const DocumentItem* item : groups) {
            std::vector<const DocumentRow*> rows;
            for (const DocumentRow& row : item->rows)
                rows.push_back(&row);
            std::stable_sort(rows.begin(), rows.end(), [&](const auto* a, const auto* b) { return byPosition(*a, *b); });
            // The index counts rows in sorted order and is not the stored position: rows at
            // positions 0, 4 and 7 are summarised with 0, 1 and 2. Rows that need no attention
            // still advance it.
            for (std::size_t index = 0; index < rows.size(); ++index) {
                const DocumentRow& row = *rows[index];
                if (!needsAttention(deliveries, row.id))
                    continue;
                const QString context =
                    DocumentPresentation::rowSummary(*item, row, static_cast<int>(index), {}).title;
                entries.push_back(CaptureMissingField{item->id, row.id, std::nullopt, notSentLabel(deliveries.at(row.id)),
                                                      context, true, KestraneDocuments::notSentNoun(item->stableKey)});
            }
        }
    }
    return entries;
}

} // namespace KestraneDocuments
