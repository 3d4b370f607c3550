#include "BridgeBusFixtures.h"

#include <KestraneTestSupport/HelperProcess.h>

#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>
#include <KestraneMeetBridgeCore/NativeMeetMessage.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace KestraneChromeBridgeTests;
using namespace KestraneTestSupport;
using namespace KestraneMeetBridgeCore;
namespace Contract = KestraneMeetBridgeCore::KestraneMeetBridgeContract;

namespace {

const QString builtHelper = QStringLiteral(KESTRANE_CHROME_BRIDGE_EXECUTABLE);
const QString production = Contract::productionBundleIdentifier;
const QString development = Contract::developmentBundleIdentifier;
const QString local = Contract::localBundleIdentifier;
const QString productionOrigin = Contract::productionExtensionOrigin;
const QString developmentOrigin = Contract::developmentExtensionOrigin;
const QString localOrigin = Contract::localExtensionOrigin;

const QByteArray rejection = "Kestrane rejected an unknown extension origin.\n";
const QByteArray okReply = R"({"ok":true})";
const QByteArray invalidMessage = R"({"ok":false,"error":"Invalid native message"})";
const QByteArray invalidObservation = R"({"ok":false,"error":"Invalid speaker observation"})";
const QByteArray hello = R"({"type":"hello"})";

QByteArray openTheApp(const char* name)
{
    return QByteArray(R"({"ok":false,"error":"Open the )") + name + R"( Mac app"})";
}

MeetSpeakerObservation observation(qint64 at)
{
    return MeetSpeakerObservation{QStringLiteral("Ana Lima"), MeetSpeakerObservationSource::caption, at,
        QStringLiteral("https://meet.google.com/abc-defg-hij"), QStringLiteral("Weekly"), std::nullopt, 731};
}

QByteArray observationMessage(const MeetSpeakerObservation& o)
{
    return KestraneFoundation::encodeJSONBytes(NativeMeetMessage::speakerObservation(o));
}

QByteArray frames(std::initializer_list<QByteArray> bodies)
{
    QByteArray bytes;
    for (const auto& body : bodies)
        bytes += frame(body);
    return bytes;
}

class ChromeBridgeHelper : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start"; }

    HelperRun run(const QStringList& arguments, const QByteArray& input, const QString& executable = builtHelper)
    {
        return runHelper(executable, arguments, bus.environment(), input);
    }

    // A copy of the helper at a path below the test's folder, with an
    // application bundle description for each ".app" folder given.
    QString placeHelper(const QString& relativePath, const std::map<QString, QString>& bundles = {})
    {
        for (const auto& [bundle, identifier] : bundles) {
            QDir().mkpath(folder.filePath(bundle + "/Contents"));
            QFile info(folder.filePath(bundle + "/Contents/Info.json"));
            EXPECT_TRUE(info.open(QIODevice::WriteOnly));
            info.write(QByteArray(R"({"CFBundleIdentifier":")") + identifier.toUtf8() + "\"}");
        }
        const QString path = folder.filePath(relativePath);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(builtHelper, path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    PrivateSessionBus bus;
    KestraneTestSupport::TemporaryFolder folder;
};

} // namespace

TEST_F(ChromeBridgeHelper, RejectsAMissingOrUnknownOriginWithoutReadingInput)
{
    StandInApplication running(bus, development);
    const std::vector<QStringList> argumentLists{
        {},
        {QStringLiteral("chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/")},
        {developmentOrigin.toUpper()},
        {localOrigin.chopped(1)},
        {QString()},
    };
    for (const auto& arguments : argumentLists) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const auto result = run(arguments, frame(hello));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.standardError, rejection);
        EXPECT_TRUE(result.replies.empty());
        EXPECT_TRUE(result.trailingOutput.isEmpty());
    }
}

TEST_F(ChromeBridgeHelper, EndsQuietlyWhenInputEndsBeforeAMessage)
{
    const auto result = run({localOrigin}, {});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(result.replies.empty());
    EXPECT_TRUE(result.trailingOutput.isEmpty());
    EXPECT_TRUE(result.standardError.isEmpty());
}

