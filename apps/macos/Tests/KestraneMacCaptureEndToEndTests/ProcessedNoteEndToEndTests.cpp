// A note's people, speakers, sharing and tasks end to end: a capture of a tone
// recorded by the real model, processed by the built local service into a
// note with a transcript, then changed through the note's own sheets and
// sections as the user drives them, and through its whole detail page.
#include <KestraneMacTestSupport/CalendarTestSupport.h>
#include <KestraneMacTestSupport/GoogleSignInTestSupport.h>
#include <KestraneMacTestSupport/MacAppModelRecordingFixture.h>

#include <KestraneMac/App/CalendarCoordinator.h>
#include <KestraneDesignSystem/KestraneCircleButton.h>
#include <KestraneDesignSystem/KestraneGoogleButton.h>
#include <KestraneMac/Networking/WebAuthenticationSession.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactAudioPlayer.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactCalendarLinkSheet.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailView.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactHero.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactPhotos.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactProjectControl.h>
#include <KestraneMac/Views/MeetingWorkspace/NewProjectSheet.h>
#include <KestraneMac/Views/MeetingWorkspace/ProjectPickerPopover.h>
#include <KestraneMac/Views/ArtifactDetail/ArtifactTextEditing.h>
#include <KestraneMac/Views/ArtifactDetail/RemoteArtifactDetail.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>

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
#include <QImage>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QNetworkAccessManager>
#include <QSlider>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using KestraneFoundation::Json;
using KestraneMac::Artifact;
using KestraneMac::ArtifactPerson;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::KestraneTask;
using KestraneTestSupport::runTask;

namespace {

// Fixture that turns one recorded tone into a processed note and leaves it selected in the model,
// so that a test can start from note() and people(). SetUp() starts the tone, record() signs in,
// captures and finishes, recordAndProcess() polls the service until the note is ready, and
// showNote() loads it into the model. Tests then compare three views of a change: what the widgets
// show, what the model holds and what get() or the request log says of the service. The last step
// matters because a sheet can look finished while the service holds something else.
class ProcessedNoteEndToEnd : public MacAppModelTestSupport::RecordingModelFixture {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base SetUp() leaves only that function, not this one. Without the
        // check that follows, the tone and the recording would start on a fixture that is only
        // partly built.
        RecordingModelFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The tone has to sound before a capture starts, since it is what the recording contains.
        // It is started here and not in record(), so that tests which make their capture
        // themselves have it too.
        audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 20));
        // The question is put from SetUp(), when the object is fully constructed, so the answer of
        // a subclass counts. Asked from a constructor, it would still get the answer of this
        // class.
        if (processesInSetUp())
            recordAndProcess();
    }
    // Return false when a test has to arrange the service before or during the recording. SetUp()
    // then stops after starting the tone: nobody is signed in, artifactID and userID are empty and
    // no note is selected, so note() and people() may not be used until the test has got that far
    // itself.
    virtual bool processesInSetUp() const { return true; }
    KestraneTestSupport::LocalServiceProcess::Environment serviceEnvironment() override
    {
        // Processing is due as soon as the recording is decoded.
        return {{QStringLiteral("KESTRANE_LOCAL_PROCESSING_MS_PER_SECOND"), QStringLiteral("0")}};
    }

    // Records the tone until the service has transcribed some of it, finishes,
    // and shows the processed note in the model.
    void recordAndProcess()
    {
        // record() gives up at its first failed ASSERT, but control comes back here all the same.
        // The check stops the wait below from polling for up to a minute with an artifactID that
        // may still be empty.
        record();
        if (HasFatalFailure())
            return;
        // The service is asked on each poll, not the model, because the model's copy of the note
        // is only brought up to date by showNote() afterwards. Showing the note before it is ready
        // could load one without a transcript or speakers.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"]["status"] == "ready"; }, 60000));
        showNote();
        // Both are optionals. They are checked once here, so that tests can dereference the
        // processing and its speaker attributions right after SetUp().
        ASSERT_TRUE(note().processing && note().processing->speakerAttributions);
        // At least one speaker must have been found: the naming test takes front() of this list.
        ASSERT_FALSE(note().processing->speakerAttributions->empty());
    }
    // Records the tone until the service has transcribed some of it, with
    // `beforeFinish` run just before the capture ends, and finishes.
    void record(const std::function<void()>& beforeFinish = {})
    {
        // The sign-in comes first because the profile read below is that of the signed-in user,
        // and its id is what tasks are later created for.
        runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        // The way of capturing is chosen before the capture is presented and started. The test of
        // a living capture switches this on instead and therefore does not go through record().
        harness->switchLivingCaptures(false);
        userID = runTask(harness->api->userProfile()).userId;
        model().presentCapture(CaptureMode::microphone);
        capture().setTitle(QStringLiteral("Crane planning"));
        runTask(model().startConfiguredCapture());
        ASSERT_TRUE(capture().phase().is<CapturePhase::Recording>());
        // The artifact's id is not taken for granted once the phase says recording; it is waited
        // for separately. Only then is the optional dereferenced.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().liveMeetingArtifactID().has_value(); }, 15000));
        artifactID = *model().liveMeetingArtifactID();
        // Finishing at once could leave a recording with hardly any sound in it, so the capture
        // goes on until enough encoded audio has reached the disk.
        ASSERT_TRUE(toneOnDisk());
        // At this point artifactID is known and the capture is still running. A hook can therefore
        // build a path from the id and set up a failure that is in place before finishCapture()
        // goes on with the recording.
        if (beforeFinish)
            beforeFinish();
        runTask(model().finishCapture());
    }
    // A few seconds of the tone are on disk: the encoded audio itself is what
    // is waited for.
    bool toneOnDisk()
    {
        // Two waits in a row: first for the recording to write at all, then up to 30 seconds for
        // the microphone file to grow. If the first one fails, the second is not tried.
        return audio.waitUntilRecordingWrites()
               && QTest::qWaitFor(
                   [&] {
                       // The active directory is an optional and is checked before it is used.
                       // QFileInfo is built anew on each poll, so no cached size is read, and a
                       // file that does not exist yet has size 0, which simply keeps the wait
                       // going until it holds 16000 bytes.
                       return capture().activeDirectory()
                              && QFileInfo(QDir(*capture().activeDirectory()).filePath(QStringLiteral("microphone.m4a"))).size()
                                     >= 16000;
                   },
                   30000);
    }
    // Reads the note afresh from the service. Tests call it again after changing something behind
    // the model's back, such as a task or photo created directly on the service. The order counts:
    // the refresh makes the list current, the selection names the note, and only then is there a
    // selected detail to load.
    void showNote()
    {
        runTask(model().refresh());
        model().setSelectedItemID(artifactID);
        runTask(model().loadSelectedDetail());
        ASSERT_TRUE(model().selectedDetail());
        // Having some detail is not enough, since one of another note would satisfy the check
        // before. The ids are compared so that the test works on its own recording.
        ASSERT_EQ(model().selectedDetail()->artifact.artifactId, artifactID);
    }
    // Needs a loaded detail, as showNote() leaves it; there is no check here. The detail is looked
    // up on each call, so a wait that calls note() sees the result of a reload. Copy whatever has
    // to outlast a reload instead of holding on to the reference.
    const Artifact& note() { return model().selectedDetail()->artifact; }
    const std::vector<ArtifactPerson>& people() { return model().selectedDetail()->people; }
    // Compares the exact name, case and spaces included, and takes the first match if two people
    // share it. The result is a copy, so it stays usable after the model reloads its people.
    std::optional<ArtifactPerson> personNamed(const QString& name)
    {
        for (const auto& person : people()) {
            if (person.name == name)
                return person;
        }
        return std::nullopt;
    }
    // Adds through the model, not through a sheet, and then finds the new person in the model's
    // own list to learn the id. ASSERT cannot be used in a function that returns a value, so a
    // failure is recorded and a person with default fields comes back; tests check personId for
    // emptiness where they build names and paths from it.
    ArtifactPerson addPerson(const QString& name, const QString& email)
    {
        EXPECT_TRUE(runTask(model().addArtifactPerson(note(), name, email)));
        return personNamed(name).value_or(ArtifactPerson{});
    }
    // Builds the section from what the model holds at this moment. A test that wants to see a
    // later state builds a new one. Renames made in it go through the model, while a click on a
    // person does nothing here. The note's processing must be present, but missing attributions
    // become an empty list.
    std::unique_ptr<KestraneMac::ArtifactPeopleSection> peopleSection()
    {
        return std::make_unique<KestraneMac::ArtifactPeopleSection>(
            note(), people(), note().processing->speakerAttributions.value_or(std::vector<KestraneMac::ArtifactSpeakerAttribution>{}),
            model().selectedDetailTasks(), [](const ArtifactPerson&) {}, KestraneMac::SpeakerAttributionRow::updateThrough(model()));
    }
    // Requests the service logged whose line holds every fragment.
    int requests(const QStringList& fragments)
    {
        // The count covers the whole log since the service started, including the requests of
        // SetUp(). A test either uses fragments that only its own requests can match, such as a
        // person's id, or subtracts a count taken earlier.
        int count = 0;
        for (const QByteArray& line : service->log().split('\n')) {
            const QString text = QString::fromUtf8(line);
            // The fragments may stand anywhere in the line and in any order, and the boolean adds
            // 1 or 0. They are plain substrings, so a path also matches longer paths that begin
            // with it; a fragment ending in a space, as in "/people ", keeps
            // "/people/<id>/meeting-share" out.
            count += std::all_of(fragments.begin(), fragments.end(), [&](const QString& f) { return text.contains(f); });
        }
        return count;
    }
    // Reads the task from the service, so a test can tell a change that was stored from one that
    // only the model knows. An unknown id gives a null value, and indexing that gives null again,
    // so a wait comparing one of its fields goes on polling.
    Json serviceTask(const QString& taskID)
    {
        const Json tasks = get(QStringLiteral("/api/v3/tasks"))["tasks"];
        for (const Json& task : tasks) {
            if (task["taskId"] == taskID.toStdString())
                return task;
        }
        return Json();
    }
    // Looks at the menu's own actions only, not into submenus, and returns nullptr when none has
    // the name. Callers assert on the result before they trigger it.
    static QAction* menuAction(QMenu* menu, const QString& name)
    {
        const auto actions = menu->actions();
        const auto found = std::find_if(actions.begin(), actions.end(), [&](QAction* a) { return a->objectName() == name; });
        return found == actions.end() ? nullptr : *found;
    }
    // Finds a child at any depth by its object name. It returns a value and so records a failure
    // with EXPECT, printing the name that was not found, and returns nullptr.
    template <typename T> static T* named(QObject* root, const QString& name)
    {
        T* found = root->findChild<T*>(name);
        EXPECT_TRUE(found) << name.toStdString();
        return found;
    }

    // Set by record() as soon as the running capture has an artifact, and empty before that.
    QString artifactID;
    // The signed-in user's id, needed to create tasks through the service's control path, where
    // the owner is named in the request.
    QString userID;
};

} // namespace

