#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/App/MacAppModelLiveAdapters.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>
#include <KestraneMac/Capture/MeetingDetector.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestranePlatform/WindowListProvider.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace MacAppModelLiveAdaptersTests {

struct LiveAdaptersNoWindows final : KestranePlatform::WindowListProvider {
    std::optional<std::vector<KestranePlatform::WindowListEntry>> windows() override
    {
        return std::vector<KestranePlatform::WindowListEntry>{};
    }
};

TEST(MacAppModelLiveAdapters, TheDetectorRunsWithTheSessionAndStopsAtSignOut)
{
    KestraneMac::MeetingDetector detector(std::make_shared<LiveAdaptersNoWindows>());
    KestraneMac::MeetingDetectorSession session(detector);
    session.start();
    EXPECT_TRUE(detector.isRunning());
    session.invalidateTimer();
    EXPECT_FALSE(detector.isRunning());
    session.start();
    EXPECT_TRUE(detector.isRunning()) << "a later sign-in starts it again";
}

TEST(MacAppModelLiveAdapters, StoppingTranscriptionEndsAnIdleClientAndOutlivesIt)
{
    QNetworkAccessManager network;
    auto store = KestraneMacTests::makeTestCredentialStore();
    KestraneMac::KestraneAPIClient api(QUrl(QStringLiteral("http://127.0.0.1:9")), store, &network,
                                       KestraneMac::APIClientMetadata{});
    auto client = std::make_unique<KestraneMac::LiveMeetingTranscriptionClient>(api);
    KestraneMac::LiveTranscriptionSession session(*client);
    // Nothing was streaming: the stop ends without a socket.
    KestraneTestSupport::runTask(session.stop());
    client.reset();
    KestraneTestSupport::runTask(session.stop());
}

} // namespace MacAppModelLiveAdaptersTests
