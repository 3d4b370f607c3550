#pragma once

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/DocumentDestinationSetupClient.h>
#include <KestraneDocuments/CaptureActions/DocumentProjectLink.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace KestraneDocuments {

class CaptureOfflinePreparationFiles;
class LifecycleTask;

// What the destination setup screen of one artifact and project shows: the
// action pinned to the artifact and the project's external links. A load
// shows what the offline files hold first, then what the service answers, and
// keeps the answer in the offline files. Main thread only; stop() raises the
// generation, and a load of an older generation publishes nothing.
class DestinationSetupController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    DestinationSetupController(QString accountID, DocumentDestinationSetupClient client, QString artifactID,
                               std::optional<QUuid> projectID, DocumentErrorClassifier classify,
                               std::shared_ptr<CaptureOfflinePreparationFiles> offlineFiles = nullptr,
                               std::optional<QUuid> expectedVersionID = std::nullopt,
                               std::optional<CapturePinnedAction> fallbackAction = std::nullopt,
                               QObject* parent = nullptr);
    ~DestinationSetupController() override;

    const std::optional<CapturePinnedAction>& action() const { return m_action; }
    const std::vector<DocumentProjectLink>& links() const { return m_links; }
    const std::optional<DocumentFailure>& failure() const { return m_failure; }
    bool loading() const { return m_loading; }
    const std::optional<QUuid>& projectID() const { return m_projectID; }
    const QString& artifactID() const { return m_artifactID; }
    const QString& accountID() const { return m_accountID; }

    // Starts a load unless one is running.
    void load();
    // Cancels and awaits a running load, then clears the action and links;
    // the last failure stays.
    QCoro::Task<void> stop();

signals:
    void actionChanged();
    void linksChanged();
    void failureChanged();
    void loadingChanged();

private:
    template <class T>
    void publish(T& member, T value, void (DestinationSetupController::*changed)());
    static QCoro::Task<void> loadAndClose(QPointer<DestinationSetupController> self, std::int64_t generation,
                                          std::stop_token stop);
    static QCoro::Task<void> runLoad(DestinationSetupController* controller, std::int64_t generation,
                                     std::stop_token stop);

    QString m_accountID;
    DocumentDestinationSetupClient m_client;
    QString m_artifactID;
    std::optional<QUuid> m_projectID;
    DocumentErrorClassifier m_classify;
    std::shared_ptr<CaptureOfflinePreparationFiles> m_offlineFiles;
    std::optional<QUuid> m_expectedVersionID;
    std::optional<CapturePinnedAction> m_fallbackAction;

    std::optional<CapturePinnedAction> m_action;
    std::vector<DocumentProjectLink> m_links;
    std::optional<DocumentFailure> m_failure;
    bool m_loading = false;

    std::shared_ptr<LifecycleTask> m_worker;
    std::int64_t m_generation = 0;
};

} // namespace KestraneDocuments
