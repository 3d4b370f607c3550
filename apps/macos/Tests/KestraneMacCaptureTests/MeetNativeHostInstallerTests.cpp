/*
 * Runs the installer of Chrome's native messaging manifest against throwaway application bundles
 * and a throwaway configuration folder, then checks the files it leaves and the messages it logs.
 * The fixture builds a bundle on disk, the test passes it to the installer with the configuration
 * folder, and the manifests are read back as bytes or JSON. CaptureLog takes over Qt's
 * process-wide message handler, so it must be alive before install is called, and only one may be
 * alive at a time.
 */
#include <KestraneMac/Capture/MeetNativeHostInstaller.h>
#include <KestraneSupport/KestraneLog.h>

#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>

#include <KestranePlatform/ApplicationBundle.h>

#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <mutex>

#include <sys/stat.h>

namespace Installer = KestraneMac::MeetNativeHostInstaller;
namespace Contract = KestraneMeetBridgeCore::KestraneMeetBridgeContract;
using KestraneFoundation::Json;

namespace {

// Defaulted equality lets a test compare the whole list of messages at once, so a wrong level,
// text, order or count fails it.
struct LogLine {
    QtMsgType level;
    QString message;
    bool operator==(const LogLine&) const = default;
};

// Collects what the installer logs under the "Capture" category.
class CaptureLog {
public:
    // The pointer is set before the handler goes in, so the first message already finds its
    // collector.
    CaptureLog()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&CaptureLog::handle);
    }
    // Undone in reverse: the old handler is back before the pointer is cleared. Nested logs would
    // not work, since the inner one's end clears the pointer the outer one needs.
    ~CaptureLog()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    std::vector<LogLine> lines;

private:
    // Static because Qt takes a plain function and passes it no object; s_current leads back to
    // the live collector. While a log is alive, messages of other categories are dropped and not
    // handed to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        // The category can be null, so it is tested before use. Wrapping it in QByteArray compares
        // the text and not the two pointers.
        if (s_current && context.category && QByteArray(context.category) == KestraneLog::capture().categoryName())
            s_current->lines.push_back({type, message});
    }
    static inline CaptureLog* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
};

// The three outcomes differ in level as well as text: debug for success, info for a bundle without
// a usable helper, warning for a failed write.
const LogLine installed{QtDebugMsg, QStringLiteral("Chrome native messaging host is installed")};
const LogLine unavailable{QtInfoMsg, QStringLiteral("Chrome bridge helper is unavailable in this app bundle")};
const LogLine failed{QtWarningMsg, QStringLiteral("Unable to install Chrome native messaging host")};

// A file that cannot be opened gives empty bytes, just as an empty file does, so a test that
// depends on the file being there has to check for that too.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, so a test can name any depth of path. The default permissions
// leave out execution, which the test of a non-executable helper relies on.
void writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed ASSERT returns from this helper only; the calling test goes on, marked as failed.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    file.setPermissions(permissions);
}

constexpr QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// GoogleTest builds a new fixture for each test, so no bundle or manifest carries over from one
// test to the next.
class MeetNativeHostInstallerTest : public ::testing::Test {
protected:
    // An application folder with its description and, unless told otherwise, an executable helper.
    KestranePlatform::ApplicationBundle makeBundle(const QString& name, const std::optional<QString>& identifier,
        bool withHelper = true)
    {
        const QString root = folder.filePath(name);
        QDir().mkpath(root + "/Contents/MacOS");
        // Without an identifier no Info.json is written at all, which is how the "no identifier"
        // case gets a bundle that cannot say which build it is.
        if (identifier)
            writeFile(root + "/Contents/Info.json", "{\"CFBundleIdentifier\":\"" + identifier->toUtf8() + "\"}");
        if (withHelper)
            writeFile(root + "/Contents/Helpers/KestraneChromeBridge", "#!/bin/sh\n", executable);
        // The bundle is found from the path of its executable. Only the folder for that executable
        // is made, not the file itself.
        return KestranePlatform::ApplicationBundle::containing(root + "/Contents/MacOS/KestraneMac");
    }
    // Only names the folder. It stays absent until a test or the installer creates it, so a test
    // can prove that the installer makes it.
    QString configuration() const { return folder.filePath("config"); }
    QString chromeManifest(const QString& host) const
    {
        return configuration() + "/google-chrome/NativeMessagingHosts/" + host + ".json";
    }
    QString chromiumManifest(const QString& host) const
    {
        return configuration() + "/chromium/NativeMessagingHosts/" + host + ".json";
    }

    KestraneTestSupport::TemporaryFolder folder;
};

} // namespace

