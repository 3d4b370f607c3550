#pragma once

#include <KestraneMac/Networking/LiveMeetingAudioRouter.h>

#include <memory>

class QObject;
class QThread;

namespace KestraneMac {

namespace LiveMeetingAudioQueueRouterDetail {
struct RouterState;
}

// The router of live PCM: echo suppression on a serial queue (a thread of its
// own), deliveries chained so handler calls never overlap and keep the order
// in which the queue made them. Deliveries run on the application's main
// thread, where the transcription client lives. Create and call it from the
// main thread.
class LiveMeetingAudioQueueRouter final : public LiveMeetingAudioRouter {
public:
    LiveMeetingAudioQueueRouter();
    // Routing still queued is dropped; deliveries already made still run.
    ~LiveMeetingAudioQueueRouter() override;

    void route(LiveMeetingAudioSource source, QByteArray data) override;
    void setHandler(Handler handler) override;
    void reset() override;
    // Flushes the microphone remainder and waits for every delivery made so far.
    QCoro::Task<void> finish() override;

private:
    // The queue's context; its thread starts with the first call that needs
    // it, so a run that never transcribes never starts it.
    QObject* queueContext();

    std::unique_ptr<QThread> m_queue;
    QObject* m_queueContext = nullptr;
    std::shared_ptr<LiveMeetingAudioQueueRouterDetail::RouterState> m_state;
};

} // namespace KestraneMac