TEST_F(ProcessedNoteEndToEnd, TheShareSheetEmailsTheLinkToEveryoneAndSaysWhenDeliveryIsOff)
{
    const ArtifactPerson ana = addPerson(QStringLiteral("Ana Ruiz"), QStringLiteral("ana@example.com"));
    const ArtifactPerson bo = addPerson(QStringLiteral("Bo Chen"), QStringLiteral("bo@example.com"));
    // The ids go into widget names and request paths below. An empty one would make those lookups
    // fail for a reason that has nothing to do with the sheet.
    ASSERT_FALSE(ana.personId.isEmpty());
    ASSERT_FALSE(bo.personId.isEmpty());

    // The sheet is given the participants as they are now, Ana and Bo. Cy, added further down,
    // does not appear in it, which is why the second half of the test builds another sheet.
    KestraneMac::ArtifactMeetingShareSheet sheet(note(), people(), KestraneMac::ArtifactMeetingShareSheet::Operations::of(model()));
    sheet.show();
    auto* link = named<QLabel>(&sheet, QStringLiteral("meetingShare.link"));
    // The link is not there at once when the sheet is shown; its label changes when the service
    // has answered. The test sends nothing before that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link->text().contains(QStringLiteral("/share/artifacts/")); }, 15000)) << link->text().toStdString();

    QTest::mouseClick(named<QPushButton>(&sheet, QStringLiteral("meetingShare.emailEveryone")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.emailedPersonIDs().size() == 2; }, 15000));
    for (const ArtifactPerson& person : {ana, bo}) {
        const QString base = QStringLiteral("meetingShare.person.") + person.personId;
        EXPECT_EQ(named<QPushButton>(&sheet, base + QStringLiteral(".email"))->text(), QStringLiteral("Sent"));
        // The button's text alone would not reveal a double send. The log must hold exactly one
        // successful request for each person's own path.
        EXPECT_EQ(requests({QStringLiteral("method=POST"),
                            QStringLiteral("/people/%1/meeting-share").arg(person.personId), QStringLiteral("status=200")}),
                  1);
    }
    EXPECT_EQ(sheet.statusMessage(), QStringLiteral("Link sent to all 2 participants."));

    // With delivery switched off the service answers that nothing went out.
    const ArtifactPerson cy = addPerson(QStringLiteral("Cy Dee"), QStringLiteral("cy@example.com"));
    // Switched only now, after the first sheet has sent its two e-mails, since the setting affects
    // what the service answers from here on.
    harness->control(QStringLiteral("/__local/meeting-share/emails"), Json{{"emailSent", false}});
    KestraneMac::ArtifactMeetingShareSheet later(note(), people(), KestraneMac::ArtifactMeetingShareSheet::Operations::of(model()));
    later.show();
    auto* laterLink = named<QLabel>(&later, QStringLiteral("meetingShare.link"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return laterLink->text().contains(QStringLiteral("/share/artifacts/")); }, 15000));
    QTest::mouseClick(named<QPushButton>(&later, QStringLiteral("meetingShare.person.") + cy.personId + QStringLiteral(".email")),
                      Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return later.statusMessage().has_value(); }, 15000));
    EXPECT_EQ(later.statusMessage(), QStringLiteral("Email delivery is unavailable. You can still copy the link."));
    // An answer saying that nothing went out must not mark Cy as e-mailed: the button reads as it
    // does before a send, not "Sent".
    EXPECT_EQ(named<QPushButton>(&later, QStringLiteral("meetingShare.person.") + cy.personId + QStringLiteral(".email"))->text(),
              QStringLiteral("Email link"));
}

