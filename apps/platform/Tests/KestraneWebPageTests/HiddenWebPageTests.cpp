#include <KestraneWebPage/HiddenWebPage.h>

#include <KestraneTestSupport/LoadedLibraries.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>

using KestraneWebPage::HiddenWebPage;

namespace {

QUrl hiddenWebPageFile(const QTemporaryDir& folder, const QByteArray& html)
{
    const QString path = folder.filePath(QStringLiteral("page.html"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(html);
    return QUrl::fromLocalFile(path);
}

} // namespace

TEST(HiddenWebPage, MessagesArriveInOrderAndScriptFailuresAreTold)
{
    QTemporaryDir folder;
    HiddenWebPage page;
    QStringList received;
    QObject::connect(&page, &HiddenWebPage::messageReceived, [&](const QString& handler, const QString& json) {
        received << handler + QLatin1Char(' ') + json;
    });
    QSignalSpy failures(&page, &HiddenWebPage::scriptFailed);
    // Posted while the page loads, before the host's channel is up.
    page.load(hiddenWebPageFile(folder, R"(<!doctype html><script>
        window.kestraneHost.postMessage("first", {type: "ready"});
        window.kestraneHost.postMessage("second", [1, "two"]);
        window.echo = function (value) { window.kestraneHost.postMessage("echo", value); };
    </script>)"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 30000));
    EXPECT_EQ(received, (QStringList{R"(first {"type":"ready"})", R"(second [1,"two"])"}));

    page.runScript(QStringLiteral("window.echo(\"a\"); window.echo(true)"));
    page.runScript(QStringLiteral("window.missing()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 4 && failures.count() == 1; }, 30000));
    EXPECT_EQ(received.mid(2), (QStringList{R"(echo "a")", "echo true"}));
    EXPECT_TRUE(failures.at(0).at(0).toString().contains(QStringLiteral("missing")));
}

// The web engine costs a start that shows no page nothing: it is loaded with
// the first page. Run in a fresh process of this program (death tests re-run
// it with this test alone), so no earlier test has made a page.
TEST(HiddenWebPage, TheEngineIsLoadedWithTheFirstPageOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = KestraneTestSupport::isLoadedLibrary("libQt6WebEngineCore");
            {
                HiddenWebPage page;
            }
            const bool after = KestraneTestSupport::isLoadedLibrary("libQt6WebEngineCore");
            std::fprintf(stderr, "before=%d after=%d reason=%s\n", before, after,
                         qPrintable(HiddenWebPage::engineUnavailableReason()));
            std::_Exit(!before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "before=0 after=1 reason=\n");
}
