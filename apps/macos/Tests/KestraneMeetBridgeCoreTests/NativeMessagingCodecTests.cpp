/*
 * Checks how NativeMessagingCodec cuts a byte stream into frames, a four-byte length header
 * followed by that many body bytes, and how it writes them. The reading tests wrap a buffer in a
 * ScriptedInput; readOne turns what a call gives, be it a body, a clean end or a codec error, into
 * an Outcome that can be compared and printed. readAll repeats this until something other than a
 * body comes, so one list describes a whole stream. The writing tests look at what a
 * RecordingOutput kept, and the last test feeds written bytes back to the reader.
 */
#include "ScriptedStreams.h"

#include <KestraneMeetBridgeCore/NativeMessagingCodec.h>

#include <gtest/gtest.h>

using namespace KestraneMeetBridgeCore;
using namespace KestraneMeetBridgeCoreTests;

namespace {

constexpr qint64 codecMaximum = NativeMessagingCodec::maximumMessageBytes;

// What one readMessage call gave.
struct Outcome {
    enum Kind { body, end, invalidLength, incomplete } kind;
    QByteArray bytes;
    // Set for invalidLength only, to the length the header declared. The defaulted comparison
    // covers it for the other kinds too, so there it has to stay 0.
    qint64 length = 0;
    bool operator==(const Outcome&) const = default;
};

// Prints sizes instead of bytes, so a mismatch on the largest body does not flood the log. The
// names are indexed by Kind and must keep the order of the enum.
std::ostream& operator<<(std::ostream& out, const Outcome& o)
{
    static const char* names[] = {"body", "end", "invalidLength", "incomplete"};
    return out << names[o.kind] << "(" << (o.kind == Outcome::body ? o.bytes.size() : o.length) << ")";
}

// Translates codec errors only; another exception, such as a FileHandleError from the stream, goes
// on to the test.
Outcome readOne(NativeMessagingInput& input)
{
    try {
        const auto body = NativeMessagingCodec::readMessage(input);
        return body ? Outcome{Outcome::body, *body} : Outcome{Outcome::end, {}};
    } catch (const NativeMessagingCodecError& error) {
        if (error.kind() == NativeMessagingCodecError::Kind::invalidLength)
            return {Outcome::invalidLength, {}, error.length()};
        return {Outcome::incomplete, {}};
    }
}

// Reads until the end or the first failure.
std::vector<Outcome> readAll(NativeMessagingInput& input)
{
    std::vector<Outcome> outcomes;
    for (;;) {
        outcomes.push_back(readOne(input));
        if (outcomes.back().kind != Outcome::body)
            return outcomes;
    }
}

Outcome body(const QByteArray& bytes) { return {Outcome::body, bytes}; }
const Outcome end{Outcome::end, {}};
const Outcome incomplete{Outcome::incomplete, {}};
Outcome invalid(qint64 length) { return {Outcome::invalidLength, {}, length}; }

} // namespace

TEST(NativeMessagingCodec, ReadsFramesAndReportsBrokenOnes)
{
    const QByteArray full(codecMaximum, 'x');
    struct Case {
        const char* what;
        QByteArray input;
        qsizetype chunk;
        std::vector<Outcome> expected;
    };
    // The chunk caps each read: with 3, a four-byte header cannot arrive in one read and has to be
    // joined from pieces. An end is expected only where the bytes stop between frames; a single
    // stray header byte is already incomplete.
    const std::vector<Case> cases{
        {"empty input", {}, 1024, {end}},
        {"one header byte", QByteArray("\x05", 1), 1024, {incomplete}},
        {"three header bytes", QByteArray("\x05\x00\x00", 3), 1024, {incomplete}},
        {"a five-byte body", frameHeader(5) + "hello", 1024, {body("hello"), end}},
        {"one byte per read", frameHeader(5) + "hello" + frameHeader(2) + "ab", 1, {body("hello"), body("ab"), end}},
        {"reads across frames", frameHeader(3) + "abc" + frameHeader(4) + "defg", 3, {body("abc"), body("defg"), end}},
        {"zero length", frameHeader(0) + "x", 1024, {invalid(0)}},
        {"largest body", frameHeader(codecMaximum) + full, 65536, {body(full), end}},
        {"one past the largest", frameHeader(codecMaximum + 1) + full + "x", 1024, {invalid(codecMaximum + 1)}},
        {"largest header value", frameHeader(0xFFFFFFFFu), 1024, {invalid(4294967295)}},
        {"body shorter than declared", frameHeader(10) + "hello", 1024, {incomplete}},
        {"header without body", frameHeader(10), 1024, {incomplete}},
        {"good frame then a torn one", frameHeader(1) + "a" + QByteArray("\x01\x00", 2), 1024, {body("a"), incomplete}},
    };
    for (const auto& c : cases) {
        ScriptedInput input(c.input, c.chunk);
        EXPECT_EQ(readAll(input), c.expected) << c.what;
    }
}

