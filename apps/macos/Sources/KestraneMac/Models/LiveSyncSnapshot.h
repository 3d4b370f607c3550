#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Models/TaskRecords.h>

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace KestraneMac {

// A set of texts as a JSON array of strings, in no particular order.
struct StringSetCoder {
    KestraneFoundation::Json encode(const std::set<QString>& values) const;
    std::set<QString> decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const;
};
inline constexpr StringSetCoder stringSet{};

// A revision as the sync contract writes it: decimal text of an unsigned
// 64-bit number, an optional sign first ("-" only before zero). None for an
// empty text, any other character or a value that does not fit.
std::optional<std::uint64_t> parseSyncRevision(const QString& text);

// One change of the changes feed. "data" holds the artifact or the task,
// after the resource; a "tombstone" of any value but null deletes the entity
// and its data is not read. A change that names another resource, no entity
// or a revision that does not parse fails decoding (invalidResponse).
struct LiveSyncChange {
    QString resource;
    QString entityId;
    QString revision;
    std::optional<Artifact> artifact;
    std::optional<KestraneTask> task;
    bool deleted = false;

    KestraneFoundation::Json toJSON() const;
    static LiveSyncChange fromJSON(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path);
    bool operator==(const LiveSyncChange&) const = default;
};

// One answer of the changes feed; every member required.
struct LiveSyncPage {
    std::int64_t contractVersion = 0;
    QString mode;
    QString highWaterRevision;
    std::vector<LiveSyncChange> changes;
    QString nextCursor;
    bool hasMore = false;

    static auto jsonFields()
    {
        using T = LiveSyncPage;
        return std::tuple{field("contractVersion", &T::contractVersion),
                          field("mode", &T::mode),
                          field("highWaterRevision", &T::highWaterRevision),
                          field("changes", &T::changes),
                          field("nextCursor", &T::nextCursor),
                          field("hasMore", &T::hasMore)};
    }
    bool operator==(const LiveSyncPage&) const = default;
};

// Whether the service keeps a changes feed for the account yet, and when to
// ask again if not.
struct LiveSyncReadiness {
    bool ready = false;
    std::optional<std::int64_t> retryAfterSeconds;

    static auto jsonFields()
    {
        using T = LiveSyncReadiness;
        return std::tuple{field("ready", &T::ready), field("retryAfterSeconds", &T::retryAfterSeconds)};
    }
    bool operator==(const LiveSyncReadiness&) const = default;
};

// The account's artifacts and tasks as incremental sync has brought them so
// far, kept in the read cache across launches. Revisions are decimal texts,
// keyed "artifact:<id>" or "task:<id>". While a full snapshot arrives over
// several pages, snapshotWatermark names it and seen collects what it
// restated. The empty snapshot is the default value.
struct LiveSyncSnapshot {
    std::optional<QString> cursor;
    std::map<QString, Artifact> artifacts;
    std::map<QString, KestraneTask> tasks;
    std::map<QString, QString> revisions;
    std::optional<QString> snapshotWatermark;
    std::set<QString> seen;

    static auto jsonFields()
    {
        using T = LiveSyncSnapshot;
        return std::tuple{field("cursor", &T::cursor),
                          field("artifacts", &T::artifacts),
                          field("tasks", &T::tasks),
                          field("revisions", &T::revisions),
                          field("snapshotWatermark", &T::snapshotWatermark),
                          field("seen", &T::seen, stringSet)};
    }
    bool operator==(const LiveSyncSnapshot&) const = default;

    // Checks a page against the contract and merges it. A page that breaks a
    // rule throws KestraneAPIError::invalidResponse and changes nothing.
    void apply(const LiveSyncPage& page);
    // What to show: the snapshot itself, or while a full snapshot is still
    // arriving, also what is shown now and not yet restated. Never stored.
    LiveSyncSnapshot presentation(const std::vector<Artifact>& retainingArtifacts,
                                  const std::vector<KestraneTask>& retainingTasks) const;
    // The artifact list, each artifact's extracted tasks rebuilt from the
    // synced tasks linked to it; newest first, ties by id.
    std::vector<Artifact> projectedArtifacts() const;
    // The cursor, watermark and seen keys go; the entities and their
    // revisions stay, so a restarted feed is compared against them.
    void resetCursor();
};

} // namespace KestraneMac
