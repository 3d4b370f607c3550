// A note's people, speakers, sharing and tasks end to end: a capture of a tone
// recorded by the real model, processed by the built local service into a
// note with a transcript, then changed through the note's own sheets and
// sections as the user drives them.
#include <KestraneMacTestSupport/MacAppModelRecordingFixture.h>

#include <KestraneMac/Views/ArtifactDetail/ArtifactAddPersonSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAssignedTasksSection.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactMeetingShareSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeopleSection.h>
#include <KestraneMac/Views/ArtifactDetail/SpeakerAttributionRow.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using KestraneFoundation::Json;
using KestraneMac::Artifact;
using KestraneMac::ArtifactPerson;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::KestraneTask;
using KestraneTestSupport::runTask;

namespace {

class ProcessedNoteEndToEnd : public MacAppModelTestSupport::RecordingModelFixture {
protected:
    void SetUp() override
    {
        RecordingModelFixture::SetUp();
        if (HasFatalFailure())
            return;
        audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 20));
        recordAndProcess();
    }
    KestraneTestSupport::LocalServiceProcess::Environment serviceEnvironment() override
    {
        // Processing is due as soon as the recording is decoded.
        return {{QStringLiteral("KESTRANE_LOCAL_PROCESSING_MS_PER_SECOND"), QStringLiteral("0")}};
    }

    // Records the tone until the service has transcribed some of it, finishes,
    // and shows the processed note in the model.
    void recordAndProcess()
    {
        runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        harness->switchLivingCaptures(false);
        userID = runTask(harness->api->userProfile()).userId;
        model().presentCapture(CaptureMode::microphone);
        capture().setTitle(QStringLiteral("Crane planning"));
        runTask(model().startConfiguredCapture());
        ASSERT_TRUE(capture().phase().is<CapturePhase::Recording>());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().liveMeetingArtifactID().has_value(); }, 15000));
        artifactID = *model().liveMeetingArtifactID();
        // A few seconds of the tone are on disk before the capture ends: the
        // encoded audio itself is what is waited for.
        ASSERT_TRUE(audio.waitUntilRecordingWrites());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return capture().activeDirectory()
                    && QFileInfo(QDir(*capture().activeDirectory()).filePath(QStringLiteral("microphone.m4a"))).size() >= 16000;
            },
            30000));
        runTask(model().finishCapture());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"]["status"] == "ready"; }, 60000));
        showNote();
        ASSERT_TRUE(note().processing && note().processing->speakerAttributions);
        ASSERT_FALSE(note().processing->speakerAttributions->empty());
    }
    void showNote()
    {
        runTask(model().refresh());
        model().setSelectedItemID(artifactID);
        runTask(model().loadSelectedDetail());
        ASSERT_TRUE(model().selectedDetail());
        ASSERT_EQ(model().selectedDetail()->artifact.artifactId, artifactID);
    }
    const Artifact& note() { return model().selectedDetail()->artifact; }
    const std::vector<ArtifactPerson>& people() { return model().selectedDetail()->people; }
    std::optional<ArtifactPerson> personNamed(const QString& name)
    {
        for (const auto& person : people()) {
            if (person.name == name)
                return person;
        }
        return std::nullopt;
    }
    ArtifactPerson addPerson(const QString& name, const QString& email)
    {
        EXPECT_TRUE(runTask(model().addArtifactPerson(note(), name, email)));
        return personNamed(name).value_or(ArtifactPerson{});
    }
    std::unique_ptr<KestraneMac::ArtifactPeopleSection> peopleSection()
    {
        return std::make_unique<KestraneMac::ArtifactPeopleSection>(
            note(), people(), note().processing->speakerAttributions.value_or(std::vector<KestraneMac::ArtifactSpeakerAttribution>{}),
            model().selectedDetailTasks(), [](const ArtifactPerson&) {}, KestraneMac::SpeakerAttributionRow::updateThrough(model()));
    }
    // Requests the service logged whose line holds every fragment.
    int requests(const QStringList& fragments)
    {
        int count = 0;
        for (const QByteArray& line : service->log().split('\n')) {
            const QString text = QString::fromUtf8(line);
            count += std::all_of(fragments.begin(), fragments.end(), [&](const QString& f) { return text.contains(f); });
        }
        return count;
    }
    Json serviceTask(const QString& taskID)
    {
        const Json tasks = get(QStringLiteral("/api/v3/tasks"))["tasks"];
        for (const Json& task : tasks) {
            if (task["taskId"] == taskID.toStdString())
                return task;
        }
        return Json();
    }
    static QAction* menuAction(QMenu* menu, const QString& name)
    {
        const auto actions = menu->actions();
        const auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->objectName() == name; });
        return found == actions.end() ? nullptr : *found;
    }
    template <typename T> static T* named(QObject* root, const QString& name)
    {
        T* found = root->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    QString artifactID;
    QString userID;
};

} // namespace

