/*
 * Builds small folder trees in a temporary folder and checks what ApplicationBundle::containing
 * finds from an executable's path alone. Inside a Contents layout that is the folder above
 * Contents, its Resources folder and the values in Info.json; elsewhere it is just the
 * executable's own folder, with the other values absent.
 */
#include <KestranePlatform/ApplicationBundle.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using KestranePlatform::ApplicationBundle;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    // Opening a file for writing does not create its parent folders, so they are made first. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ApplicationBundle, ReadsTheLayoutAroundAnExecutable)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString app = folder.filePath("Kestrane.app");
    write(app + "/Contents/MacOS/KestraneMac", "");
    write(app + "/Contents/Helpers/KestraneChromeBridge", "");
    write(app + "/Contents/Info.json", R"({"CFBundleIdentifier":"com.kestrane.mac.local","KestraneAPIBaseURL":""})");
    QDir().mkpath(app + "/Contents/Resources");

    // MacOS and Helpers both lie directly below Contents, so either executable must lead to the
    // same bundle.
    for (const QString& exe : {app + "/Contents/MacOS/KestraneMac", app + "/Contents/Helpers/KestraneChromeBridge"}) {
        const auto bundle = ApplicationBundle::containing(exe);
        EXPECT_EQ(bundle.bundlePath(), app);
        EXPECT_EQ(bundle.resourcesPath(), app + "/Contents/Resources");
        EXPECT_EQ(bundle.identifier(), QString("com.kestrane.mac.local"));
        EXPECT_FALSE(bundle.infoString("KestraneAPIBaseURL").has_value()); // empty reads as absent
    }
}

TEST(ApplicationBundle, AnExecutableOutsideTheLayoutIsItsOwnBundle)
{
    KestraneTestSupport::TemporaryFolder folder;
    write(folder.filePath("bin/tool"), "");
    const auto bundle = ApplicationBundle::containing(folder.filePath("bin/tool"));
    EXPECT_EQ(bundle.bundlePath(), folder.filePath("bin"));
    EXPECT_FALSE(bundle.resourcesPath().has_value());
    EXPECT_FALSE(bundle.identifier().has_value());
}
