/*
 * These tests check the per-account JSON file that keeps projects, project links and pinned
 * actions for offline use. A fixture supplies a temporary folder and a clock moved by hand, so
 * expiry is tested without waiting. The tests save through the store, then either read back
 * through it or inspect the file's bytes, which shows what a read hides, such as expired entries
 * still on disk. They cover lifetime, damaged files, refused saves, matching a setup to project
 * and version, and removing other accounts' files.
 */
#include "CaptureActionsTestSupport.h"
#include "DocumentTestSupport.h"

#include <KestraneDocuments/CaptureActions/CaptureOfflinePreparationFiles.h>

#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/ManualClock.h>
#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using DocumentTestSupport::contractCode;
using KestraneFoundation::decodeJSON;
using KestraneTestSupport::runTask;

namespace {

// The folder and clock must be declared before the store, because members are initialized in
// declaration order and the store is built from both. An unopenable file reads as empty bytes, so
// a test that needs the file should also check something in its content.
struct OfflineFilesFixture {
    KestraneTestSupport::TemporaryFolder folder;
    KestraneTestSupport::ManualClock clock;
    CaptureOfflinePreparationFiles files{folder.filePath(QStringLiteral("prep")), clock.clock()};

    QString path(const QString& account) const { return QDir(files.root()).filePath(files.fileName(account)); }
    QByteArray bytes(const QString& account) const
    {
        QFile file(path(account));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Each project gets a random ID, so two calls never give equal lists; keep the returned list if it
// is to be compared.
std::vector<CaptureStartProject> offlineProjects(int count)
{
    std::vector<CaptureStartProject> projects;
    for (int i = 0; i < count; ++i)
        projects.push_back({QUuid::createUuid(), QStringLiteral("Project %1").arg(i), true, std::nullopt, std::nullopt});
    return projects;
}

// The project ID is the part the store compares on saving. The other IDs are random, so a test
// that expects a link back must reuse the same object.
DocumentProjectLink offlineLink(const QUuid& project)
{
    return decodeJSON<DocumentProjectLink>(captureProjectLinkJSON(QUuid::createUuid(), project, QUuid::createUuid(), "procore", "Tower"));
}

CapturePinnedAction offlineAction(const QUuid& version)
{
    return decodeJSON<CapturePinnedAction>(capturePinnedActionJSON(version, KestraneFoundation::Json::array()));
}

} // namespace

TEST(CaptureOfflinePreparationFiles, EntriesLiveSevenDaysAndFilesAreNamedAndPrivate)
{
    OfflineFilesFixture f;
    const QString account = QStringLiteral("Account-1");
    const QUuid action = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    runTask(f.files.saveProjects(account, action, version, offlineProjects(2)));

    // The name is the SHA-256 of the account's UTF-8 bytes in hex. Accounts that differ only in
    // letter case therefore get different files, as the next check with a lowercase account shows.
    const QString expectedName =
        QString::fromLatin1(QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex()) + ".json";
    EXPECT_EQ(f.files.fileName(account), expectedName);
    EXPECT_NE(f.files.fileName(QStringLiteral("account-1")), expectedName);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(f.path(account)).constData(), &status), 0);
    // Only the owner may read and write the file; group and others get no permission bits.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto index = KestraneFoundation::parseJSON(f.bytes(account));
    EXPECT_EQ(index["version"], 1);
    EXPECT_EQ(index["accountID"], "Account-1");

    // Seven days are 604800 seconds. One second short of that the entry is still returned, and at
    // exactly 604800 it is not, so the limit itself already counts as expired.
    f.clock.advance(std::chrono::seconds(604799));
    EXPECT_EQ(runTask(f.files.projects(account, action, version))->size(), 2u);
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(runTask(f.files.projects(account, action, version)));
    // The expired entry stays until the next save drops it.
    EXPECT_TRUE(KestraneFoundation::parseJSON(f.bytes(account))["projects"].size() == 1);
    const QUuid project = QUuid::createUuid();
    runTask(f.files.saveLinks(account, project, {}));
    EXPECT_TRUE(KestraneFoundation::parseJSON(f.bytes(account))["projects"].empty());

