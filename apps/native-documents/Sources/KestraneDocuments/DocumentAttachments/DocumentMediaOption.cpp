/*
 * Turns the media list of one artifact into the choices a field can offer. The reduction first
 * checks that the whole list belongs to the artifact, then walks it once, keying each medium by
 * its canonical id and dropping those without an id, repeated, not in an accepted status or
 * excluded from capture. What survives yields an option, and where it applies an alias and a photo
 * revision, all under the same lower-case id.
 */
#include <KestraneDocuments/DocumentAttachments/DocumentMediaOption.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/UUIDText.h>

#include <set>

namespace KestraneDocuments {

KestraneFoundation::Json DocumentMediaOption::Metadata::toJSON() const
{
    return KestraneFoundation::Json{{"captureExcluded", captureExcluded}};
}

DocumentMediaOption::Metadata DocumentMediaOption::Metadata::fromJSON(const KestraneFoundation::Json& json,
                                                                      const KestraneFoundation::JSONPath&)
{
    Metadata metadata;
    if (json.is_object()) {
        const auto found = json.find("captureExcluded");
        // The type test comes before get, which would throw on a string or a number; "true" as
        // text therefore reads as false.
        metadata.captureExcluded = found != json.end() && found->is_boolean() && found->get<bool>();
    }
    return metadata;
}

std::optional<QUuid> DocumentMediaOption::canonicalID() const
{
    if (publicId)
        return publicId;
    return KestraneFoundation::parseUUID(mediaId);
}

DocumentAttachmentChoices DocumentAttachmentChoices::reduce(const std::vector<DocumentMediaOption>& media,
                                                            const QString& artifactID)
{
    for (const DocumentMediaOption& option : media) {
        if (option.artifactId != artifactID)
            throwContractInvalid("attachment_artifact");
    }
    DocumentAttachmentChoices choices;
    std::set<QUuid> seen;
    for (const DocumentMediaOption& option : media) {
        const std::optional<QUuid> canonical = option.canonicalID();
        if (!canonical)
            continue;
        // Seen before the checks below: a later duplicate never stands in for
        // a first entry that was refused.
        if (!seen.insert(*canonical).second)
            continue;
        static const std::set<QString> accepted{QStringLiteral("ready"), QStringLiteral("uploaded"),
                                                QStringLiteral("processed")};
        if (!option.status || !accepted.contains(*option.status))
            continue;
        if (option.metadata && option.metadata->captureExcluded)
            continue;
        const QString id = KestraneFoundation::lowerUUIDString(*canonical);
        // With a public id B and a media id A, aliases maps A to B, so a value stored under A can
        // still find its option. Refused media never get this far and leave no alias.
        if (const std::optional<QUuid> media = KestraneFoundation::parseUUID(option.mediaId); media && *media != *canonical)
            choices.aliases[KestraneFoundation::lowerUUIDString(*media)] = id;
        // A MIME type, when present, decides alone: "application/pdf" with type "photo" counts as
        // a file.
        const bool photo = option.mimeType ? option.mimeType->startsWith(QLatin1String("image/"))
                                           : option.type == QLatin1String("photo") || option.type == QLatin1String("image");
        // A photo without a revision is still offered below, but has no entry in photos.
        if (photo && option.contentRevision)
            choices.photos[id] = *option.contentRevision;
        const QString label = option.fileName && !option.fileName->isEmpty()
                                  ? *option.fileName
                                  : (photo ? QStringLiteral("Photo") : QStringLiteral("File"));
        choices.options.push_back(DocumentSelectOption{id, label});
    }
    return choices;
}

} // namespace KestraneDocuments
