#include <KestraneLocalService/LiveTranscriber.h>

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>

namespace {

using KestraneLocalService::LiveTranscriber;

// One second of 48 kHz mono 16-bit PCM at the given RMS fraction of full scale
// (a square wave, so its RMS is exactly the amplitude).
QByteArray liveTranscriberSecond(double rms)
{
    QByteArray second(LiveTranscriber::bytesPerSecond, Qt::Uninitialized);
    const auto value = qint16(std::lround(rms * 32768.0));
    for (qsizetype i = 0; i < second.size() / 2; ++i)
        qToLittleEndian<qint16>(i % 2 ? value : qint16(-value), second.data() + 2 * i);
    return second;
}

TEST(LiveTranscriberTest, LoudnessThresholdIsOnePercentOfFullScale)
{
    EXPECT_FALSE(LiveTranscriber::isLoud(liveTranscriberSecond(0)));
    EXPECT_FALSE(LiveTranscriber::isLoud(liveTranscriberSecond(0.0098)));
    EXPECT_TRUE(LiveTranscriber::isLoud(liveTranscriberSecond(0.0101)));
    EXPECT_FALSE(LiveTranscriber::isLoud(QByteArray()));
}

TEST(LiveTranscriberTest, LoudSecondsRunIntoSegmentsOfTheNextWords)
{
    struct Case {
        const char* pattern; // L loud, q quiet, one second each
        std::vector<std::tuple<qint64, qint64, QString>> segments;
    };
    const QStringList& list = LiveTranscriber::words(QStringLiteral("system"));
    const QString a = list[0], b = list[1], c = list[2];
    const Case cases[] = {
        {"", {}},
        {"qqq", {}},
        {"LL", {{5000, 7000, a + " " + b}}},
        {"LLq", {{5000, 7000, a + " " + b}}},
        {"qLqLL", {{6000, 7000, a}, {8000, 10000, b + " " + c}}},
    };
    for (const Case& test : cases) {
        QByteArray pcm;
        for (const char* p = test.pattern; *p; ++p)
            pcm += liveTranscriberSecond(*p == 'L' ? 0.2 : 0.001);
        std::vector<std::tuple<qint64, qint64, QString>> got;
        for (const auto& segment : LiveTranscriber::transcribe(pcm, QStringLiteral("system"), 5000))
            got.emplace_back(segment.startMs, segment.endMs, segment.text());
        EXPECT_EQ(got, test.segments) << test.pattern;
    }
}

TEST(LiveTranscriberTest, FeedsOfAnySizeGivePartialsPerSecondAndCloseOnQuiet)
{
    LiveTranscriber transcriber(QStringLiteral("microphone"), 0);
    const QByteArray pcm = liveTranscriberSecond(0.2) + liveTranscriberSecond(0.2) + liveTranscriberSecond(0);
    std::vector<LiveTranscriber::Update> updates;
    for (qsizetype at = 0; at < pcm.size(); at += 7001)
        for (auto& update : transcriber.feed(pcm.mid(at, 7001)))
            updates.push_back(std::move(update));
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].kind, LiveTranscriber::Update::Kind::partial);
    EXPECT_EQ(updates[0].segment.text(), QStringLiteral("one"));
    EXPECT_EQ(updates[1].segment.endMs, 2000);
    EXPECT_EQ(updates[2].kind, LiveTranscriber::Update::Kind::closed);
    EXPECT_EQ(updates[2].segment.segmentID, QStringLiteral("microphone-0"));
    const auto json = updates[2].segment.json();
    EXPECT_EQ(json["source"], "microphone");
    EXPECT_EQ(json["endMs"], 2000);
    // A half second left at the end is not a word; "end" closes what is open.
    EXPECT_TRUE(transcriber.feed(liveTranscriberSecond(0.2)).size() == 1);
    EXPECT_TRUE(transcriber.feed(liveTranscriberSecond(0.2).left(48000)).empty());
    const auto last = transcriber.finish();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->startMs, 3000);
    EXPECT_EQ(last->endMs, 4000);
    EXPECT_FALSE(transcriber.finish().has_value());
}

TEST(LiveTranscriberTest, TheMicrophoneSpeaksWordsOfItsOwn)
{
    // Someone who talks while the meeting sounds is heard with words that are
    // not the meeting's: the same loud seconds on both sources give texts with
    // no word in common, none the start of another.
    QByteArray pcm;
    for (int second = 0; second < 13; ++second)
        pcm += liveTranscriberSecond(0.2);
    const auto microphone = LiveTranscriber::transcribe(pcm, QStringLiteral("microphone"), 0);
    const auto system = LiveTranscriber::transcribe(pcm, QStringLiteral("system"), 0);
    ASSERT_EQ(microphone.size(), 1u);
    ASSERT_EQ(system.size(), 1u);
    EXPECT_EQ(microphone[0].words.mid(0, 3), QStringList({"one", "two", "three"}));
    EXPECT_EQ(microphone[0].words.at(12), QStringLiteral("one"));
    EXPECT_EQ(system[0].words.mid(0, 3), QStringList({"alpha", "bravo", "charlie"}));
    EXPECT_EQ(LiveTranscriber::words(QStringLiteral("screen")), LiveTranscriber::words(QStringLiteral("system")));
    for (const QString& spoken : microphone[0].words)
        for (const QString& heard : system[0].words)
            EXPECT_FALSE(spoken.startsWith(heard) || heard.startsWith(spoken)) << spoken.toStdString();
}

} // namespace
