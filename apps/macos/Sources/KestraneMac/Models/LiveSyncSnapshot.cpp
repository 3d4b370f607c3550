/*
 * Keeps a local copy of the service's artifacts and tasks and brings it up to date page by page. A
 * page is checked in full before it changes anything; its changes then pass a revision test for
 * each entity, and the cursor moves last. A snapshot may span several pages: the keys it names are
 * gathered, and its final page removes whatever was not named. While it runs, the presentation and
 * projection methods fill gaps from older data, so a half-loaded snapshot does not look like lost
 * records.
 */
#include <KestraneMac/Models/LiveSyncSnapshot.h>

#include <KestraneMac/Models/ArtifactOrdering.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <limits>

namespace KestraneMac {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

// The set iterates in sorted order, so equal sets give the same array.
Json StringSetCoder::encode(const std::set<QString>& values) const
{
    Json array = Json::array();
    for (const QString& value : values)
        array.push_back(value.toStdString());
    return array;
}

std::set<QString> StringSetCoder::decode(const Json& json, const JSONPath& path) const
{
    if (!json.is_array())
        KestraneFoundation::throwJSONTypeMismatch(path, "array", json);
    std::set<QString> values;
    // Duplicates in the array collapse into one entry. The index goes into the path so that an
    // error can point to the element.
    for (std::size_t i = 0; i < json.size(); ++i)
        values.insert(KestraneFoundation::decodeJSON<QString>(json[i], path.index(i)));
    return values;
}


namespace LiveSyncSnapshotDetail {

const QString artifactResource = QStringLiteral("artifact");
const QString taskResource = QStringLiteral("task");

// The resource prefix keeps an artifact and a task with the same id apart, as in "artifact:7" and
// "task:7".
QString revisionKey(const QString& resource, const QString& entityID)
{
    return resource + QLatin1Char(':') + entityID;
}

} // namespace LiveSyncSnapshotDetail

// Accepts an optional sign and ASCII digits. "+7" gives 7 and "-0" gives 0, while an empty text, a
// lone sign, "-1" or a number beyond 64 bits gives no value.
std::optional<std::uint64_t> parseSyncRevision(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        at = 1;
    }
    if (at == text.size())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - u'0');
        // Tested before multiplying, since the product could wrap unnoticed. With
        // 1844674407370955161 read so far, a further 5 reaches the largest value exactly, while a
        // 6 is refused.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative && value != 0)
        return std::nullopt;
    return value;
}

// A deletion carries no data, even if a payload is still set.
Json LiveSyncChange::toJSON() const
{
    Json json = Json::object();
    json["resource"] = resource.toStdString();
    json["entityId"] = entityId.toStdString();
    json["revision"] = revision.toStdString();
    if (deleted)
        json["tombstone"] = true;
    else if (artifact)
        json["data"] = KestraneFoundation::encodeJSON(*artifact);
    else if (task)
        json["data"] = KestraneFoundation::encodeJSON(*task);
    return json;
}

LiveSyncChange LiveSyncChange::fromJSON(const Json& json, const JSONPath& path)
{
    using KestraneFoundation::decodeMember;
    if (!json.is_object())
        KestraneFoundation::throwJSONTypeMismatch(path, "object", json);
    LiveSyncChange change;
    change.resource = decodeMember<QString>(json, "resource", path);
    change.entityId = decodeMember<QString>(json, "entityId", path);
    change.revision = decodeMember<QString>(json, "revision", path);
    const auto tombstone = json.find("tombstone");
    // Presence decides, not the value: any tombstone other than null marks a deletion, and the
    // data member is then not read.
    change.deleted = tombstone != json.end() && !tombstone->is_null();
    if (!change.deleted) {
        if (change.resource == LiveSyncSnapshotDetail::artifactResource)
            change.artifact = decodeMember<Artifact>(json, "data", path);
        else if (change.resource == LiveSyncSnapshotDetail::taskResource)
            change.task = decodeMember<KestraneTask>(json, "data", path);
    }
    // An unknown resource has had no payload decoded by now and is refused here, as are an empty
    // id and an unreadable revision.
    const bool knownResource = change.resource == LiveSyncSnapshotDetail::artifactResource
                               || change.resource == LiveSyncSnapshotDetail::taskResource;
    if (!knownResource || change.entityId.isEmpty() || !parseSyncRevision(change.revision))
        throw KestraneAPIError::invalidResponse();
    return change;
}

