#pragma once

#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/RecordCoding.h>

#include <QString>

#include <optional>
#include <tuple>

namespace KestraneMac {

// The answer of inviting a person, or adding an account holder to the organisation.
struct ArtifactPersonActionResponse {
    ArtifactPerson person;
    bool invitationSent = false;

    static auto jsonFields()
    {
        using T = ArtifactPersonActionResponse;
        return std::tuple{field("person", &T::person), field("invitationSent", &T::invitationSent)};
    }
};

// An artifact's public share link.
struct ArtifactShareLinkResponse {
    QString shareUrl;
    std::optional<QString> expiresAt;

    static auto jsonFields()
    {
        using T = ArtifactShareLinkResponse;
        return std::tuple{field("shareUrl", &T::shareUrl), field("expiresAt", &T::expiresAt)};
    }
    bool operator==(const ArtifactShareLinkResponse&) const = default;
};

// The artifact a share token opens.
struct ArtifactShareTargetResponse {
    QString artifactId;

    static auto jsonFields() { return std::tuple{field("artifactId", &ArtifactShareTargetResponse::artifactId)}; }
    bool operator==(const ArtifactShareTargetResponse&) const = default;
};

// The private meeting link of an artifact, created or e-mailed to one person.
// Unlike the public link, expiresAt is required.
struct ArtifactPersonMeetingShareResponse {
    std::optional<QString> recipientEmail;
    QString shareUrl;
    bool emailSent = false;
    QString expiresAt;

    // The link's token: the last path component of shareUrl, trimmed; none for
    // text that is not a URL, a path of "/" or less, or a blank last component.
    std::optional<QString> shareToken() const;

    static auto jsonFields()
    {
        using T = ArtifactPersonMeetingShareResponse;
        return std::tuple{field("recipientEmail", &T::recipientEmail),
                          field("shareUrl", &T::shareUrl),
                          field("emailSent", &T::emailSent),
                          field("expiresAt", &T::expiresAt)};
    }
    bool operator==(const ArtifactPersonMeetingShareResponse&) const = default;
};

// The body of e-mailing the meeting link to one person.
struct ArtifactPersonMeetingShareEmailRequest {
    QString shareToken;

    static auto jsonFields() { return std::tuple{field("shareToken", &ArtifactPersonMeetingShareEmailRequest::shareToken)}; }
};

} // namespace KestraneMac
