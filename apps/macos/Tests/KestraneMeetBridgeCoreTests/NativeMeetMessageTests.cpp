#include <KestraneMeetBridgeCore/NativeMeetMessage.h>

#include <gtest/gtest.h>

#include <limits>

using namespace KestraneMeetBridgeCore;
using KestraneFoundation::decodeJSONBytes;
using KestraneFoundation::encodeJSONBytes;
using KestraneFoundation::JSONDecodingError;

namespace {

MeetSpeakerObservation fullObservation()
{
    return MeetSpeakerObservation{QStringLiteral("Ana Lima"), MeetSpeakerObservationSource::caption,
        9'223'372'036'854'775'807, QStringLiteral("https://meet.google.com/abc"), QStringLiteral("Weekly"),
        QStringLiteral("spaces/x/devices/7"), 42};
}

} // namespace

TEST(NativeMeetMessage, WritesRecordsWithOnlyPresentMembers)
{
    EXPECT_EQ(encodeJSONBytes(fullObservation()),
        R"({"speakerName":"Ana Lima","source":"google_meet_caption","observedAtMilliseconds":9223372036854775807,)"
        R"("meetingURL":"https://meet.google.com/abc","meetingTitle":"Weekly","participantID":"spaces/x/devices/7","tabID":42})");

    const MeetSpeakerObservation bare{QStringLiteral("B"), MeetSpeakerObservationSource::activeSpeaker, -5,
        QStringLiteral("u"), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(encodeJSONBytes(bare),
        R"({"speakerName":"B","source":"google_meet_active_speaker","observedAtMilliseconds":-5,"meetingURL":"u"})");

    EXPECT_EQ(encodeJSONBytes(NativeMeetMessage::hello()), R"({"type":"hello"})");
    EXPECT_EQ(encodeJSONBytes(NativeMeetMessage::speakerObservation(bare)),
        R"({"type":"speaker_observation","payload":{"speakerName":"B","source":"google_meet_active_speaker",)"
        R"("observedAtMilliseconds":-5,"meetingURL":"u"}})");

    EXPECT_EQ(encodeJSONBytes(NativeMeetResponse{true, std::nullopt}), R"({"ok":true})");
    EXPECT_EQ(encodeJSONBytes(NativeMeetResponse{false, QStringLiteral("Invalid native message")}),
        R"({"ok":false,"error":"Invalid native message"})");
}

TEST(NativeMeetMessage, ReadsBackWhatItWrites)
{
    const auto message = NativeMeetMessage::speakerObservation(fullObservation());
    EXPECT_EQ(decodeJSONBytes<NativeMeetMessage>(encodeJSONBytes(message)), message);
    EXPECT_EQ(decodeJSONBytes<NativeMeetMessage>(encodeJSONBytes(NativeMeetMessage::hello())), NativeMeetMessage::hello());
    const NativeMeetResponse failed{false, QStringLiteral("Open the Kestrane Mac app")};
    EXPECT_EQ(decodeJSONBytes<NativeMeetResponse>(encodeJSONBytes(failed)), failed);
}

TEST(NativeMeetMessage, ReadsMessagesStrictlyButIgnoresUnknownMembers)
{
    const QByteArray payload
        = R"("payload":{"speakerName":"Ana","source":"google_meet_active_speaker","observedAtMilliseconds":1,"meetingURL":"https://meet.google.com/x")";
    const auto observationWith = [&](const char* extra) {
        return QByteArray(R"({"type":"speaker_observation",)") + payload + extra + "}}";
    };
    const MeetSpeakerObservation base{QStringLiteral("Ana"), MeetSpeakerObservationSource::activeSpeaker, 1,
        QStringLiteral("https://meet.google.com/x"), std::nullopt, std::nullopt, std::nullopt};
    const auto with = [&](auto change) {
        auto o = base;
        change(o);
        return NativeMeetMessage::speakerObservation(o);
    };

    struct Case {
        QByteArray body;
        std::optional<NativeMeetMessage> expected; // none: the read fails
    };
    const std::vector<Case> cases{
        {R"({"type":"hello"})", NativeMeetMessage::hello()},
        {R"({"type":"hello","payload":5})", NativeMeetMessage::hello()},
        {R"({"type":"hello","payload":{"speakerName":7}})", NativeMeetMessage::hello()},
        {R"({"extra":[1,2],"type":"hello"})", NativeMeetMessage::hello()},
        {observationWith(""), with([](auto&) {})},
        {observationWith(R"(,"tabID":null,"meetingTitle":null,"participantID":null)"), with([](auto&) {})},
        {observationWith(R"(,"tabID":7,"meetingTitle":"T","participantID":"p","unknown":{"a":1})"),
            with([](auto& o) {
                o.tabID = 7;
                o.meetingTitle = QStringLiteral("T");
                o.participantID = QStringLiteral("p");
            })},
        {R"({"type":"speaker_observation","payload":{"speakerName":"Ana","source":"google_meet_caption","observedAtMilliseconds":-9223372036854775808,"meetingURL":""}})",
            NativeMeetMessage::speakerObservation(MeetSpeakerObservation{QStringLiteral("Ana"),
                MeetSpeakerObservationSource::caption, std::numeric_limits<qint64>::min(), QString(), std::nullopt,
                std::nullopt, std::nullopt})},
        // Failures.
        {R"({"type":"speaker_observation"})", std::nullopt},
        {R"({"type":"speaker_observation","payload":null})", std::nullopt},
        {R"({"type":"ping"})", std::nullopt},
        {R"({"type":"Hello"})", std::nullopt},
        {R"({"type":null})", std::nullopt},
        {R"({"type":1})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([{"type":"hello"}])", std::nullopt},
        {R"("hello")", std::nullopt},
        {"not json", std::nullopt},
        {R"({"type":"hello")", std::nullopt},
        {"{\"type\":\"hello\"}\xff", std::nullopt},
        {"{\"type\":\"hel\xc3\"}", std::nullopt},
        {R"({"type":"hello"} {"type":"hello"})", std::nullopt},
        {QByteArray(R"({"type":"speaker_observation",)") + QByteArray(payload).replace("google_meet_active_speaker", "zoom") + "}}", std::nullopt},
        {observationWith(R"(,"tabID":"7")"), std::nullopt},
        {observationWith(R"(,"tabID":1.5)"), std::nullopt},
        {observationWith(R"(,"meetingTitle":3)"), std::nullopt},
        {R"({"type":"speaker_observation","payload":{"source":"google_meet_caption","observedAtMilliseconds":1,"meetingURL":"u"}})", std::nullopt},
        {R"({"type":"speaker_observation","payload":{"speakerName":null,"source":"google_meet_caption","observedAtMilliseconds":1,"meetingURL":"u"}})", std::nullopt},
        {R"({"type":"speaker_observation","payload":{"speakerName":"A","source":"google_meet_caption","observedAtMilliseconds":"1","meetingURL":"u"}})", std::nullopt},
        {R"({"type":"speaker_observation","payload":{"speakerName":"A","source":"google_meet_caption","observedAtMilliseconds":1.5,"meetingURL":"u"}})", std::nullopt},
        {R"({"type":"speaker_observation","payload":{"speakerName":"A","source":"google_meet_caption","observedAtMilliseconds":9223372036854775808,"meetingURL":"u"}})", std::nullopt},
        {R"({"type":"speaker_observation","payload":{"speakerName":"A","source":"google_meet_caption","observedAtMilliseconds":1}})", std::nullopt},
        {R"({"type":"speaker_observation","payload":{"speakerName":"A","source":"google_meet_caption","observedAtMilliseconds":1e400,"meetingURL":"u"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        if (c.expected) {
            EXPECT_EQ(decodeJSONBytes<NativeMeetMessage>(c.body), *c.expected);
        } else {
            EXPECT_THROW(decodeJSONBytes<NativeMeetMessage>(c.body), JSONDecodingError);
        }
    }
}

TEST(NativeMeetMessage, ObservationReadWithoutTabIsWrittenWithoutTab)
{
    const auto read = decodeJSONBytes<MeetSpeakerObservation>(
        R"({"speakerName":"A","source":"google_meet_caption","observedAtMilliseconds":1,"meetingURL":"u","tabID":null})");
    EXPECT_FALSE(read.tabID.has_value());
    EXPECT_FALSE(encodeJSONBytes(read).contains("tabID"));
}

TEST(NativeMeetMessage, ResponseNeedsABooleanOk)
{
    EXPECT_EQ(decodeJSONBytes<NativeMeetResponse>(R"({"ok":true,"error":null})"), (NativeMeetResponse{true, std::nullopt}));
    EXPECT_THROW(decodeJSONBytes<NativeMeetResponse>(R"({"error":"x"})"), JSONDecodingError);
    EXPECT_THROW(decodeJSONBytes<NativeMeetResponse>(R"({"ok":1})"), JSONDecodingError);
}
