#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace KestraneMac {

// The signed-in user as the service describes them.
struct UserProfile {
    QString userId;
    QString email;
    QString name;
    std::optional<QString> avatar;
    std::optional<QString> organizationId;
    std::optional<QString> phoneNumber;       // provisioned by the service
    std::optional<QString> devicePhoneNumber; // the user's own
    std::optional<bool> devicePhoneValidated;
    std::optional<QString> phoneNumberMode; // "kestrane_number" selects phoneNumber

    static auto jsonFields()
    {
        using T = UserProfile;
        return std::tuple{field("userId", &T::userId),
                          field("email", &T::email),
                          field("name", &T::name),
                          field("avatar", &T::avatar),
                          field("organizationId", &T::organizationId),
                          field("phoneNumber", &T::phoneNumber),
                          field("devicePhoneNumber", &T::devicePhoneNumber),
                          field("devicePhoneValidated", &T::devicePhoneValidated),
                          field("phoneNumberMode", &T::phoneNumberMode)};
    }
    bool operator==(const UserProfile&) const = default;
};

struct UserProfileResponse {
    UserProfile user;

    static auto jsonFields() { return std::tuple{field("user", &UserProfileResponse::user)}; }
};

// One person of the user's organisation.
struct OrgDirectoryUser {
    QString userId;
    QString name;
    QString email;

    const QString& id() const { return userId; }

    static auto jsonFields()
    {
        using T = OrgDirectoryUser;
        return std::tuple{field("userId", &T::userId), field("name", &T::name), field("email", &T::email)};
    }
    bool operator==(const OrgDirectoryUser&) const = default;
};

struct OrgDirectoryResponse {
    std::vector<OrgDirectoryUser> users;
    std::int64_t totalCount = 0;

    static auto jsonFields()
    {
        using T = OrgDirectoryResponse;
        return std::tuple{field("users", &T::users), field("totalCount", &T::totalCount)};
    }
};

} // namespace KestraneMac
