#pragma once

#include <KestraneMac/Models/CaptureGuideViewModel.h>
#include <KestraneMac/Networking/CaptureGuideEventStream.h>

#include <KestraneFoundation/Injectables.h>
#include <KestranePlatform/ContinuousSleep.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneMac {

class CaptureGuideAPI;
class CaptureGuideRepository;
class CaptureGuideSourcePlayback;

// The one owner of the capture guides of the signed-in account: a model per
// capture, the views' leases, one connection worker per leased capture that
// fetches the guide and follows its event stream, the ordered edit commands,
// one flush of queued edits per capture, and source fetches.
//
// Every job notes the generation when it starts and drops its result when an
// invalidate has raised it meanwhile. Jobs run on the main thread.
class CaptureGuideCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOnline READ isOnline NOTIFY isOnlineChanged)

public:
    enum class FailureDisposition { authenticationLost, readOnly, missing, terminal, offline, transient };
    Q_ENUM(FailureDisposition)

    using Sleeper = KestraneFoundation::Sleeper;
    using Jitter = std::function<double()>;

    static constexpr std::chrono::seconds highlightDuration{4};

    CaptureGuideCoordinator(std::shared_ptr<CaptureGuideRepository> repository, CaptureGuideAPI* api, CaptureGuideEventStream events,
                            CaptureGuideSourcePlayback* playback, Sleeper sleep = KestranePlatform::continuousSleeper(),
                            Jitter jitter = defaultJitter(), std::function<void()> onAuthenticationLoss = {},
                            QObject* parent = nullptr);
    ~CaptureGuideCoordinator() override;

    // A factor drawn uniformly from [0.8, 1.2].
    static Jitter defaultJitter();
    // Connection worker: min(2^min(attempt + 1, 5), 30) s; flush: min(2^min(n + 1, 6), 60) s; times the jitter.
    static std::chrono::milliseconds connectionDelay(int attempt, double jitter);
    static std::chrono::milliseconds flushDelay(int failures, double jitter);

    static FailureDisposition classify(const std::exception_ptr& error);

    CaptureGuideSourcePlayback* playback() const { return m_playback; }
    bool isOnline() const { return m_isOnline; }
    const std::optional<QString>& accountID() const { return m_accountID; }
    std::uint64_t generation() const { return m_generation; }
    void setOnAuthenticationLoss(std::function<void()> handler) { m_onAuthenticationLoss = std::move(handler); }

    // Tears down, then switches the account's guides on, unless another
    // invalidate or activation started meanwhile.
    QCoro::Task<void> activate(QString accountID);
    // Tears everything down and returns once every job has ended. The models
    // go and the repository is switched off only when no activation (or other
    // invalidate) started meanwhile: a late invalidate leaves the next
    // account's guides alone.
    QCoro::Task<void> invalidate();
    void setOnline(bool online);

    CaptureGuideViewModel* model(const QString& captureID);
    QCoro::Task<bool> restoreCached(QString captureID);
    QUuid lease(const QString& captureID);
    void release(const QUuid& leaseID);
    void start(const QString& captureID);
    void requestFlush(const QString& captureID);

    // ---- Edits
    void respond(const QString& captureID, const CaptureGuideItem& item, const CaptureGuideResponse& response);
    void hide(const QString& captureID, const QString& itemID);
    void restore(const QString& captureID, const QString& itemID);
    void restoreAllHidden(const QString& captureID);
    QCoro::Task<void> addNote(QString captureID, QString text, std::optional<QString> sectionID, std::vector<QString> mediaIDs);
    void keepConflictedAnswer(const QString& captureID, const QString& itemID);
    void discardConflictedAnswer(const QString& captureID, const QString& itemID);
    void retryFailedChanges(const QString& captureID);
    void updatePresentation(const QString& captureID, const std::function<void(CaptureGuidePresentation&)>& change);

    // ---- Sources
    QCoro::Task<CaptureGuideSource> source(QString captureID, CaptureGuideEvidence evidence, std::stop_token stop = {});

    // For tests and diagnostics: whether a job is registered.
    bool hasWorker(const QString& captureID) const { return m_workers.count(captureID.toLower()) != 0; }
    bool hasFlush(const QString& captureID) const { return m_flushes.count(captureID.toLower()) != 0; }
    std::size_t commandCount() const { return m_commands.size(); }
    std::size_t leaseCount(const QString& captureID) const;

signals:
    void isOnlineChanged();
    // Items of a capture no longer hidden: brought back by the user however
    // asked, restored by another client, or gone from the guide.
    void itemsRestored(const QString& captureID, const QStringList& itemIDs);

private:
    using Job = std::shared_ptr<KestraneDocuments::LifecycleTask>;
    using Operation = std::function<QCoro::Task<void>()>;

    bool stale(std::uint64_t owner) const { return owner != m_generation; }
    Job startJob(std::function<QCoro::Task<void>(std::stop_token)> body);

    QCoro::Task<void> runConnection(QString captureID, std::uint64_t owner, std::stop_token stop);
    QCoro::Task<void> accept(CaptureGuideSnapshot snapshot, QString captureID, std::uint64_t owner);
    QCoro::Task<void> receive(CaptureGuideEvent event, QString captureID, std::uint64_t owner, std::stop_token stop);
    QCoro::Task<void> publish(QString captureID, std::uint64_t owner);
    void highlight(const QString& captureID, std::set<QString> itemIDs);

    void enqueue(CaptureGuideMutation mutation);
    void command(const QString& captureID, Operation operation);
    QCoro::Task<void> flush(QString captureID, std::uint64_t owner, std::stop_token stop);
    void endFlush(const QString& captureID);
    static std::map<QString, QString> optionLabels(const CaptureGuideComponent& component);
    static QString newID();
    // An edit of one item under a new operation id.
    static CaptureGuideMutation itemMutation(const QString& captureID, CaptureGuideMutationAction action, const QString& itemID);

    CaptureGuideSourcePlayback* m_playback;
    bool m_isOnline = true;
    std::shared_ptr<CaptureGuideRepository> m_repository;
    CaptureGuideAPI* m_api;
    CaptureGuideEventStream m_events;
    Sleeper m_sleep;
    Jitter m_jitter;
    std::function<void()> m_onAuthenticationLoss;
    std::optional<QString> m_accountID;
    std::uint64_t m_generation = 0;
    std::map<QString, CaptureGuideViewModel*> m_models;
    std::map<QUuid, QString> m_leases;
    std::map<QString, Job> m_workers;
    std::map<QString, Job> m_flushes;
    std::set<QString> m_flushRequested;
    std::map<QUuid, Job> m_commands;
    std::map<QString, Job> m_updateClearTasks;
};

} // namespace KestraneMac