// Covers the choice of host name and origins by bundle identifier, and each field of the manifest.
// An unknown or absent identifier gets the development host, never the production one.
TEST_F(MeetNativeHostInstallerTest, WritesAManifestChromeAcceptsForEachBuild)
{
    struct Case {
        const char* what;
        std::optional<QString> identifier;
        QString host;
        QStringList origins;
    };
    const std::vector<Case> cases{
        {"production", QString(Contract::productionBundleIdentifier), Contract::productionNativeHostName,
            {Contract::productionExtensionOrigin, Contract::legacyProductionExtensionOrigin}},
        {"development", QString(Contract::developmentBundleIdentifier), Contract::developmentNativeHostName,
            {Contract::developmentExtensionOrigin}},
        {"local", QString(Contract::localBundleIdentifier), Contract::localNativeHostName, {Contract::localExtensionOrigin}},
        {"unknown", QStringLiteral("org.example.other"), Contract::developmentNativeHostName,
            {Contract::developmentExtensionOrigin}},
        {"no identifier", std::nullopt, Contract::developmentNativeHostName, {Contract::developmentExtensionOrigin}},
    };
    // Lowercase letters, digits and underscores in parts joined by single dots: "a.b_1" matches,
    // while ".a", "a..b" and "A" do not.
    const QRegularExpression chromeHostName(QStringLiteral("^[a-z0-9_]+(\\.[a-z0-9_]+)*$"));
    // An extension ID is 32 letters from a to p, and the slash at the end is part of the origin.
    const QRegularExpression chromeOrigin(QStringLiteral("^chrome-extension://[a-p]{32}/$"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a folder of its own, named after it; "no identifier" thereby also puts a
        // space into the helper's path.
        const auto bundle = makeBundle(QStringLiteral("%1/Kestrane.app").arg(c.what), c.identifier);
        const QString helper = QDir::cleanPath(bundle.bundlePath() + "/Contents/Helpers/KestraneChromeBridge");
        CaptureLog log;
        Installer::install(bundle, configuration());
        // Once per start, however many browsers' folders were written.
        EXPECT_EQ(log.lines, std::vector<LogLine>{installed});

        // Every channel of Chrome reads its own folder.
        const QByteArray chrome = readFile(chromeManifest(c.host));
        EXPECT_EQ(readFile(chromiumManifest(c.host)), chrome);
        for (const char* channel : {"google-chrome-beta", "google-chrome-unstable"})
            EXPECT_EQ(readFile(configuration() + "/" + channel + "/NativeMessagingHosts/" + c.host + ".json"), chrome) << channel;
        const Json manifest = KestraneFoundation::parseJSON(chrome);
        // The full list of keys is compared, so an extra field fails as surely as a missing one.
        std::vector<std::string> keys;
        for (auto it = manifest.begin(); it != manifest.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"allowed_origins", "description", "name", "path", "type"}));
        QStringList origins;
        for (const auto& origin : manifest["allowed_origins"]) {
            origins.append(QString::fromStdString(origin.get<std::string>()));
            EXPECT_TRUE(chromeOrigin.match(origins.back()).hasMatch());
        }
        EXPECT_EQ(origins, c.origins);
        EXPECT_EQ(manifest["description"], "Kestrane Google Meet speaker labels");
        EXPECT_EQ(manifest["name"], c.host.toStdString());
        EXPECT_TRUE(chromeHostName.match(c.host).hasMatch());
        EXPECT_EQ(manifest["path"], helper.toStdString());
        EXPECT_TRUE(QDir::isAbsolutePath(helper));
        EXPECT_EQ(manifest["type"], "stdio");
        // The last three cases but "local" share the development host name, so a manifest left
        // behind could satisfy the next case without anything being written.
        QDir(configuration()).removeRecursively();
    }
}

// A helper that cannot be run stops the installation before anything is touched: an earlier
// manifest stays, and no new browser folder appears.
TEST_F(MeetNativeHostInstallerTest, MissingOrNonExecutableHelperWritesNothing)
{
    const QString host = Contract::developmentNativeHostName;
    writeFile(chromeManifest(host), "earlier manifest");

    const auto withoutHelper = makeBundle("none/Kestrane.app", QString(Contract::developmentBundleIdentifier), false);
    const auto notExecutable = makeBundle("plain/Kestrane.app", QString(Contract::developmentBundleIdentifier), false);
    writeFile(notExecutable.bundlePath() + "/Contents/Helpers/KestraneChromeBridge", "#!/bin/sh\n");
    const auto folderInstead = makeBundle("folder/Kestrane.app", QString(Contract::developmentBundleIdentifier), false);
    // A folder normally carries execute permission as well, so a check of that permission alone
    // would take it for a helper.
    QDir().mkpath(folderInstead.bundlePath() + "/Contents/Helpers/KestraneChromeBridge");

    for (const auto& bundle : {withoutHelper, notExecutable, folderInstead}) {
        SCOPED_TRACE(bundle.bundlePath().toStdString());
        CaptureLog log;
        Installer::install(bundle, configuration());
        EXPECT_EQ(log.lines, std::vector<LogLine>{unavailable});
        EXPECT_EQ(readFile(chromeManifest(host)), "earlier manifest");
        EXPECT_FALSE(QFileInfo::exists(configuration() + "/chromium"));
    }
}

