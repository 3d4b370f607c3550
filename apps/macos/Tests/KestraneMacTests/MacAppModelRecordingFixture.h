#pragma once

// A model whose captures really record: a capture coordinator recording from
// the test sound server, the real live transcription client and audio router,
// and a client of the built local service.

#include "CaptureCoordinatorTestSupport.h"
#include "MacAppModelTestSupport.h"

#include <KestraneMac/App/MacAppModelLiveAdapters.h>
#include <KestraneMac/Capture/CaptureCoordinator.h>
#include <KestraneMac/Capture/LiveMeetingAudioQueueRouter.h>
#include <KestraneMac/Capture/LiveMeetingTranscriptionClient.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

namespace MacAppModelTestSupport {

class RecordingModelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio.makeRouter = [] { return std::make_unique<KestraneMac::LiveMeetingAudioQueueRouter>(); };
        ASSERT_TRUE(audio.setUp());
        service = KestraneMacTests::localService(data.path());
        ASSERT_TRUE(service->start());
        harness = std::make_unique<ModelHarness>(
            service->url(), [this](KestraneMac::MacAppModel::Collaborators& c, ModelHarness& made) {
                c.capture.reset();
                c.captureCoordinator = audio.coordinator.get();
                client = std::make_unique<KestraneMac::LiveMeetingTranscriptionClient>(*made.api);
                c.liveMeetingTranscription = std::make_unique<KestraneMac::LiveTranscriptionSession>(*client);
                configure(c, made);
            });
    }
    void TearDown() override
    {
        harness.reset();
        client.reset();
    }
    // Further collaborators of a fixture's own.
    virtual void configure(KestraneMac::MacAppModel::Collaborators& c, ModelHarness& made)
    {
        Q_UNUSED(c);
        Q_UNUSED(made);
    }

    KestraneMac::MacAppModel& model() { return *harness->model; }
    KestraneMac::CaptureCoordinator& capture() { return *audio.coordinator; }
    // A signed-in GET of the service, its answer parsed.
    KestraneFoundation::Json get(const QString& path, bool auth = true)
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = auth;
        return KestraneFoundation::parseJSON(
            KestraneTestSupport::runTask(harness->api->requestData(path, "GET", std::nullopt, options)));
    }

    KestraneTestSupport::TemporaryFolder data;
    CaptureCoordinatorTestSupport::CoordinatorHarness audio;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::unique_ptr<KestraneMac::LiveMeetingTranscriptionClient> client;
    std::unique_ptr<ModelHarness> harness;
};

} // namespace MacAppModelTestSupport
