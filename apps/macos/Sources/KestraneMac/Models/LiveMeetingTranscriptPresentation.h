#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

struct ArtifactTranscriptSegment;

// A run of consecutive segments of one speaker, shown as one paragraph.
struct LiveMeetingTranscriptBlock {
    QString id;
    QString speakerID;
    QString speaker;
    QString source;
    std::optional<double> attributionScore;
    QString attributionMethod;
    QString text;

    bool operator==(const LiveMeetingTranscriptBlock&) const = default;
};

// One speaker of the transcript, with its best-scored attribution.
struct LiveMeetingSpeakerIdentity {
    QString speakerID;
    QString speaker;
    QString source;
    std::optional<double> attributionScore;
    QString attributionMethod;

    const QString& id() const { return speakerID; }
    bool operator==(const LiveMeetingSpeakerIdentity&) const = default;
};

// Colour tokens shared out among the speakers; the local microphone always
// gets interactiveQuiet.
enum class LiveMeetingSpeakerColor { interactiveQuiet, recording, warningFill, destructive };

namespace LiveMeetingSpeakerColors {
// Stable across launches: a hash of the id's UTF-8 bytes without a seed.
LiveMeetingSpeakerColor forSpeaker(const QString& id, const QString& source);
} // namespace LiveMeetingSpeakerColors

// Pure rules that turn live transcript segments into what the user reads.
namespace LiveMeetingTranscriptPresentation {

std::vector<LiveMeetingTranscriptBlock> blocks(const std::vector<ArtifactTranscriptSegment>& segments);
std::vector<LiveMeetingSpeakerIdentity> identities(const std::vector<ArtifactTranscriptSegment>& segments);
QString confidenceText(std::optional<double> score, const QString& method, const QString& source);
// Whether one segment repeats the other across the microphone and system sources.
bool areLikelyEchoes(const ArtifactTranscriptSegment& a, const ArtifactTranscriptSegment& b);
// Drops echo repeats; the system version wins and keeps the earlier position.
std::vector<ArtifactTranscriptSegment> deduplicatedSegments(const std::vector<ArtifactTranscriptSegment>& segments);

// The word rules of the echo test, exposed for tests.
std::vector<QString> normalizedWords(const QString& text);
std::vector<QString> contentWords(const QString& text);
int levenshteinDistance(const QString& a, const QString& b);

} // namespace LiveMeetingTranscriptPresentation

} // namespace KestraneMac
