/*
 * Checks how live transcript segments are prepared for display. Segments are joined into blocks,
 * reduced to one identity per speaker, given a confidence label and a colour, and stripped of
 * echoes picked up by both the microphone and the system audio. Echo detection compares times and
 * text, so the word splitting and edit distance functions are tested on their own first. The
 * expected values are literal, which pins thresholds, rounding and hash results.
 */
#include <KestraneMac/Models/ArtifactTranscript.h>
#include <KestraneMac/Models/LiveMeetingTranscriptPresentation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using KestraneMac::ArtifactTranscriptSegment;
using KestraneMac::LiveMeetingSpeakerColor;
namespace Presentation = KestraneMac::LiveMeetingTranscriptPresentation;

// Builds a segment with a label, "A" giving "A label", and the voice method. The speaker name is
// left unset, so tests that need a name or another method set it afterwards.
ArtifactTranscriptSegment presentationSegment(QString id, QString speaker, QString source, QString text,
                                              std::int64_t start = 0, std::int64_t end = 1000,
                                              std::optional<double> score = std::nullopt)
{
    ArtifactTranscriptSegment segment;
    segment.segmentId = id;
    segment.speakerId = speaker;
    segment.speakerLabel = speaker + " label";
    segment.source = source;
    segment.text = text;
    segment.startMs = start;
    segment.endMs = end;
    segment.attributionScore = score;
    segment.attributionMethod = "voice";
    return segment;
}

TEST(LiveMeetingTranscriptPresentationTests, BlocksJoinConsecutiveSegmentsOfOneAttribution)
{
    EXPECT_TRUE(Presentation::blocks({}).empty());
    EXPECT_TRUE(Presentation::identities({}).empty());
    EXPECT_TRUE(Presentation::deduplicatedSegments({}).empty());

    // Joining looks at neighbours alone: the second A is cut off by B and starts a block of its
    // own.
    const auto aba = Presentation::blocks({presentationSegment("1", "A", "system", "one"),
                                           presentationSegment("2", "B", "system", "two"),
                                           presentationSegment("3", "A", "system", "three")});
    EXPECT_EQ(aba.size(), 3u);

    const auto joined = Presentation::blocks({presentationSegment("1", "A", "system", "one"),
                                              presentationSegment("2", "A", "system", ""),
                                              presentationSegment("3", "A", "system", "three")});
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0].id, "1");
    // The empty middle segment still adds its separator, which leaves two spaces between the
    // words. The block takes the ID of its first segment.
    EXPECT_EQ(joined[0].text, "one  three");
    EXPECT_EQ(joined[0].speaker, "A label");

    // The same speaker with a different score, or from a different source, starts a new block,
    // because a block stands for one attribution.
    EXPECT_EQ(Presentation::blocks({presentationSegment("1", "A", "system", "x", 0, 1, 0.8),
                                    presentationSegment("2", "A", "system", "y", 0, 1, 0.9)})
                  .size(),
              2u);
    EXPECT_EQ(Presentation::blocks({presentationSegment("1", "A", "system", "x"),
                                    presentationSegment("2", "A", "microphone", "y")})
                  .size(),
              2u);

    // A name that is set but empty is still used; the label stands in just when there is no name.
    auto named = presentationSegment("1", "A", "system", "x");
    named.speakerName = QString("");
    EXPECT_EQ(Presentation::blocks({named})[0].speaker, "");
}

TEST(LiveMeetingTranscriptPresentationTests, IdentitiesKeepTheBestScoredSegmentOfEachSpeaker)
{
    // Three segments compete for speaker A: one without a score and two scored 0.0. Any score
    // beats none, even zero, and a tie keeps the earlier one, so "Ada" wins over "Not Ada".
    auto first = presentationSegment("1", "A", "system", "x");
    first.speakerName = QString("Unknown");
    auto zero = presentationSegment("2", "A", "system", "y", 0, 1, 0.0);
    zero.speakerName = QString("Ada");
    zero.attributionMethod = "browser_context";
    auto equal = presentationSegment("3", "A", "system", "z", 0, 1, 0.0);
    equal.speakerName = QString("Not Ada");
    const auto identities =
        Presentation::identities({first, presentationSegment("4", "B", "system", "w"), zero, equal});
    // Identities follow the first appearance of each speaker, so A stays ahead of B although its
    // winning segment comes after B's.
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities[0].speakerID, "A");
    EXPECT_EQ(identities[0].speaker, "Ada");
    EXPECT_EQ(identities[0].attributionMethod, "browser_context");
    EXPECT_EQ(identities[1].speakerID, "B");
}

TEST(LiveMeetingTranscriptPresentationTests, ConfidenceLabels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> score;
        const char* method;
        const char* source;
        const char* label;
    };
    // The microphone source and the browser context method give "Confirmed" whatever the score.
    // Otherwise a missing or non-finite score is "Not identified", 1.0 is "Confirmed", and the
    // rest become a rounded percentage: 0.874 gives 87, and 0.005 is half a percent and rounds up
    // to 1. Percentages are not limited to 0 to 100, and huge scores stop at the 64-bit integer
    // limits instead of overflowing.
    const Case cases[] = {
        {0.2, "voice", "microphone", "Confirmed"},
        {std::nullopt, "browser_context", "system", "Confirmed"},
        {0.1, "browser_context", "system", "Confirmed"},
        {std::nullopt, "voice", "system", "Not identified"},
        {1.0, "voice", "system", "Confirmed"},
        {0.874, "voice", "system", "87% likely"},
        {0.995, "voice", "system", "100% likely"},
        {1.2, "voice", "system", "120% likely"},
        {0.0, "voice", "system", "0% likely"},
        {-0.5, "voice", "system", "-50% likely"},
        {0.005, "voice", "system", "1% likely"},
        {nan, "voice", "system", "Not identified"},
        {inf, "voice", "system", "Not identified"},
        {1e300, "voice", "system", "9223372036854775807% likely"},
        {-1e300, "voice", "system", "-9223372036854775808% likely"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Presentation::confidenceText(c.score, c.method, c.source), c.label) << c.label;
}