// Throws on a page that breaks a rule and leaves the snapshot as it was, because the checks come
// before the first change.
void LiveSyncSnapshot::apply(const LiveSyncPage& page)
{
    using namespace LiveSyncSnapshotDetail;
    const auto refuse = [] { throw KestraneAPIError::invalidResponse(); };

    if (page.contractVersion != 2)
        refuse();
    const bool snapshotMode = page.mode == QLatin1String("snapshot");
    if (!snapshotMode && page.mode != QLatin1String("incremental"))
        refuse();
    const std::optional<std::uint64_t> highWater =
        page.highWaterRevision.isEmpty() ? std::nullopt : parseSyncRevision(page.highWaterRevision);
    if (!highWater)
        refuse();
    if (page.nextCursor.isEmpty())
        refuse();
    // A page that does not move the cursor on would be asked for again forever.
    if (cursor && page.nextCursor == *cursor)
        refuse();

    std::vector<std::uint64_t> revisionsOfPage;
    revisionsOfPage.reserve(page.changes.size());
    // Starting at 0 means the first revision must be at least 1, and each later one must be higher
    // than the one before. Revisions 3, 5, 5 are refused, and so is 10 under a high water mark of
    // 9.
    std::uint64_t previous = 0;
    for (const LiveSyncChange& change : page.changes) {
        const std::optional<std::uint64_t> revision =
            change.revision.isEmpty() ? std::nullopt : parseSyncRevision(change.revision);
        if (!revision || *revision <= previous || *revision > *highWater)
            refuse();
        previous = *revision;
        // Checked here rather than while applying, so a refused page never
        // leaves half its changes behind.
        if (change.resource != artifactResource && change.resource != taskResource)
            refuse();
        if (!change.deleted) {
            const bool artifactMatches = change.artifact && change.artifact->artifactId == change.entityId;
            const bool taskMatches = change.task && change.task->taskId == change.entityId;
            if (!artifactMatches && !taskMatches)
                refuse();
        }
        revisionsOfPage.push_back(*revision);
    }

    // An alias and not a copy, so from here on changes land in this object directly.
    LiveSyncSnapshot& next = *this;
    // Pages with the same watermark belong to one snapshot and add to the same seen set. A
    // different watermark starts a new snapshot, whose keys must not mix with the old ones.
    if (snapshotMode && next.snapshotWatermark != page.highWaterRevision) {
        next.snapshotWatermark = page.highWaterRevision;
        next.seen.clear();
    }
    for (std::size_t i = 0; i < page.changes.size(); ++i) {
        const LiveSyncChange& change = page.changes[i];
        const QString key = revisionKey(change.resource, change.entityId);
        const std::uint64_t revision = revisionsOfPage[i];
        // Recorded before the revision test, so an entity whose stored version is newer still
        // counts as named and survives the final removal.
        if (snapshotMode)
            next.seen.insert(key);
        const auto stored = next.revisions.find(key);
        const QString storedText = stored == next.revisions.end() ? QStringLiteral("0") : stored->second;
        if (!storedText.isEmpty()) {
            // Only older changes are skipped: with 8 stored, 7 is ignored and 8 is applied again.
            if (const auto storedRevision = parseSyncRevision(storedText); storedRevision && revision < *storedRevision)
                continue;
        }
        // Written for deletions too, so a late change with a lower revision cannot bring the
        // entity back.
        next.revisions[key] = change.revision;
        if (change.resource == artifactResource) {
            if (change.deleted || !change.artifact)
                next.artifacts.erase(change.entityId);
            else
                next.artifacts[change.entityId] = *change.artifact;
        } else {
            if (change.deleted || !change.task)
                next.tasks.erase(change.entityId);
            else
                next.tasks[change.entityId] = *change.task;
        }
    }

    // The last page completes the snapshot, so entities it did not name are gone from the service.
    // The seen set must stay filled until all three maps are pruned.
    if (snapshotMode && !page.hasMore) {
        std::erase_if(next.artifacts, [&](const auto& entry) {
            return !next.seen.contains(revisionKey(artifactResource, entry.first));
        });
        std::erase_if(next.tasks, [&](const auto& entry) {
            return !next.seen.contains(revisionKey(taskResource, entry.first));
        });
        std::erase_if(next.revisions, [&](const auto& entry) { return !next.seen.contains(entry.first); });
        next.snapshotWatermark.reset();
        next.seen.clear();
    }
    next.cursor = page.nextCursor;
}

