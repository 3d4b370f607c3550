#pragma once

#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <optional>
#include <tuple>

namespace KestraneMac {

// A person linked to an artifact: a speaker, an attendee or the user.
struct ArtifactPerson {
    QString personId;
    std::optional<QString> speakerId;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phoneNumber;
    // "organization_member", "kestrane", "external", "anonymous" or any other.
    QString state;
    bool isSelf = false;

    const QString& id() const { return personId; }

    static auto jsonFields()
    {
        using T = ArtifactPerson;
        return std::tuple{field("personId", &T::personId),
                          field("speakerId", &T::speakerId),
                          field("name", &T::name),
                          field("email", &T::email),
                          field("phoneNumber", &T::phoneNumber),
                          field("state", &T::state),
                          field("isSelf", &T::isSelf)};
    }
    bool operator==(const ArtifactPerson&) const = default;
};

} // namespace KestraneMac
