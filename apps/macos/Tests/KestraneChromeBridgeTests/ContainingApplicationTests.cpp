/*
 * Checks how the bridge helper finds the application it sits in, and which build its prompt names.
 * The first test builds a tree of small bundles in a temporary folder, then looks up helper paths
 * inside and outside them and compares each identifier found, or its absence. The second test
 * passes bundle identifiers straight to the prompt text and touches no files.
 */
#include <KestraneChromeBridge/ChromeBridgeProgram.h>

#include <KestraneMeetBridgeCore/KestraneMeetBridgeContract.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using KestraneChromeBridge::ChromeBridgeProgram;

namespace {

void writeInfo(const QString& bundle, const QByteArray& json)
{
    QDir().mkpath(bundle + "/Contents");
    QFile file(bundle + "/Contents/Info.json");
    // A failed assertion leaves only this helper, so the calling test carries on and its later
    // expectations fail as well.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
}

} // namespace

TEST(ContainingApplication, NearestAppFolderGivesItsIdentifier)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString root = folder.path();
    writeInfo(root + "/Kestrane.app", R"({"CFBundleIdentifier":"com.kestrane.mac"})");
    writeInfo(root + "/Outer.app", R"({"CFBundleIdentifier":"org.example.outer"})");
    writeInfo(root + "/Outer.app/Contents/Inner.app", R"({"CFBundleIdentifier":"org.example.inner"})");
    // Bare.app gets its folders but no Info.json, so it is a bundle by name with nothing to read
    // inside.
    QDir().mkpath(root + "/Outer.app/Contents/Bare.app/Contents/Helpers");
    writeInfo(root + "/Outer.app/Contents/Shouty.APP", R"({"CFBundleIdentifier":"org.example.shouty"})");
    writeInfo(root + "/NoKey.app", R"({"CFBundleName":"Kestrane"})");
    writeInfo(root + "/Empty.app", R"({"CFBundleIdentifier":""})");
    writeInfo(root + "/Number.app", R"({"CFBundleIdentifier":5})");
    // Broken.app is cut off in the middle of the JSON, while Array.app below is valid JSON whose
    // top level is not an object.
    writeInfo(root + "/Broken.app", R"({"CFBundleIdentifier":)");
    writeInfo(root + "/Array.app", R"(["com.kestrane.mac"])");

    struct Case {
        QString executable;
        std::optional<QString> expected;
    };
    // None of these executables is created on disk. The answer has to come from the path and the
    // Info.json of the enclosing bundle, so a missing helper file is no reason for an empty
    // result.
    const std::vector<Case> cases{
        {root + "/Kestrane.app/Contents/Helpers/KestraneChromeBridge", QStringLiteral("com.kestrane.mac")},
        {root + "/Kestrane.app/KestraneChromeBridge", QStringLiteral("com.kestrane.mac")},
        {root + "/Outer.app/Contents/Inner.app/Contents/Helpers/h", QStringLiteral("org.example.inner")},
        {root + "/Outer.app/Contents/Helpers/h", QStringLiteral("org.example.outer")},
        // The nearest ".app" decides even when it has no identifier.
        {root + "/Outer.app/Contents/Bare.app/Contents/Helpers/h", std::nullopt},
        // Only a lower-case "app" extension makes a bundle.
        {root + "/Outer.app/Contents/Shouty.APP/Contents/Helpers/h", QStringLiteral("org.example.outer")},
        {root + "/NoKey.app/Contents/Helpers/h", std::nullopt},
        {root + "/Empty.app/Contents/Helpers/h", std::nullopt},
        {root + "/Number.app/Contents/Helpers/h", std::nullopt},
        {root + "/Broken.app/Contents/Helpers/h", std::nullopt},
        {root + "/Array.app/Contents/Helpers/h", std::nullopt},
        {root + "/Missing.app/Contents/Helpers/h", std::nullopt},
        {root + "/bin/KestraneChromeBridge", std::nullopt},
        {QStringLiteral("/KestraneChromeBridge"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChromeBridgeProgram::containingApplicationBundleIdentifier(c.executable), c.expected)
            << c.executable.toStdString();
}

TEST(ContainingApplication, OpenTheAppTextNamesTheTargetBuild)
{
    namespace Contract = KestraneMeetBridgeCore::KestraneMeetBridgeContract;
    EXPECT_EQ(ChromeBridgeProgram::openApplicationText(Contract::productionBundleIdentifier), "Open the Kestrane Mac app");
    EXPECT_EQ(ChromeBridgeProgram::openApplicationText(Contract::localBundleIdentifier), "Open the Kestrane Local Mac app");
    EXPECT_EQ(ChromeBridgeProgram::openApplicationText(Contract::developmentBundleIdentifier), "Open the Kestrane Dev Mac app");
    // An identifier that is none of the three builds gets the Dev wording.
    EXPECT_EQ(ChromeBridgeProgram::openApplicationText("org.example.other"), "Open the Kestrane Dev Mac app");
}