    // An empty list is an answer; another version is not.
    runTask(f.files.saveProjects(account, action, version, {}));
    EXPECT_EQ(runTask(f.files.projects(account, action, version)), std::vector<CaptureStartProject>{});
    // Saving the same action under a new version displaces the earlier list, so asking for the old
    // version now finds nothing.
    runTask(f.files.saveProjects(account, action, QUuid::createUuid(), offlineProjects(1)));
    EXPECT_FALSE(runTask(f.files.projects(account, action, version)));
}

TEST(CaptureOfflinePreparationFiles, ForeignOrBrokenFilesReadEmptyAndAreReplaced)
{
    const QString account = QStringLiteral("acc");
    const QUuid action = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    // Each case changes one thing in a valid file. The replacements expect compact JSON without
    // spaces; if the text did not match, the file would stay valid and the read below would
    // wrongly find the project. The argument is constant and replace edits in place, hence the
    // copies.
    const struct {
        const char* name;
        std::function<QByteArray(const QByteArray&)> damage;
    } cases[] = {
        {"version 2", [](const QByteArray& b) { QByteArray c = b; return c.replace("\"version\":1", "\"version\":2"); }},
        {"other account in letter case", [](const QByteArray& b) { QByteArray c = b; return c.replace("\"accountID\":\"acc\"", "\"accountID\":\"ACC\""); }},
        {"not JSON", [](const QByteArray&) { return QByteArray("{{not json"); }},
    };
    for (const auto& c : cases) {
        OfflineFilesFixture f;
        runTask(f.files.saveProjects(account, action, version, offlineProjects(1)));
        QFile file(f.path(account));
        // The original must be read before the file is opened for writing, since truncation
        // empties it.
        const QByteArray original = f.bytes(account);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.damage(original));
        file.close();
        EXPECT_FALSE(runTask(f.files.projects(account, action, version))) << c.name;
        // A save on top of an unusable file starts from an empty index. The new file has the right
        // version and account, and the project saved earlier is gone instead of being carried
        // over.
        runTask(f.files.saveLinks(account, QUuid::createUuid(), {}));
        const auto rewritten = KestraneFoundation::parseJSON(f.bytes(account));
        EXPECT_EQ(rewritten["version"], 1) << c.name;
        EXPECT_EQ(rewritten["accountID"], "acc") << c.name;
        EXPECT_TRUE(rewritten["projects"].empty()) << c.name;
    }
}

TEST(CaptureOfflinePreparationFiles, RefusalsLeaveTheFileAlone)
{
    OfflineFilesFixture f;
    const QString account = QStringLiteral("acc");
    const QUuid project = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    // Stores a pinned action and one link first, so the refusals below have content they could
    // damage.
    runTask(f.files.saveSetup(account, QStringLiteral("art"), project, offlineAction(version), {offlineLink(project)}));
    const QByteArray before = f.bytes(account);

    // Links must belong to the project they are saved under. A link of another project is refused
    // by both kinds of save, and so are links given without a project. Comparing the raw bytes
    // afterwards proves that no partial write happened.
    EXPECT_EQ(contractCode([&] { runTask(f.files.saveLinks(account, project, {offlineLink(QUuid::createUuid())})); }),
              "offline_project_links");
    EXPECT_EQ(contractCode([&] { runTask(f.files.saveSetup(account, QStringLiteral("art"), std::nullopt, offlineAction(version), {offlineLink(project)})); }),
              "offline_project_links");
    EXPECT_EQ(contractCode([&] { runTask(f.files.saveSetup(account, QStringLiteral("art"), project, offlineAction(version), {offlineLink(QUuid::createUuid())})); }),
              "offline_project_links");
    EXPECT_EQ(f.bytes(account), before);

    // No project and no links stores only the pinned action.
    runTask(f.files.saveSetup(account, QStringLiteral("art2"), std::nullopt, offlineAction(version), {}));
    const auto index = KestraneFoundation::parseJSON(f.bytes(account));
    // The one set of links is that of the first setup; saving art2 neither adds to it nor removes
    // it.
    EXPECT_EQ(index["links"].size(), 1u);
    EXPECT_FALSE(index["pinned"]["art2"].contains("projectID"));
}