TEST_F(ProcessedNoteEndToEnd, NamingASpeakerReachesTheServiceAndTheTranscriptShowsTheName)
{
    // The id is copied out because the rename makes the model reload the note, and the
    // attributions read here are replaced by new ones.
    const QString speaker = note().processing->speakerAttributions->front().speakerId;
    auto section = peopleSection();
    section->show();
    auto* row = named<KestraneMac::SpeakerAttributionRow>(section.get(), QStringLiteral("speakerRow.") + speaker);
    ASSERT_TRUE(row);
    QAction* enterName = menuAction(row->menu(), QStringLiteral("speakerRow.enterName"));
    ASSERT_TRUE(enterName);
    enterName->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->namingDialog() != nullptr; }, 5000));
    // The spaces around the name are deliberate. "  Dana Reyes " has to arrive as "Dana Reyes", in
    // the model as well as on the service.
    named<QLineEdit>(row->namingDialog(), QStringLiteral("speakerRow.naming.field"))->setText(QStringLiteral("  Dana Reyes "));
    QTest::mouseClick(named<QPushButton>(row->namingDialog(), QStringLiteral("speakerRow.naming.save")), Qt::LeftButton);
    // Two things have to happen: the row finishes its rename and the model holds a transcript with
    // the new name. Each optional is tested before it is dereferenced, as the wait may look at the
    // model at any point of the reload.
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
    // The first section was built from the old attributions, so a new one is needed to see what a
    // freshly loaded note shows.
    auto refreshed = peopleSection();
    auto* name = refreshed->findChild<QLabel*>(QStringLiteral("speakerRow.") + speaker + QStringLiteral(".name"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), QStringLiteral("Dana Reyes"));
}

