/*
 * Gives the JSON bodies and answers for creating a project and for linking or unlinking an
 * artifact as plain value records. Each record lists its members in jsonFields(), which ties a
 * JSON key to a member pointer, and compares member by member. The answer to a link request nests
 * a record that has a field list of its own.
 */
#pragma once

#include <KestraneMac/Models/KestraneProject.h>

#include <QString>

#include <optional>
#include <tuple>

namespace KestraneMac {

// Body of creating a project; no address leaves the key out.
struct CreateProjectRequest {
    QString name;
    std::optional<QString> addressText;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        // A member added to the struct takes part in the defaulted comparison at once, but it
        // stays out of this list, and so out of the JSON form, until it gets an entry here.
        return std::tuple{
            field("name", &CreateProjectRequest::name),
            field("addressText", &CreateProjectRequest::addressText),
        };
    }

    bool operator==(const CreateProjectRequest&) const = default;
};

// Answer of creating a project.
struct ProjectWrappedResponse {
    KestraneProject project;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("project", &ProjectWrappedResponse::project)};
    }

    bool operator==(const ProjectWrappedResponse&) const = default;
};

// Body of linking an artifact to a project.
struct LinkProjectArtifactRequest {
    // A request that sets only artifactId carries true. The flag is declared first, so positional
    // initialisation has to give it before the id.
    bool useProjectPreferences = true;
    QString artifactId;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("useProjectPreferences", &LinkProjectArtifactRequest::useProjectPreferences),
            field("artifactId", &LinkProjectArtifactRequest::artifactId),
        };
    }

    bool operator==(const LinkProjectArtifactRequest&) const = default;
};

// Answer of linking an artifact to a project.
struct ProjectArtifactLinkResponse {
    struct Link {
        QString projectId;
        QString artifactId;
        QString source;
        // Kept as text; nothing in this record parses it as a date.
        QString linkedAt;

        static auto jsonFields()
        {
            using KestraneFoundation::field;
            return std::tuple{
                field("projectId", &Link::projectId),
                field("artifactId", &Link::artifactId),
                field("source", &Link::source),
                field("linkedAt", &Link::linkedAt),
            };
        }

        bool operator==(const Link&) const = default;
    };

    Link link;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("link", &ProjectArtifactLinkResponse::link)};
    }

    bool operator==(const ProjectArtifactLinkResponse&) const = default;
};

// Answer of removing an artifact from a project.
struct UnlinkProjectArtifactResponse {
    // Starts as false, so an answer that has not been filled in does not read as a success.
    bool success = false;
    QString projectId;
    QString artifactId;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("success", &UnlinkProjectArtifactResponse::success),
            field("projectId", &UnlinkProjectArtifactResponse::projectId),
            field("artifactId", &UnlinkProjectArtifactResponse::artifactId),
        };
    }

    bool operator==(const UnlinkProjectArtifactResponse&) const = default;
};

} // namespace KestraneMac
