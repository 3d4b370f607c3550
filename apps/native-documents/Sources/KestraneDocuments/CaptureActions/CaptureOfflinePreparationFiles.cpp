/*
 * Keeps what is needed to set up a capture offline in one JSON file per account: start projects by
 * action, links by project and pinned actions by artifact. A save reads the whole index, replaces
 * one or two entries and writes the index back, while a lookup reads the file afresh and holds
 * nothing in memory. File work runs as jobs on one shared serial queue, so the read and write of
 * one save are not interleaved with another job of the same object. Entries expire by age when the
 * index is read.
 */
#include <KestraneDocuments/CaptureActions/CaptureOfflinePreparationFiles.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/Support/AccountFiles.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/UUIDText.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>

namespace KestraneDocuments {

using KestraneFoundation::field;

namespace CaptureOfflinePreparationDetail {

constexpr double entryLifetimeSeconds = 604800; // seven days

// Stored under the action's id with the version inside, so saving a newer version replaces the
// older list instead of adding a second one.
struct ProjectsEntry {
    QUuid actionVersionID;
    std::vector<CaptureStartProject> values;
    double savedAt = 0;

    static auto jsonFields()
    {
        return std::tuple{field("actionVersionID", &ProjectsEntry::actionVersionID),
                          field("values", &ProjectsEntry::values), field("savedAt", &ProjectsEntry::savedAt)};
    }
};

struct LinksEntry {
    std::vector<DocumentProjectLink> values;
    double savedAt = 0;

    static auto jsonFields()
    {
        return std::tuple{field("values", &LinksEntry::values), field("savedAt", &LinksEntry::savedAt)};
    }
};

struct PinnedEntry {
    // None records a setup made without a project; it matches only a lookup that also gives no
    // project.
    std::optional<QUuid> projectID;
    CapturePinnedAction action;
    double savedAt = 0;

    static auto jsonFields()
    {
        return std::tuple{field("projectID", &PinnedEntry::projectID), field("action", &PinnedEntry::action),
                          field("savedAt", &PinnedEntry::savedAt)};
    }
};

// The maps keyed by UUID are keyed by its upper-case text.
struct Index {
    std::int64_t version = 1;
    QString accountID;
    std::map<QString, ProjectsEntry> projects;
    std::map<QString, LinksEntry> links;
    std::map<QString, PinnedEntry> pinned;

