// Capture processing of the signed-in account: the model runs one task per
// queued capture and is the processor's host.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

#include <algorithm>

namespace KestraneMac {

// Runs the signed-in account's queued captures, one task per capture id, and keeps the model's
// copy of the queue in step with the store. startProcessing registers a task before starting it,
// and the task removes its own entry when it ends. resumePendingCaptures starts what the queue
// holds, persist writes a capture and reloads the queue, and refreshAfterCompletion brings in the
// outcome. The model or the account may go during a wait, so they are checked again afterwards.
void MacAppModel::startProcessing(const QUuid& id)
{
    if (!m_isAuthenticated || !m_artifactAccountID)
        return;
    const auto queued = std::find_if(m_pendingCaptures.begin(), m_pendingCaptures.end(), [&](const PendingCapture& c) {
        return c.id == id && c.accountID == m_artifactAccountID;
    });
    if (queued == m_pendingCaptures.end() || holdsRunningCapture(id))
        return;
    // Only a live task blocks a new start; an empty or finished handle is simply replaced.
    if (const auto running = m_captureProcessingTasks.find(id);
        running != m_captureProcessingTasks.end() && running->second && !running->second->isFinished())
        return;
    const QString account = *m_artifactAccountID;
    TaskHandle task = KestraneDocuments::LifecycleTask::make();
    // Entry and mark are set before the start, so that even a run that ends at once finds them to
    // remove.
    m_captureProcessingTasks[id] = task;
    QSet<QUuid> processing = m_processingIDs;
    processing.insert(id);
    setProcessingIDs(std::move(processing));

    const QPointer<MacAppModel> self(this);
    // A strong handle held by the task's own coroutine would keep the task alive through itself.
    // The weak one is enough to recognise its entry below.
    const std::weak_ptr<KestraneDocuments::LifecycleTask> weak = task;
    CaptureProcessor* processor = m_captureProcessor.get();
    task->start([self, weak, processor, id, account](std::stop_token stop) -> QCoro::Task<void> {
        {
            auto processingCapture = processor->processCapture(id, KestraneFoundation::RequestContext{stop, account});
            co_await std::move(processingCapture);
        }
        if (!self)
            co_return;
        // Only this run's own entry goes: sign-out may have dropped it and a
        // later start replaced it.
        const auto entry = self->m_captureProcessingTasks.find(id);
        if (entry == self->m_captureProcessingTasks.end() || entry->second != weak.lock())
            co_return;
        self->m_captureProcessingTasks.erase(entry);
        QSet<QUuid> ids = self->m_processingIDs;
        ids.remove(id);
        self->setProcessingIDs(std::move(ids));
    });
}

void MacAppModel::resumePendingCaptures()
{
    // Failed captures too: a capture whose process died while recording waits
    // here as failed. Those the service already processes come last, so the
    // ones still to upload start first.
    const auto waitsForService = [](const PendingCapture& capture) {
        return capture.status == PendingCaptureStatus::processing && capture.serverArtifactID.has_value();
    };
    // The ids are copied out first, since a started run may replace m_pendingCaptures through
    // persist and break a loop over it. With A processing on the service, B queued and C failed,
    // the order is B, C, A.
    std::vector<QUuid> first;
    for (const PendingCapture& capture : m_pendingCaptures) {
        if (!waitsForService(capture))
            first.push_back(capture.id);
    }
    for (const QUuid& id : first)
        startProcessing(id);
    std::vector<QUuid> second;
    for (const PendingCapture& capture : m_pendingCaptures) {
        if (waitsForService(capture))
            second.push_back(capture.id);
    }
    for (const QUuid& id : second)
        startProcessing(id);
}

// Stores the capture, then shows the account's queue as the store now has it. A cancellation error
// tells the caller to stop because the model or the account has gone; the write made before it
// stays.
QCoro::Task<void> MacAppModel::persist(PendingCapture capture, KestraneFoundation::RequestContext context)
{
    const QPointer<MacAppModel> self(this);
    {
        auto writing = m_queueStore.upsert(capture);
        co_await std::move(writing);
    }
    if (!self)
        throw KestraneFoundation::CancellationError();
    CaptureRequestScope::validate(context, m_artifactAccountID);
    if (!m_artifactAccountID || capture.accountID != m_artifactAccountID)
        throw KestraneFoundation::CancellationError();
    const QString account = *m_artifactAccountID;
    auto loading = m_queueStore.load(account);
    std::vector<PendingCapture> own = co_await std::move(loading);
    if (!self)
        throw KestraneFoundation::CancellationError();
    // The account may also change during the load, and the old account's captures must not be
    // shown under the new one.
    if (m_artifactAccountID == account)
        setPendingCaptures(std::move(own));
}

std::optional<PendingCapture> MacAppModel::pendingCapture(const QUuid& id) const
{
    for (const PendingCapture& capture : m_pendingCaptures) {
        if (capture.id == id)
            return capture;
    }
    return std::nullopt;
}

// True from recording until the capture is finalized or cancelled. startProcessing refuses such an
// id, as its recording is not finished.
bool MacAppModel::holdsRunningCapture(const QUuid& id) const
{
    if (!m_collaborators.capture)
        return false;
    const CapturePhase phase = m_collaborators.capture->phase();
    const bool holding = phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>()
                         || phase.is<CapturePhase::Finalizing>() || phase.is<CapturePhase::Cancelling>();
    return holding && m_collaborators.capture->activeID() == id;
}

void MacAppModel::removePendingCaptures(const QUuid& id)
{
    std::vector<PendingCapture> kept = m_pendingCaptures;
    std::erase_if(kept, [&](const PendingCapture& capture) { return capture.id == id; });
    if (kept.size() != m_pendingCaptures.size())
        setPendingCaptures(std::move(kept));
}

void MacAppModel::selectItem(const QString& itemID)
{
    setSelectedItemID(itemID);
}

QCoro::Task<void> MacAppModel::refreshAfterCompletion()
{
    const QPointer<MacAppModel> self(this);
    {
        auto refreshing = refresh();
        co_await std::move(refreshing);
    }
    // A processing task may outlive the model it finished for.
    if (!self)
        co_return;
    // Comes after the refresh, which may have moved the selection: the detail read is that of the
    // note selected now.
    auto loading = loadSelectedDetail();
    co_await std::move(loading);
}

} // namespace KestraneMac
