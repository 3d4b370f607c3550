// The scene's activity: a window of the application on screen, whichever
// application has the keyboard focus.
#include <KestraneDocuments/Support/SceneActivity.h>

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace {

bool sceneActivityBecomes(bool active)
{
    const auto* scene = KestraneDocuments::SceneActivity::application();
    return QTest::qWaitFor([&] { return scene->isActive() == active; }, 5000);
}

} // namespace

TEST(SceneActivity, FollowsWhetherAWindowIsShownAndNotMinimised)
{
    auto* scene = KestraneDocuments::SceneActivity::application();
    ASSERT_TRUE(scene);
    ASSERT_TRUE(sceneActivityBecomes(false)) << "no window is on screen at the start";

    QWindow window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(sceneActivityBecomes(true));
    QSignalSpy changes(scene, &KestraneDocuments::SceneActivity::activeChanged);

    // Focus going to another application leaves the window on screen.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    EXPECT_TRUE(scene->isActive());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);

    window.showMinimized();
    ASSERT_TRUE(sceneActivityBecomes(false));
    window.showNormal();
    ASSERT_TRUE(sceneActivityBecomes(true));
    window.hide();
    ASSERT_TRUE(sceneActivityBecomes(false));
    EXPECT_EQ(changes.count(), 3);

    // A tool window or a popup alone is no scene.
    QWindow tool;
    tool.setFlags(Qt::Tool);
    tool.show();
    QWindow popup;
    popup.setFlags(Qt::Popup);
    popup.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.isVisible() && popup.isVisible(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(scene->isActive());
    EXPECT_FALSE(KestraneDocuments::SceneActivity::windowsShowScene());

    // A window that goes while shown ends the scene.
    {
        QWindow shortLived;
        shortLived.show();
        ASSERT_TRUE(sceneActivityBecomes(true));
    }
    ASSERT_TRUE(sceneActivityBecomes(false));
}