TEST_F(ProcessedNoteEndToEnd, APersonAddedThroughTheSheetShowsInPeople)
{
    // The note starts without people, so the single person found on the service at the end can
    // only come from this sheet.
    ASSERT_TRUE(people().empty());
    KestraneMac::ArtifactAddPersonSheet sheet(note(), KestraneMac::ArtifactAddPersonSheet::Operations::of(model()));
    sheet.show();
    QTest::keyClicks(named<QLineEdit>(&sheet, QStringLiteral("addPerson.name")), QStringLiteral(" Lee Park "));
    QTest::keyClicks(named<QLineEdit>(&sheet, QStringLiteral("addPerson.email")), QStringLiteral("Lee@Example.com"));
    QTest::mouseClick(named<QPushButton>(&sheet, QStringLiteral("addPerson.add")), Qt::LeftButton);
    // A dialog's result starts out as Rejected, so this becomes true only when the sheet accepts,
    // not merely because it has not answered yet.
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

// A person added through the note page's sheet shows in its People although
// the reload after the addition fails; "Email everyone" sends each
// participant the link once, one request at a time, also when its sheet is
// closed during the run and opened again, while the rows e-mail anyone whom
// nobody is e-mailing at that moment; nobody is e-mailed twice at once.
TEST_F(ProcessedNoteEndToEnd, ThePagesPeopleSheetsAddOnceAndEmailEveryoneOnce)
{
    using namespace KestraneMac;
    ArtifactDetailView view(model(), RemoteArtifactDetailSeams{});
    view.resize(1100, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.route() == ArtifactDetailView::Route::remote; }, 15000));
    // The page is asked for on each use instead of being kept, so the checks look at whichever
    // page the view shows at that moment.
    const auto page = [&] { return view.remoteDetail(); };
    // Gives an empty string while the page or the person's label does not exist. That differs from
    // the expected name, so a wait keeps polling.
    const auto shownName = [&](const QString& personID) {
        auto* label = page() ? page()->findChild<QLabel*>(QStringLiteral("peopleSection.person.") + personID + QStringLiteral(".name"))
                             : nullptr;
        return label ? label->text() : QString();
    };

    // Fails exactly one GET of the note itself. The POST that adds the person does not match and
    // goes through, so the first request to be hit is the reload that follows the addition. Loads
    // after that work again.
    harness->control(QStringLiteral("/__local/failures"),
                     Json{{"method", "GET"}, {"path", QStringLiteral("/api/v3/artifacts/%1").arg(artifactID).toStdString()},
                          {"status", 503}, {"count", 1}});
    QTest::mouseClick(named<QPushButton>(page(), QStringLiteral("peopleBlock.addPerson")), Qt::LeftButton);
    // A QPointer turns null when the dialog is deleted, and the wait below relies on that to see
    // that the page has got rid of its sheet, not just hidden it.
    QPointer<QDialog> adding = page()->openSheet();
    ASSERT_TRUE(adding);
    QTest::keyClicks(named<QLineEdit>(adding, QStringLiteral("addPerson.name")), QStringLiteral("Lee Park"));
    QTest::keyClicks(named<QLineEdit>(adding, QStringLiteral("addPerson.email")), QStringLiteral("lee@example.com"));
    QTest::mouseClick(named<QPushButton>(adding, QStringLiteral("addPerson.add")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !adding; }, 15000)) << "the sheet closes once the person is added";
    // The space at the end of the path fragment keeps out requests to longer paths such as the
    // note's people. Without this check, the test could pass although the reload had never failed.
    EXPECT_EQ(requests({QStringLiteral("method=GET"), QStringLiteral("/api/v3/artifacts/") + artifactID + QStringLiteral(" "),
                        QStringLiteral("status=503")}),
              1)
        << "the reload failed";
    const auto lee = personNamed(QStringLiteral("Lee Park"));
    ASSERT_TRUE(lee) << "the page's list has the person";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownName(lee->personId) == QStringLiteral("Lee Park"); }, 15000));
    const ArtifactPerson bo = addPerson(QStringLiteral("Bo Chen"), QStringLiteral("bo@example.com"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownName(bo.personId) == QStringLiteral("Bo Chen"); }, 15000));

    const ArtifactPerson cy = addPerson(QStringLiteral("Cy Dee"), QStringLiteral("cy@example.com"));
    ASSERT_FALSE(cy.personId.isEmpty());

    // As the page presents the sheet (this note is no meeting, so the page
    // offers it from no button): gone once closed.
    const auto openShare = [&]() -> QPointer<QDialog> {
        QPointer<QDialog> sheet = new ArtifactMeetingShareSheet(note(), people(), ArtifactMeetingShareSheet::Operations::of(model()));
        // The sheet has no parent, so closing it is what deletes it. The callers hold a QPointer
        // and wait for it to become null. The operations come from the model each time, which is
        // how a later sheet can show a run started in an earlier one.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return named<QLabel>(sheet, QStringLiteral("meetingShare.link"))->text().contains(QStringLiteral("/share/artifacts/"));
        }, 15000));
        return sheet;
    };
    const auto row = [&](QDialog* sheet, const ArtifactPerson& person) {
        return named<QPushButton>(sheet, QStringLiteral("meetingShare.person.") + person.personId + QStringLiteral(".email"));
    };
    // Counts the requests the service accepted for this person. A held answer is counted too,
    // because the line is logged when the request is taken, so the count shows what was sent and
    // not what the sheet already knows.
    const auto sent = [&](const ArtifactPerson& person) {
        return requests({QStringLiteral("method=POST"), QStringLiteral("/people/%1/meeting-share").arg(person.personId),
                         QStringLiteral("status=200")});
    };
    // How many held answers went out.
    const auto release = [&] {
        // This is a control path of the local service and is called without the user's
        // credentials. Its answer gives the number of held answers let go, with 0 standing in when
        // the field is absent; the test uses it to prove how many sends were in flight.
        KestraneMac::APIRequestOptions options;
        options.requiresAuth = false;
        return KestraneFoundation::parseJSON(KestraneTestSupport::runTask(harness->api->requestData(
                                                 QStringLiteral("/__local/failures/release"), "POST", QByteArrayLiteral("{}"), options)))
            .value("released", 0);
    };

    // Bo's own e-mail is on its way, its answer held (and the next one too),
    // when "Email everyone" starts: Lee is sent the link, and the run waits
    // for Bo's own send before it e-mails Bo.
    harness->control(QStringLiteral("/__local/failures"),
                     Json{{"method", "POST"},
                          {"path", QStringLiteral("/api/v3/artifacts/%1/people/%2/meeting-share").arg(artifactID, bo.personId).toStdString()},
                          {"hold", true}, {"count", 2}});
    QPointer<QDialog> sharing = openShare();
    ASSERT_TRUE(sharing);
    // Bo's single send has to start before the run. The order sets up the overlap: Bo's request is
    // held, the run finds him busy when it gets to him, and Cy's turn comes after his.
    QTest::mouseClick(row(sharing, bo), Qt::LeftButton);
    EXPECT_FALSE(row(sharing, bo)->isEnabled());
    auto* everyone = named<QPushButton>(sharing, QStringLiteral("meetingShare.emailEveryone"));
    EXPECT_TRUE(everyone->isEnabled()) << "a single send does not keep everyone from being e-mailed";
    QTest::mouseClick(everyone, Qt::LeftButton);
    EXPECT_FALSE(everyone->isEnabled());
    // Lee's text shows that the run is under way and has passed its first person, so from here it
    // is standing at Bo.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(sharing, *lee)->text() == QStringLiteral("Sent"); }, 15000));
    EXPECT_EQ(row(sharing, bo)->text(), QStringLiteral("Sending…"));
    EXPECT_TRUE(row(sharing, cy)->isEnabled()) << "nobody is e-mailing Cy at this moment";

    // Closed and opened again: the run goes on, and what is being sent shows.
    QTest::keyClick(sharing, Qt::Key_Escape);
    // Waits until the closed sheet is really deleted. Only then do the checks below show that the
    // run does not depend on the sheet it was started from.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sharing; }, 15000));
    sharing = openShare();
    ASSERT_TRUE(sharing);
    everyone = named<QPushButton>(sharing, QStringLiteral("meetingShare.emailEveryone"));
    EXPECT_FALSE(everyone->isEnabled()) << "the run of the sheet closed before goes on";
    EXPECT_EQ(everyone->text(), QStringLiteral("Sending…"));
    // Clicks on disabled buttons, here and on Bo's row below, must start nothing. If they did, the
    // counts at the end would be higher than 1 for Lee or 2 for Bo.
    QTest::mouseClick(everyone, Qt::LeftButton);
    EXPECT_FALSE(row(sharing, bo)->isEnabled()) << "Bo is being e-mailed";
    QTest::mouseClick(row(sharing, bo), Qt::LeftButton);
    ASSERT_TRUE(row(sharing, cy)->isEnabled());
    QTest::mouseClick(row(sharing, cy), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(sharing, cy)->text() == QStringLiteral("Sent"); }, 15000))
        << "Cy is e-mailed during the run";

    // The service logs a request as it takes it, held or not.
    EXPECT_EQ(sent(bo), 1) << "the run waits for Bo's own send";
    // Letting go of exactly one answer proves that the run had not yet sent Bo a second request.
    // Had both been in flight, two would be released.
    EXPECT_EQ(release(), 1) << "only Bo's own send was on its way";
    // With his own send answered, the run goes on to Bo. His count rises to 2 while the answer is
    // still held, since that is the second of the two held requests; the line after lets it go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent(bo) == 2; }, 15000)) << "the run e-mails Bo after his own send";
    ASSERT_TRUE(KestraneMacTests::releaseHeldAnswers(*harness->api));
    // The button is back to its normal state only when the run has ended, so the totals below are
    // final. Lee has 1 from the run, Bo has 2 from his own send and the run, and Cy has 2
    // likewise.
    ASSERT_TRUE(QTest::qWaitFor([&] { return everyone->isEnabled() && everyone->text() == QStringLiteral("Email everyone"); }, 15000));
    EXPECT_EQ(sent(*lee), 1);
    EXPECT_EQ(sent(bo), 2);
    EXPECT_EQ(sent(cy), 2) << "once on its own, once by the run";
    QTest::keyClick(sharing, Qt::Key_Escape);
}

// The service took the person while another note opened (as from a floating
// panel, which the sheet's window modality does not block), so that the
// reload reads that note: the sheet reports the addition as done and closes,
// so that nobody adds the person a second time.
TEST_F(ProcessedNoteEndToEnd, APersonTheServiceTookIsAddedOnceWhateverTheReloadDid)
{
    using namespace KestraneMac;
    // The second note has no content of its own and its processing is deferred; it only has to
    // exist so that it can be selected while the answer is held.
    CreateArtifactRequest request = CreateArtifactRequest::documentUpload(QStringLiteral("Site walk"), 1);
    request.type = QStringLiteral("note");
    request.deferProcessing = true;
    const QString other = runTask(harness->api->createArtifact(request)).artifact.artifactId;
    // The refresh lets the model know the new note before it is selected further down. showNote()
    // then brings back the recording, to which the person is to be added.
    runTask(model().refresh());
    showNote();

    // The sheet on the model, as a window other than the note's page shows
    // it; the page itself closes its sheets when another note opens.
    ArtifactAddPersonSheet adding(note(), ArtifactAddPersonSheet::Operations::of(model()));
    adding.show();
    // The spy is attached before the click, so the signal cannot be missed. It is waited for
    // instead of the window disappearing, because a sheet can also close without accepting.
    QSignalSpy accepted(&adding, &QDialog::accepted);
    QTest::keyClicks(named<QLineEdit>(&adding, QStringLiteral("addPerson.name")), QStringLiteral("Lee Park"));
    QTest::keyClicks(named<QLineEdit>(&adding, QStringLiteral("addPerson.email")), QStringLiteral("lee@example.com"));
    const QString peoplePath = QStringLiteral("/api/v3/artifacts/%1/people").arg(artifactID);
    // The hold must be in place before the click. It opens a gap between the service storing the
    // person and the app learning of it, and the selection changes inside that gap.
    KestraneMacTests::holdNextAnswer(*harness->api, QStringLiteral("POST"), peoplePath);
    QTest::mouseClick(named<QPushButton>(&adding, QStringLiteral("addPerson.add")), Qt::LeftButton);
    // The service has taken the person (it logs a request as it takes it);
    // another note opens before its answer arrives, so the reload reads that one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests({QStringLiteral("method=POST path=") + peoplePath + QLatin1Char(' ')}) == 1; },
                                15000));
    // The order is what is tested: the service has the person, then the other note is selected,
    // and only then is the answer let go. The reload that follows can no longer find the person in
    // the selected note's list.
    model().setSelectedItemID(other);
    ASSERT_TRUE(KestraneMacTests::releaseHeldAnswers(*harness->api));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !accepted.isEmpty(); }, 15000)) << "the sheet says the person was added";
    EXPECT_FALSE(adding.isVisible());
    // One request and one stored person: a sheet that took the missing name for a failure would
    // leave the user to try again and create a duplicate.
    EXPECT_EQ(requests({QStringLiteral("method=POST path=") + peoplePath + QLatin1Char(' ')}), 1);
    EXPECT_EQ(get(QStringLiteral("/api/v3/artifacts/") + artifactID)["people"].size(), 1u);
    EXPECT_FALSE(model().alertMessage());
}

