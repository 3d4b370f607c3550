/*
 * Describes one page of a project listing once, as a template over the item type and the JSON key
 * its items sit under. The aliases at the end pair each record type with its key, so the listings
 * share their paging members and differ only in those two arguments.
 */
#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Models/TaskRecords.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// One page of a project listing: the items under the listing's own key, then
// the paging members every listing shares.
template <class Item, const char* itemsKey>
struct ProjectListPage {
    std::vector<Item> items;
    std::optional<QString> cursor;
    std::int64_t totalCount = 0;
    bool hasMore = false;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field(itemsKey, &ProjectListPage::items),
            field("cursor", &ProjectListPage::cursor),
            field("totalCount", &ProjectListPage::totalCount),
            field("hasMore", &ProjectListPage::hasMore),
        };
    }

    bool operator==(const ProjectListPage&) const = default;
};

namespace ProjectListKeys {
// The keys are named arrays because a string literal cannot be a template argument. Being inline,
// each has one address across the program, so an alias names the same type in every source file.
inline constexpr char projects[] = "projects";
inline constexpr char members[] = "members";
inline constexpr char artifacts[] = "artifacts";
inline constexpr char tasks[] = "tasks";
} // namespace ProjectListKeys

using ProjectListResponse = ProjectListPage<KestraneProject, ProjectListKeys::projects>;
using ProjectMemberListResponse = ProjectListPage<ProjectMember, ProjectListKeys::members>;
using ProjectArtifactListResponse = ProjectListPage<Artifact, ProjectListKeys::artifacts>;
using ProjectTaskListResponse = ProjectListPage<KestraneTask, ProjectListKeys::tasks>;

} // namespace KestraneMac