TEST(LiveMeetingTranscriptPresentationTests, WordsSplitOnEverythingButLettersMarksAndNumbers)
{
    // The apostrophe splits too, so "Don't" becomes "don" and "t", and words come back in lower
    // case.
    EXPECT_EQ(Presentation::normalizedWords("Don't stop, now!"), (std::vector<QString>{"don", "t", "stop", "now"}));
    // A combining mark stays inside its word; a hyphen splits.
    EXPECT_EQ(Presentation::normalizedWords(QString::fromUtf8("Cafe\u0301 ÉTÉ-2024")),
              (std::vector<QString>{QString::fromUtf8("cafe\u0301"), QString::fromUtf8("été"), "2024"}));
    // Six of the eight words are dropped, "main" and "Ada" among them, so that common or short
    // words do not count as shared content.
    EXPECT_EQ(Presentation::contentWords("This is the main safety review with Ada"),
              (std::vector<QString>{"safety", "review"}));
    // Two replacements, k to s and e to i, and one added g make 3. Against an empty string the
    // distance is the length of the other.
    EXPECT_EQ(Presentation::levenshteinDistance("kitten", "sitting"), 3);
    EXPECT_EQ(Presentation::levenshteinDistance("", "abc"), 3);
    // Graphemes, not code units: an accented letter written with a combining mark is one character.
    EXPECT_EQ(Presentation::levenshteinDistance(QString::fromUtf8("cafe\u0301"), "cafe"), 1);
}

TEST(LiveMeetingTranscriptPresentationTests, EchoesAcrossSourcesAndDeduplication)
{
    // The times overlap and the texts differ in capitals and punctuation alone. The system copy is
    // kept whichever order the two arrive in.
    const auto microphone = presentationSegment("m", "me", "microphone", "Let's review the safety plan", 1000, 3000);
    const auto system = presentationSegment("s", "S1", "system", "let's review the safety plan!", 1200, 3100);
    EXPECT_TRUE(Presentation::areLikelyEchoes(microphone, system));
    EXPECT_EQ(Presentation::deduplicatedSegments({microphone, system}), (std::vector{system}));
    EXPECT_EQ(Presentation::deduplicatedSegments({system, microphone}), (std::vector{system}));

    // Two segments from one source are not echoes, even with identical text and times, so both
    // stay.
    const auto sameSource = presentationSegment("s2", "S1", "system", "let's review the safety plan!", 1200, 3100);
    EXPECT_FALSE(Presentation::areLikelyEchoes(system, sameSource));
    EXPECT_EQ(Presentation::deduplicatedSegments({system, sameSource}).size(), 2u);

    struct Case {
        const char* name;
        QString microphoneText;
        std::int64_t microphoneStart;
        QString systemText;
        bool echo;
    };
    // The system segment spans 10,000-12,000 ms; the microphone one lasts 1,000 ms from its start.
    const Case cases[] = {
        {"6,000 ms apart", "Let's review the safety plan", 18000, "let's review the safety plan", true},
        {"6,001 ms apart", "Let's review the safety plan", 18001, "let's review the safety plan", false},
        {"prefix word", "Walkthrough", 10000, "walkthroughs", true},
        {"short unlike words", "yes", 10000, "yeah", false},
        {"overlap of distinct words", "budget budget numbers", 10000, "budget numbers today", true},
        {"content words match with typos",
         "we should finalise quarterly budgets tomorrow morning before lunch please",
         10000, "then finalize quarterly budget tomorrow morning everyone okay listen carefully now", true},
        {"different topics", "the weather looks lovely outside today friends", 10000,
         "please share your screen with everyone attending now", false},
        {"empty text", "", 10000, "anything", false},
    };
    for (const Case& c : cases) {
        const auto m = presentationSegment("m", "me", "microphone", c.microphoneText, c.microphoneStart,
                                           c.microphoneStart + 1000);
        const auto s = presentationSegment("s", "S1", "system", c.systemText, 10000, 12000);
        EXPECT_EQ(Presentation::areLikelyEchoes(m, s), c.echo) << c.name;
        // Swapping the arguments must not change the answer, since callers may pass the two
        // sources in either order.
        EXPECT_EQ(Presentation::areLikelyEchoes(s, m), c.echo) << c.name;
    }
}

TEST(LiveMeetingTranscriptPresentationTests, SpeakerColoursAreStableHashes)
{
    using KestraneMac::LiveMeetingSpeakerColors::forSpeaker;
    // The colours are fixed expectations, so a changed hash or reordered palette fails here.
    // Different speakers may share a colour, as S3 and system-speaker-1 do, and the source matters
    // as well: S1 gets another colour on the microphone. An empty speaker ID still yields a
    // colour.
    EXPECT_EQ(forSpeaker("S1", "system"), LiveMeetingSpeakerColor::recording);
    EXPECT_EQ(forSpeaker("S2", "system"), LiveMeetingSpeakerColor::warningFill);
    EXPECT_EQ(forSpeaker("S3", "system"), LiveMeetingSpeakerColor::destructive);
    EXPECT_EQ(forSpeaker("system-speaker-1", "system"), LiveMeetingSpeakerColor::destructive);
    EXPECT_EQ(forSpeaker("S1", "microphone"), LiveMeetingSpeakerColor::interactiveQuiet);
    EXPECT_EQ(forSpeaker("", "system"), LiveMeetingSpeakerColor::recording);
}

} // namespace
