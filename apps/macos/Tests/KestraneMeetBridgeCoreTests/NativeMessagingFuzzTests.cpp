/*
 * Puts randomly built input through the frame codec and the message decoder. In the first test
 * randomStream joins pieces into a buffer, codecReading drains it through a ScriptedInput and
 * referenceReading parses it directly; both lists stop at the first entry that is not a body, so
 * they can be compared whole. In the second test mutated damages a seed text, and what still
 * decodes is checked further. Each test draws every choice from one generator, so adding or
 * reordering a draw changes all the cases after it.
 */
#include "ScriptedStreams.h"

#include <KestraneMeetBridgeCore/NativeMeetMessage.h>
#include <KestraneMeetBridgeCore/NativeMessagingCodec.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace KestraneMeetBridgeCore;
using namespace KestraneMeetBridgeCoreTests;

// Bounded fuzzing with fixed seeds, so a failure reproduces: random streams of
// frames, torn frames and wild headers, read in random chunk sizes, checked
// against a plain reference reading of the same bytes; and mutated message
// bodies, which must read as a message or fail with a decoding error.

namespace {

constexpr qint64 fuzzMaximum = NativeMessagingCodec::maximumMessageBytes;

struct Result {
    enum Kind { body, end, invalidLength, incomplete } kind;
    QByteArray bytes;
    qint64 length = 0;
    bool operator==(const Result&) const = default;
};

// The frames of a whole buffer, read without chunks.
std::vector<Result> referenceReading(const QByteArray& bytes)
{
    std::vector<Result> results;
    qsizetype position = 0;
    for (;;) {
        const qsizetype left = bytes.size() - position;
        if (left == 0) {
            results.push_back({Result::end, {}});
            return results;
        }
        // With one to three bytes left there is no full header to copy, so this has to come before
        // the memcpy.
        if (left < 4) {
            results.push_back({Result::incomplete, {}});
            return results;
        }
        quint32 length = 0;
        // Copied rather than cast, since a frame may start at an unaligned address. The byte order
        // is the machine's, as in frameHeader.
        std::memcpy(&length, bytes.constData() + position, 4);
        // The length is judged before the bytes that follow, so a header of 0xFFFFFFFF with
        // nothing behind it is invalidLength, not incomplete.
        if (length == 0 || length > fuzzMaximum) {
            results.push_back({Result::invalidLength, {}, length});
            return results;
        }
        // Cannot go negative, as left is at least 4 here. A header of 10 with five bytes after it
        // gives 9 - 4 = 5, less than 10, so the frame is incomplete.
        if (left - 4 < static_cast<qsizetype>(length)) {
            results.push_back({Result::incomplete, {}});
            return results;
        }
        results.push_back({Result::body, bytes.mid(position + 4, length)});
        position += 4 + length;
    }
}

std::vector<Result> codecReading(ScriptedInput& input)
{
    std::vector<Result> results;
    for (;;) {
        try {
            const auto body = NativeMessagingCodec::readMessage(input);
            if (!body) {
                results.push_back({Result::end, {}});
                return results;
            }
            results.push_back({Result::body, *body});
        } catch (const NativeMessagingCodecError& error) {
            if (error.kind() == NativeMessagingCodecError::Kind::invalidLength)
                results.push_back({Result::invalidLength, {}, error.length()});
            else
                results.push_back({Result::incomplete, {}});
            return results;
        }
    }
}

QByteArray randomBytes(std::mt19937& random, qsizetype size)
{
    // May start uninitialized because the loop overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    for (auto& b : bytes)
        b = static_cast<char>(random() & 0xFF);
    return bytes;
}

QByteArray randomStream(std::mt19937& random)
{
    QByteArray stream;
    // Zero to five pieces; with none, the stream is empty and both readings give a lone end.
    const int pieces = static_cast<int>(random() % 6);
    for (int i = 0; i < pieces; ++i) {
        // Half of the draws fall to the default, a whole frame, so that many streams get past
        // their first piece. Pieces are simply joined: after a header without its body, the bytes
        // of the next piece are read as that body.
        switch (random() % 8) {
        case 0: // a header with any value at all
            stream += frameHeader(static_cast<quint32>(random()));
            break;
        case 1: // a header at or around the limits
        {
            const quint32 lengths[] = {0, 1, static_cast<quint32>(fuzzMaximum), static_cast<quint32>(fuzzMaximum + 1), 0xFFFFFFFFu};
            stream += frameHeader(lengths[random() % 5]);
            break;
        }
        case 2: // a few loose bytes
            stream += randomBytes(random, static_cast<qsizetype>(random() % 4));
            break;
        case 3: // a frame cut short
        {
            // At least 1, which keeps the modulo below from dividing by zero. The body then gets 0
            // to length - 1 bytes and always falls short by itself.
            const auto length = static_cast<quint32>(1 + random() % 64);
            stream += frameHeader(length) + randomBytes(random, static_cast<qsizetype>(random() % length));
            break;
        }
        default: // a whole frame
        {
            const auto length = static_cast<quint32>(1 + random() % 200);
            stream += frameHeader(length) + randomBytes(random, length);
            break;
        }
        }
    }
    return stream;
}

QByteArray mutated(std::mt19937& random, QByteArray text)
{
    static const char* fragments[] = {"{", "}", "[", "]", "\"", ",", ":", "null", "true", "1e400", "-0", "\\u0000",
        "\\ud800", "\xc3", "\xff", "9223372036854775808", "\"type\"", "\"payload\"", "\"hello\"", "\"speaker_observation\"",
        "\"tabID\"", "1.5"};
    const int edits = 1 + static_cast<int>(random() % 4);
    // An earlier removal or truncation may have emptied the text, and the modulo by its size would
    // then divide by zero.
    for (int i = 0; i < edits && !text.isEmpty(); ++i) {
        const auto at = static_cast<qsizetype>(random() % static_cast<quint32>(text.size()));
        switch (random() % 4) {
        case 0:
            text[at] = static_cast<char>(random() & 0xFF);
            break;
        case 1:
            text.remove(at, 1 + static_cast<qsizetype>(random() % 8));
            break;
        case 2:
            text.insert(at, fragments[random() % std::size(fragments)]);
            break;
        default:
            text.truncate(at);
            break;
        }
    }
    return text;
}

} // namespace

