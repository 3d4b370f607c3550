#pragma once

// The meeting workspace over a model whose captures really record (the test
// sound server, the real live transcription client, the built local service),
// with the meeting assistant and the workspace's model as the application
// shell makes them.

#include "MacAppModelRecordingFixture.h"

#include <KestraneMac/App/AssistantModel.h>
#include <KestraneMac/Networking/AgentEventStream.h>
#include <KestraneMac/Views/MeetingWorkspace/MacAppModelMeetingWorkspace.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>

#include <KestraneFoundation/Injectables.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

namespace MacAppModelTestSupport {

class MeetingWorkspaceRecordingFixture : public RecordingModelFixture {
protected:
    void TearDown() override
    {
        view.reset();
        workspace.reset();
        assistant.reset();
        RecordingModelFixture::TearDown();
    }

    void signIn()
    {
        KestraneTestSupport::runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
    }
    // The workspace's model over the meeting assistant; the note saves wait
    // on `sleeper`.
    void makeWorkspace(KestraneFoundation::Sleeper sleeper = {})
    {
        defaults = std::make_unique<QSettings>(data.path() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
        assistant = std::make_unique<KestraneMac::AssistantModel>(
            *harness->api, *harness->capabilities, KestraneMac::AgentEventStream::live(harness->api.get(), &harness->network),
            KestraneMac::AssistantModel::Surface::meetingAssistant(), KestraneMac::VoiceAssistantSessionFactory{},
            defaults.get());
        workspace = std::make_unique<KestraneMac::MacAppModelMeetingWorkspace>(model(), *assistant, nullptr, std::move(sleeper));
    }
    void showView(KestraneMac::MeetingWorkspaceView::Seams seams = {})
    {
        seams.arguments = QStringList{};
        view = std::make_unique<KestraneMac::MeetingWorkspaceView>(*workspace, std::move(seams));
        view->resize(440, 780);
        view->show();
    }

    std::unique_ptr<QSettings> defaults;
    std::unique_ptr<KestraneMac::AssistantModel> assistant;
    std::unique_ptr<KestraneMac::MacAppModelMeetingWorkspace> workspace;
    std::unique_ptr<KestraneMac::MeetingWorkspaceView> view;
};

} // namespace MacAppModelTestSupport