// A send that fails after a sign-out leaves no alert for the sign-in screen:
// one person's own e-mail and the run's request in flight.
TEST_F(ProcessedNoteEndToEnd, AnEmailThatFailsAfterASignOutShowsNoAlert)
{
    using namespace KestraneMac;
    const ArtifactPerson ana = addPerson(QStringLiteral("Ana Ruiz"), QStringLiteral("ana@example.com"));
    const ArtifactPerson bo = addPerson(QStringLiteral("Bo Chen"), QStringLiteral("bo@example.com"));
    ArtifactMeetingShareSheet sheet(note(), people(), ArtifactMeetingShareSheet::Operations::of(model()));
    sheet.show();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return named<QLabel>(&sheet, QStringLiteral("meetingShare.link"))->text().contains(QStringLiteral("/share/artifacts/"));
    }, 15000));
    // The wildcard covers both people's sends with one rule. Two requests are held, and both
    // answer with status 500 once they are released, which happens after the sign-out.
    harness->control(QStringLiteral("/__local/failures"),
                     Json{{"method", "POST"}, {"path", QStringLiteral("/api/v3/artifacts/%1/people/*").arg(artifactID).toStdString()},
                          {"status", 500}, {"hold", true}, {"count", 2}});
    const auto row = [&](const ArtifactPerson& person) {
        return named<QPushButton>(&sheet, QStringLiteral("meetingShare.person.") + person.personId + QStringLiteral(".email"));
    };
    // Everyone, whose first request is Ana's, then Bo on his own.
    QTest::mouseClick(named<QPushButton>(&sheet, QStringLiteral("meetingShare.emailEveryone")), Qt::LeftButton);
    QTest::mouseClick(row(bo), Qt::LeftButton);
    // Both rows show the sending state before anything is waited for, so the later change of their
    // texts means that a send has ended and not that it had never begun.
    ASSERT_EQ(row(ana)->text(), QStringLiteral("Sending…"));
    EXPECT_EQ(row(bo)->text(), QStringLiteral("Sending…"));
    // Both are held at the service before the sign-out: one still on its way
    // would be let go with the session and never answered.
    const auto failedSends = [&] {
        return requests({QStringLiteral("method=POST"), QStringLiteral("/meeting-share"), QStringLiteral("status=500")});
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return failedSends() == 2; }, 30000));

    runTask(model().logout());
    ASSERT_FALSE(model().isAuthenticated());
    // Clears whatever the sign-out itself may have left, so an alert found at the end can only
    // come from the sends that fail afterwards.
    model().setAlertMessage(std::nullopt);
    ASSERT_TRUE(KestraneMacTests::releaseHeldAnswers(*harness->api));
    // A row leaves "Sending…" when its failure has been handled. Checking for the alert earlier
    // would pass simply because nothing had happened yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return row(ana)->text() != QStringLiteral("Sending…") && row(bo)->text() != QStringLiteral("Sending…"); },
                                15000));
    EXPECT_EQ(failedSends(), 2) << "both requests failed";
    EXPECT_EQ(model().alertMessage(), std::nullopt);
}

TEST_F(ProcessedNoteEndToEnd, ATaskReassignedAndTickedReachesTheServiceAndShowsInTheTasks)
{
    const ArtifactPerson ana = addPerson(QStringLiteral("Ana Ruiz"), QStringLiteral("ana@example.com"));
    ASSERT_FALSE(ana.personId.isEmpty());
    // The task is created on the service, behind the model's back. The showNote() that follows is
    // what makes the model load it.
    harness->control(QStringLiteral("/__local/tasks"),
                     Json{{"userId", userID.toStdString()}, {"title", "Book the crane"}, {"artifactId", artifactID.toStdString()}});
    showNote();
    ASSERT_EQ(model().selectedDetailTasks().size(), 1u);
    // A copy, since the model's tasks are replaced after each change below, while the id is needed
    // to the end of the test.
    const KestraneTask task = model().selectedDetailTasks().front();
    // The task must start without an assignee. Otherwise the reassignment could pass without
    // having changed anything.
    ASSERT_FALSE(task.assigneePersonId);

    KestraneMac::ArtifactAssignedTasksSection section(note(), model().selectedDetailTasks(), people(), [](const ArtifactPerson&) {},
                                                      KestraneMac::ArtifactAssignedTasksSection::Operations::of(model()));
    section.show();
    const QString row = QStringLiteral("assignedTasks.task.") + task.taskId;
    auto* reassign = named<QToolButton>(&section, row + QStringLiteral(".reassign"));
    QAction* toAna = menuAction(reassign->menu(), QStringLiteral("assignedTasks.assign.") + ana.personId);
    ASSERT_TRUE(toAna);
    toAna->trigger();
    // The service is checked first and the model after it: the change has to be stored, and then
    // it has to come back into the tasks that the page shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceTask(task.taskId)["assigneePersonId"] == ana.personId.toStdString(); }, 15000));
    EXPECT_EQ(serviceTask(task.taskId)["assignedTo"], "Ana Ruiz");
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().selectedDetailTasks().front().assigneePersonId == ana.personId; }, 15000));
    // The section shows the content it was last given and is refreshed by hand here, with the
    // model's new tasks. The same step is repeated after the tick.
    section.setContent(note(), model().selectedDetailTasks(), people());
    auto* group = named<QWidget>(&section, QStringLiteral("assignedTasks.group.") + ana.personId);
    ASSERT_TRUE(group);
    // Finding the row inside Ana's group, not just somewhere in the section, shows that the task
    // has moved under its new assignee.
    EXPECT_TRUE(group->findChild<QWidget*>(row));

    QTest::mouseClick(named<QPushButton>(&section, row + QStringLiteral(".toggle")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceTask(task.taskId)["completed"] == true; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().selectedDetailTasks().front().completed; }, 15000));
    section.setContent(note(), model().selectedDetailTasks(), people());
    // The button is looked up again after setContent() instead of being reused, since the rows may
    // have been built anew from the new content.
    auto* toggle = named<QPushButton>(&section, row + QStringLiteral(".toggle"));
    EXPECT_EQ(toggle->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Mark incomplete"));
    EXPECT_TRUE(named<QWidget>(&section, row + QStringLiteral(".title"))->property("struckThrough").toBool());
}

