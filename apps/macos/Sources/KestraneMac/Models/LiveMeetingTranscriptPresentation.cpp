/*
 * Turns live transcript segments into speaker blocks, speaker lists, confidence labels and a list
 * without echoes. The echo test runs from cheap checks to costly ones: source and time first, then
 * whole words, then fuzzy word matches based on edit distance. The functions keep no state between
 * calls, and the stop word set is built once and then just read. Segment order matters, because
 * blocks join neighbours and the removal of echoes compares each segment with those already kept.
 */
#include <KestraneMac/Models/LiveMeetingTranscriptPresentation.h>

#include <KestraneFoundation/TextMetrics.h>
#include <KestraneMac/Models/ArtifactTranscript.h>

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace KestraneMac {

namespace {

// Just a missing name falls back to the label; a name that is set but empty is returned as it is.
QString presentationDisplayName(const ArtifactTranscriptSegment& segment)
{
    return segment.speakerName ? *segment.speakerName : segment.speakerLabel;
}

// Combining marks count as word characters, so a letter followed by a separate accent stays in one
// word.
bool presentationIsWordCharacter(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

std::vector<QString> presentationGraphemes(const QString& text)
{
    std::vector<QString> clusters;
    if (text.isEmpty())
        return clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype next;
    // Each boundary closes the cluster begun at the previous one, so a letter and its combining
    // accent come out as one entry.
    while ((next = finder.toNextBoundary()) != -1) {
        if (next > start)
            clusters.push_back(text.mid(start, next - start));
        start = next;
    }
    return clusters;
}

// Words match when one is a prefix of the other or when at least 65 percent of the longer one
// survives the edits. "planing" and "planning" are 1 edit apart over 8 characters, giving 0.875, a
// match. "green" and "great" are 2 apart over 5, giving 0.6, no match. An empty string is a prefix
// of any word, so callers should pass non-empty words.
bool presentationWordsMatch(const QString& a, const QString& b)
{
    if (a == b || a.startsWith(b) || b.startsWith(a))
        return true;
    const double longer = double(std::max(KestraneFoundation::graphemeClusterCount(a),
                                          KestraneFoundation::graphemeClusterCount(b)));
    if (longer <= 0)
        return false;
    const double distance = LiveMeetingTranscriptPresentation::levenshteinDistance(a, b);
    return (longer - distance) / longer >= 0.65;
}

const QSet<QString>& presentationStopWords()
{
    static const QSet<QString> words{
        "about", "after", "again", "also", "and", "before", "being", "been", "could", "from",
        "have", "here", "into", "just", "like", "main", "that", "the", "then", "they",
        "this", "those", "through", "what", "when", "with", "will", "would", "your"};
    return words;
}

} // namespace

LiveMeetingSpeakerColor LiveMeetingSpeakerColors::forSpeaker(const QString& id, const QString& source)
{
    if (source == QLatin1String("microphone"))
        return LiveMeetingSpeakerColor::interactiveQuiet;
    // Unsigned arithmetic wraps on overflow, which keeps long ids well defined. For the id "ab"
    // the hash is 97 * 31 + 98 = 3105, whose remainder by 3 is 0, so the colour is recording.
    std::uint64_t hash = 0;
    for (const char byte : id.toUtf8())
        hash = hash * 31u + std::uint64_t(static_cast<unsigned char>(byte));
    // The magnitude of the signed value, taken unsigned so the most negative hash has one too.
    const std::uint64_t magnitude = std::int64_t(hash) < 0 ? std::uint64_t(0) - hash : hash;
    switch (magnitude % 3) {
    case 0:
        return LiveMeetingSpeakerColor::recording;
    case 1:
        return LiveMeetingSpeakerColor::warningFill;
    default:
        return LiveMeetingSpeakerColor::destructive;
    }
}

namespace LiveMeetingTranscriptPresentation {

// Joins only neighbours, so speakers A, B, A give three blocks. A block keeps the id of its first
// segment, and a changed name, score or method starts a new block even for the same speaker.
std::vector<LiveMeetingTranscriptBlock> blocks(const std::vector<ArtifactTranscriptSegment>& segments)
{
    std::vector<LiveMeetingTranscriptBlock> result;
    for (const ArtifactTranscriptSegment& segment : segments) {
        const QString name = presentationDisplayName(segment);
        if (!result.empty()) {
            LiveMeetingTranscriptBlock& last = result.back();
            if (last.speakerID == segment.speakerId && last.source == segment.source && last.speaker == name
                && last.attributionScore == segment.attributionScore
                && last.attributionMethod == segment.attributionMethod) {
                last.text += QLatin1Char(' ') + segment.text;
                continue;
            }
        }
        result.push_back({segment.segmentId, segment.speakerId, name, segment.source, segment.attributionScore,
                          segment.attributionMethod, segment.text});
    }
    return result;
}

std::vector<LiveMeetingSpeakerIdentity> identities(const std::vector<ArtifactTranscriptSegment>& segments)
{
    std::vector<LiveMeetingSpeakerIdentity> ordered;
    // Holds indexes rather than pointers, because the vector may move its elements as it grows.
    QHash<QString, std::size_t> positions;
    for (const ArtifactTranscriptSegment& segment : segments) {
        LiveMeetingSpeakerIdentity candidate{segment.speakerId, presentationDisplayName(segment), segment.source,
                                             segment.attributionScore, segment.attributionMethod};
        const auto found = positions.constFind(segment.speakerId);
        if (found == positions.constEnd()) {
            positions.insert(segment.speakerId, ordered.size());
            ordered.push_back(std::move(candidate));
            continue;
        }
        LiveMeetingSpeakerIdentity& stored = ordered[*found];
        // A missing score counts as -1, so it loses to an ordinary score. On a tie the earlier
        // attribution stays. A replacement keeps the speaker's place in the list.
        if (candidate.attributionScore.value_or(-1.0) > stored.attributionScore.value_or(-1.0))
            stored = std::move(candidate);
    }
    return ordered;
}

QString confidenceText(std::optional<double> score, const QString& method, const QString& source)
{
    // These sources of certainty come before the score, so they give "Confirmed" even when the
    // score is missing or low.
    if (source == QLatin1String("microphone") || method == QLatin1String("browser_context"))
        return QStringLiteral("Confirmed");
    if (!score || !std::isfinite(*score))
        return QStringLiteral("Not identified");
    // The exact value is tested before rounding, so 0.996 reads "100% likely" and not "Confirmed".
    if (*score == 1.0)
        return QStringLiteral("Confirmed");
    const double percent = std::round(*score * 100.0);
    // Beyond 64 bits the percentage is clamped rather than overflowing.
    std::int64_t whole;
    // As a double this bound is 2 to the power 63, the first value that no longer fits. Converting
    // it directly would be undefined behaviour.
    if (percent >= 9223372036854775807.0)
        whole = std::numeric_limits<std::int64_t>::max();
    else if (percent <= -9223372036854775808.0)
        whole = std::numeric_limits<std::int64_t>::min();
    else
        whole = std::int64_t(percent);
    return QString::number(whole) + QStringLiteral("% likely");
}

std::vector<QString> normalizedWords(const QString& text)
{
    std::vector<QString> words;
    QString current;
    // Walks code points rather than UTF-16 units, so a letter stored as a surrogate pair is
    // classified whole. Punctuation splits words: "Don't stop" becomes "don", "t" and "stop".
    for (const char32_t codePoint : text.toLower().toUcs4()) {
        if (presentationIsWordCharacter(codePoint)) {
            current += QString::fromUcs4(&codePoint, 1);
        } else if (!current.isEmpty()) {
            words.push_back(current);
            current.clear();
        }
    }
    // Text that ends in a word character has no separator to flush its last word.
    if (!current.isEmpty())
        words.push_back(current);
    return words;
}

// Keeps words of four or more visible characters that are not stop words, for example "review" and
// "budget" from "We will review the budget". The words arrive in lower case, as the stop word set
// needs.
std::vector<QString> contentWords(const QString& text)
{
    std::vector<QString> words;
    for (QString& word : normalizedWords(text)) {
        if (KestraneFoundation::graphemeClusterCount(word) >= 4 && !presentationStopWords().contains(word))
            words.push_back(std::move(word));
    }
    return words;
}

// Counts edits in visible characters, keeping just two rows of the table. At the start of each
// outer step, previous holds the distances for the left text up to the character before.
int levenshteinDistance(const QString& a, const QString& b)
{
    const std::vector<QString> left = presentationGraphemes(a);
    const std::vector<QString> right = presentationGraphemes(b);
    std::vector<int> previous(right.size() + 1);
    std::vector<int> current(right.size() + 1);
    for (std::size_t j = 0; j <= right.size(); ++j)
        previous[j] = int(j);
    for (std::size_t i = 1; i <= left.size(); ++i) {
        current[0] = int(i);
        for (std::size_t j = 1; j <= right.size(); ++j) {
            const int substitution = previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        // The finished row becomes previous, which is why the result is read from there. With an
        // empty left text it still holds the initial row, whose last entry is the length of the
        // right text.
        std::swap(previous, current);
    }
    return previous[right.size()];
}

bool areLikelyEchoes(const ArtifactTranscriptSegment& a, const ArtifactTranscriptSegment& b)
{
    if (a.source == b.source)
        return false;
    // Allows a gap of up to 6000 ms: if one segment ends at 10000, the other may start at 16000
    // but not at 16001.
    if (b.endMs + 6000 < a.startMs || a.endMs + 6000 < b.startMs)
        return false;
    const std::vector<QString> wa = normalizedWords(a.text);
    const std::vector<QString> wb = normalizedWords(b.text);
    if (wa.empty() || wb.empty())
        return false;
    if (wa == wb)
        return true;

    // Counts distinct shared words against the full length of the shorter text, repeats included.
    // Three shared words out of four give 0.75 and pass, in whatever order they were spoken.
    QSet<QString> shared(wa.begin(), wa.end());
    shared.intersect(QSet<QString>(wb.begin(), wb.end()));
    if (double(shared.size()) / double(std::min(wa.size(), wb.size())) >= 0.75)
        return true;

    const bool bShorter = wb.size() < wa.size();
    const std::vector<QString>& shorter = bShorter ? wb : wa;
    const std::vector<QString>& longer = bShorter ? wa : wb;
    // Up to three words are too few for a ratio to say much, so one close pair of words with at
    // least four characters each is enough. Such texts are decided here and do not reach the
    // content word test.
    if (shorter.size() <= 3) {
        for (const QString& s : shorter) {
            if (KestraneFoundation::graphemeClusterCount(s) < 4)
                continue;
            for (const QString& l : longer) {
                if (KestraneFoundation::graphemeClusterCount(l) >= 4 && presentationWordsMatch(s, l))
                    return true;
            }
        }
        return false;
    }

    const std::vector<QString> ca = contentWords(a.text);
    const std::vector<QString> cb = contentWords(b.text);
    const bool cbShorter = cb.size() < ca.size();
    const std::vector<QString>& shorterContent = cbShorter ? cb : ca;
    const std::vector<QString>& longerContent = cbShorter ? ca : cb;
    if (shorterContent.size() < 4)
        return false;
    // Counts words of the shorter list that have a partner; one longer word may serve as partner
    // for several of them.
    int matches = 0;
    for (const QString& s : shorterContent) {
        if (std::any_of(longerContent.begin(), longerContent.end(),
                        [&](const QString& l) { return presentationWordsMatch(s, l); }))
            ++matches;
    }
    // Two matches suffice for up to nine content words, as 2 / 9 is about 0.222, while 2 / 10
    // falls short.
    return matches >= 3 || (matches == 2 && 2.0 / double(shorterContent.size()) >= 0.22);
}

// Compares each segment with the kept ones and acts on the first echo found. The candidate is
// dropped unless it is the system version of a kept microphone segment. Once swapped in, the
// system version is what later segments are compared with.
std::vector<ArtifactTranscriptSegment> deduplicatedSegments(const std::vector<ArtifactTranscriptSegment>& segments)
{
    std::vector<ArtifactTranscriptSegment> kept;
    for (const ArtifactTranscriptSegment& candidate : segments) {
        const auto echo = std::find_if(kept.begin(), kept.end(), [&](const ArtifactTranscriptSegment& k) {
            return areLikelyEchoes(k, candidate);
        });
        if (echo == kept.end())
            kept.push_back(candidate);
        else if (echo->source == QLatin1String("microphone") && candidate.source == QLatin1String("system"))
            *echo = candidate;
    }
    return kept;
}

} // namespace LiveMeetingTranscriptPresentation

} // namespace KestraneMac
