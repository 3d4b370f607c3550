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

// The model over a coordinator that records from the test sound server, and a
// client of the built local service; subclasses bring the rest.
class RecordingModelBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        prepareAudio();
        ASSERT_TRUE(audio.setUp());
        service = KestraneMacTests::localService(data.path(), serviceEnvironment());
        ASSERT_TRUE(service->start());
        harness = std::make_unique<ModelHarness>(
            service->url(), [this](KestraneMac::MacAppModel::Collaborators& c, ModelHarness& made) {
                c.capture.reset();
                c.captureCoordinator = audio.coordinator.get();
                addCollaborators(c, made);
            });
    }
    void TearDown() override { harness.reset(); }
    virtual void prepareAudio() {}
    virtual KestraneTestSupport::LocalServiceProcess::Environment serviceEnvironment() { return {}; }
    // Live transcription and whatever else the fixture needs.
    virtual void addCollaborators(KestraneMac::MacAppModel::Collaborators& c, ModelHarness& made) = 0;

    KestraneMac::MacAppModel& model() { return *harness->model; }
    KestraneMac::CaptureCoordinator& capture() { return *audio.coordinator; }

    KestraneTestSupport::TemporaryFolder data;
    CaptureCoordinatorTestSupport::CoordinatorHarness audio;
    std::unique_ptr<KestraneTestSupport::LocalServiceProcess> service;
    std::unique_ptr<ModelHarness> harness;
};

// With the real live transcription client and audio router.
class RecordingModelFixture : public RecordingModelBase {
protected:
    void prepareAudio() override
    {
        audio.makeRouter = [] { return std::make_unique<KestraneMac::LiveMeetingAudioQueueRouter>(); };
    }
    void addCollaborators(KestraneMac::MacAppModel::Collaborators& c, ModelHarness& made) override
    {
        client = std::make_unique<KestraneMac::LiveMeetingTranscriptionClient>(*made.api);
        c.liveMeetingTranscription = std::make_unique<KestraneMac::LiveTranscriptionSession>(*client);
        configure(c, made);
    }
    void TearDown() override
    {
        RecordingModelBase::TearDown();
        client.reset();
    }
    // Further collaborators of a fixture's own.
    virtual void configure(KestraneMac::MacAppModel::Collaborators& c, ModelHarness& made)
    {
        Q_UNUSED(c);
        Q_UNUSED(made);
    }

    // A signed-in GET of the service, its answer parsed.
    KestraneFoundation::Json get(const QString& path, bool auth = true)
    {
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = auth;
        return KestraneFoundation::parseJSON(
            KestraneTestSupport::runTask(harness->api->requestData(path, "GET", std::nullopt, options)));
    }

    std::unique_ptr<KestraneMac::LiveMeetingTranscriptionClient> client;
};

} // namespace MacAppModelTestSupport
