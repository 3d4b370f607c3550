/*
 * Holds plain records for a project, a person in it and an organisation's active project. Each
 * struct ties its members to JSON keys through the tuple that jsonFields() returns, and compares
 * itself member by member. A member added to a struct takes part in equality at once, but it joins
 * the tuple only when it is listed there by hand.
 */
#pragma once

#include <KestraneFoundation/JSONCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace KestraneMac {

// One project as the service sends it. Time stamps stay the service's text;
// equality over every member lets the model publish a list only when it changed.
struct KestraneProject {
    QString projectId;
    QString organizationId;
    QString creatorUserId;
    QString name;
    // An optional without a value differs from one holding an empty string, so a change between
    // the two makes the records unequal.
    std::optional<QString> addressText;
    QString status;
    std::optional<QString> viewerRole;
    bool canManage = false;
    std::int64_t memberCount = 0;
    std::int64_t artifactCount = 0;
    std::int64_t taskCount = 0;
    // As text, two spellings of the same instant compare as different.
    std::optional<QString> latestActivityAt;
    std::optional<QString> archivedAt;
    QString createdAt;
    QString updatedAt;

    // The reference points into this record, so it must not outlive it.
    const QString& id() const { return projectId; }

    // The keys are spelled out as strings, so renaming a C++ member leaves the JSON key as it was.
    // The return type is deduced, so the body has to stay visible to the code that uses it.
    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("projectId", &KestraneProject::projectId),
            field("organizationId", &KestraneProject::organizationId),
            field("creatorUserId", &KestraneProject::creatorUserId),
            field("name", &KestraneProject::name),
            field("addressText", &KestraneProject::addressText),
            field("status", &KestraneProject::status),
            field("viewerRole", &KestraneProject::viewerRole),
            field("canManage", &KestraneProject::canManage),
            field("memberCount", &KestraneProject::memberCount),
            field("artifactCount", &KestraneProject::artifactCount),
            field("taskCount", &KestraneProject::taskCount),
            field("latestActivityAt", &KestraneProject::latestActivityAt),
            field("archivedAt", &KestraneProject::archivedAt),
            field("createdAt", &KestraneProject::createdAt),
            field("updatedAt", &KestraneProject::updatedAt),
        };
    }

    bool operator==(const KestraneProject&) const = default;
};

// One person of a project.
struct ProjectMember {
    QString userId;
    QString name;
    QString email;
    QString role;
    QString addedAt;

    const QString& id() const { return userId; }

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("userId", &ProjectMember::userId),
            field("name", &ProjectMember::name),
            field("email", &ProjectMember::email),
            field("role", &ProjectMember::role),
            field("addedAt", &ProjectMember::addedAt),
        };
    }

    bool operator==(const ProjectMember&) const = default;
};

// The organisation's active project for the signed-in user.
struct ProjectOrganizationSelection {
    // Nothing here ties the id to the flag below, so a reader has to look at both.
    std::optional<QString> activeProjectId;
    bool activeProjectUnavailable = false;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{
            field("activeProjectId", &ProjectOrganizationSelection::activeProjectId),
            field("activeProjectUnavailable", &ProjectOrganizationSelection::activeProjectUnavailable),
        };
    }

    bool operator==(const ProjectOrganizationSelection&) const = default;
};

} // namespace KestraneMac