    static auto jsonFields()
    {
        return std::tuple{field("version", &Index::version), field("accountID", &Index::accountID),
                          field("projects", &Index::projects), field("links", &Index::links),
                          field("pinned", &Index::pinned)};
    }
};

QString uuidKey(const QUuid& id)
{
    return KestraneFoundation::upperUUIDString(id);
}

// Keys written in another letter case still name the same UUID; a key that
// is no UUID makes the file unreadable.
template <class Entry>
bool normaliseUUIDKeys(std::map<QString, Entry>& map)
{
    // Two spellings of one UUID collapse into a single entry, and the one later in map order wins.
    // On failure some entries have already been moved out, so the caller must discard the map.
    std::map<QString, Entry> normalised;
    for (auto& [key, entry] : map) {
        const auto id = KestraneFoundation::parseUUID(key);
        if (!id)
            return false;
        normalised[uuidKey(*id)] = std::move(entry);
    }
    map = std::move(normalised);
    return true;
}

template <class Entry>
void dropExpired(std::map<QString, Entry>& map, double now)
{
    for (auto it = map.begin(); it != map.end();) {
        // The limit itself counts as expired: an age of 604799 seconds stays, 604800 goes. A
        // savedAt in the future gives a negative age and is kept.
        if (now - it->second.savedAt < entryLifetimeSeconds)
            ++it;
        else
            it = map.erase(it);
    }
}

QString filePath(const QString& root, const QString& accountID)
{
    // Hashing gives a fixed-length hex name, so characters in the account id cannot alter the
    // path.
    return QDir(root).filePath(KestraneFoundation::sha256Hex(accountID) + QStringLiteral(".json"));
}

// The account's entries that have not expired; an empty index for a missing,
// unreadable, foreign or malformed file.
Index readIndex(const QString& root, const QString& accountID, double now)
{
    Index empty;
    empty.accountID = accountID;
    QFile file(filePath(root, accountID));
    if (!file.open(QIODevice::ReadOnly))
        return empty;
    const QByteArray bytes = file.readAll();
    // A failed read may have returned part of the file, so its bytes are not decoded.
    if (file.error() != QFileDevice::NoError)
        return empty;
    Index index;
    try {
        index = KestraneFoundation::decodeJSONBytes<Index>(bytes);
    } catch (const std::exception&) {
        return empty;
    }
    if (index.version != 1 || index.accountID != accountID)
        return empty;
    // The pinned map is left out because its keys are artifact ids, plain text that is matched
    // exactly.
    if (!normaliseUUIDKeys(index.projects) || !normaliseUUIDKeys(index.links))
        return empty;
    // Expired entries vanish from the returned index only; the file keeps them until the next save
    // writes the filtered index back.
    dropExpired(index.projects, now);
    dropExpired(index.links, now);
    dropExpired(index.pinned, now);
    return index;
}

void writeIndex(const QString& root, const Index& index)
{
    // The directory may not exist yet, or may be gone after removeAll, so it is created before the
    // write.
    KestraneFoundation::createPrivateDirectory(root);
    KestraneFoundation::writeFileAtomically(filePath(root, index.accountID), KestraneFoundation::encodeJSONBytes(index));
}

// An empty list passes for any project and for none. Without a project, a single link is enough to
// fail.
bool linksBelongTo(const std::vector<DocumentProjectLink>& links, const std::optional<QUuid>& projectID)
{
    for (const DocumentProjectLink& link : links) {
        if (!projectID || link.projectId != *projectID)
            return false;
    }
    return true;
}

} // namespace CaptureOfflinePreparationDetail

namespace OfflineFilesDetail = CaptureOfflinePreparationDetail;

CaptureOfflinePreparationFiles::CaptureOfflinePreparationFiles(QString root, KestraneFoundation::Clock now)
    : m_root(std::move(root))
    , m_now(std::move(now))
    , m_queue(std::make_shared<KestraneFoundation::SerialWorkQueue>())
{
}

QString CaptureOfflinePreparationFiles::fileName(const QString& accountID) const
{
    // Repeats the naming rule of filePath, so the two must change together.
    return KestraneFoundation::sha256Hex(accountID) + QStringLiteral(".json");
}

QCoro::Task<std::optional<std::vector<CaptureStartProject>>> CaptureOfflinePreparationFiles::projects(
    QString accountID, QUuid actionID, QUuid versionID)
{
    auto queue = m_queue;
    // The job captures copies of the root and clock rather than this object, and the local queue
    // pointer keeps the queue alive while the coroutine waits.
    std::function<std::optional<std::vector<CaptureStartProject>>()> work = [root = m_root, now = m_now, accountID,
                                                                             actionID, versionID]()
        -> std::optional<std::vector<CaptureStartProject>> {
        const auto index = OfflineFilesDetail::readIndex(root, accountID, KestraneFoundation::secondsSinceReferenceDate(now()));
        const auto entry = index.projects.find(OfflineFilesDetail::uuidKey(actionID));
        // A list saved for another version counts as missing. A saved empty list is returned as an
        // empty list, which differs from none.
        if (entry == index.projects.end() || entry->second.actionVersionID != versionID)
            return std::nullopt;
        return entry->second.values;
    };
    co_return co_await queue->call(std::move(work));
}

QCoro::Task<void> CaptureOfflinePreparationFiles::saveProjects(QString accountID, QUuid actionID, QUuid versionID,
                                                               std::vector<CaptureStartProject> projects)
{
    auto queue = m_queue;
    std::function<void()> work = [root = m_root, now = m_now, accountID, actionID, versionID, projects = std::move(projects)] {
        // The clock is read when the job runs, not when the save is requested. The same time
        // decides which old entries expire and stamps the new one.
        const double at = KestraneFoundation::secondsSinceReferenceDate(now());
        // An unreadable file reads as an empty index, so this save then replaces it with a file
        // holding just the new entry.
        auto index = OfflineFilesDetail::readIndex(root, accountID, at);
        index.projects[OfflineFilesDetail::uuidKey(actionID)] = OfflineFilesDetail::ProjectsEntry{versionID, projects, at};
        OfflineFilesDetail::writeIndex(root, index);
    };
    co_await queue->run(std::move(work));
}

QCoro::Task<void> CaptureOfflinePreparationFiles::saveLinks(QString accountID, QUuid projectID,
                                                            std::vector<DocumentProjectLink> links)
{
    // Checked before a job is queued, so a link of another project leaves the file untouched.
    if (!OfflineFilesDetail::linksBelongTo(links, projectID))
        throwContractInvalid("offline_project_links");
    auto queue = m_queue;
    std::function<void()> work = [root = m_root, now = m_now, accountID, projectID, links = std::move(links)] {
        const double at = KestraneFoundation::secondsSinceReferenceDate(now());
        auto index = OfflineFilesDetail::readIndex(root, accountID, at);
        // The project's earlier list is replaced, not merged, so an empty list clears the links
        // saved before.
        index.links[OfflineFilesDetail::uuidKey(projectID)] = OfflineFilesDetail::LinksEntry{links, at};
        OfflineFilesDetail::writeIndex(root, index);
    };
    co_await queue->run(std::move(work));
}

QCoro::Task<void> CaptureOfflinePreparationFiles::saveSetup(QString accountID, QString artifactID,
                                                            std::optional<QUuid> projectID, CapturePinnedAction action,
                                                            std::vector<DocumentProjectLink> links)
{
    if (!OfflineFilesDetail::linksBelongTo(links, projectID))
        throwContractInvalid("offline_project_links");
    auto queue = m_queue;
    std::function<void()> work = [root = m_root, now = m_now, accountID, artifactID, projectID, action = std::move(action),
                         links = std::move(links)] {
        const double at = KestraneFoundation::secondsSinceReferenceDate(now());
        auto index = OfflineFilesDetail::readIndex(root, accountID, at);
        // The pinned action and its links go out in one write with one timestamp, so the file does
        // not hold the new pin beside the old links. Without a project only the pin is stored, and
        // the check above has already ensured that links is empty.
        index.pinned[artifactID] = OfflineFilesDetail::PinnedEntry{projectID, action, at};
        if (projectID)
            index.links[OfflineFilesDetail::uuidKey(*projectID)] = OfflineFilesDetail::LinksEntry{links, at};
        OfflineFilesDetail::writeIndex(root, index);
    };
    co_await queue->run(std::move(work));
}

QCoro::Task<std::optional<CaptureOfflinePreparationFiles::Setup>> CaptureOfflinePreparationFiles::setup(
    QString accountID, QString artifactID, std::optional<QUuid> projectID, std::optional<QUuid> versionID,
    std::optional<CapturePinnedAction> fallback)
{
    auto queue = m_queue;
    std::function<std::optional<Setup>()> work = [root = m_root, now = m_now, accountID, artifactID, projectID,
                                                   versionID, fallback]() -> std::optional<Setup> {
        const auto index = OfflineFilesDetail::readIndex(root, accountID, KestraneFoundation::secondsSinceReferenceDate(now()));
        std::optional<CapturePinnedAction> action;
        const auto pinned = index.pinned.find(artifactID);
        // The pin must match the project, and the version when one is asked for. If version A is
        // pinned and B is asked for, the fallback is taken, and it is accepted below only if it is
        // version B. The fallback carries no project, so that is not compared.
        if (pinned != index.pinned.end() && pinned->second.projectID == projectID
            && (!versionID || pinned->second.action.version.id == *versionID))
            action = pinned->second.action;
        else
            action = fallback;
        if (!action)
            return std::nullopt;
        // A fallback of another version does not fit either.
        if (versionID && action->version.id != *versionID)
            return std::nullopt;
        std::vector<DocumentProjectLink> links;
        if (projectID) {
            const auto saved = index.links.find(OfflineFilesDetail::uuidKey(*projectID));
            // Missing or expired links do not fail the setup; it is returned with an empty list.
            if (saved != index.links.end())
                links = saved->second.values;
        }
        // The save methods check this too, but these links come from the file, whose contents may
        // not match the key they are stored under.
        if (!links.empty() && !OfflineFilesDetail::linksBelongTo(links, projectID))
            return std::nullopt;
        return Setup{*action, links};
    };
    co_return co_await queue->call(std::move(work));
}

QCoro::Task<void> CaptureOfflinePreparationFiles::removeOtherAccounts(QString keeping)
{
    auto queue = m_queue;
    // Runs on the same queue as the saves, so it cannot delete files in the middle of one.
    std::function<void()> work = [root = m_root, keeping = std::move(keeping)] {
        removeOtherAccountFiles(root, keeping);
    };
    co_await queue->run(std::move(work));
}

QCoro::Task<void> CaptureOfflinePreparationFiles::removeAll()
{
    auto queue = m_queue;
    // Deletes the whole directory with the files of every account, including the current one. A
    // save queued later creates it again.
    std::function<void()> work = [root = m_root] { QDir(root).removeRecursively(); };
    co_await queue->run(std::move(work));
}

} // namespace KestraneDocuments
