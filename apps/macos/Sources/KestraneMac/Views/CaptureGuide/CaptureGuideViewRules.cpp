/*
 * Turns the guide's view model, snapshot and items into what the live-notes views show: the status
 * line, the content region, banners, option lists and row labels. The functions work from their
 * arguments and keep no state between calls. Several of them are chains of checks where the first
 * match wins, so moving a check changes which text appears. The row helpers build on one another:
 * sourceTime feeds attribution, both feed metaLabels, and options() makes the entries that
 * optionResponse turns into an answer.
 */
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewRules.h>

#include <KestraneMac/Models/ArtifactMedia.h>

#include <algorithm>

namespace KestraneMac {

namespace {

using Connection = CaptureGuideViewModel::Connection;
using Access = CaptureGuideViewModel::Access;

const QString captureGuideFailedPhotos = QStringLiteral("Some photos couldn’t be reviewed. Your other notes are still here.");

CaptureGuideStatusPresentation captureGuideStatusLine(const QString& text, std::optional<QString> image, bool progress,
                                                      bool highlighted)
{
    return {text, std::move(image), progress, highlighted};
}

} // namespace

// Picks at most one line, in order of precedence. Read-only access and being offline are reported
// even during a save; a save then silences everything below it. So offline while saving shows the
// offline line, but unavailable while saving shows nothing.
std::optional<CaptureGuideStatusPresentation> CaptureGuideStatusPresentation::make(const CaptureGuideViewModel& model,
                                                                                   bool finalArtifact, bool isSaving)
{
    const CaptureGuideProjection& projection = model.projection();
    const CaptureGuideSnapshot& snapshot = projection.snapshot;
    const QString& evaluation = snapshot.evaluation.status;
    const std::int64_t pending = snapshot.processing.pendingMediaCount;
    const std::int64_t failed = snapshot.processing.failedMediaCount;

    if (model.access() == Access::readOnly)
        return captureGuideStatusLine(QStringLiteral("Live notes can only be read and changed by the capture’s owner."),
                                      QStringLiteral("lock"), false, true);
    if (model.connection() == Connection::offline)
        return captureGuideStatusLine(QStringLiteral("Offline · answers saved on this Mac"), QStringLiteral("wifi.slash"), false,
                                      true);
    if (isSaving)
        return std::nullopt;
    if (model.connection() == Connection::unavailable || evaluation == QStringLiteral("unavailable"))
        return captureGuideStatusLine(QStringLiteral("Live notes couldn’t update. Your capture is safe."),
                                      QStringLiteral("exclamationmark.circle"), false, true);
    // Catching up is reported only once some server data has been seen. Before that this check is
    // passed over, and content() can show its loading state instead.
    if (model.connection() == Connection::reconnecting && (model.hasLoadedFromServer() || projection.hasServerSnapshot))
        return captureGuideStatusLine(QStringLiteral("Catching up on your capture…"), std::nullopt, true, false);
    if (finalArtifact && failed >= 1)
        return captureGuideStatusLine(captureGuideFailedPhotos, QStringLiteral("photo.badge.exclamationmark"), false, true);
    // A final artifact stops here, so the progress lines below are for captures still under way.
    // One with two pending photos and none failed shows no line at all.
    if (finalArtifact)
        return std::nullopt;
    if (evaluation == QStringLiteral("updating") || evaluation == QStringLiteral("queued"))
        return captureGuideStatusLine(QStringLiteral("Updating live notes…"), std::nullopt, true, false);
    // Pending photos outrank failed ones: with 2 pending and 1 failed the line reads "2 photos are
    // still being reviewed.", and the failure is reported once nothing is pending.
    if (pending >= 1)
        return captureGuideStatusLine(QString::number(pending)
                                          + (pending == 1 ? QStringLiteral(" photo is") : QStringLiteral(" photos are"))
                                          + QStringLiteral(" still being reviewed."),
                                      std::nullopt, true, false);
    if (failed >= 1)
        return captureGuideStatusLine(captureGuideFailedPhotos, QStringLiteral("photo.badge.exclamationmark"), false, true);
    // Without a positive revision the waiting line is held back, even when the evaluation status
    // is "waiting".
    if (snapshot.revision <= 0)
        return std::nullopt;
    if (evaluation == QStringLiteral("waiting"))
        return captureGuideStatusLine(QStringLiteral("Live notes appear as the capture is processed."), QStringLiteral("sparkle"),
                                      false, false);
    return std::nullopt;
}

namespace CaptureGuideViewRules {

QString offsetText(std::int64_t milliseconds)
{
    // The clamp comes before the division, and the division drops part seconds: 125900 ms gives
    // 125 s, which reads "2:05". Minutes are not carried into hours.
    const std::int64_t seconds = std::max<std::int64_t>(milliseconds, 0) / 1000;
    return QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

QString itemCount(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

bool isFinalArtifact(const std::optional<QString>& artifactStatus)
{
    // An unknown status counts as not final.
    if (!artifactStatus)
        return false;
    const QString status = artifactStatus->toLower();
    return status == QStringLiteral("ready") || status == QStringLiteral("archived");
}

std::map<QString, QUrl> mediaURLs(const std::vector<ArtifactMedia>& media)
{
    std::map<QString, QUrl> urls;
    for (const ArtifactMedia& entry : media) {
        if (!entry.viewUrl)
            continue;
        // Strict mode rejects a malformed address instead of repairing it. A relative address can
        // still be valid to QUrl, so the scheme is tested as well. Both tests run before the
        // insert, so an unusable first entry does not block a later usable one with the same id.
        const QUrl url(*entry.viewUrl, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty())
            continue;
        // The first entry of an id wins.
        urls.emplace(entry.mediaId, url);
    }
    return urls;
}

CaptureGuideContent content(const CaptureGuideViewModel& model)
{
    const CaptureGuideProjection& projection = model.projection();
    // Sections already held win over any connection or access state, so notes stay on screen when
    // the Mac goes offline. The test counts sections whose items are all hidden, so
    // visibleSections() may still return an empty list for this result.
    if (!projection.snapshot.sections.empty())
        return CaptureGuideContent::sections;
    // Loading is claimed only while nothing has come from the server and an answer may still
    // arrive. Missing access is not excluded here, so it reads as loading until something has
    // loaded or the connection is offline or unavailable; after that it shows nothing.
    if (!model.hasLoadedFromServer() && !projection.hasServerSnapshot && model.connection() != Connection::offline
        && model.connection() != Connection::unavailable && model.access() != Access::readOnly)
        return CaptureGuideContent::loading;
    if (model.access() == Access::readOnly || model.access() == Access::missing)
        return CaptureGuideContent::nothing;
    return CaptureGuideContent::emptySentence;
}

QString emptySentence(const CaptureGuideViewModel& model, const std::optional<QString>& artifactStatus, bool finalArtifact)
{
    // Lowered once here, so the comparisons below accept any letter case; an absent status stays
    // absent and is treated as a capture still in progress.
    const std::optional<QString> status = artifactStatus ? std::optional(artifactStatus->toLower()) : std::nullopt;
    if (model.projection().snapshot.revision != 0) {
        // For example, revision 3 with status "Recording" still promises notes, while revision 3
        // with "ready" says that none were generated.
        if (!status || *status == QStringLiteral("processing") || *status == QStringLiteral("recording"))
            return QStringLiteral("Live notes appear here as the capture is processed.");
        return QStringLiteral("No Live notes were generated for this capture.");
    }
    if (!finalArtifact && (!status || *status == QStringLiteral("recording")))
        return QStringLiteral("Your live notes will appear here as you speak.");
    // Checked before saying that the capture has no notes, because a Mac that is offline cannot
    // tell missing notes from notes not yet downloaded.
    if (model.connection() == Connection::offline)
        return QStringLiteral("Live notes for this capture haven’t been downloaded to this Mac yet.");
    return QStringLiteral("This capture has no Live notes.");
}

QString loadingText(bool isSaving)
{
    return isSaving ? QStringLiteral("Live notes will appear here when available.") : QStringLiteral("Loading live notes…");
}

std::vector<VisibleSection> visibleSections(const CaptureGuideSnapshot& snapshot)
{
    // A working copy, so the caller's snapshot keeps its order and the sorted sections can be
    // moved into the result.
    std::vector<CaptureGuideSection> sections = snapshot.sections;
    std::stable_sort(sections.begin(), sections.end(),
                     [](const CaptureGuideSection& a, const CaptureGuideSection& b) { return a.position < b.position; });
    std::vector<VisibleSection> visible;
    for (CaptureGuideSection& section : sections) {
        std::vector<CaptureGuideItem> items;
        for (const CaptureGuideItem& item : section.items)
            if (!item.hidden)
                items.push_back(item);
        // Dropped before sorting, so a section with only hidden items leaves no heading behind.
        if (items.empty())
            continue;
        std::stable_sort(items.begin(), items.end(),
                         [](const CaptureGuideItem& a, const CaptureGuideItem& b) { return a.position < b.position; });
        // The moved section still carries its full item list, hidden items included and in the
        // original order. Views should draw from the second list, which is filtered and sorted.
        visible.push_back({std::move(section), std::move(items)});
    }
    return visible;
}

ChangeBanner changeBanner(const CaptureGuideProjection& projection)
{
    if (!projection.conflictedResponses.empty())
        return ChangeBanner::conflict;
    if (projection.hasFailedMutation || !projection.failedResponses.empty())
        return ChangeBanner::failed;
    return ChangeBanner::none;
}

std::optional<QString> conflictedItem(const CaptureGuideProjection& projection)
{
    if (projection.conflictedResponses.empty())
        return std::nullopt;
    // Conflicts are handled one at a time, starting with the container's first entry. The
    // emptiness test above is what makes this dereference valid.
    return projection.conflictedResponses.begin()->first;
}

bool showsSyncing(const CaptureGuideViewModel& model)
{
    const CaptureGuideProjection& projection = model.projection();
    // The failure and conflict tests are the exact reverse of those in changeBanner(), so the
    // syncing mark and a banner are not shown together.
    return !projection.pendingOperationIDs.empty() && model.connection() != Connection::offline && !projection.hasFailedMutation
        && projection.conflictedResponses.empty() && projection.failedResponses.empty();
}

bool showsSummaryNote(const CaptureGuideSnapshot& snapshot, bool finalArtifact)
{
    if (!finalArtifact)
        return false;
    // Kept in a local so that begin and end come from the same container even if items() builds a
    // new one for each call.
    const auto items = snapshot.items();
    return std::any_of(items.begin(), items.end(), [](const CaptureGuideItem& item) { return item.answerChangedAfterSummary; });
}

bool showsFooter(const CaptureGuideProjection& projection)
{
    // Pending operations keep the footer up even when offline or after a failure, where
    // showsSyncing() is false.
    return !projection.snapshot.hiddenItems().empty() || !projection.pendingOperationIDs.empty();
}

std::optional<QString> shownDetail(const CaptureGuideItem& item)
{
    // A detail that merely repeats the title is dropped, so neither the row nor the copied text
    // says the same thing twice.
    if (!item.detail || item.detail->isEmpty() || *item.detail == item.title)
        return std::nullopt;
    return item.detail;
}

QString copyText(const CaptureGuideItem& item)
{
    const auto detail = shownDetail(item);
    return detail ? item.title + QLatin1Char('\n') + *detail : item.title;
}

std::optional<QString> sourceTime(const CaptureGuideItem& item)
{
    // Only the first piece of audio evidence is consulted. If it has no start the item has no
    // time, even when a later piece has one; a start of 65000 ms gives "1:05".
    const auto audio = item.audioEvidence();
    if (audio.empty() || !audio.front().startMs)
        return std::nullopt;
    return offsetText(*audio.front().startMs);
}

std::optional<QString> attribution(const CaptureGuideItem& item)
{
    // Only answers given by the evaluator are attributed to the capture. The time is an optional
    // extra, so evidence without a start still gives "From capture".
    if (!item.answeredByEvaluator())
        return std::nullopt;
    const auto time = sourceTime(item);
    return time ? QStringLiteral("From capture · ") + *time : QStringLiteral("From capture");
}

QString primaryLabel(const CaptureGuideItem& item)
{
    // There is no default case, so a compiler that checks enum switches can point here when a kind
    // is added. Notes and unsupported components keep the bare title.
    switch (item.component.kind) {
    case CaptureGuideComponent::Kind::checkbox:
        return item.title + QStringLiteral(", checkbox");
    case CaptureGuideComponent::Kind::singleSelect:
        return item.title + QStringLiteral(", choose one");
    case CaptureGuideComponent::Kind::multiSelect:
        return item.title + QStringLiteral(", choose any");
    case CaptureGuideComponent::Kind::note:
    case CaptureGuideComponent::Kind::unsupported:
        break;
    }
    return item.title;
}

bool showsUpdated(const CaptureGuideItem& item, bool recentlyUpdated)
{
    // An answered item, or one of user origin, does not get the mark however recently it changed.
    return recentlyUpdated && !item.answered && item.origin != QStringLiteral("user");
}

LeadSlot leadSlot(const CaptureGuideItem& item)
{
    switch (item.component.kind) {
    case CaptureGuideComponent::Kind::checkbox:
        return LeadSlot::checkbox;
    case CaptureGuideComponent::Kind::singleSelect:
    case CaptureGuideComponent::Kind::multiSelect:
        return LeadSlot::question;
    case CaptureGuideComponent::Kind::note:
    case CaptureGuideComponent::Kind::unsupported:
        break;
    }
    return LeadSlot::symbol;
}

std::vector<OptionEntry> options(const CaptureGuideItem& item, bool canEdit, bool conflicted)
{
    const CaptureGuideComponent& component = item.component;
    const bool single = component.kind == CaptureGuideComponent::Kind::singleSelect;
    // Only the two select kinds have options; a checkbox or a note yields an empty list.
    if (!single && component.kind != CaptureGuideComponent::Kind::multiSelect)
        return {};
    std::vector<QString> selected;
    if (single) {
        if (component.selectedOptionId)
            selected.push_back(*component.selectedOptionId);
    } else {
        selected = component.selectedOptionIds;
    }
    const auto offered = [&](const QString& id) {
        return std::any_of(component.options.begin(), component.options.end(),
                           [&](const CaptureGuideSelectOption& option) { return option.id == id; });
    };
    // Extras go after the current options, and that order is what marks them: an index at or past
    // component.options.size() is no longer offered. An extra whose id is still offered is skipped
    // to avoid showing it twice. With options A and B and extras B and C, the list is A, B, C, and
    // C is gone, at position 3 of 3.
    std::vector<CaptureGuideSelectOption> all = component.options;
    for (const CaptureGuideSelectOption& extra : item.unavailableSelections)
        if (!offered(extra.id))
            all.push_back(extra);
    std::vector<OptionEntry> entries;
    for (std::size_t i = 0; i < all.size(); ++i) {
        OptionEntry entry;
        entry.id = all[i].id;
        entry.label = all[i].label;
        entry.single = single;
        entry.gone = i >= component.options.size();
        // An entry that is gone is an earlier selection, so it shows as on without being looked
        // up, and the next line keeps it from being tapped.
        entry.on = entry.gone || std::find(selected.begin(), selected.end(), entry.id) != selected.end();
        entry.interactive = canEdit && !entry.gone && !conflicted;
        entry.position = static_cast<int>(i) + 1;
        entry.count = static_cast<int>(all.size());
        entries.push_back(entry);
    }
    return entries;
}

CaptureGuideResponse optionResponse(const CaptureGuideItem& item, const OptionEntry& option)
{
    // Tapping the option that is already on sends an empty selection, which clears the answer.
    if (option.single)
        return CaptureGuideResponse::singleSelect(option.on ? std::nullopt : std::optional(option.id));
    // A multi-select sends the whole new list, not just the change. With a and c selected, tapping
    // c sends a alone, while tapping b sends a, c, b: new ids go to the end, whatever the order on
    // screen.
    std::vector<QString> ids = item.component.selectedOptionIds;
    const auto found = std::find(ids.begin(), ids.end(), option.id);
    if (found != ids.end())
        ids.erase(found);
    else
        ids.push_back(option.id);
    return CaptureGuideResponse::multiSelect(std::move(ids));
}

QString optionAccessibleLabel(const OptionEntry& option)
{
    // The count includes options no longer offered, so two current options and one gone read "1 of
    // 3", "2 of 3" and "3 of 3".
    return option.label + QStringLiteral(", ") + (option.single ? QStringLiteral("option") : QStringLiteral("checkbox"))
        + QLatin1Char(' ') + QString::number(option.position) + QStringLiteral(" of ") + QString::number(option.count)
        + (option.gone ? QStringLiteral(", no longer offered") : QString());
}

std::optional<std::vector<MetaLabel>> metaLabels(const CaptureGuideItem& item, bool canEdit, bool conflicted, bool syncFailed,
                                                 bool finalArtifact)
{
    const bool hasAttribution = attribution(item).has_value();
    const bool changedAfterSummary = finalArtifact && item.answerChangedAfterSummary;
    const bool userNote = item.origin == QStringLiteral("user");
    const bool hasAudio = !item.audioEvidence().empty();
    const bool hasPhotos = !item.photoEvidence().empty();
    // Clearing from the meta line is for single selects with an answer, under the same edit and
    // conflict limits that make an option interactive.
    const bool clearable = item.component.kind == CaptureGuideComponent::Kind::singleSelect
        && item.component.selectedOptionId.has_value() && canEdit && !conflicted;
    // Whether the line exists is decided apart from which labels it holds. Audio evidence counts
    // here even without a start time, but the audio chip below needs one, so such an item alone
    // gives a present but empty list.
    if (!(hasAttribution || syncFailed || changedAfterSummary || userNote || hasAudio || hasPhotos || clearable))
        return std::nullopt;
    std::vector<MetaLabel> labels;
    if (hasAttribution)
        labels.push_back(MetaLabel::attribution);
    if (syncFailed)
        labels.push_back(MetaLabel::syncFailure);
    if (changedAfterSummary)
        labels.push_back(MetaLabel::changedAfterSummary);
    if (userNote)
        labels.push_back(MetaLabel::addedByYou);
    if (sourceTime(item))
        labels.push_back(MetaLabel::audioChip);
    if (hasPhotos)
        labels.push_back(MetaLabel::photoChip);
    if (clearable)
        labels.push_back(MetaLabel::clearAnswer);
    return labels;
}

QString photoCount(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" photo") : QStringLiteral(" photos"));
}

} // namespace CaptureGuideViewRules

} // namespace KestraneMac
