#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/App/MacAppModelLiveAdapters.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>
#include <KestraneMac/Capture/MeetingDetector.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestranePlatform/WindowListProvider.h>

#include <KestraneTestSupport/QueuedEvents.h>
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
    using Status = KestraneMac::LiveMeetingTranscriptionStatus;
    auto client = std::make_unique<KestraneMac::LiveMeetingTranscriptionClient>(api);
    auto session = std::make_unique<KestraneMac::LiveTranscriptionSession>(*client);
    std::vector<Status> statuses;
    session->onStatus = [&](Status status) { statuses.push_back(status); };
    // Nothing was streaming: the stop ends the client without a socket, and
    // the client's report reaches the session.
    KestraneTestSupport::runTask(session->stop());
    EXPECT_FALSE(client->isStopping());
    EXPECT_FALSE(client->artifactID());
    // The client's reports come through the event loop.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(statuses, std::vector<Status>{Status::unavailable});
    // The client gone with its capture: the session stops nothing more and
    // answers at once that nothing is left unsent.
    client.reset();
    EXPECT_TRUE(KestraneTestSupport::runTask(session->stop()));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_EQ(statuses.size(), 1u);
    session.reset();

    // The other way round: a session gone first leaves the client's reports
    // going nowhere.
    auto later = std::make_unique<KestraneMac::LiveMeetingTranscriptionClient>(api);
    bool reached = false;
    {
        KestraneMac::LiveTranscriptionSession brief(*later);
        brief.onStatus = [&](Status) { reached = true; };
    }
    KestraneTestSupport::runTask(later->stop());
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_FALSE(reached);
}

} // namespace MacAppModelLiveAdaptersTests