TEST_F(ProcessedNoteEndToEnd, TheShareSheetEmailsTheLinkToEveryoneAndSaysWhenDeliveryIsOff)
{
    const ArtifactPerson ana = addPerson(QStringLiteral("Ana Ruiz"), QStringLiteral("ana@example.com"));
    const ArtifactPerson bo = addPerson(QStringLiteral("Bo Chen"), QStringLiteral("bo@example.com"));
    ASSERT_FALSE(ana.personId.isEmpty());
    ASSERT_FALSE(bo.personId.isEmpty());

    KestraneMac::ArtifactMeetingShareSheet sheet(note(), people(), KestraneMac::ArtifactMeetingShareSheet::Operations::of(model()));
    sheet.show();
    auto* link = named<QLabel>(&sheet, QStringLiteral("meetingShare.link"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->text().contains(QStringLiteral("/share/artifacts/")); }, 15000)) << link->text().toStdString();

    QTest::mouseClick(named<QPushButton>(&sheet, QStringLiteral("meetingShare.emailEveryone")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.emailedPersonIDs().size() == 2; }, 15000));
    for (const ArtifactPerson& person : {ana, bo}) {
        const QString base = QStringLiteral("meetingShare.person.") + person.personId;
        EXPECT_EQ(named<QPushButton>(&sheet, base + QStringLiteral(".email"))->text(), QStringLiteral("Sent"));
        EXPECT_EQ(requests({QStringLiteral("method=POST"),
                            QStringLiteral("/people/%1/meeting-share").arg(person.personId), QStringLiteral("status=200")}),
                  1);
    }
    EXPECT_EQ(sheet.statusMessage(), QStringLiteral("Link sent to all 2 participants."));

    // With delivery switched off the service answers that nothing went out.
    const ArtifactPerson cy = addPerson(QStringLiteral("Cy Dee"), QStringLiteral("cy@example.com"));
    harness->control(QStringLiteral("/__local/meeting-share/emails"), Json{{"emailSent", false}});
    KestraneMac::ArtifactMeetingShareSheet later(note(), people(), KestraneMac::ArtifactMeetingShareSheet::Operations::of(model()));
    later.show();
    auto* laterLink = named<QLabel>(&later, QStringLiteral("meetingShare.link"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterLink->text().contains(QStringLiteral("/share/artifacts/")); }, 15000));
    QTest::mouseClick(named<QPushButton>(&later, QStringLiteral("meetingShare.person.") + cy.personId + QStringLiteral(".email")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.statusMessage().has_value(); }, 15000));
    EXPECT_EQ(later.statusMessage(), QStringLiteral("Email delivery is unavailable. You can still copy the link."));
    EXPECT_EQ(named<QPushButton>(&later, QStringLiteral("meetingShare.person.") + cy.personId + QStringLiteral(".email"))->text(),
              QStringLiteral("Email link"));
}

TEST_F(ProcessedNoteEndToEnd, NamingASpeakerReachesTheServiceAndTheTranscriptShowsTheName)
{
    const QString speaker = note().processing->speakerAttributions->front().speakerId;
    auto section = peopleSection();
    section->show();
    auto* row = named<KestraneMac::SpeakerAttributionRow>(section.get(), QStringLiteral("speakerRow.") + speaker);
    ASSERT_TRUE(row);
    QAction* enterName = menuAction(row->menu(), QStringLiteral("speakerRow.enterName"));
    ASSERT_TRUE(enterName);
    enterName->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->namingDialog() != nullptr; }, 5000));
    named<QLineEdit>(row->namingDialog(), QStringLiteral("speakerRow.naming.field"))->setText(QStringLiteral("  Dana Reyes "));
    QTest::mouseClick(named<QPushButton>(row->namingDialog(), QStringLiteral("speakerRow.naming.save")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !row->isRenaming() && model().selectedDetail()
                                                 && note().processing && note().processing->transcriptSegments
                                                 && !note().processing->transcriptSegments->empty()
                                                 && note().processing->transcriptSegments->front().speakerName
                                                        == QStringLiteral("Dana Reyes"); },
                                15000));

    // The service keeps the confirmed name on the speaker and its segments.
    const Json stored = get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"]["processing"];
    for (const Json& attribution : stored["speakerAttributions"]) {
        if (attribution["speakerId"] == speaker.toStdString()) {
            EXPECT_EQ(attribution["name"], "Dana Reyes");
            EXPECT_EQ(attribution["method"], "user_confirmed");
        }
    }
    for (const Json& segment : stored["transcriptSegments"]) {
        if (segment["speakerId"] == speaker.toStdString()) {
            EXPECT_EQ(segment["speakerName"], "Dana Reyes");
        }
    }
    // The note read afresh shows the name on the speaker's attribution.
    showNote();
    const auto& attributions = *note().processing->speakerAttributions;
    const auto confirmed = std::find_if(attributions.begin(), attributions.end(),
                                        [&](const auto& attribution) { return attribution.speakerId == speaker; });
    ASSERT_NE(confirmed, attributions.end());
    EXPECT_EQ(KestraneMac::SpeakerAttributionRow::displayName(*confirmed), QStringLiteral("Dana Reyes"));
    auto refreshed = peopleSection();
    auto* name = refreshed->findChild<QLabel*>(QStringLiteral("speakerRow.") + speaker + QStringLiteral(".name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Dana Reyes"));
}