namespace {

// The clipboard the page's link copy writes to.
struct ProcessedNoteClipboard final : KestraneMac::CaptureGuideClipboard {
    // Keeps the copied texts in order instead of touching the system clipboard, so the test can
    // wait for the first one and read the last.
    void setText(const QString& text) override { texts << text; }
    QStringList texts;
};

} // namespace

// One long run through the page, in which each step builds on the state the one before left: the
// renamed title, the cleared summary, the linked meeting and finally the archived note. Changes
// are checked on the service as well as on the page. The alerts are checked along the way and at
// the end, so a failure shown to the user is noticed even when the step itself seems to work.
TEST_F(ProcessedNoteEndToEnd, TheDetailPageRenamesPlaysOpensLinksSharesAndArchives)
{
    using namespace KestraneMac;
    // A photo, a task and a person on the processed note.
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(QColor(90, 120, 150));
    const QString photoPath = data.filePath(QStringLiteral("site.jpg"));
    ASSERT_TRUE(photo.save(photoPath, "JPEG"));
    const QString photoID =
        runTask(harness->api->uploadArtifactMedia(artifactID, photoPath, QStringLiteral("image/jpeg"), QStringLiteral("photo"), 0,
                                                  std::nullopt))
            .mediaId;
    harness->control(QStringLiteral("/__local/tasks"),
                     Json{{"userId", userID.toStdString()}, {"title", "Book the crane"}, {"artifactId", artifactID.toStdString()}});
    addPerson(QStringLiteral("Ana Ruiz"), QStringLiteral("ana@example.com"));
    showNote();
    // The summary must exist now, because a later step deletes it and checks that it is gone.
    ASSERT_TRUE(note().processing && note().processing->summary);

    // The page, with the account's calendar and a sign-in whose browser
    // follows the service's consent page.
    CalendarCoordinator calendar(*harness->api);
    WebAuthenticationSession signIn;
    QNetworkAccessManager browser;
    GoogleSignInTestSupport::followConsentPage(signIn, browser, QStringLiteral("allow"),
                                               [&signIn](const QUrl& callback) { signIn.deliverCallback(callback); });
    auto clipboard = std::make_shared<ProcessedNoteClipboard>();
    RemoteArtifactDetailSeams seams;
    // The model's own sharing operations are taken first and only their clipboard is replaced, so
    // copying the link still takes the real way through the service.
    seams.hero.sharing = ArtifactLinkSharing::Operations::of(model());
    seams.hero.sharing->clipboard = clipboard;
    seams.calendarLink.calendar = &calendar;
    seams.calendarLink.webAuthentication = &signIn;
    QWidget window;
    seams.calendarLink.anchorWindow = [&window] { return &window; };
    // The view is declared after the calendar, the sign-in and the window that its seams point to.
    // Locals are destroyed in reverse order, so the view goes first and does not outlive them.
    ArtifactDetailView view(model(), seams);
    view.resize(1100, 900);
    view.show();
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.route() == ArtifactDetailView::Route::remote; }, 15000))
        << int(view.route()) << " " << (model().selectedItem() ? "selected" : "nothing selected");
    RemoteArtifactDetail* page = view.remoteDetail();
    ASSERT_TRUE(page);
    EXPECT_EQ(view.navigationTitle(), QStringLiteral("Crane planning"));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("remoteArtifact.summary")));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("remoteArtifact.tasks")));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("peopleBlock")));

    // Renamed through the heading's sheet.
    QTest::mouseClick(named<QPushButton>(page, QStringLiteral("hero.rename")), Qt::LeftButton);
    ASSERT_TRUE(page->openSheet());
    auto* field = named<QLineEdit>(page->openSheet(), QStringLiteral("textEdit.field"));
    // The field opens with the present title. Without selecting it, the typed text would be added
    // to the old title instead of replacing it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Crane plan, north yard"));
    QTest::mouseClick(named<QPushButton>(page->openSheet(), QStringLiteral("textEdit.save")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->openSheet(); }, 15000));
    EXPECT_EQ(get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"]["title"], "Crane plan, north yard");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.navigationTitle() == QStringLiteral("Crane plan, north yard"); }, 15000));

    // The page is fetched again after the rename, because the view may have put another one in its
    // place when the note was reloaded.
    page = view.remoteDetail();

    // The summary cleared through its editor: the sheet closes on the same
    // page, the service holds no summary and the page offers to add one,
    // although a recording without a summary leaves the notes list.
    const QPointer<RemoteArtifactDetail> edited(page);
    QTest::mouseClick(named<QAbstractButton>(page, QStringLiteral("remoteArtifact.summary.action")), Qt::LeftButton);
    ASSERT_TRUE(page->openSheet());
    auto* editor = named<QPlainTextEdit>(page->openSheet(), QStringLiteral("textEdit.editor"));
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    ASSERT_TRUE(editor->toPlainText().isEmpty());
    QTest::mouseClick(named<QPushButton>(page->openSheet(), QStringLiteral("textEdit.save")), Qt::LeftButton);
    // The wait also ends if the page is destroyed, which would otherwise mean reading a deleted
    // object. The assertion after it tells the two outcomes apart: the sheet must have closed on a
    // page that still exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edited || !edited->openSheet(); }, 15000))
        << "the sheet still saves: " << harness->alerts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(edited) << "the note's page went away";
    EXPECT_EQ(view.route(), ArtifactDetailView::Route::remote);
    EXPECT_EQ(view.remoteDetail(), edited.data());
    const Json cleared = get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"];
    // The field has to be absent; a summary stored as an empty string would fail here.
    EXPECT_FALSE(cleared["processing"].contains("summary")) << cleared.dump();
    auto* addSummary = named<QPushButton>(page, QStringLiteral("remoteArtifact.summary.placeholder"));
    ASSERT_TRUE(addSummary);
    EXPECT_EQ(addSummary->text(), QStringLiteral("Add a summary"));
    EXPECT_FALSE(page->findChild<QWidget*>(QStringLiteral("remoteArtifact.summary.text")));
    EXPECT_TRUE(harness->alerts.isEmpty()) << harness->alerts.join(QLatin1Char('|')).toStdString();

    // The recording played and sought on the real player, from the service.
    ASSERT_TRUE(note().viewUrl);
    ArtifactAudioPlayer player(QUrl(*note().viewUrl), 0);
    player.resize(600, 80);
    player.show();
    // No length is passed in, so the player has to find it out from the recording. At least 2
    // seconds are required so that the seek below has a target of 1 second or more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.totalLength() >= 2; }, 20000)) << "the length is learnt from the player";
    QTest::mouseClick(named<KestraneCircleButton>(&player, QStringLiteral("audioPlayer.toggle")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.progress() > 0; }, 20000));
    EXPECT_TRUE(player.isPlaying());
    auto* slider = named<QSlider>(&player, QStringLiteral("audioPlayer.slider"));
    // Seeks to one second before the end, which leaves a short stretch to play out. With a length
    // of 6 seconds the target is 5, the slider, which counts in milliseconds, goes to 5000, and
    // progress from 4.5 on is accepted.
    const double target = player.totalLength() - 1;
    // Pressing, moving and releasing make the slider emit the same signals as a drag with the
    // mouse. Setting its value alone would not go through the press and release.
    slider->setSliderDown(true);
    slider->setSliderPosition(int(target * 1000));
    slider->setSliderDown(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.progress() >= target - 0.5; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.isPlaying(); }, 20000)) << "the end stops it";
    EXPECT_FALSE(player.error());

    // A photo opened in the lightbox, its picture loaded from the service.
    auto* tile = named<ArtifactPhotoTile>(page, QStringLiteral("photoTile.") + photoID);
    ASSERT_TRUE(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(page->openSheet());
    auto* lightbox = static_cast<PhotoLightbox*>(page->openSheet());
    // Waits for the loading to end in whatever way and then asks how it ended, so a failed picture
    // is reported at once and not as a timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return lightbox->image()->phase() != ArtifactPhotoImage::Phase::loading; }, 15000));
    EXPECT_EQ(lightbox->image()->phase(), ArtifactPhotoImage::Phase::loaded);
    // Closing the lightbox also clears the page's chosen photo, and the check after it expects
    // that immediately, with no wait.
    lightbox->reject();
    EXPECT_FALSE(page->selectedPhoto());

    // A calendar meeting linked after connecting through the consent page.
    page->setLinkingCalendar(true);
    auto* sheet = qobject_cast<ArtifactCalendarLinkSheet*>(page->openSheet());
    ASSERT_TRUE(sheet);
    // The panel alone is not enough: the calendar must also have finished asking for its state, so
    // that the connect button is not clicked during a refresh.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->shownPanel() == ArtifactCalendarLinkSheet::Panel::notConnected && !calendar.isRefreshing(); }, 15000));
    QTest::mouseClick(named<KestraneGoogleButton>(sheet, QStringLiteral("calendarLink.connect")), Qt::LeftButton);
    // Both sides have to settle: the calendar reports the connection, and the sheet has ended its
    // sign-in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar.connection().connected && !sheet->isSigningIn(); }, 15000));
    EXPECT_FALSE(calendar.errorMessage());
    // The consent page connected the service's sample calendar: its first upcoming meeting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->shownPanel() == ArtifactCalendarLinkSheet::Panel::list && !calendar.isRefreshing(); }, 15000));
    // The same function the sheet offers for picking upcoming events is applied to the calendar's
    // events, so the test knows a meeting that has a row without writing down an id or a date.
    const std::vector<CalendarEvent> upcoming =
        ArtifactCalendarLinkSheet::upcomingEvents(calendar.events(), QDateTime::currentDateTimeUtc());
    ASSERT_FALSE(upcoming.empty());
    const QString meetingID = upcoming.front().eventId;
    // Linking closes the sheet, which may delete it as well. The pointer lets the wait accept
    // either outcome without touching a deleted widget.
    const QPointer<ArtifactCalendarLinkSheet> linking(sheet);
    auto* row = named<QAbstractButton>(sheet, QStringLiteral("calendarLink.event.") + meetingID);
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !linking || !linking->isVisible(); }, 15000));
    EXPECT_EQ(get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"]["captureContext"]["calendarEventId"],
              meetingID.toStdString());
    // The service had the link already; this waits for the model to take it over, so that the page
    // is not used further in the middle of a reload.
    ASSERT_TRUE(QTest::qWaitFor([&] { return note().captureContext && note().captureContext->calendarEventId == meetingID; }, 15000));

    // The share link copied.
    page = view.remoteDetail();
    QTest::mouseClick(named<QPushButton>(page, QStringLiteral("hero.copyLink")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clipboard->texts.isEmpty(); }, 15000));
    EXPECT_TRUE(QUrl(clipboard->texts.last()).isValid());
    EXPECT_TRUE(clipboard->texts.last().contains(QStringLiteral("http"))) << clipboard->texts.last().toStdString();
    EXPECT_EQ(named<QPushButton>(page, QStringLiteral("hero.copyLink"))->toolTip(), QStringLiteral("Link copied"));

    // Archived from the heading: the service keeps it archived and the page moves on.
    QTest::mouseClick(named<QAbstractButton>(page, QStringLiteral("hero.archive")), Qt::LeftButton);
    // Compares optionals, so both another selected note and no selection at all count as having
    // moved on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().selectedItemID() != std::optional<QString>(artifactID); }, 15000));
    // Archiving leaves the note in place and marks it with a tag, which is why it can still be
    // fetched here by its id.
    const Json tags = get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"]["tags"];
    EXPECT_NE(std::find(tags.begin(), tags.end(), Json("archived")), tags.end()) << tags.dump();
    EXPECT_TRUE(harness->alerts.isEmpty()) << harness->alerts.join(QLatin1Char('|')).toStdString();
}

