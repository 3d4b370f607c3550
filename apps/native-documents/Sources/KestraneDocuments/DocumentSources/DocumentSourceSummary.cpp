/*
 * Names a source from its record type or locator kind, and cuts a short quotation from its excerpt
 * or transcript without splitting a user-perceived character.
 */
#include <KestraneDocuments/DocumentSources/DocumentSourceSummary.h>

#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>

#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace KestraneDocuments {

namespace {

constexpr int excerptLimit = 280;

// The offset after the first `count` grapheme clusters, or -1 when the text
// has no more than `count` of them.
qsizetype graphemeOffset(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    qsizetype offset = 0;
    while ((offset = finder.toNextBoundary()) != -1) {
        // A boundary at the very end leaves nothing to cut: for a count of 2, "ab" gives -1 and
        // "abc" gives 2.
        if (++seen == count)
            return offset < text.size() ? offset : -1;
    }
    return -1;
}

} // namespace

QString DocumentSourceSummary::typeLabel(const DocumentSourceResponse& source)
{
    static const std::array<std::pair<const char*, const char*>, 10> named{{
        {"call_recording", "Call"},
        {"capture", "Capture"},
        {"meeting", "Meeting"},
        {"meeting_recording", "Meeting"},
        {"document", "Document"},
        {"note", "Note"},
        {"google_gmail", "Email"},
        {"microsoft_outlook", "Email"},
        {"procore", "Procore"},
        {"fieldwire", "Fieldwire"},
    }};
    // The record type goes first, so a transcript of type "meeting" is called "Meeting" and not
    // "Recording". An absent or unlisted type falls through to the locator's kind.
    if (source.sourceType) {
        for (const auto& [type, label] : named) {
            if (*source.sourceType == QLatin1String(type))
                return QString::fromLatin1(label);
        }
    }
    switch (source.locator.sourceKind) {
    case DocumentSourceKind::transcript:
        return QStringLiteral("Recording");
    case DocumentSourceKind::media: {
        const QString type = source.contentType.value_or(QString());
        if (type.startsWith(QLatin1String("image/")))
            return QStringLiteral("Photo");
        if (type.startsWith(QLatin1String("video/")))
            return QStringLiteral("Video");
        if (type.startsWith(QLatin1String("audio/")))
            return QStringLiteral("Audio");
        return QStringLiteral("File");
    }
    case DocumentSourceKind::artifactSnapshot:
        return QStringLiteral("Linked note");
    case DocumentSourceKind::externalToolResult:
        return source.document ? QStringLiteral("Linked note") : QStringLiteral("External source");
    }
    // Reached only by a kind outside the cases above; it keeps the label from being empty.
    return QStringLiteral("File");
}

std::optional<QString> DocumentSourceSummary::excerpt(const DocumentSourceResponse& source)
{
    if (source.status == DocumentSourceResponse::Status::unavailable)
        return std::nullopt;
    // Only an absent excerpt lets the transcript's text step in; a blank one ends as none below.
    std::optional<QString> raw = source.excerpt;
    if (!raw && source.locator.sourceKind == DocumentSourceKind::transcript)
        raw = source.text;
    if (!raw)
        return std::nullopt;
    // Trimmed before counting, so leading blanks use up none of the limit.
    const QString text = raw->trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype cut = graphemeOffset(text, excerptLimit);
    if (cut < 0)
        return text;
    // The cut can fall just after a space, which would otherwise stand before the ellipsis.
    return text.left(cut).trimmed() + QChar(0x2026);
}

} // namespace KestraneDocuments
