/*
 * Tests the support library's log categories, resource bundle search, settings identity and
 * SHA-256 digests. The bundle tests build small folder trees in a temporary folder and compare the
 * paths that come back. The settings test changes names that the whole process shares, so it puts
 * them back at the end. The digest test runs the same inputs through the one-call form and the
 * stream.
 */
#include <KestraneSupport/KestraneApplicationIdentity.h>
#include <KestraneSupport/KestraneLog.h>
#include <KestraneSupport/KestraneResourceBundle.h>
#include <KestraneSupport/SHA256Digest.h>
#include <KestraneFoundation/BuildSettings.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <set>
#include <vector>
#include <QFile>

#include <gtest/gtest.h>

using KestranePlatform::ApplicationBundle;

namespace {

// Creates an empty file along with its missing parent folders, which QFile::open would not make.
// ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, so the
// calling test carries on.
void makeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

TEST(KestraneLog, CategoriesShareOneSubsystem)
{
    // The test executable is not inside an application bundle: the
    // development identifier stands in.
    EXPECT_EQ(KestraneLog::subsystem(), KestraneFoundation::BuildSettings::developmentBundleIdentifier);
    const QString prefix = KestraneLog::subsystem() + ".";
    EXPECT_EQ(QString(KestraneLog::app().categoryName()), prefix + "App");
    EXPECT_EQ(QString(KestraneLog::capture().categoryName()), prefix + "Capture");
    EXPECT_EQ(QString(KestraneLog::sync().categoryName()), prefix + "Sync");
    EXPECT_EQ(QString(KestraneLog::assistant().categoryName()), prefix + "Assistant");
    EXPECT_EQ(QString(KestraneLog::phone().categoryName()), prefix + "Phone");
    EXPECT_EQ(QString(KestraneLog::updates().categoryName()), prefix + "Updates");
    // The same address twice shows that the category is built once and then reused.
    EXPECT_EQ(&KestraneLog::sync(), &KestraneLog::sync());
}

// Checks the order of the default roots and that a folder reached in several ways is listed once.
TEST(KestraneResourceBundle, DefaultRootsAreOrderedAndUnique)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString app = folder.filePath("Kestrane.app");
    const QString exe = app + "/Contents/MacOS/KestraneMac";
    makeFile(exe);
    // The folder is made before the bundle is asked for its roots, so that Contents/Resources can
    // lead the list.
    QDir().mkpath(app + "/Contents/Resources");
    const auto bundle = ApplicationBundle::containing(exe);

    // The executable is passed as a loaded one, so its folders are walked whether or not the
    // bundle reports it too. The relative first argument must add no roots.
    const QStringList roots = KestraneResourceBundle::defaultSearchRoots(bundle, {exe}, "relative/KestraneMac");
    const QString macos = app + "/Contents/MacOS";
    const QStringList expected{app + "/Contents/Resources", app, macos, app + "/Contents", folder.path(),
                               QFileInfo(folder.path()).path(), QFileInfo(QFileInfo(folder.path()).path()).path()};
    EXPECT_EQ(roots.mid(0, 2), expected.mid(0, 2));
    // The bundle folder itself is one of the executable's ancestors: listed once.
    EXPECT_EQ(roots.count(app), 1);
    EXPECT_EQ(roots.count(macos), 1);
    // Resources and the bundle folder take places 0 and 1, so the walk up from the executable
    // starts at 2 with MacOS and goes on to Contents at 3. The bundle folder comes next in the
    // walk but is already listed.
    EXPECT_EQ(roots.indexOf(macos), 2);
    EXPECT_EQ(roots.indexOf(app + "/Contents"), 3);

    // Without a resources folder only the bundle's own folder leads.
    const QString loose = folder.filePath("bin/KestraneMac");
    makeFile(loose);
    const auto looseBundle = ApplicationBundle::containing(loose);
    // The loose executable is now the first argument, and its absolute path makes it count. Its
    // folder is also the bundle's folder, so it must still appear once.
    const QStringList looseRoots = KestraneResourceBundle::defaultSearchRoots(looseBundle, {}, loose);
    EXPECT_EQ(looseRoots.first(), folder.filePath("bin"));
    EXPECT_EQ(looseRoots.count(folder.filePath("bin")), 1);
}

// The first root holds a plain file of the bundle's name, the second holds nothing and the third
// holds a real folder. The search has to pass over two different kinds of miss before it succeeds.
TEST(KestraneResourceBundle, ResolveSkipsWhatIsNotABundleFolder)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString first = folder.filePath("first");
    const QString second = folder.filePath("second");
    const QString third = folder.filePath("third");
    makeFile(first + "/" + KestraneResourceBundle::bundleName); // a plain file, not a folder
    QDir().mkpath(third + "/" + KestraneResourceBundle::bundleName);
    QDir().mkpath(second);

    EXPECT_EQ(KestraneResourceBundle::resolve(QStringList{first, second, third}),
              third + "/" + KestraneResourceBundle::bundleName);
    // With the third root left out, the plain file must not be taken as a fallback.
    EXPECT_FALSE(KestraneResourceBundle::resolve(QStringList{first, second}).has_value());
}

// Each build channel writes its own settings file under the maker's folder.
TEST(KestraneApplicationIdentity, EachChannelHasItsOwnSettingsFile)
{
    // Both names belong to the whole process, so they are saved here for the tests that run
    // afterwards.
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    std::set<QString> files;
    for (const char* identifier : {KestraneFoundation::BuildSettings::productionBundleIdentifier,
                                   KestraneFoundation::BuildSettings::developmentBundleIdentifier,
                                   KestraneFoundation::BuildSettings::localBundleIdentifier}) {
        KestraneMac::KestraneApplicationIdentity::apply(QString::fromLatin1(identifier));
        // A QSettings made without arguments takes the names in force when it is constructed, so a
        // new one is needed after each apply.
        const QString file = QSettings().fileName();
        EXPECT_EQ(file, config + "/Kestrane/" + QString::fromLatin1(identifier) + ".conf");
        files.insert(file);
    }
    // A set drops repeats, so three entries mean that no two identifiers share a file.
    EXPECT_EQ(files.size(), 3u);
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(application);
}

// The digests come from the cryptography library, loaded on first use.
TEST(SHA256Digest, MatchesKnownDigestsWholeAndInPieces)
{
    struct Case {
        QByteArray input;
        const char* digestHex;
    };
    // The inputs are an empty one, one shorter than a 64-byte SHA-256 block, and one that spans
    // 15625 blocks.
    const std::vector<Case> cases{
        {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {QByteArrayLiteral("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The empty input never enters the inner loop, so its stream is finished without a single add.
    // The million bytes go in as 244 pieces of 4093 and a last one of 1308. As 4093 is not a
    // multiple of 64, pieces end inside blocks and the stream has to carry the remainder over.
    for (const Case& c : cases) {
        EXPECT_EQ(KestraneMac::sha256Digest(c.input).toHex(), QByteArray(c.digestHex)) << c.input.size();
        KestraneMac::SHA256Stream stream;
        // Uneven pieces, the last one short.
        for (qsizetype at = 0; at < c.input.size(); at += 4093)
            stream.add(QByteArrayView(c.input).sliced(at, std::min<qsizetype>(4093, c.input.size() - at)));
        EXPECT_EQ(stream.finish().toHex(), QByteArray(c.digestHex)) << c.input.size();
    }
}
