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

struct ProjectArtifactListResponse {
    std::vector<Artifact> artifacts;
    std::optional<QString> cursor;
    std::int64_t totalCount = 0;
    bool hasMore = false;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("artifacts", &ProjectArtifactListResponse::artifacts),
            field("cursor", &ProjectArtifactListResponse::cursor),
            field("totalCount", &ProjectArtifactListResponse::totalCount),
            field("hasMore", &ProjectArtifactListResponse::hasMore),
        };
    }

    bool operator==(const ProjectArtifactListResponse&) const = default;
};

struct ProjectTaskListResponse {
    std::vector<KestraneTask> tasks;
    std::optional<QString> cursor;
    std::int64_t totalCount = 0;
    bool hasMore = false;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("tasks", &ProjectTaskListResponse::tasks),
            field("cursor", &ProjectTaskListResponse::cursor),
            field("totalCount", &ProjectTaskListResponse::totalCount),
            field("hasMore", &ProjectTaskListResponse::hasMore),
        };
    }

    bool operator==(const ProjectTaskListResponse&) const = default;
};

} // namespace KestraneMac