namespace {

// The same recording, its upload refused once.
class FailedCaptureEndToEnd : public ProcessedNoteEndToEnd {
protected:
    // These tests need a failure arranged before their capture finishes, so they start the
    // recording themselves.
    bool processesInSetUp() const override { return false; }
};

} // namespace

TEST_F(FailedCaptureEndToEnd, ACaptureWhoseUploadFailedIsRetriedOnceFromItsPage)
{
    using namespace KestraneMac;
    // The hook runs when the artifact's id is known and before the capture is finished, the only
    // stretch in which a refusal can be set up for this very path.
    record([&] {
        // The service refuses the recording's upload once, as too large.
        harness->control(QStringLiteral("/__local/failures"),
                         Json{{"method", "POST"},
                              {"path", ("/api/v3/artifacts/" + artifactID + "/multipart-uploads").toStdString()},
                              {"status", 413},
                              {"body", {{"error", "File size exceeds maximum of 104857600 bytes"}}}});
    });
    ASSERT_FALSE(HasFatalFailure());
    // A failed status is not enough, because the app may still be busy with the capture. With the
    // processing ids empty as well, nothing but the button can start the next attempt.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return model().pendingCaptures().size() == 1 && model().pendingCaptures().front().status == PendingCaptureStatus::failed
                   && model().processingIDs().isEmpty();
        },
        60000));
    const PendingCapture failed = model().pendingCaptures().front();
    model().setSelectedItemID(ArtifactListItem::pending(failed).id());
    ArtifactDetailView view(model());
    view.resize(900, 700);
    view.show();
    ASSERT_EQ(view.route(), ArtifactDetailView::Route::pending);
    auto* retry = named<QPushButton>(&view, QStringLiteral("pendingCapture.retry"));
    ASSERT_TRUE(retry && retry->isVisibleTo(&view));
    // The log also holds uploads from before the retry, so only the difference counts: two more
    // successful starts, one for each file.
    const int uploadsBefore = requests({QStringLiteral("method=POST"), QStringLiteral("/multipart-uploads status=201")});

    // Two clicks, one retry: the second meets a disabled button.
    QSignalSpy retrying(&model(), &MacAppModel::retryingCapturesChanged);
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_FALSE(retry->isEnabled());
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().pendingCaptures().empty() && model().processingIDs().isEmpty(); }, 60000));
    // An empty pending list only says that the app has handed everything over. The note itself
    // must also be processed on the service.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"]["status"] == "ready"; }, 60000));
    EXPECT_EQ(retrying.count(), 2) << "one retry started and ended";
    // The recording and its microphone source, each sent once.
    EXPECT_EQ(requests({QStringLiteral("method=POST"), QStringLiteral("/multipart-uploads status=201")}) - uploadsBefore, 2)
        << service->log().toStdString();
    EXPECT_TRUE(harness->alerts.isEmpty()) << harness->alerts.join(QLatin1Char('|')).toStdString();
}