TEST(NativeMessagingFuzz, RandomStreamsReadLikeTheReference)
{
    std::mt19937 random(20240611);
    for (int i = 0; i < 4000; ++i) {
        const QByteArray stream = randomStream(random);
        ScriptedInput input(stream, 1 + static_cast<qsizetype>(random() % 9));
        std::vector<qsizetype> chunks;
        for (int c = 0; c < 16; ++c)
            chunks.push_back(1 + static_cast<qsizetype>(random() % 300));
        // The first 16 reads use these sizes of 1 to 300 bytes; later reads fall back to the fixed
        // size of 1 to 9, so long streams also meet tiny reads.
        input.setChunks(std::move(chunks));
        ASSERT_EQ(codecReading(input), referenceReading(stream)) << "stream " << i << ": " << stream.toHex().toStdString();
        // Never past the frame being decoded.
        ASSERT_LE(input.consumed(), stream.size());
    }
}

TEST(NativeMessagingFuzz, MutatedBodiesReadAsMessagesOrFailCleanly)
{
    // The third seed is one text in three adjacent literals that the compiler joins; a comma
    // between them would make separate, broken seeds.
    const QByteArray seeds[] = {
        R"({"type":"hello"})",
        R"({"type":"hello","payload":{"x":[1,2,{"y":null}]}})",
        R"({"type":"speaker_observation","payload":{"speakerName":"Ana \u00e9","source":"google_meet_caption",)"
        R"("observedAtMilliseconds":1700000000000,"meetingURL":"https://meet.google.com/abc-defg-hij",)"
        R"("meetingTitle":"T","participantID":"p","tabID":12}})",
    };
    std::mt19937 random(7);
    int read = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray body = mutated(random, seeds[random() % std::size(seeds)]);
        try {
            const auto message = KestraneFoundation::decodeJSONBytes<NativeMeetMessage>(body);
            ++read;
            // Whatever reads must survive the checks and writing back.
            if (const auto* o = std::get_if<NativeMeetMessage::SpeakerObservation>(&message.value)) {
                (void)o->payload.isValid(1'700'000'000'000);
                // Decoding what was just encoded must give an equal payload, so a field lost or
                // altered on the way out shows here.
                EXPECT_EQ(KestraneFoundation::decodeJSONBytes<MeetSpeakerObservation>(
                              KestraneFoundation::encodeJSONBytes(o->payload)),
                    o->payload);
            }
        } catch (const KestraneFoundation::JSONDecodingError&) {
        } catch (const std::exception& other) {
            // Records the failure without leaving the loop, so one run lists each body that raised
            // an unexpected exception.
            ADD_FAILURE() << "unexpected " << other.what() << " for " << body.toStdString();
        }
    }
    // The mutations leave a fair share readable, so both paths are exercised.
    EXPECT_GT(read, 100);
}
