// Writes PNGs of the meeting workspace in its main states, its popovers and
// sheets, and the meeting link share sheet, for review.
#include "MeetingWorkspaceTestSupport.h"

#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeopleBlock.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPersonSheet.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceView.h>
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>
#include <KestraneMac/Views/MeetingWorkspace/ProjectPickerPopover.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace MeetingWorkspaceGalleryTests {

using namespace KestraneMac;
using MeetingWorkspaceTestSupport::RecordingMeetingWorkspaceModel;

// Pending events are handled before the grab so that queued signals, layout and repaints reach the
// picture. The file goes beside the test executable, and a later run writes over the same name.
void save(QWidget& widget, const QString& name)
{
    QApplication::processEvents();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    // ASSERT_TRUE returns only from this helper. A failed write marks the test as failed, but the
    // caller goes on to its next screen.
    ASSERT_TRUE(widget.grab().save(path));
    std::cout << "Meeting workspace screen written to " << path.toStdString() << std::endl;
}

// The segment id joins speaker id and start, so "me" at 0 becomes "me0" and "s2" at 5000 becomes
// "s25000". One speaker therefore needs a different start for each segment. A segment lasts four
// seconds, which keeps the two used below, 0 to 4000 and 5000 to 9000, from overlapping.
ArtifactTranscriptSegment segment(const QString& id, const QString& name, const QString& source, const QString& text,
                                  std::int64_t start)
{
    ArtifactTranscriptSegment s;
    s.segmentId = id + QString::number(start);
    s.speakerId = id;
    s.speakerLabel = name;
    s.speakerName = name;
    s.source = source;
    s.startMs = start;
    s.endMs = start + 4000;
    s.text = text;
    s.attributionScore = 0.9;
    s.attributionMethod = QStringLiteral("channel");
    return s;
}

TEST(MeetingWorkspaceGallery, WritesTheWorkspacePopoversAndSheets)
{
    // The model is declared before the view and so outlives it, since locals are destroyed in
    // reverse order.
    RecordingMeetingWorkspaceModel model;
    model.titleValue = QStringLiteral("Design review");
    model.noteValue = QStringLiteral("Agenda\n- budget\n- launch date");
    KestraneProject roadmap;
    roadmap.projectId = QStringLiteral("p1");
    roadmap.name = QStringLiteral("Roadmap");
    roadmap.artifactCount = 4;
    KestraneProject survey;
    survey.projectId = QStringLiteral("p2");
    survey.name = QStringLiteral("Site survey");
    model.projectList = {roadmap, survey};
    model.devices = {{QStringLiteral("usb"), QStringLiteral("USB Microphone")}};

    MeetingWorkspaceView::Seams seams;
    seams.arguments = QStringList{};
    // The seams are moved into the view, so they have to be filled in completely before this line
    // and not read after it.
    auto view = std::make_unique<MeetingWorkspaceView>(model, std::move(seams));
    view->resize(440, 780);
    view->show();
    save(*view, QStringLiteral("meeting-workspace-before-start.png"));

    // One segment comes from the microphone and one from the system, so the drawer shows both
    // sources.
    model.segments = {segment(QStringLiteral("me"), QStringLiteral("Grace"), QStringLiteral("microphone"),
                              QStringLiteral("Let's settle the budget first."), 0),
                      segment(QStringLiteral("s2"), QStringLiteral("Lin"), QStringLiteral("system"),
                              QStringLiteral("The launch moves to Friday."), 5000)};
    model.status = LiveMeetingTranscriptionStatus::live;
    // The start lies 754 seconds before the model's own clock, not the system clock. With zero
    // paused seconds that is 12 minutes 34 seconds of recording.
    model.setPhase(CapturePhase::Recording{model.clock.now().addSecs(-754), 0});
    // The segments were assigned straight to a field, which tells nobody, so the signal is sent by
    // hand before the drawer is opened.
    emit model.transcriptSegmentsChanged();
    // Buttons are looked up by object name throughout this test. Renaming one in a view means
    // changing the string here too, because findChild returns null for an unknown name.
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.transcriptToggle")), Qt::LeftButton);
    save(*view, QStringLiteral("meeting-workspace-recording-drawer.png"));

    AssistantTimelineEntry answer;
    answer.kind = AssistantTimelineEntry::Kind::assistant;
    answer.text = QStringLiteral("Budget is settled; the launch moves to Friday. Open: who tells support?");
    // The answer is in place before the assistant call that follows, so the picture can hold both
    // the answer and the error.
    model.entries = {answer};
    model.setAssistant(false, QStringLiteral("The service is offline."));
    save(*view, QStringLiteral("meeting-workspace-answer-and-error.png"));

    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.project")), Qt::LeftButton);
    // Checked before the pointer is used: the picker is expected to exist as a result of the click
    // above.
    ASSERT_TRUE(view->projectPicker());
    save(*view->projectPicker(), QStringLiteral("meeting-workspace-project-popover.png"));
    // The button belongs to the picker, so the picker has to be open still. The sheet it leads to
    // is then asked for from the workspace view.
    QTest::mouseClick(view->projectPicker()->findChild<QPushButton*>(QStringLiteral("projectPicker.newProject")),
                      Qt::LeftButton);
    ASSERT_TRUE(view->newProjectSheet());
    save(*view->newProjectSheet(), QStringLiteral("meeting-workspace-new-project.png"));
    // Closed before the next click so that this sheet is no longer open when the names button is
    // pressed.
    view->newProjectSheet()->close();

    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.names")), Qt::LeftButton);
    ASSERT_TRUE(view->identificationDetails());
    save(*view->identificationDetails(), QStringLiteral("meeting-workspace-names.png"));
    view->identificationDetails()->close();

    // The living form depends on the living flag, a user id and an artifact id together. The first
    // two are plain assignments, so they come before the setArtifactID call below.
    model.living = true;
    model.userID = QStringLiteral("u1");
    // Passing no error text takes the offline message away before the next picture.
    model.setAssistant(false, std::nullopt);
    model.status = LiveMeetingTranscriptionStatus::degraded;
    model.setArtifactID(QStringLiteral("a1"));
    save(*view, QStringLiteral("meeting-workspace-living.png"));
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("meetingWorkspace.openMyNotes")), Qt::LeftButton);
    ASSERT_TRUE(view->personalNoteSheet());
    save(*view->personalNoteSheet(), QStringLiteral("meeting-workspace-my-notes.png"));

    ArtifactMeetingShareSheet::Operations operations;
    operations.createLink = [](Artifact) -> QCoro::Task<ArtifactShareResult> {
        co_return ArtifactShareResult::link(QUrl(QStringLiteral("https://kestrane.test/m/abcdefghijklmnopqrstuvwxyz0123456789")));
    };
    operations.emailPerson = [](QString, QString, QString) -> QCoro::Task<ArtifactPersonMeetingShareResponse> {
        co_return ArtifactPersonMeetingShareResponse{};
    };
    operations.showAlert = [](const QString&) {};
    operations.sleeper = model.sleeper();
    ArtifactPerson ana;
    ana.personId = QStringLiteral("a");
    ana.name = QStringLiteral("Ana Lima");
    ana.email = QStringLiteral("ana@example.com");
    // This person is given no e-mail address while the other has one, so the share sheet shows
    // both kinds of row.
    ArtifactPerson bo;
    bo.personId = QStringLiteral("b");
    bo.name = QStringLiteral("Bo Chen");
    ArtifactMeetingShareSheet share(Artifact{}, {ana, bo}, operations);
    share.show();
    // The link arrives through a coroutine, so the test runs the event loop until the copy button
    // is enabled, for at most five seconds. The button is dereferenced at each check and so must
    // exist as soon as the sheet is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return share.findChild<QPushButton*>(QStringLiteral("meetingShare.copy"))->isEnabled(); }, 5000));
    save(share, QStringLiteral("meeting-share-sheet.png"));

    // One person: a speaker being named, no e-mail yet, two tasks.
    ArtifactPersonSheet::Operations personOperations;
    personOperations.createMeetingLink = [](QString) -> QCoro::Task<ArtifactPersonMeetingShareResponse> {
        co_return ArtifactPersonMeetingShareResponse{};
    };
    personOperations.sleeper = model.sleeper();
    // A copy, so the speaker id and state set below do not alter the person used in the share
    // sheet.
    ArtifactPerson speaker = bo;
    speaker.speakerId = QStringLiteral("s1");
    speaker.state = QStringLiteral("external");
    KestraneTask first;
    first.taskId = QStringLiteral("t1");
    first.title = QStringLiteral("Send the revised budget");
    first.assigneePersonId = bo.personId;
    first.completed = true;
    // Copying keeps the assignee, so both tasks belong to the same person. The id, title and
    // completed flag must then be replaced, which leaves one finished task and one open one.
    KestraneTask second = first;
    second.taskId = QStringLiteral("t2");
    second.title = QStringLiteral("Book the workshop room");
    second.completed = false;
    ArtifactPersonSheet personSheet(Artifact{}, speaker, true, false, {first, second}, personOperations);
    personSheet.show();
    // The click puts the sheet into name editing before the picture is taken.
    QTest::mouseClick(personSheet.findChild<QPushButton*>(QStringLiteral("personSheet.editName")), Qt::LeftButton);
    save(personSheet, QStringLiteral("meeting-person-sheet.png"));
}