TEST_F(ChromeBridgeHelper, OriginAndLocationPickTheBuildThatMustBeRunning)
{
    const QString insideProduction = placeHelper("Kestrane.app/Contents/Helpers/KestraneChromeBridge",
        {{"Kestrane.app", production}});
    const QString insideOther = placeHelper("Other.app/Contents/Helpers/KestraneChromeBridge",
        {{"Other.app", "org.example.other"}});
    const QString insideLocal = placeHelper("Local.app/Contents/Helpers/KestraneChromeBridge",
        {{"Local.app", local}});
    const QString outside = placeHelper("bin/KestraneChromeBridge");

    struct Case {
        QString executable;
        QString origin;
        QString target;
        const char* application;
    };
    const std::vector<Case> cases{
        {insideProduction, developmentOrigin, production, "Kestrane"},
        {insideProduction, productionOrigin, production, "Kestrane"},
        {insideProduction, localOrigin, local, "Kestrane Local"},
        {insideOther, developmentOrigin, development, "Kestrane Dev"},
        {insideLocal, developmentOrigin, development, "Kestrane Dev"},
        {insideLocal, productionOrigin, production, "Kestrane"},
        {outside, developmentOrigin, development, "Kestrane Dev"},
        {outside, productionOrigin, production, "Kestrane"},
        {outside, localOrigin, local, "Kestrane Local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.executable + " " + c.origin).toStdString());
        // Other builds running do not count.
        {
            std::vector<std::unique_ptr<StandInApplication>> others;
            for (const QString& build : {production, development, local}) {
                if (build != c.target)
                    others.push_back(std::make_unique<StandInApplication>(bus, build));
            }
            const auto result = run({c.origin}, frame(hello), c.executable);
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.replies, std::vector<QByteArray>{openTheApp(c.application)});
        }
        StandInApplication target(bus, c.target);
        const auto result = run({c.origin}, frame(hello), c.executable);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.replies, std::vector<QByteArray>{okReply});
        EXPECT_TRUE(result.standardError.isEmpty());
    }
}

TEST_F(ChromeBridgeHelper, AnswersEveryMessageInOrderAndKeepsServingAfterBadOnes)
{
    StandInApplication running(bus, local);
    // The largest body there is, still read as a hello.
    QByteArray largest = R"({"type":"hello","payload":")";
    largest += QByteArray(1'048'576 - largest.size() - 2, 'x') + "\"}";
    ASSERT_EQ(largest.size(), 1'048'576);

    const auto result = run({localOrigin, QStringLiteral("ignored")},
        frames({"not json", R"({"type":"ping"})", hello, R"({"type":"speaker_observation"})",
            R"({"type":"speaker_observation","payload":{"speakerName":"A","source":"zoom","observedAtMilliseconds":1,"meetingURL":"https://meet.google.com/x"}})",
            "[]", "\xff\xfe", largest, R"({"type":"hello","payload":5})"}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.replies,
        (std::vector<QByteArray>{invalidMessage, invalidMessage, okReply, invalidMessage, invalidMessage, invalidMessage,
            invalidMessage, okReply, okReply}));
    EXPECT_TRUE(result.trailingOutput.isEmpty());
    EXPECT_TRUE(result.standardError.isEmpty());
}

