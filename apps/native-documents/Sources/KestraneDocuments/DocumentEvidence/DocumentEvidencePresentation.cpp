/*
 * Turns a piece of evidence into the text and symbol name shown for it, and picks out of an item's
 * evidence the entries that lead outside a reference document. The label and the symbol both test
 * for an unavailable source first, because that gets one fixed answer whatever its kind, and then
 * go by source kind and media type. The functions share no state and can be called in any order.
 */
#include <KestraneDocuments/DocumentEvidence/DocumentEvidencePresentation.h>

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

namespace KestraneDocuments {

QString DocumentEvidencePresentation::timestamp(std::int64_t milliseconds)
{
    // Values below 1 become 0, so the divisions never see a negative number. 125000 ms gives 2
    // minutes and 125 % 60 = 5 seconds, hence "2:05"; 3725000 ms gives "62:05", as minutes run on
    // past 59.
    const std::int64_t ms = milliseconds < 1 ? 0 : milliseconds;
    return QStringLiteral("%1:%2").arg(ms / 60000).arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'));
}

QString DocumentEvidencePresentation::label(const DocumentEvidence& evidence)
{
    if (evidence.status == DocumentEvidenceStatus::unavailable)
        return QStringLiteral("Source unavailable");
    QString text;
    switch (evidence.locator.sourceKind) {
    case DocumentSourceKind::transcript:
        // A start of 0 counts as present and reads "From 0:00"; the plain word is for a missing
        // start.
        text = evidence.locator.startMs ? QStringLiteral("From ") + timestamp(*evidence.locator.startMs)
                                        : QStringLiteral("Recording");
        break;
    case DocumentSourceKind::media: {
        // A missing media type matches none of the names below and reads "Media", as an unknown
        // one does.
        const QString type = evidence.mediaType.value_or(QString());
        text = type == QLatin1String("photo")   ? QStringLiteral("Photo")
               : type == QLatin1String("video") ? QStringLiteral("Video")
               : type == QLatin1String("audio") ? QStringLiteral("Audio")
               : type == QLatin1String("file")  ? QStringLiteral("File")
                                                : QStringLiteral("Media");
        break;
    }
    case DocumentSourceKind::artifactSnapshot:
        text = evidence.sourceTitle.value_or(QStringLiteral("Linked document"));
        break;
    case DocumentSourceKind::externalToolResult:
        text = evidence.sourceTitle.value_or(QStringLiteral("External source"));
        break;
    }
    // Unavailable has already returned, so these two statuses alone add a suffix, as in "From 2:05
    // · processing".
    if (evidence.status == DocumentEvidenceStatus::superseded)
        text += QStringLiteral(" · earlier revision");
    else if (evidence.status == DocumentEvidenceStatus::processing)
        text += QStringLiteral(" · processing");
    return text;
}

QString DocumentEvidencePresentation::symbol(const DocumentEvidence& evidence)
{
    if (evidence.status == DocumentEvidenceStatus::unavailable)
        return QStringLiteral("exclamationmark.circle");
    if (evidence.locator.sourceKind == DocumentSourceKind::transcript)
        return QStringLiteral("play.fill");
    const QString type = evidence.mediaType.value_or(QString());
    if (type == QLatin1String("audio"))
        return QStringLiteral("play.fill");
    if (type == QLatin1String("photo"))
        return QStringLiteral("photo");
    if (type == QLatin1String("video"))
        return QStringLiteral("video");
    return QStringLiteral("doc.text");
}

std::vector<DocumentEvidence> DocumentEvidencePresentation::itemSources(const std::vector<DocumentEvidence>& sources,
                                                                        const std::optional<DocumentSnapshot>& reference)
{
    return itemSources(sources, reference ? &reference->artifactId : nullptr);
}

std::vector<DocumentEvidence> DocumentEvidencePresentation::itemSources(const std::vector<DocumentEvidence>& sources,
                                                                        const QString* referenceArtifactID)
{
    std::vector<DocumentEvidence> kept;
    if (!referenceArtifactID)
        return kept;
    for (const DocumentEvidence& evidence : sources) {
        const DocumentSourceKind kind = evidence.locator.sourceKind;
        // The first rule that fits decides. An external result stays even when it names the
        // reference artifact. Otherwise a named source artifact must differ from the reference.
        // Without a name, media needs a snapshot id, an artifact snapshot stays and a transcript
        // is dropped.
        bool keep = false;
        if (kind == DocumentSourceKind::externalToolResult)
            keep = true;
        else if (evidence.sourceArtifactId)
            keep = *evidence.sourceArtifactId != *referenceArtifactID;
        else if (kind == DocumentSourceKind::media)
            keep = evidence.locator.snapshotId.has_value();
        else
            keep = kind == DocumentSourceKind::artifactSnapshot;
        if (keep)
            kept.push_back(evidence);
    }
    return kept;
}

} // namespace KestraneDocuments
