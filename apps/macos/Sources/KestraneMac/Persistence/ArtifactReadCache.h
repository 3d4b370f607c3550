#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/LiveSyncSnapshot.h>
#include <KestraneMac/Models/TaskRecords.h>

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stop_token>
#include <tuple>
#include <vector>

namespace KestraneFoundation {
class SerialWorkQueue;
}

namespace KestraneMac {

// What the application showed last, per account, so it can show it again at
// once after launch or sign-in and while the service cannot be reached: the
// artifact list, the details opened (with their tasks) and the live-sync
// snapshot. Nothing in it is ever sent back.
//
// Each value is one small file <root>/<sha256(account)>/<sha256(key)>.json
// holding {"schemaVersion": 1, "value": …}; the root is the base folder (the
// application folder by default) + "ArtifactReadCache". Viewing addresses and
// people-editing rights are not stored: they expire, and a fresh fetch brings
// them back. Folders are 0700 and files 0600 from their first byte, since the
// files hold transcripts, summaries and e-mail addresses.
//
// Operations run one at a time, in call order, off the main thread. Readers
// never fail: anything unusable reads as the key's empty value and stays on
// disk until the next save replaces it. Writers report failures, and a save
// or removal whose stop was requested before it began touches nothing and
// throws CancellationError.
class ArtifactReadCache {
public:
    struct Detail {
        ArtifactDetailResponse response;
        std::vector<KestraneTask> tasks;

        static auto jsonFields()
        {
            using KestraneFoundation::field;
            return std::tuple{field("response", &Detail::response), field("tasks", &Detail::tasks)};
        }
        bool operator==(const Detail&) const = default;
    };

    // Touches nothing on disk.
    explicit ArtifactReadCache(std::optional<QString> baseDirectory = std::nullopt);
    ~ArtifactReadCache();

    const QString& root() const { return m_root; }
    // The file of a key ("list", "live-sync-v1" or an artifact id) of an account.
    QString file(const QString& key, const QString& accountID) const;

    QCoro::Task<LiveSyncSnapshot> liveSnapshot(QString accountID);
    QCoro::Task<void> saveLiveSnapshot(LiveSyncSnapshot snapshot, QString accountID, std::stop_token stop = {});
    QCoro::Task<std::vector<Artifact>> artifacts(QString accountID);
    QCoro::Task<void> saveArtifacts(std::vector<Artifact> artifacts, QString accountID, std::stop_token stop = {});
    QCoro::Task<std::optional<Detail>> detail(QString artifactID, QString accountID);
    QCoro::Task<void> saveDetail(Detail detail, QString accountID, std::stop_token stop = {});
    // Nothing stored is not an error.
    QCoro::Task<void> removeDetail(QString artifactID, QString accountID, std::stop_token stop = {});

    static constexpr const char* listKey = "list";
    static constexpr const char* liveSnapshotKey = "live-sync-v1";

private:
    QString m_root;
    std::unique_ptr<KestraneFoundation::SerialWorkQueue> m_queue;
};

} // namespace KestraneMac
