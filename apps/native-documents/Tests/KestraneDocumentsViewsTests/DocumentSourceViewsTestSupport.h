#pragma once

// The source, publication and delivery views against real controllers: a
// document controller over the in-memory document service, a lifecycle
// controller over the scripted lifecycle service, a permission the test
// changes and a media player the test drives.

#include "DocumentEvidenceViewsTestSupport.h"
#include "LifecycleOutboxSupport.h"

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>

#include <KestraneDocumentsViews/DocumentSources/DocumentMediaPlayer.h>

#include <memory>
#include <vector>

namespace DocumentSourceViewsTestSupport {

using namespace KestraneDocuments;

// A player whose item loads or fails when the test says; it records what the
// view asked of it.
class ScriptedMediaEngine final : public KestraneDocumentsViews::DocumentMediaEngine {
public:
    QUrl url;
    std::vector<std::int64_t> seeks;
    bool playing = false;
    int pauses = 0;
    bool cleared = false;

    void load(const QUrl& address) override { url = address; }
    void setPosition(std::int64_t milliseconds) override { seeks.push_back(milliseconds); }
    void play() override { playing = true; }
    void pause() override
    {
        playing = false;
        ++pauses;
    }
    std::function<void()> onClear;
    void clear() override
    {
        cleared = true;
        if (onClear)
            onClear();
    }
    bool isPlaying() const override { return playing; }

    void finishLoading() { emit loaded(); }
    void fail() { emit failed(); }
    void reach(std::int64_t milliseconds) { emit positionChanged(milliseconds); }
    void lengthIs(std::int64_t milliseconds) { emit durationChanged(milliseconds); }
};

// The engines the views made, newest last.
struct ScriptedMediaEngines {
    std::vector<QPointer<ScriptedMediaEngine>> made;
    // Players that let go of their item (as they do when they close).
    int clears = 0;

    KestraneDocumentsViews::DocumentMediaEngineFactory factory()
    {
        return [this] {
            auto engine = std::make_unique<ScriptedMediaEngine>();
            engine->onClear = [this] { ++clears; };
            made.emplace_back(engine.get());
            return std::unique_ptr<KestraneDocumentsViews::DocumentMediaEngine>(std::move(engine));
        };
    }
};

struct LifecycleViewFixture {
    QString artifact = QStringLiteral("art-1");
    std::shared_ptr<KestraneDocumentsTests::MemoryDocumentStorage> storage =
        std::make_shared<KestraneDocumentsTests::MemoryDocumentStorage>();
    std::shared_ptr<KestraneDocumentsTests::ScriptedLifecycleAPI> api =
        std::make_shared<KestraneDocumentsTests::ScriptedLifecycleAPI>();
    std::shared_ptr<CaptureLifecycleRepository> outbox = std::make_shared<CaptureLifecycleRepository>(
        QStringLiteral("acc"), api, storage, KestraneDocumentsTests::classifyTestError);
    RecordingPlaybackPermission permission = RecordingPlaybackPermission::unrestricted();
    std::shared_ptr<CaptureLifecycleController> lifecycle;

    explicit LifecycleViewFixture(bool canEdit = true, std::optional<QUuid> capture = std::nullopt)
    {
        CaptureLifecycleController::Dependencies d;
        d.repository = outbox;
        d.api = api;
        d.classify = KestraneDocumentsTests::classifyTestError;
        d.onReceipt = [](CaptureLifecycleReceipt) -> QCoro::Task<void> { co_return; };
        d.playbackPermission = [this] { return permission; };
        d.sleep = [](std::chrono::milliseconds, std::stop_token stop) -> QCoro::Task<void> {
            co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1), stop);
        };
        lifecycle = CaptureLifecycleController::create(artifact, capture, canEdit, std::move(d));
    }
    ~LifecycleViewFixture() { KestraneTestSupport::runTask(lifecycle->stop()); }

    // Starts a pass and waits until its reads are in.
    void read()
    {
        lifecycle->start();
        EXPECT_TRUE(KestraneDocumentsTests::waitUntil(
            [&] { return lifecycle->hasLoadedSubmissions() && lifecycle->hasLoadedInputs() && !lifecycle->isWorking(); }, 30000));
    }

    std::vector<CaptureLifecycleCommand::Kind> sentKinds() const
    {
        std::vector<CaptureLifecycleCommand::Kind> kinds;
        for (const auto& command : api->sent)
            kinds.push_back(command.kind());
        return kinds;
    }
};

} // namespace DocumentSourceViewsTestSupport