TEST(MeetingWorkspaceGallery, WritesTheNotesPeopleBlock)
{
    // An editor's block of a linked meeting: one person with a task, one unnamed speaker.
    Artifact note;
    note.artifactId = QStringLiteral("a1");
    note.status = QStringLiteral("ready");
    note.source = QStringLiteral("desktop_capture");
    ArtifactCaptureContext context;
    context.captureKind = QStringLiteral("online_meeting");
    context.calendarEventId = QStringLiteral("evt");
    context.meetingTitle = QStringLiteral("Design review");
    note.captureContext = context;
    ArtifactSpeakerAttribution unnamed;
    unnamed.speakerId = QStringLiteral("s2");
    unnamed.speakerLabel = QStringLiteral("2");
    unnamed.source = QStringLiteral("system");
    unnamed.method = QStringLiteral("unattributed");
    // The processing value has to be created first, because the next line reaches through it with
    // an arrow.
    note.processing = ArtifactProcessing{};
    note.processing->speakerAttributions = std::vector{unnamed};
    ArtifactPerson ana;
    ana.personId = QStringLiteral("p1");
    ana.name = QStringLiteral("Ana Lima");
    ana.email = QStringLiteral("ana@example.com");
    ana.state = QStringLiteral("organization_member");
    KestraneTask task;
    task.taskId = QStringLiteral("t1");
    task.title = QStringLiteral("Send the revised budget");
    // The task is tied to the person by id alone, so this must match the id of the person passed
    // to the block.
    task.assigneePersonId = ana.personId;
    ArtifactPeopleBlock block(note, {ana}, true, {task}, {}, {});
    // The width is fixed and the height is taken from the block's own size hint, so the picture
    // follows the content when rows are added.
    block.resize(420, block.sizeHint().height());
    block.show();
    save(block, QStringLiteral("artifact-people-block.png"));
}

} // namespace MeetingWorkspaceGalleryTests
