#pragma once
// The assistant screens over the built local service: an assistant surface
// signed in to it, an application model with recorded capture and phone
// state, and helpers that find, click and wait on the screens.
#include <KestraneMacTestSupport/AssistantTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Models/AgentThreads.h>
#include <KestraneMac/Networking/VoiceNetworkAvailability.h>

#include <KestraneTestSupport/ScreenTestSupport.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace AssistantViewsTestSupport {

// Generous bounds that only end a failing wait.
constexpr int patience = 30000;

class AssistantScreenTest : public KestraneMacTests::AssistantLocalServiceTest {
protected:
    void SetUp() override
    {
        AssistantLocalServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        harness = std::make_unique<MacAppModelTestSupport::ModelHarness>(service->url());
    }
    void TearDown() override
    {
        screens.clear();
        QApplication::processEvents();
        AssistantLocalServiceTest::TearDown();
        harness.reset();
    }

    // Turns the service's capability switches of the account and reads them.
    void switchCapabilities(KestraneMac::AssistantModel& model, bool skills, bool voice)
    {
        control(QStringLiteral("/__local/agent/capabilities"),
                {{"skillsEnabled", skills}, {"voiceModeEnabled", voice}, {"assistantAvailable", true}});
        KestraneTestSupport::runTask(model.refreshCapabilities());
    }
    // Sends a message straight through the model, as a finished turn.
    void sendThrough(KestraneMac::AssistantModel& model, const QString& text)
    {
        KestraneTestSupport::runTask(model.send(text, newKey()));
        ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    }
    template <class Screen>
    Screen& show(std::unique_ptr<Screen> screen, QSize size = {1200, 800})
    {
        Screen& shown = *screen;
        shown.resize(size);
        shown.show();
        screens.push_back(std::move(screen));
        QApplication::processEvents();
        return shown;
    }
    static bool waitFor(const std::function<bool()>& condition) { return KestraneMacTests::eventually(condition, patience); }
    // Decides a screen's network path. The route watch's own first answer
    // comes first: arriving later, it would land over the test's.
    static void decideNetwork(KestraneMac::VoiceNetworkAvailability& network, bool online)
    {
        ASSERT_TRUE(waitFor([&] { return network.isSettled(); }));
        network.deliverPathUpdate(online);
        ASSERT_TRUE(waitFor([&] { return network.isOnline() == online; }));
    }
    // Holds the answer to the next request of this method and path (a
    // trailing "*" makes it a prefix).
    void hold(const QByteArray& method, const QString& path)
    {
        QString seen = path;
        if (seen.endsWith(QLatin1Char('*')))
            seen.chop(1);
        m_held = "method=" + method + " path=" + seen.toUtf8();
        m_heldBefore = int(service->log().count(m_held));
        holdNext(method, path);
    }
    // Lets the held answer go once the request has reached the service.
    void release()
    {
        ASSERT_TRUE(waitFor([&] { return int(service->log().count(m_held)) > m_heldBefore; })) << m_held.toStdString();
        releaseHeld();
    }
    // How many requests of this method and path the service saw.
    int requests(const char* method, const QString& path)
    {
        return int(service->log().count("method=" + QByteArray(method) + " path=" + path.toUtf8() + " "));
    }

    std::unique_ptr<MacAppModelTestSupport::ModelHarness> harness;
    std::vector<std::unique_ptr<QWidget>> screens;

private:
    QByteArray m_held;
    int m_heldBefore = 0;
};

// Every visible descendant of a screen with this object name, in creation order.
template <class T = QWidget>
std::vector<T*> visibleChildren(const QWidget& screen, const QString& name)
{
    std::vector<T*> found;
    for (T* child : screen.findChildren<T*>(name))
        if (child->isVisibleTo(&screen))
            found.push_back(child);
    return found;
}

inline void click(QAbstractButton* button)
{
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace AssistantViewsTestSupport
