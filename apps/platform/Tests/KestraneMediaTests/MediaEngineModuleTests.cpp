#include <KestraneMedia/MediaEngine.h>
#include <KestraneMedia/MediaEngineModule.h>

#include <KestraneTestSupport/LoadedLibraries.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QFile>

#include <cstdio>

namespace {

using KestraneMedia::loadMediaEngine;

bool mediaEngineLoads()
{
    if (KestraneMedia::mediaEngine())
        return true;
    std::fprintf(stderr, "%s\n", qPrintable(KestraneMedia::mediaEngineUnavailableReason()));
    return false;
}

// Qt Multimedia (and the sound server's client library and codecs behind it)
// costs a start that uses no media nothing: the engine is loaded on first use.
// Run in a fresh process of this program (death tests re-run it with this
// test alone), so no earlier test has used it.
TEST(MediaEngineModule, QtMultimediaIsLoadedWithTheFirstUseOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(KestraneTestSupport::exitWhetherLoadedByFirstUse("libQt6Multimedia", mediaEngineLoads), ::testing::ExitedWithCode(0),
                "before=0 after=1 used=1\n");
}

// The candidates are tried in order; missing files are passed over, and a file
// that is no module is named in the reason.
TEST(MediaEngineModule, TheFirstUsableCandidateIsLoadedAndAFailureSaysWhy)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString missing = folder.filePath(QStringLiteral("missing.so"));
    const QString notAModule = folder.filePath(QStringLiteral("text.so"));
    {
        QFile file(notAModule);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a library\n");
    }
    const QStringList built = KestraneMedia::mediaEngineCandidates().mid(-1);

    struct Case {
        const char* name;
        QStringList candidates;
        bool loads;
        QString failurePrefix;
    };
    const Case cases[] = {
        {"nothing installed", {missing}, false, QStringLiteral("the media module is not installed")},
        {"no candidates", {}, false, QStringLiteral("the media module is not installed")},
        {"not a module", {missing, notAModule}, false, QStringLiteral("the media module could not be loaded: ")},
        {"the built module after missing ones", QStringList{missing, notAModule} + built, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KestraneMedia::LoadedMediaEngine loaded = loadMediaEngine(c.candidates);
        EXPECT_EQ(loaded.engine != nullptr, c.loads);
        if (c.loads) {
            EXPECT_TRUE(loaded.failure.isEmpty()) << loaded.failure.toStdString();
        } else {
            EXPECT_TRUE(loaded.failure.startsWith(c.failurePrefix)) << loaded.failure.toStdString();
        }
    }
    const KestraneMedia::LoadedMediaEngine notAModuleLoad = loadMediaEngine({notAModule});
    EXPECT_TRUE(notAModuleLoad.failure.contains(QStringLiteral("text.so"))) << notAModuleLoad.failure.toStdString();
}

} // namespace
