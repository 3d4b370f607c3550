// Capture processing of the signed-in account: the model runs one task per
// queued capture and is the processor's host.
#include <KestraneMac/App/MacAppModel.h>

#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneDocuments/Support/LifecycleTask.h>
#include <KestraneFoundation/Cancellation.h>

#include <QPointer>

namespace KestraneMac {

void MacAppModel::startProcessing(const QUuid& id)
{
    if (!m_artifactAccountID)
        return;
    if (const auto running = m_captureProcessingTasks.find(id);
        running != m_captureProcessingTasks.end() && running->second && !running->second->isFinished())
        return;
    const QString account = *m_artifactAccountID;
    TaskHandle task = KestraneDocuments::LifecycleTask::make();
    m_captureProcessingTasks[id] = task;
    QSet<QUuid> processing = m_processingIDs;
    processing.insert(id);
    setProcessingIDs(std::move(processing));

    const QPointer<MacAppModel> self(this);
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
    if (!m_artifactAccountID)
        return;
    std::vector<QUuid> waiting;
    for (const PendingCapture& capture : m_pendingCaptures) {
        if (capture.accountID != m_artifactAccountID)
            continue;
        if (capture.status == PendingCaptureStatus::failed || capture.status == PendingCaptureStatus::finalizing)
            continue;
        waiting.push_back(capture.id);
    }
    for (const QUuid& id : waiting)
        startProcessing(id);
}

QCoro::Task<void> MacAppModel::persist(PendingCapture capture, KestraneFoundation::RequestContext context)
{
    {
        auto writing = m_queueStore.upsert(capture);
        co_await std::move(writing);
    }
    CaptureRequestScope::validate(context, m_artifactAccountID);
    if (!m_artifactAccountID || capture.accountID != m_artifactAccountID)
        throw KestraneFoundation::CancellationError();
    const QString account = *m_artifactAccountID;
    auto loading = m_queueStore.load(account);
    std::vector<PendingCapture> own = co_await std::move(loading);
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
    {
        auto refreshing = refresh();
        co_await std::move(refreshing);
    }
    auto loading = loadSelectedDetail();
    co_await std::move(loading);
}

} // namespace KestraneMac
