/*
 * Feeds lines to ArtifactEventParser one at a time and compares what comes out with what is
 * expected. Lines arrive without their endings, an empty line closes a frame, and append gives an
 * event only when a frame with a known name is closed. The first test runs a table through
 * artifactParserOutcome, which turns events and failures into short strings. The other two read
 * the parser's buffered text and byte count directly, since these can't be seen in the events.
 */
#include <KestraneDocuments/ArtifactEvents/ArtifactEventParser.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

#include <QStringList>

#include <string>
#include <vector>

namespace {

using KestraneDocuments::ArtifactEventParser;
using KestraneDocuments::ArtifactStreamEvent;

// What feeding the lines gives: the events in order, then "error:<code>" when
// a line failed ("error:json" for a decoding error).
std::vector<std::string> artifactParserOutcome(const QStringList& lines)
{
    // One parser takes all the lines of a case, so state carried from one line or frame to the
    // next is part of what is checked.
    ArtifactEventParser parser;
    std::vector<std::string> out;
    for (const QString& line : lines) {
        try {
            if (const auto event = parser.append(line))
                out.push_back(event->kind == ArtifactStreamEvent::Kind::accessRevoked ? "revoked"
                                                                                       : "changed:" + std::to_string(event->sequence));
        } catch (const KestraneDocuments::DocumentContractError& e) {
            // Feeding stops at the first failure, so an error string is the last entry and the
            // lines after it are not tried.
            out.push_back("error:" + e.code());
            return out;
        } catch (const KestraneFoundation::JSONDecodingError&) {
            out.push_back("error:json");
            return out;
        }
    }
    return out;
}

struct ArtifactParserCase {
    const char* name;
    QStringList lines;
    std::vector<std::string> expected;
};

TEST(ArtifactEventParser, LineGrammarTable)
{
    const QString payload7 = QStringLiteral(R"({"contractVersion":1,"sequence":7})");
    // A wrong contract or a negative sequence is decoded and then refused with the code
    // artifact_event, while a frame with no data fails in the JSON decoding itself. In "other name
    // resets" the blank line after ping drops both name and data, so the second data line belongs
    // to a frame without a name and gives nothing.
    const std::vector<ArtifactParserCase> cases = {
        {"event and data", {"event: artifact_event", "data: " + payload7, ""}, {"changed:7"}},
        {"data without a space", {"event:artifact_event", "data:" + payload7, ""}, {"changed:7"}},
        {"payload over two data lines", {"event: artifact_event", R"(data: {"contractVersion":1,)", R"(data: "sequence":3})", ""},
         {"changed:3"}},
        {"sequence 0", {"event: artifact_event", R"(data: {"contractVersion":1,"sequence":0})", ""}, {"changed:0"}},
        {"extra key accepted", {"event: artifact_event", R"(data: {"contractVersion":1,"sequence":4,"x":true})", ""},
         {"changed:4"}},
        {"negative sequence", {"event: artifact_event", R"(data: {"contractVersion":1,"sequence":-1})", ""},
         {"error:artifact_event"}},
        {"other contract", {"event: artifact_event", R"(data: {"contractVersion":2,"sequence":1})", ""},
         {"error:artifact_event"}},
        {"no data", {"event: artifact_event", ""}, {"error:json"}},
        {"revoked with blanks around the name", {"event:  access_revoked  ", ""}, {"revoked"}},
        {"other name resets", {"event: ping", "data: " + payload7, "", "data: " + payload7, ""}, {}},
        {"blank line alone", {""}, {}},
        {"comment and id ignored", {": keep-alive", "id: 12", "event: artifact_event", "data: " + payload7, ""}, {"changed:7"}},
        {"later event line replaces", {"event: ping", "event: artifact_event", "data: " + payload7, ""}, {"changed:7"}},
        {"field case matters", {"Event: artifact_event", "data: " + payload7, ""}, {}},
        {"leading space ignored", {" event: artifact_event", "data: " + payload7, ""}, {}},
        {"byte-order mark ignored", {QStringLiteral("\uFEFFevent: artifact_event"), "data: " + payload7, ""}, {}},
        {"frame after a frame", {"event: artifact_event", "data: " + payload7, "", "event: access_revoked", ""},
         {"changed:7", "revoked"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(artifactParserOutcome(c.lines), c.expected) << c.name;
}

TEST(ArtifactEventParser, DataLinesJoinAndKeepExtraSpaces)
{
    ArtifactEventParser parser;
    // An empty data line leaves the buffer empty, and no line feed is put before the x that
    // follows.
    parser.append(QStringLiteral("data:"));
    parser.append(QStringLiteral("data: x"));
    EXPECT_EQ(parser.data(), QStringLiteral("x"));

    ArtifactEventParser twoSpaces;
    // Only one space after the colon belongs to the syntax. With two, the second stays in the
    // data, and the next data line is joined to it by a line feed.
    twoSpaces.append(QStringLiteral("data:  y"));
    EXPECT_EQ(twoSpaces.data(), QStringLiteral(" y"));
    twoSpaces.append(QStringLiteral("data:z"));
    EXPECT_EQ(twoSpaces.data(), QStringLiteral(" y\nz"));
}

TEST(ArtifactEventParser, FrameCapCountsEveryLineAndStaysSpent)
{
    ArtifactEventParser parser;
    // The colon and 1023 letters make 1024 bytes, and 512 such lines make 524288. Comment lines
    // add nothing to the data but still use up the frame's allowance.
    const QString comment = QStringLiteral(":") + QString(1023, QLatin1Char('c'));
    for (int i = 0; i < 512; ++i)
        parser.append(comment); // exactly 524288 bytes
    EXPECT_EQ(parser.bufferedBytes(), ArtifactEventParser::maximumFrameBytes);
    try {
        parser.append(QStringLiteral("x"));
        FAIL() << "one byte more must fail";
    } catch (const KestraneDocuments::DocumentContractError& e) {
        EXPECT_EQ(e.code(), "event_size");
    }
    // A spent parser fails again, a blank line included.
    EXPECT_THROW(parser.append(QString()), KestraneDocuments::DocumentContractError);

    // Multi-byte text counts in UTF-8 bytes; a blank line resets the count.
    ArtifactEventParser utf8;
    // Six bytes for "data: " and two for the accented letter make 8, where counting characters
    // would give 7.
    utf8.append(QStringLiteral("data: \u00e9"));
    EXPECT_EQ(utf8.bufferedBytes(), 8);
    utf8.append(QString());
    EXPECT_EQ(utf8.bufferedBytes(), 0);
}

} // namespace