TEST(NativeMessagingCodec, InvalidLengthIsReportedBeforeAnyBodyByteIsRead)
{
    for (const quint32 length : {0u, static_cast<quint32>(codecMaximum + 1), 0xFFFFFFFFu}) {
        // The 64 bytes after the header are there to be left alone: a codec that read on would
        // move consumed() past 4 or add a second request.
        ScriptedInput input(frameHeader(length) + QByteArray(64, 'x'));
        try {
            NativeMessagingCodec::readMessage(input);
            ADD_FAILURE() << "no failure for " << length;
        } catch (const NativeMessagingCodecError& error) {
            EXPECT_EQ(error.length(), length);
            EXPECT_EQ(std::string(error.what()), "Invalid native message length: " + std::to_string(length));
        }
        EXPECT_EQ(input.consumed(), 4);
        EXPECT_EQ(input.requests, std::vector<qsizetype>{4});
    }
    EXPECT_EQ(std::string(NativeMessagingCodecError::incompleteMessage().what()),
        "Native message ended before its declared length");
}

TEST(NativeMessagingCodec, ReadFailuresPassThrough)
{
    // In reads of two bytes, these positions fail before the header, inside it, before the body,
    // and after two of its five bytes.
    for (const qsizetype failAfter : {0, 2, 4, 6}) {
        ScriptedInput input(frameHeader(5) + "hello", 2);
        input.failAfter(failAfter);
        EXPECT_THROW(NativeMessagingCodec::readMessage(input), FileHandleError) << failAfter;
    }
}

TEST(NativeMessagingCodec, WritesOneFrameOrNothing)
{
    RecordingOutput output;
    NativeMessagingCodec::writeMessage("ab", output);
    // The literal is split because "\x00ab" would be read as one hex escape. Spelling out the
    // bytes also pins the order, lowest byte first, which frameHeader takes from the machine.
    EXPECT_EQ(output.written, QByteArray("\x02\x00\x00\x00" "ab", 6));

    RecordingOutput largest;
    NativeMessagingCodec::writeMessage(QByteArray(codecMaximum, 'y'), largest);
    EXPECT_EQ(largest.written.size(), codecMaximum + 4);
    EXPECT_EQ(largest.written.first(4), frameHeader(codecMaximum));

    for (const qsizetype size : {qsizetype(0), qsizetype(codecMaximum + 1)}) {
        RecordingOutput refused;
        try {
            NativeMessagingCodec::writeMessage(QByteArray(size, 'z'), refused);
            ADD_FAILURE() << "wrote a body of " << size;
        } catch (const NativeMessagingCodecError& error) {
            EXPECT_EQ(error.kind(), NativeMessagingCodecError::Kind::invalidLength);
            EXPECT_EQ(error.length(), size);
        }
        // Empty output shows that the size is checked before the header goes out, not just before
        // the body.
        EXPECT_TRUE(refused.written.isEmpty());
    }
}

TEST(NativeMessagingCodec, WriteFailuresPassThroughAndAFailedHeaderWritesNoBody)
{
    RecordingOutput header;
    // Writes count from zero, so 0 refuses the header. A body tried after that would be write 1,
    // which is accepted and would show up in written.
    header.failWrite(0);
    EXPECT_THROW(NativeMessagingCodec::writeMessage("body", header), FileHandleError);
    EXPECT_TRUE(header.written.isEmpty());

    RecordingOutput bodyWrite;
    bodyWrite.failWrite(1);
    EXPECT_THROW(NativeMessagingCodec::writeMessage("body", bodyWrite), FileHandleError);
    EXPECT_EQ(bodyWrite.written, frameHeader(4));
}

TEST(NativeMessagingCodec, WrittenFramesReadBack)
{
    RecordingOutput output;
    // The last body needs at least 18 reads of 4096 bytes, and its zero bytes must not be taken
    // for the end of a text.
    const std::vector<QByteArray> bodies{"a", "{\"type\":\"hello\"}", QByteArray(70'000, '\0')};
    for (const auto& b : bodies)
        NativeMessagingCodec::writeMessage(b, output);
    ScriptedInput input(output.written, 4096);
    for (const auto& b : bodies)
        EXPECT_EQ(readOne(input), body(b));
    EXPECT_EQ(readOne(input), end);
}
