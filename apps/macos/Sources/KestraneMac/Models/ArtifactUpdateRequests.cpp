/*
 * Builds the bodies for changing an artifact, its speakers and its people, cleaning the caller's
 * input first. Each factory fills only the members it is about, and unset ones are left out of the
 * JSON. Tag changes send a complete list computed from the tags passed in, so the caller must pass
 * the current ones.
 */
#include <KestraneMac/Models/ArtifactUpdateRequests.h>

#include <algorithm>
#include <iterator>

namespace KestraneMac {

namespace {

const QString archivedTag = QStringLiteral("archived");

} // namespace

ArtifactUpdateRequest ArtifactUpdateRequest::renaming(const QString& title)
{
    ArtifactUpdateRequest request;
    request.title = title;
    return request;
}

ArtifactUpdateRequest ArtifactUpdateRequest::archiving(const std::vector<QString>& tags)
{
    std::vector<QString> result;
    // The first occurrence wins: {"a", "b", "a"} becomes {"a", "b", "archived"}, and an "archived"
    // already present keeps its place.
    for (const auto& tag : tags) {
        if (std::find(result.begin(), result.end(), tag) == result.end())
            result.push_back(tag);
    }
    if (std::find(result.begin(), result.end(), archivedTag) == result.end())
        result.push_back(archivedTag);
    ArtifactUpdateRequest request;
    request.tags = std::move(result);
    return request;
}

ArtifactUpdateRequest ArtifactUpdateRequest::restoring(const std::vector<QString>& tags)
{
    std::vector<QString> result;
    // Duplicates survive here, unlike in archiving. If "archived" was the only tag, the empty list
    // is still set, so the body clears the tags.
    std::copy_if(tags.begin(), tags.end(), std::back_inserter(result), [](const QString& tag) { return tag != archivedTag; });
    ArtifactUpdateRequest request;
    request.tags = std::move(result);
    return request;
}

std::optional<SpeakerAttributionUpdateRequest> SpeakerAttributionUpdateRequest::naming(const QString& speakerID,
                                                                                      const QString& name)
{
    const auto trimmed = trimmedNonEmpty(name);
    if (!trimmed)
        return std::nullopt;
    return SpeakerAttributionUpdateRequest{speakerID, *trimmed};
}

std::optional<ArtifactPersonLinkRequest> ArtifactPersonLinkRequest::linking(const QString& email)
{
    const auto trimmed = trimmedNonEmpty(email);
    if (!trimmed)
        return std::nullopt;
    return ArtifactPersonLinkRequest{trimmed->toLower()};
}

AddArtifactPersonRequest AddArtifactPersonRequest::adding(const std::optional<QString>& name,
                                                          const std::optional<QString>& email)
{
    AddArtifactPersonRequest request;
    // A blank name stays set as an empty string instead of being dropped.
    if (name)
        request.name = name->trimmed();
    if (email)
        request.email = email->trimmed().toLower();
    return request;
}

} // namespace KestraneMac
