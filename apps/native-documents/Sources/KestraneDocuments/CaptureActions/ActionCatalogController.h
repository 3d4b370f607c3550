#pragma once

#include <KestraneDocuments/CaptureActions/ActionCatalogClient.h>
#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/CaptureStartProject.h>
#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace KestraneDocuments {

class CaptureOfflinePreparationFiles;
class LifecycleTask;

// The account's catalog of capture actions: pages through the whole catalog,
// keeps the usable actions (active, with a current version), and answers the
// questions asked while a capture is being set up. Main thread only; every
// load and stop raises a generation, and work of an older generation writes
// nothing.
class ActionCatalogController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    using Persist = std::function<void(const std::vector<CaptureActionDefinition>&)>;

    ActionCatalogController(QString accountID, ActionCatalogClient client, DocumentErrorClassifier classify,
                            std::vector<CaptureActionDefinition> cached,
                            std::shared_ptr<CaptureOfflinePreparationFiles> offlineFiles = nullptr,
                            Persist persist = {}, QObject* parent = nullptr);
    ~ActionCatalogController() override;

    const std::vector<CaptureActionDefinition>& actions() const { return m_actions; }
    bool loading() const { return m_loading; }
    const std::optional<DocumentFailure>& failure() const { return m_failure; }
    const std::optional<QUuid>& loadedCaptureProject() const { return m_loadedCaptureProject; }
    bool hasLoadedCaptureCatalog() const { return m_hasLoadedCaptureCatalog; }
    const QString& accountID() const { return m_accountID; }

    // Starts a new load, replacing a running one; returns at once.
    void load() { load(std::nullopt, false); }
    void load(std::optional<QUuid> projectID, bool forCapture);

    // True only when the capture catalog loaded for this project holds no action.
    bool captureCatalogIsEmpty(const std::optional<QUuid>& projectID) const;
    // The action to keep selected for a new capture in the project: the
    // catalog's copy when it is still usable there, none when it is not, the
    // selection itself when the catalog cannot judge.
    std::optional<CaptureActionDefinition> captureSelection(const std::optional<CaptureActionDefinition>& selection,
                                                            const std::optional<QUuid>& projectID) const;
    // The projects that can start a capture with the action, falling back to
    // the offline files when the service fails transiently or when offline.
    QCoro::Task<std::vector<CaptureStartProject>> startProjects(QUuid actionID, bool online, std::stop_token stop = {});
    // The sentence telling why a capture cannot start with the action in the
    // project, or none when it can. Never fails.
    QCoro::Task<std::optional<QString>> startIssue(QUuid actionID, std::optional<QUuid> projectID,
                                                   std::stop_token stop = {});
    // Ends the running load and empties the controller.
    QCoro::Task<void> stop();

signals:
    void actionsChanged();
    void loadingChanged();
    void failureChanged();
    void loadedCaptureProjectChanged();
    void hasLoadedCaptureCatalogChanged();

private:
    template <class T>
    void publish(T& member, T value, void (ActionCatalogController::*changed)());
    QCoro::Task<void> runLoad(std::int64_t generation, std::optional<QUuid> projectID, bool forCapture,
                              std::stop_token stop);
    std::optional<QUuid> versionOf(const QUuid& actionID) const;

    QString m_accountID;
    ActionCatalogClient m_client;
    DocumentErrorClassifier m_classify;
    std::shared_ptr<CaptureOfflinePreparationFiles> m_offlineFiles;
    Persist m_persist;

    std::vector<CaptureActionDefinition> m_actions;
    bool m_loading = false;
    std::optional<DocumentFailure> m_failure;
    std::optional<QUuid> m_loadedCaptureProject;
    bool m_hasLoadedCaptureCatalog = false;

    std::shared_ptr<LifecycleTask> m_worker;
    std::int64_t m_generation = 0;
};

} // namespace KestraneDocuments
