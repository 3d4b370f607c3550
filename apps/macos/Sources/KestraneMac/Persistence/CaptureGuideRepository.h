#pragma once

#include <KestraneMac/Models/CaptureGuideMutation.h>

#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/WorkerQueue.h>

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

// The per-account store of capture guides: each capture's last accepted
// snapshot, its queue of unconfirmed edits, its collapsed sections and the
// sources fetched behind evidence. Capture ids are compared and hashed in
// lower case. Every operation but the two account ones fails with
// CaptureGuideError::inactive while no account is bound.
class CaptureGuideRepository {
public:
    virtual ~CaptureGuideRepository() = default;

    virtual void activate(const QString& accountID) = 0;
    virtual void deactivate() = 0;

    virtual QCoro::Task<CaptureGuideProjection> projection(QString captureID) = 0;
    virtual QCoro::Task<std::vector<CaptureGuidePendingMutation>> pendingMutations(QString captureID) = 0;
    virtual QCoro::Task<std::optional<std::int64_t>> serverAnswerRevision(QString captureID, QString itemID) = 0;
    virtual QCoro::Task<std::optional<CaptureGuideSource>> cachedSource(QString captureID, QString sourceID) = 0;
    // Stores a valid snapshot when it is newer than the stored one; true when written.
    virtual QCoro::Task<bool> accept(CaptureGuideSnapshot snapshot, QString captureID) = 0;
    virtual QCoro::Task<void> savePresentation(CaptureGuidePresentation presentation, QString captureID) = 0;
    // Keeps the source without its signed address unless a newer one is stored.
    virtual QCoro::Task<void> cacheSource(CaptureGuideSource source) = 0;
    // Appends the edit as pending; a queued operation id is not added twice.
    virtual QCoro::Task<void> enqueue(CaptureGuideMutation mutation) = 0;
    virtual QCoro::Task<void> markCompleted(QString captureID, QString operationID) = 0;
    virtual QCoro::Task<void> markAttempt(QString captureID, QString operationID,
                                          std::optional<CaptureGuideFailureClass> failure) = 0;
    virtual QCoro::Task<void> retryFailedChanges(QString captureID) = 0;
    virtual QCoro::Task<void> discardChange(QString captureID, QString operationID) = 0;
};

// The files under <base>/<application folder>/CaptureGuides:
//   <sha(account)>/<sha(capture)>/snapshot.json, pending.json, presentation.json,
//   sources/<sha(source)>.json
// Each operation runs whole on the store's own worker, one at a time, so a
// read-modify-write of a queue never interleaves with another. Files are
// written whole and atomically; folders are private.
//
// A queue file that no longer decodes would block the capture's edits for
// ever: it is renamed aside beside itself (its bytes kept for support), the
// fact is logged, and the capture goes on with an empty queue.
class CaptureGuideFileRepository final : public CaptureGuideRepository {
public:
    static constexpr int maximumNoteLength = 4000;

    // `baseDirectory` defaults to the user's application-support folder.
    CaptureGuideFileRepository(std::optional<QString> baseDirectory, const QString& applicationSupportDirectoryName,
                               KestraneFoundation::Clock clock = KestraneFoundation::systemClock());
    CaptureGuideFileRepository(const CaptureGuideFileRepository&) = delete;
    CaptureGuideFileRepository& operator=(const CaptureGuideFileRepository&) = delete;

    const QString& rootPath() const { return m_root; }
    const std::optional<QString>& accountID() const { return m_accountID; }

    // Lower-case hexadecimal SHA-256 of the lower-cased id.
    static QString safeName(const QString& id);

    void activate(const QString& accountID) override;
    void deactivate() override;

    QCoro::Task<CaptureGuideProjection> projection(QString captureID) override;
    QCoro::Task<std::vector<CaptureGuidePendingMutation>> pendingMutations(QString captureID) override;
    QCoro::Task<std::optional<std::int64_t>> serverAnswerRevision(QString captureID, QString itemID) override;
    QCoro::Task<std::optional<CaptureGuideSource>> cachedSource(QString captureID, QString sourceID) override;
    QCoro::Task<bool> accept(CaptureGuideSnapshot snapshot, QString captureID) override;
    QCoro::Task<void> savePresentation(CaptureGuidePresentation presentation, QString captureID) override;
    QCoro::Task<void> cacheSource(CaptureGuideSource source) override;
    QCoro::Task<void> enqueue(CaptureGuideMutation mutation) override;
    QCoro::Task<void> markCompleted(QString captureID, QString operationID) override;
    QCoro::Task<void> markAttempt(QString captureID, QString operationID,
                                  std::optional<CaptureGuideFailureClass> failure) override;
    QCoro::Task<void> retryFailedChanges(QString captureID) override;
    QCoro::Task<void> discardChange(QString captureID, QString operationID) override;

private:
    QString m_root;
    std::optional<QString> m_accountID;
    KestraneFoundation::Clock m_clock;
    KestraneFoundation::WorkerQueue m_worker;
};

} // namespace KestraneMac