TEST_F(ProcessedNoteEndToEnd, APersonAddedThroughTheSheetShowsInPeople)
{
    ASSERT_TRUE(people().empty());
    KestraneMac::ArtifactAddPersonSheet sheet(note(), KestraneMac::ArtifactAddPersonSheet::Operations::of(model()));
    sheet.show();
    QTest::keyClicks(named<QLineEdit>(&sheet, QStringLiteral("addPerson.name")), QStringLiteral(" Lee Park "));
    QTest::keyClicks(named<QLineEdit>(&sheet, QStringLiteral("addPerson.email")), QStringLiteral("Lee@Example.com"));
    QTest::mouseClick(named<QPushButton>(&sheet, QStringLiteral("addPerson.add")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.result() == QDialog::Accepted; }, 15000));

    const auto lee = personNamed(QStringLiteral("Lee Park"));
    ASSERT_TRUE(lee);
    EXPECT_EQ(lee->email, QStringLiteral("lee@example.com"));
    const Json stored = get(QStringLiteral("/api/v3/artifacts/") + artifactID)["people"];
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["name"], "Lee Park");

    auto section = peopleSection();
    auto* name = section->findChild<QLabel*>(QStringLiteral("peopleSection.person.") + lee->personId + QStringLiteral(".name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Lee Park"));
}

TEST_F(ProcessedNoteEndToEnd, ATaskReassignedAndTickedReachesTheServiceAndShowsInTheTasks)
{
    const ArtifactPerson ana = addPerson(QStringLiteral("Ana Ruiz"), QStringLiteral("ana@example.com"));
    ASSERT_FALSE(ana.personId.isEmpty());
    harness->control(QStringLiteral("/__local/tasks"),
                     Json{{"userId", userID.toStdString()}, {"title", "Book the crane"}, {"artifactId", artifactID.toStdString()}});
    showNote();
    ASSERT_EQ(model().selectedDetailTasks().size(), 1u);
    const KestraneTask task = model().selectedDetailTasks().front();
    ASSERT_FALSE(task.assigneePersonId);

    KestraneMac::ArtifactAssignedTasksSection section(note(), model().selectedDetailTasks(), people(), [](const ArtifactPerson&) {},
                                                      KestraneMac::ArtifactAssignedTasksSection::Operations::of(model()));
    section.show();
    const QString row = QStringLiteral("assignedTasks.task.") + task.taskId;
    auto* reassign = named<QToolButton>(&section, row + QStringLiteral(".reassign"));
    QAction* toAna = menuAction(reassign->menu(), QStringLiteral("assignedTasks.assign.") + ana.personId);
    ASSERT_TRUE(toAna);
    toAna->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceTask(task.taskId)["assigneePersonId"] == ana.personId.toStdString(); }, 15000));
    EXPECT_EQ(serviceTask(task.taskId)["assignedTo"], "Ana Ruiz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().selectedDetailTasks().front().assigneePersonId == ana.personId; }, 15000));
    section.setContent(model().selectedDetailTasks(), people());
    auto* group = named<QWidget>(&section, QStringLiteral("assignedTasks.group.") + ana.personId);
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->findChild<QWidget*>(row));

    QTest::mouseClick(named<QPushButton>(&section, row + QStringLiteral(".toggle")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceTask(task.taskId)["completed"] == true; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().selectedDetailTasks().front().completed; }, 15000));
    section.setContent(model().selectedDetailTasks(), people());
    auto* toggle = named<QPushButton>(&section, row + QStringLiteral(".toggle"));
    EXPECT_EQ(toggle->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Mark incomplete"));
    EXPECT_TRUE(named<QWidget>(&section, row + QStringLiteral(".title"))->property("struckThrough").toBool());
}