TEST(CaptureOfflinePreparationFiles, SetupMatchesProjectAndVersion)
{
    OfflineFilesFixture f;
    const QString account = QStringLiteral("acc");
    const QUuid project = QUuid::createUuid();
    const QUuid otherProject = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    const QUuid otherVersion = QUuid::createUuid();
    const auto pinned = offlineAction(version);
    const auto fallback = offlineAction(otherVersion);
    const auto link = offlineLink(project);
    // The action is pinned for otherProject while the link is saved for project. Reading has to
    // join the two parts by project, so each lookup below shows which side was used.
    runTask(f.files.saveSetup(account, QStringLiteral("art"), otherProject, pinned, {}));
    runTask(f.files.saveLinks(account, project, {link}));

    // Saved for another project: the fallback with this project's links.
    auto setup = runTask(f.files.setup(account, QStringLiteral("art"), project, std::nullopt, fallback));
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->action, fallback);
    EXPECT_EQ(setup->links, std::vector<DocumentProjectLink>{link});
    // A version neither carries: nothing.
    EXPECT_FALSE(runTask(f.files.setup(account, QStringLiteral("art"), project, QUuid::createUuid(), fallback)));
    // Same project, any version: the pinned one, links of a project without links empty.
    setup = runTask(f.files.setup(account, QStringLiteral("art"), otherProject, std::nullopt, fallback));
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->action, pinned);
    EXPECT_TRUE(setup->links.empty());
    // Asking for the pinned version by name also works without a fallback. With neither a stored
    // setup nor a fallback, the next lookup returns nothing.
    EXPECT_EQ(runTask(f.files.setup(account, QStringLiteral("art"), otherProject, version, std::nullopt))->action, pinned);
    EXPECT_FALSE(runTask(f.files.setup(account, QStringLiteral("none"), project, std::nullopt, std::nullopt)));
    // The setup record has its own JSON form.
    EXPECT_EQ(decodeJSON<CaptureOfflinePreparationFiles::Setup>(KestraneFoundation::encodeJSON(*setup)), *setup);
}

TEST(CaptureOfflinePreparationFiles, RemoveOtherAccountsKeepsOnlyWhatIsNotAnotherAccount)
{
    OfflineFilesFixture f;
    runTask(f.files.saveLinks(QStringLiteral("keep"), QUuid::createUuid(), {}));
    runTask(f.files.saveLinks(QStringLiteral("drop"), QUuid::createUuid(), {}));
    const QDir root(f.files.root());
    const QString lowerHex(64, QLatin1Char('a'));
    // Each name misses the pattern of an account file in one way: uppercase digits, 63 digits
    // instead of 64, another ending, or no hash at all. Such files must survive the cleanup.
    const QStringList kept{QString(64, QLatin1Char('A')) + ".json", lowerHex.left(63) + ".json", lowerHex + ".txt", "notes.json"};
    for (const QString& name : kept + QStringList{lowerHex + ".json"}) {
        QFile file(root.filePath(name));
        // Opening for writing creates an empty file. The one named with 64 lowercase hex digits is
        // still removed, so the name decides and not the content.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    runTask(f.files.removeOtherAccounts(QStringLiteral("keep")));
    EXPECT_TRUE(QFileInfo::exists(f.path(QStringLiteral("keep"))));
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("drop"))));
    EXPECT_FALSE(root.exists(lowerHex + ".json"));
    for (const QString& name : kept)
        EXPECT_TRUE(root.exists(name)) << name.toStdString();

    // Removes the folder itself along with the files, which sets up the last call on a folder that
    // no longer exists.
    runTask(f.files.removeAll());
    EXPECT_FALSE(QFileInfo::exists(f.files.root()));
    runTask(f.files.removeOtherAccounts(QStringLiteral("keep"))); // no folder: nothing to do, no failure
}
