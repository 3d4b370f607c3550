#pragma once

#include <KestraneMac/Models/KestraneProject.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// Pages of the project listings: the items under their own key, then the
// paging members every listing shares.

struct ProjectListResponse {
    std::vector<KestraneProject> projects;
    std::optional<QString> cursor;
    std::int64_t totalCount = 0;
    bool hasMore = false;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("projects", &ProjectListResponse::projects),
            field("cursor", &ProjectListResponse::cursor),
            field("totalCount", &ProjectListResponse::totalCount),
            field("hasMore", &ProjectListResponse::hasMore),
        };
    }

    bool operator==(const ProjectListResponse&) const = default;
};

struct ProjectMemberListResponse {
    std::vector<ProjectMember> members;
    std::optional<QString> cursor;
    std::int64_t totalCount = 0;
    bool hasMore = false;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("members", &ProjectMemberListResponse::members),
            field("cursor", &ProjectMemberListResponse::cursor),
            field("totalCount", &ProjectMemberListResponse::totalCount),
            field("hasMore", &ProjectMemberListResponse::hasMore),
        };
    }

    bool operator==(const ProjectMemberListResponse&) const = default;
};

} // namespace KestraneMac
