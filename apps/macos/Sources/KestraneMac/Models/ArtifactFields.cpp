/*
 * Works out which parts of an artifact a write touched and carries just those parts from one copy
 * to another. An update request becomes a set of flags, and when the service answers, answerOver
 * weighs the two copies' update times. It then returns either the whole answer or the shown copy
 * with the flagged fields laid over it by copyArtifactFields.
 */
#include <KestraneMac/Models/ArtifactFields.h>

#include <KestraneSupport/KestraneDate.h>

namespace KestraneMac {

ArtifactFields fieldsWrittenBy(const ArtifactUpdateRequest& request)
{
    ArtifactFields fields;
    fields.setFlag(ArtifactField::title, request.title.has_value());
    fields.setFlag(ArtifactField::description, request.description.has_value());
    fields.setFlag(ArtifactField::tags, request.tags.has_value());
    // The presence of processing as a whole sets the flag, whatever it holds. The speakers flag is
    // not set from an update request.
    fields.setFlag(ArtifactField::summary, request.processing.has_value());
    fields.setFlag(ArtifactField::captureContext, request.captureContext.has_value());
    return fields;
}

void copyArtifactFields(Artifact& to, const Artifact& from, ArtifactFields fields)
{
    if (fields.testFlag(ArtifactField::title))
        to.title = from.title;
    if (fields.testFlag(ArtifactField::description))
        to.description = from.description;
    if (fields.testFlag(ArtifactField::tags))
        to.tags = from.tags;
    if (fields.testFlag(ArtifactField::captureContext))
        to.captureContext = from.captureContext;
    // Leaving here keeps an absent processing absent; going on would store an empty record even
    // for a title-only copy.
    if (!fields.testFlag(ArtifactField::summary) && !fields.testFlag(ArtifactField::speakers))
        return;
    const ArtifactProcessing source = from.processing ? *from.processing : ArtifactProcessing();
    ArtifactProcessing processing = to.processing ? *to.processing : ArtifactProcessing();
    if (fields.testFlag(ArtifactField::summary))
        processing.summary = source.summary;
    if (fields.testFlag(ArtifactField::speakers)) {
        processing.speakerAttributions = source.speakerAttributions;
        // The segments carry the names; their text and times are the read's.
        if (processing.transcriptSegments && source.transcriptSegments) {
            for (ArtifactTranscriptSegment& segment : *processing.transcriptSegments) {
                // The first source segment with the same speakerId decides the name, even when
                // that name is unset. A speaker the source doesn't have keeps the present name.
                for (const ArtifactTranscriptSegment& named : *source.transcriptSegments) {
                    if (named.speakerId == segment.speakerId) {
                        segment.speakerName = named.speakerName;
                        break;
                    }
                }
            }
        }
    }
    to.processing = std::move(processing);
}

Artifact answerOver(const Artifact& shown, const Artifact& answer, ArtifactFields fields)
{
    const std::optional<QDateTime> shownAt = kestraneFromISO8601(shown.updatedAt);
    const std::optional<QDateTime> answeredAt = kestraneFromISO8601(answer.updatedAt);
    // Shown at 10:00:05 and answered at 10:00:03 goes on to the merge; equal times, an unreadable
    // time or another artifact's id give the answer whole.
    if (shown.artifactId != answer.artifactId || !shownAt || !answeredAt || *shownAt <= *answeredAt)
        return answer;
    // No flag covers updatedAt, so the merged copy keeps the later time of the shown one.
    Artifact landed = shown;
    copyArtifactFields(landed, answer, fields);
    return landed;
}

} // namespace KestraneMac
