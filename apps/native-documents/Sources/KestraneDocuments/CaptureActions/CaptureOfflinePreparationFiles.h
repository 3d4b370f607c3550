#pragma once

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/CaptureStartProject.h>
#include <KestraneDocuments/CaptureActions/DocumentProjectLink.h>

#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/SerialWorkQueue.h>

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>
#include <tuple>
#include <vector>

namespace KestraneDocuments {

// What preparing a capture needs when the service cannot be reached, kept per
// account in one JSON file under a root folder: start projects per action,
// external links per project, and the action pinned to an artifact. Every
// entry expires seven days after it was saved. Each operation reads the file
// whole and a save writes it back whole and atomically; operations run one at
// a time, off the main thread.
class CaptureOfflinePreparationFiles {
public:
    struct Setup {
        CapturePinnedAction action;
        std::vector<DocumentProjectLink> links;

        static auto jsonFields()
        {
            using KestraneFoundation::field;
            return std::tuple{field("action", &Setup::action), field("links", &Setup::links)};
        }
        bool operator==(const Setup&) const = default;
    };

    // Touches no file.
    CaptureOfflinePreparationFiles(QString root, KestraneFoundation::Clock now);

    const QString& root() const { return m_root; }
    // The account's file: the lower-case hex SHA-256 of the account id as
    // given, then ".json", directly in the root.
    QString fileName(const QString& accountID) const;

    QCoro::Task<std::optional<std::vector<CaptureStartProject>>> projects(QString accountID, QUuid actionID,
                                                                          QUuid versionID);
    QCoro::Task<void> saveProjects(QString accountID, QUuid actionID, QUuid versionID,
                                   std::vector<CaptureStartProject> projects);
    // Refuses links of another project with invalid "offline_project_links",
    // before touching the file.
    QCoro::Task<void> saveLinks(QString accountID, QUuid projectID, std::vector<DocumentProjectLink> links);
    QCoro::Task<void> saveSetup(QString accountID, QString artifactID, std::optional<QUuid> projectID,
                                CapturePinnedAction action, std::vector<DocumentProjectLink> links);
    QCoro::Task<std::optional<Setup>> setup(QString accountID, QString artifactID, std::optional<QUuid> projectID,
                                            std::optional<QUuid> versionID, std::optional<CapturePinnedAction> fallback);
    // Deletes the other accounts' files (names of 64 lower-case hex digits
    // and ".json"); never fails.
    QCoro::Task<void> removeOtherAccounts(QString keeping);
    // Deletes the root with everything in it; never fails.
    QCoro::Task<void> removeAll();

private:
    QString m_root;
    KestraneFoundation::Clock m_now;
    std::shared_ptr<KestraneFoundation::SerialWorkQueue> m_queue;
};

} // namespace KestraneDocuments
