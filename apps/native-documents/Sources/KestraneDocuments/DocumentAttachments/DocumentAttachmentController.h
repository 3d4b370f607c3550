#pragma once

#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentClient.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <KestraneFoundation/Injectables.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {

struct DocumentSnapshot;

// The attachable media of one artifact, kept current for the document views:
// one fetch worker at a time (loads asked for meanwhile fold into one more
// fetch), the artifact's change events followed while anyone observes, and
// late results dropped by a generation that every stop raises. Main thread
// only; every value signals only when it really changes.
class DocumentAttachmentController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    DocumentAttachmentController(QString accountID, QString artifactID, DocumentAttachmentClient client,
                                 DocumentErrorClassifier classify,
                                 std::optional<ArtifactEventStream> events = std::nullopt,
                                 KestraneFoundation::Sleeper sleep = KestraneFoundation::realSleeper(),
                                 QObject* parent = nullptr);
    ~DocumentAttachmentController() override;

    const std::vector<DocumentSelectOption>& choices() const { return m_choices; }
    const std::map<QString, QString>& aliases() const { return m_aliases; }
    const std::map<QString, std::int64_t>& photos() const { return m_photos; }
    bool loading() const { return m_loading; }
    const std::optional<DocumentFailure>& failure() const { return m_failure; }
    const QString& accountID() const { return m_accountID; }
    const QString& artifactID() const { return m_artifactID; }

    // Asks for a fresh fetch and returns at once.
    void load();
    // Loads, follows the change events and holds both open until `stop` is
    // requested; the last observer to leave stops the work.
    QCoro::Task<void> observeForeground(std::stop_token stop);
    // Loads again while anyone observes.
    void mediaChanged();
    // Ends the running work and drops its late results; the values stay.
    void stop();
    // Ends the controller for good and clears what it published.
    void invalidate();

    // The items and cells of a document that hold attachments, in document order.
    static std::vector<QUuid> fieldIDs(const DocumentSnapshot& snapshot);
    // The wait before reconnecting after n failed connections: 2^min(n, 5) s, at most 30 s.
    static std::chrono::milliseconds reconnectDelay(int failures);

    // For the views and tests that follow the work.
    std::size_t observerCount() const { return m_observers.size(); }
    std::optional<std::int64_t> cursor() const { return m_cursor; }
    bool isInvalidated() const { return m_invalidated; }
    bool isFetching() const { return m_worker != nullptr; }
    bool isSubscribed() const { return m_eventTask != nullptr; }

signals:
    void choicesChanged();
    void aliasesChanged();
    void photosChanged();
    void loadingChanged();
    void failureChanged();
    void observersChanged();

private:
    // Both hold the controller only through the pointer and look at the
    // generation after every wait; nobody awaits them: they run on after
    // their task handle is dropped.
    static QCoro::Task<void> runWorker(QPointer<DocumentAttachmentController> self, std::int64_t generation,
                                       std::shared_ptr<std::stop_source> source);
    static QCoro::Task<void> runEvents(QPointer<DocumentAttachmentController> self, std::int64_t generation,
                                       std::shared_ptr<std::stop_source> source);
    bool isCurrent(std::int64_t generation) const { return m_generation == generation && !m_invalidated; }
    void startEvents();
    void receive(const ArtifactStreamEvent& event, std::int64_t generation, const std::stop_token& stop);
    void publish(const DocumentAttachmentChoices& choices);
    void setLoading(bool loading);
    void setFailure(std::optional<DocumentFailure> failure);

    QString m_accountID;
    QString m_artifactID;
    DocumentAttachmentClient m_client;
    DocumentErrorClassifier m_classify;
    std::optional<ArtifactEventStream> m_events;
    KestraneFoundation::Sleeper m_sleep;

    std::vector<DocumentSelectOption> m_choices;
    std::map<QString, QString> m_aliases;
    std::map<QString, std::int64_t> m_photos;
    bool m_loading = false;
    std::optional<DocumentFailure> m_failure;
    std::shared_ptr<std::stop_source> m_worker;
    std::shared_ptr<std::stop_source> m_eventTask;
    std::int64_t m_generation = 0;
    std::set<QUuid> m_observers;
    std::optional<std::int64_t> m_cursor;
    bool m_refreshRequested = false;
    bool m_invalidated = false;
};

} // namespace KestraneDocuments
