/*
 * Test doubles for driving capture processing without the app's model. The host answers the
 * processor from plain public fields that a test sets and reads, while its writes and reloads go
 * through a real store. A sleeper records requested waits but barely sleeps, a log spy collects
 * messages through Qt's global message handler, and a generator builds audio with loud and silent
 * seconds.
 */
#pragma once

#include <KestraneMacTestSupport/APITestSupport.h>

#include <KestraneMac/App/CaptureProcessor.h>
#include <KestraneMac/Capture/CaptureRecordingSegmentExporter.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Persistence/CaptureQueueStore.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/AudioFixtures.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace KestraneMacTests {

// The model's side of capture processing over a real queue file: persist
// writes first, then checks the binding and the record's owner, then reloads
// the account's queue, as the model does.
class CaptureProcessingTestHost final : public KestraneMac::CaptureProcessingHost {
public:
    explicit CaptureProcessingTestHost(KestraneMac::CaptureQueueStore& store) : m_store(store) {}

    QCoro::Task<void> persist(KestraneMac::PendingCapture capture, KestraneFoundation::RequestContext context) override
    {
        co_await m_store.upsert(capture);
        // Counted once the write has succeeded, so a capture rejected by the checks below still
        // counts, while a failed upsert does not.
        ++persists;
        if (afterWrite)
            afterWrite(capture);
        KestraneMac::CaptureRequestScope::validate(context, account);
        // Rules out an empty account before it is dereferenced below. Throwing here leaves the
        // record in the store and the pending list as it was.
        if (!account || capture.accountID != account)
            throw KestraneFoundation::CancellationError();
        auto loaded = co_await m_store.load(*account);
        // Replaced only after the load has finished, so a load that throws keeps the earlier list.
        pending = std::move(loaded);
    }
    std::optional<QString> artifactAccountID() const override { return account; }
    std::optional<KestraneMac::PendingCapture> pendingCapture(const QUuid& id) const override
    {
        for (const auto& capture : pending) {
            if (capture.id == id)
                return capture;
        }
        return std::nullopt;
    }
    bool holdsRunningCapture(const QUuid& id) const override { return running.contains(id); }
    void removePendingCaptures(const QUuid& id) override
    {
        // Edits the in-memory list only; the stored record stays. An unknown id changes nothing.
        std::erase_if(pending, [&](const KestraneMac::PendingCapture& capture) { return capture.id == id; });
    }
    void selectItem(const QString& itemID) override { selected = itemID; }
    QCoro::Task<void> refreshAfterCompletion() override
    {
        ++refreshes;
        co_return;
    }

    std::optional<QString> account;
    std::vector<KestraneMac::PendingCapture> pending;
    // The captures a coordinator still records.
    QSet<QUuid> running;
    std::optional<QString> selected;
    int refreshes = 0;
    int persists = 0;
    // Runs after each write, before the checks; may throw or change the account.
    std::function<void(const KestraneMac::PendingCapture&)> afterWrite;

private:
    // Held by reference, so the store must outlive the host.
    KestraneMac::CaptureQueueStore& m_store;
};

// Every wait asked for, each slept for a millisecond.
struct CaptureProcessingSleeper {
    // Shared, so copies of this struct and the sleepers it hands out append to one list, even
    // after the struct is gone.
    std::shared_ptr<std::vector<std::chrono::milliseconds>> delays = std::make_shared<std::vector<std::chrono::milliseconds>>();

    KestraneFoundation::Sleeper sleeper() const
    {
        auto recorded = delays;
        return [recorded](std::chrono::milliseconds delay, std::stop_token stop) {
            // Recorded when the sleeper is called, before the returned sleep is awaited. A 5000 ms
            // request is listed as 5000 yet sleeps 1 ms.
            recorded->push_back(delay);
            return KestraneFoundation::sleepFor(std::chrono::milliseconds(1), std::move(stop));
        };
    }
};

// The "Sync" lines logged while it lives.
class CaptureProcessingLogSpy {
public:
    CaptureProcessingLogSpy()
    {
        // Set before the handler is installed, so the first message already finds its spy.
        current() = this;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& message) {
            // Messages are not passed on to the previous handler, so other categories are dropped
            // while the spy lives.
            if (current() && context.category && QByteArray(context.category).endsWith(".Sync")) {
                // Qt may call the handler from whichever thread logs, hence the lock.
                QMutexLocker lock(&current()->m_mutex);
                current()->m_lines << message;
            }
        });
    }
    ~CaptureProcessingLogSpy()
    {
        // The old handler returns before the pointer is cleared.
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines()
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Counts lines equal to the whole text, not lines containing it.
    int count(const QString& text)
    {
        const QStringList all = lines();
        return int(std::count(all.begin(), all.end(), text));
    }

private:
    // Qt takes a plain function pointer, so the handler cannot capture the spy and reaches it
    // through this static. It holds one spy at a time.
    static CaptureProcessingLogSpy*& current()
    {
        static CaptureProcessingLogSpy* spy = nullptr;
        return spy;
    }
    QtMessageHandler m_previous = nullptr;
    QMutex m_mutex;
    QStringList m_lines;
};

// 48 kHz mono samples: a tone for each true second, silence for each false one.
inline std::vector<std::int16_t> captureProcessingSpeech(const std::vector<bool>& loudSeconds)
{
    std::vector<std::int16_t> samples;
    for (bool loud : loudSeconds) {
        if (loud) {
            const auto tone = KestraneTestSupport::toneSamples(440, 48000, 48000, 0.3);
            samples.insert(samples.end(), tone.begin(), tone.end());
        } else {
            // 48000 zeros last one second at 48 kHz, so {false, false} gives 96000 samples; an
            // empty list gives none.
            samples.insert(samples.end(), 48000, 0);
        }
    }
    return samples;
}

} // namespace KestraneMacTests
