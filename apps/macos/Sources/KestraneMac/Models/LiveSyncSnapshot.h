#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Models/TaskRecords.h>

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace KestraneMac {

// A set of texts as a JSON array of strings, in no particular order.
struct StringSetCoder {
    KestraneFoundation::Json encode(const std::set<QString>& values) const;
    std::set<QString> decode(const KestraneFoundation::Json& json, const KestraneFoundation::JSONPath& path) const;
};
inline constexpr StringSetCoder stringSet{};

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
};

} // namespace KestraneMac