TEST_F(ChromeBridgeHelper, RelaysEachValidObservationAsOneNotification)
{
    StandInApplication running(bus, local);
    NotificationRecorder recorder(bus);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto valid = observation(now);
    auto second = observation(now - 1000);
    second.speakerName = QStringLiteral("Bruno Costa \u00e9\U0001F600");
    second.source = MeetSpeakerObservationSource::activeSpeaker;
    second.tabID.reset();
    second.participantID = QStringLiteral("spaces/abc/devices/12");
    auto stale = observation(now - 86'400'001);
    auto blank = observation(now);
    blank.speakerName = QStringLiteral(" \n ");
    auto wrongHost = observation(now);
    wrongHost.meetingURL = QStringLiteral("https://meet.google.com.example.org/abc");

    const auto result = run({localOrigin},
        frames({observationMessage(stale), observationMessage(valid), observationMessage(blank),
            observationMessage(wrongHost), observationMessage(second)}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.replies,
        (std::vector<QByteArray>{invalidObservation, okReply, invalidObservation, invalidObservation, okReply}));

    EXPECT_TRUE(recorder.settle(2)) << "the helper left the bus";
    ASSERT_EQ(recorder.notifications.size(), 2u);
    const QString name = Contract::distributedNotification(local);
    EXPECT_EQ(recorder.notifications[0].name, name);
    EXPECT_EQ(recorder.notifications[1].name, name);
    // The observation alone, not the envelope.
    EXPECT_EQ(KestraneFoundation::decodeJSONBytes<MeetSpeakerObservation>(recorder.notifications[0].payload), valid);
    EXPECT_EQ(KestraneFoundation::decodeJSONBytes<MeetSpeakerObservation>(recorder.notifications[1].payload), second);
}

TEST_F(ChromeBridgeHelper, ChecksThatTheBuildRunsBeforeValidating)
{
    NotificationRecorder recorder(bus);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const auto result = run({productionOrigin},
        frames({observationMessage(observation(now - 86'400'001)), observationMessage(observation(now)), "{", hello}));
    EXPECT_EQ(result.exitCode, 0);
    // An unreadable body is answered as such even then.
    EXPECT_EQ(result.replies,
        (std::vector<QByteArray>{openTheApp("Kestrane"), openTheApp("Kestrane"), invalidMessage, openTheApp("Kestrane")}));
    EXPECT_TRUE(recorder.settle(0)) << "the helper left the bus";
    EXPECT_TRUE(recorder.notifications.empty());
}

TEST_F(ChromeBridgeHelper, SeesTheBuildStartAndQuitBetweenMessages)
{
    NotificationRecorder recorder(bus);
    HelperProcess helper(builtHelper, {localOrigin}, bus.environment());
    helper.send(hello);
    EXPECT_EQ(helper.reply(), openTheApp("Kestrane Local"));

    auto application = std::make_unique<StandInApplication>(bus, local);
    helper.send(hello);
    EXPECT_EQ(helper.reply(), okReply);
    helper.send(observationMessage(observation(QDateTime::currentMSecsSinceEpoch())));
    EXPECT_EQ(helper.reply(), okReply);

    application.reset();
    helper.send(observationMessage(observation(QDateTime::currentMSecsSinceEpoch())));
    EXPECT_EQ(helper.reply(), openTheApp("Kestrane Local"));

    helper.closeInput();
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_TRUE(recorder.settle(1)) << "the helper left the bus";
    EXPECT_EQ(recorder.notifications.size(), 1u);
}

TEST_F(ChromeBridgeHelper, StopsOnABrokenFrameWithoutReplying)
{
    StandInApplication running(bus, local);
    struct Case {
        const char* what;
        QByteArray input;
        QByteArray error;
    };
    const std::vector<Case> cases{
        {"torn header", QByteArray("\x05\x00", 2), "Native message ended before its declared length\n"},
        {"short body", frame("hello").left(7), "Native message ended before its declared length\n"},
        {"zero length", QByteArray(4, '\0') + hello, "Invalid native message length: 0\n"},
        {"too long", QByteArray("\x01\x00\x10\x00", 4) + hello, "Invalid native message length: 1048577\n"},
        {"good frame, then a torn one", frame(hello) + QByteArray("\x10\x00\x00\x00{", 5),
            "Native message ended before its declared length\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = run({localOrigin}, c.input);
        ASSERT_TRUE(result.exitCode.has_value());
        EXPECT_NE(*result.exitCode, 0);
        EXPECT_NE(*result.exitCode, 1);
        EXPECT_EQ(result.standardError, c.error);
        EXPECT_EQ(result.replies.size(), c.input.startsWith(frame(hello)) ? 1u : 0u);
        EXPECT_TRUE(result.trailingOutput.isEmpty());
    }
}

TEST_F(ChromeBridgeHelper, RefusesAnOversizedHeaderWithoutWaitingForItsBody)
{
    // The input stays open: a helper that tried to read the body would hang.
    for (const quint32 length : {0x00100001u, 0xFFFFFFFFu}) {
        HelperProcess helper(builtHelper, {localOrigin}, bus.environment());
        helper.sendRaw(QByteArray(reinterpret_cast<const char*>(&length), 4) + "{\"type\":");
        const auto status = helper.exitCode(5'000);
        ASSERT_TRUE(status.has_value()) << length;
        EXPECT_EQ(*status, 2);
        EXPECT_EQ(helper.standardError(), "Invalid native message length: " + QByteArray::number(length) + "\n");
        EXPECT_TRUE(helper.remainingOutput().isEmpty());
    }
}

TEST_F(ChromeBridgeHelper, StopsWhenItsReplyCannotBeWritten)
{
    StandInApplication running(bus, local);
    // Every write to this device fails.
    HelperProcess helper(builtHelper, {localOrigin}, bus.environment(), QStringLiteral("/dev/full"));
    helper.send(hello);
    const auto status = helper.exitCode();
    ASSERT_TRUE(status.has_value()) << "the helper did not exit by itself";
    EXPECT_EQ(*status, 2);
    EXPECT_TRUE(helper.standardError().startsWith("Unable to write standard output"));
}