LiveSyncSnapshot LiveSyncSnapshot::presentation(const std::vector<Artifact>& retainingArtifacts,
                                                const std::vector<KestraneTask>& retainingTasks) const
{
    // Without a snapshot under way the records are complete and need no filling in.
    if (!snapshotWatermark)
        return *this;
    LiveSyncSnapshot shown = *this;
    for (const Artifact& artifact : retainingArtifacts) {
        auto found = shown.artifacts.find(artifact.artifactId);
        if (found == shown.artifacts.end()) {
            shown.artifacts.emplace(artifact.artifactId, artifact);
            continue;
        }
        // Synced artifacts win over retained ones; just a missing task list is borrowed, and the
        // processing record is created if there is none to hold it.
        ArtifactProcessing& processing = found->second.processing ? *found->second.processing
                                                                  : found->second.processing.emplace();
        if (!processing.extractedTasks)
            processing.extractedTasks = artifact.processing ? artifact.processing->extractedTasks : std::nullopt;
    }
    // Adds a retained task only where no synced task has its id.
    for (const KestraneTask& task : retainingTasks)
        shown.tasks.try_emplace(task.taskId, task);
    return shown;
}

// Builds the artifact list with each artifact's tasks taken from the synced tasks. Tasks without
// an artifact are left out.
std::vector<Artifact> LiveSyncSnapshot::projectedArtifacts() const
{
    std::map<QString, std::vector<ArtifactTask>> synced;
    for (const auto& [id, task] : tasks) {
        if (!task.artifactId)
            continue;
        ArtifactTask projected;
        projected.taskId = task.taskId;
        projected.title = task.title;
        projected.completed = task.completed;
        projected.completedAt = task.completedAt;
        projected.due = task.dueAt;
        projected.urgency = task.urgency;
        synced[*task.artifactId].push_back(std::move(projected));
    }

    std::vector<Artifact> projected;
    projected.reserve(artifacts.size());
    for (const auto& [id, stored] : artifacts) {
        Artifact artifact = stored;
        ArtifactProcessing processing = artifact.processing.value_or(ArtifactProcessing{});
        std::vector<ArtifactTask> extracted;
        if (auto group = synced.find(artifact.artifactId); group != synced.end())
            extracted = group->second;
        // During a snapshot some tasks may not have arrived yet, so the artifact's own ones are
        // kept unless a synced task has the same id. With T1 synced and T1 and T2 its own, the
        // result is the synced T1 plus T2; outside a snapshot it is T1 alone.
        if (snapshotWatermark && processing.extractedTasks) {
            std::set<QString> keys;
            for (const ArtifactTask& task : extracted)
                keys.insert(task.id());
            for (const ArtifactTask& own : *processing.extractedTasks) {
                if (!keys.contains(own.id()))
                    extracted.push_back(own);
            }
        }
        // Set even when no task was found, so a projected artifact has an empty list rather than
        // none.
        processing.extractedTasks = std::move(extracted);
        artifact.processing = std::move(processing);
        projected.push_back(std::move(artifact));
    }
    // The map yields artifacts in id order, so the display order has to be made here.
    sortArtifactsNewestFirst(projected);
    return projected;
}

// Forgets the position and any snapshot in progress but keeps records and revisions. Pages applied
// afterwards are therefore still tested against the stored revisions.
void LiveSyncSnapshot::resetCursor()
{
    cursor.reset();
    snapshotWatermark.reset();
    seen.clear();
}

} // namespace KestraneMac