// A living capture whose recording the service could not assemble, retried
// while the next capture records: the retry goes through beside the recording.
TEST_F(FailedCaptureEndToEnd, ALivingCaptureRetriedWhileAnotherRecordsIsProcessed)
{
    using namespace KestraneMac;
    runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
    ASSERT_TRUE(model().isAuthenticated());
    harness->switchLivingCaptures(true);
    // The fault is set before the capture begins, so it is there when the recording session is
    // finished.
    harness->control(QStringLiteral("/__local/recording-sessions/faults"), Json{{"finish", "failed"}});
    model().presentCapture(CaptureMode::microphone);
    capture().setTitle(QStringLiteral("Crane planning"));
    runTask(model().startConfiguredCapture());
    ASSERT_TRUE(capture().phase().is<CapturePhase::Recording>());
    // The id is copied while the capture is active, because the active id belongs to the next
    // capture later on and the failed one is found by this value.
    const QUuid first = *capture().activeID();
    ASSERT_TRUE(toneOnDisk());
    runTask(model().finishCapture());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The pending capture may not exist yet on an early poll, so the optional is tested
            // before its status.
            const auto pending = model().pendingCapture(first);
            return pending && pending->status == PendingCaptureStatus::failed && model().processingIDs().isEmpty();
        },
        60000))
        << service->log().toStdString();
    EXPECT_EQ(model().pendingCapture(first)->lastError, QStringLiteral("The service could not assemble the recording."));

    // The next capture records.
    model().presentCapture(CaptureMode::microphone);
    capture().setTitle(QStringLiteral("Pump room walk"));
    runTask(model().startConfiguredCapture());
    ASSERT_TRUE(capture().phase().is<CapturePhase::Recording>());
    // Makes sure that two captures are in play. Were the id the same, the retry below would
    // concern the running recording itself.
    ASSERT_NE(capture().activeID(), first);

    model().retry(*model().pendingCapture(first));
    // The pending entry disappears once the retry has gone through. The exact count of accepted
    // retry requests then shows that the service was asked once, and the phase check that the
    // running capture was not disturbed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().pendingCapture(first); }, 60000)) << service->log().toStdString();
    const QStringList log = QString::fromUtf8(service->log()).split(QLatin1Char('\n'));
    EXPECT_EQ(log.filter(QStringLiteral("/retry status=200")).size(), 1);
    EXPECT_TRUE(capture().phase().is<CapturePhase::Recording>());
    EXPECT_TRUE(harness->alerts.isEmpty()) << harness->alerts.join(QLatin1Char('|')).toStdString();
    // The second recording has served its purpose and is still running, so it is cancelled before
    // the fixture is torn down.
    runTask(model().cancelCapture());
}

TEST_F(ProcessedNoteEndToEnd, TheHeadingsProjectControlMovesTheNoteAndCreatesAProjectToMoveItInto)
{
    using namespace KestraneMac;
    runTask(model().refresh());
    ASSERT_FALSE(model().projects().empty());
    // A copy, because the list of projects changes when a new one is created below.
    const KestraneProject seeded = model().projects().front();
    ArtifactDetailView view(model());
    view.resize(1000, 800);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.route() == ArtifactDetailView::Route::remote; }, 15000));
    // Asks the service which projects the note is in. A note without the field counts as being in
    // none, so the helper returns an empty list and does not fail.
    auto projectsOfNote = [&] {
        QStringList ids;
        for (const Json& reference : get(QStringLiteral("/api/v3/artifacts/") + artifactID)["artifact"].value("projects", Json::array()))
            ids << QString::fromStdString(reference["projectId"].get<std::string>());
        return ids;
    };
    // Looked up for each use, since the page and its heading may be rebuilt after a move and an
    // old pointer would then be invalid.
    auto control = [&] { return named<ArtifactProjectControl>(view.remoteDetail(), QStringLiteral("artifactProject")); };

    // Moved out of any project, back to the user's own notes.
    QTest::mouseClick(control(), Qt::LeftButton);
    ASSERT_TRUE(control()->projectPicker());
    QTest::mouseClick(named<QPushButton>(control()->projectPicker(), QStringLiteral("projectPicker.myNotes")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return projectsOfNote().isEmpty(); }, 15000));
    // Waits for the control to be enabled again, not only for its text: a click on a disabled
    // control would not open the picker for the next step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return control()->text() == QStringLiteral("Project") && control()->isEnabled(); }, 15000));

    // Moved into a project from the list.
    QTest::mouseClick(control(), Qt::LeftButton);
    ASSERT_TRUE(control()->projectPicker());
    QTest::mouseClick(named<QPushButton>(control()->projectPicker(), QStringLiteral("projectPicker.project.") + seeded.projectId),
                      Qt::LeftButton);
    // The whole list is compared, so the note must be in this project and in no other. The same
    // comparison after the next step shows that it has left this one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return projectsOfNote() == QStringList{seeded.projectId}; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return control()->text() == seeded.name && control()->isEnabled(); }, 15000));

    // A new project made from the sheet, and the note moved out of the old one into it.
    QTest::mouseClick(control(), Qt::LeftButton);
    ASSERT_TRUE(control()->projectPicker());
    QTest::mouseClick(named<QPushButton>(control()->projectPicker(), QStringLiteral("projectPicker.newProject")), Qt::LeftButton);
    ASSERT_TRUE(control()->newProjectSheet());
    // Typed with spaces around it; the project is looked for below under the trimmed name "Crane
    // hire".
    QTest::keyClicks(named<QLineEdit>(control()->newProjectSheet(), QStringLiteral("newProject.name")), QStringLiteral("  Crane hire "));
    QTest::mouseClick(named<QPushButton>(control()->newProjectSheet(), QStringLiteral("newProject.create")), Qt::LeftButton);
    std::optional<KestraneProject> created;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const KestraneProject& project : model().projects()) {
                // The wait fills in the created project as a side effect, and its id is needed
                // next to check where the note went.
                if (project.name == QStringLiteral("Crane hire"))
                    created = project;
            }
            return created.has_value();
        },
        15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return projectsOfNote() == QStringList{created->projectId}; }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return control()->text() == QStringLiteral("Crane hire"); }, 15000));
    EXPECT_TRUE(harness->alerts.isEmpty()) << harness->alerts.join(QLatin1Char('|')).toStdString();
}