// Follows one installation through a first start, a second start with one manifest altered, and a
// start after the bundle has moved.
TEST_F(MeetNativeHostInstallerTest, CreatesMissingFoldersAndKeepsTheManifestCurrentAtEveryStart)
{
    const QString host = Contract::productionNativeHostName;
    const auto bundle = makeBundle("Applications/Kestrane.app", QString(Contract::productionBundleIdentifier));
    ASSERT_FALSE(QFileInfo::exists(configuration()));
    Installer::install(bundle, configuration());
    const QByteArray first = readFile(chromeManifest(host));
    ASSERT_FALSE(first.isEmpty());

    // The same manifest again is left as it is; one that says something else
    // is written anew.
    const auto identity = [](const QString& path) {
        // The inode number tells a rewritten file from an untouched one even when the bytes agree,
        // because an atomic write puts a new file in the old one's place. Zero stands for a failed
        // stat.
        struct stat status {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    const ino_t written = identity(chromeManifest(host));
    ASSERT_NE(written, ino_t(0));
    {
        // "stdio" and "other" are both five letters long, so the altered manifest keeps its size
        // and only a comparison of content can notice it.
        QFile edited(chromiumManifest(host));
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edited.write(QByteArray(first).replace("stdio", "other"));
    }
    Installer::install(bundle, configuration());
    EXPECT_EQ(readFile(chromeManifest(host)), first);
    EXPECT_EQ(identity(chromeManifest(host)), written);
    EXPECT_EQ(readFile(chromiumManifest(host)), first);
    // One manifest per folder, nothing left over from the atomic writes.
    for (const QString& folderPath : Installer::manifestFolders(configuration()))
        EXPECT_EQ(QDir(folderPath).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{host + ".json"});

    // The bundle moved: the manifest follows it.
    ASSERT_TRUE(QDir().rename(folder.filePath("Applications"), folder.filePath("Moved")));
    const auto moved = KestranePlatform::ApplicationBundle::containing(folder.filePath("Moved/Kestrane.app/Contents/MacOS/KestraneMac"));
    Installer::install(moved, configuration());
    const Json manifest = KestraneFoundation::parseJSON(readFile(chromiumManifest(host)));
    EXPECT_EQ(manifest["path"], QDir::cleanPath(folder.filePath("Moved/Kestrane.app/Contents/Helpers/KestraneChromeBridge")).toStdString());
}

TEST_F(MeetNativeHostInstallerTest, LeavesOtherBuildsManifestsAlone)
{
    const QString productionManifest = chromeManifest(Contract::productionNativeHostName);
    writeFile(productionManifest, "production's own");
    Installer::install(makeBundle("Kestrane.app", QString(Contract::localBundleIdentifier)), configuration());
    EXPECT_EQ(readFile(productionManifest), "production's own");
    EXPECT_TRUE(QFileInfo::exists(chromeManifest(Contract::localNativeHostName)));
    EXPECT_FALSE(QFileInfo::exists(chromeManifest(Contract::developmentNativeHostName)));
}

TEST_F(MeetNativeHostInstallerTest, AFileInPlaceOfTheHostFolderFailsThatBrowserOnly)
{
    const QString blocker = configuration() + "/google-chrome/NativeMessagingHosts";
    // This also creates the google-chrome folder around the blocking file, so the obstacle is the
    // last folder of the path alone.
    writeFile(blocker, "not a folder");
    const auto bundle = makeBundle("Kestrane.app", QString(Contract::developmentBundleIdentifier));
    CaptureLog log;
    Installer::install(bundle, configuration());
    // The blocked folder gives one warning, and the folders that did work still give their single
    // success message, after it.
    EXPECT_EQ(log.lines, (std::vector<LogLine>{failed, installed}));
    EXPECT_EQ(readFile(blocker), "not a folder");
    EXPECT_TRUE(QFileInfo::exists(chromiumManifest(Contract::developmentNativeHostName)));
    // The blocking file is the only entry, hidden ones included, so the failed attempt left no
    // temporary file beside it.
    EXPECT_EQ(QDir(configuration() + "/google-chrome").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"NativeMessagingHosts"});
}

TEST_F(MeetNativeHostInstallerTest, AnUnusableConfigurationFolderIsLoggedAsAFailure)
{
    writeFile(configuration(), "a file where the folder should be");
    const auto bundle = makeBundle("Kestrane.app", QString(Contract::developmentBundleIdentifier));
    // Two unusable roots: a path that is a file, under which no folder can be made, and an empty
    // path.
    for (const QString& root : {configuration(), QString()}) {
        CaptureLog log;
        Installer::install(bundle, root);
        // One failure for each of the four browser folders, and no success message, since not one
        // manifest was written.
        EXPECT_EQ(log.lines, (std::vector<LogLine>{failed, failed, failed, failed}));
    }
    EXPECT_EQ(readFile(configuration()), "a file where the folder should be");
}
