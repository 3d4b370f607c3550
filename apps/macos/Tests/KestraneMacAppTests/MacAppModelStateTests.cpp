// The application model's state: publication rule, derived members, guards,
// link acceptance and the settings mapping.
#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

using KestraneMac::Artifact;
using KestraneMac::ArtifactDetailResponse;
using KestraneMac::ArtifactFilter;
using KestraneMac::CapturePhase;
using KestraneMac::MacAppModel;
using KestraneMac::PendingCapture;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::ModelHarness;
using MacAppModelTestSupport::modelArtifact;

namespace {

// Builds a queue entry for a test. Leaving out serverArtifactID gives a capture that is still
// purely local; passing one stands for a capture whose upload has already produced that artifact
// on the service, which the list has to match up with its own row. createdAt must be ISO 8601
// text, because it also becomes updatedAt and decides where the row sorts.
PendingCapture modelStatePending(const QString& account, const QString& createdAt,
                                 std::optional<QString> serverArtifactID = std::nullopt)
{
    PendingCapture capture;
    // The id is random on each call, so a test that expects a particular row has to build the row
    // id from the returned capture and cannot use a literal.
    capture.id = QUuid::createUuid();
    capture.accountID = account;
    capture.serverArtifactID = std::move(serverArtifactID);
    capture.title = QStringLiteral("Capture");
    capture.createdAt = KestraneMac::CaptureQueueDate::from(QDateTime::fromString(createdAt, Qt::ISODate));
    capture.updatedAt = capture.createdAt;
    return capture;
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// which rows are present.
QStringList modelStateRowIDs(const std::vector<KestraneMac::ArtifactListItem>& rows)
{
    QStringList ids;
    for (const auto& row : rows)
        ids << row.id();
    return ids;
}

// The counterpart for plain artifacts: it yields bare artifact ids in the given order, without the
// prefix that rows of local captures carry.
QStringList modelStateArtifactIDs(const std::vector<Artifact>& artifacts)
{
    QStringList ids;
    for (const auto& artifact : artifacts)
        ids << artifact.artifactId;
    return ids;
}

// GoogleTest constructs a new fixture for each test, so no test sees state left by another. Inside
// one test the table rows do share a single model, which is why each loop sets again the inputs
// its expectation depends on.
class MacAppModelStateTest : public ::testing::Test {
protected:
    // Restores a stored session of `account` (every service call fails).
    void signIn(const QString& account = QStringLiteral("account-a"))
    {
        // The session has to be in the store before bootstrap runs, since bootstrap is what
        // restores it. The ASSERT macros below leave the enclosing function with a plain return,
        // so signIn must keep its void return type.
        harness.storeSession(account);
        runTask(harness.model->bootstrap());
        ASSERT_TRUE(harness.model->isAuthenticated());
        ASSERT_EQ(harness.model->artifactAccountID(), account);
    }
    MacAppModel& model() { return *harness.model; }

    ModelHarness harness;
};

} // namespace

// These starting values are also the baseline for the publication test, where the rows that write
// false, "Connecting…" or the filter all expect no signal because the model already holds them.
TEST_F(MacAppModelStateTest, ANewModelStartsSignedOutAndBootstrapping)
{
    EXPECT_FALSE(model().isAuthenticated());
    EXPECT_TRUE(model().isBootstrapping());
    EXPECT_EQ(model().artifactReadStatus(), QStringLiteral("Connecting…"));
    EXPECT_TRUE(model().shouldSaveRecording());
    EXPECT_EQ(model().destination(), KestraneMac::DesktopDestination::feed);
    EXPECT_EQ(model().artifactFilter(), ArtifactFilter::all);
    EXPECT_EQ(model().liveSyncRetryAt(), MacAppModel::distantPast());
    EXPECT_EQ(model().artifactSessionGeneration(), 0);
    EXPECT_FALSE(model().artifactAccountID());
}

// A setter signals only when the new value differs from the stored one. The exceptions are the
// selected detail, the organisation selection and the parked link: they signal on every write,
// even when nothing replaces nothing.
TEST_F(MacAppModelStateTest, WritesPublishOnlyChangesExceptTheFieldsWithoutEquality)
{
    // The signal is kept as the text that SIGNAL() makes, so rows about different signals fit in
    // one table and the loop can open a spy from it.
    struct Case {
        const char* name;
        const char* signal;
        std::function<void(MacAppModel&)> write;
        int expected;
    };
    const std::vector<Case> cases{
        {"same flag", SIGNAL(isAuthenticatedChanged()), [](MacAppModel& m) { m.setIsAuthenticated(false); }, 0},
        {"new flag", SIGNAL(isLoadingDetailChanged()), [](MacAppModel& m) { m.setIsLoadingDetail(true); }, 1},
        {"same text", SIGNAL(artifactReadStatusChanged()),
         [](MacAppModel& m) { m.setArtifactReadStatus(QStringLiteral("Connecting…")); }, 0},
        {"same enumeration", SIGNAL(artifactFilterChanged()),
         [](MacAppModel& m) { m.setArtifactFilter(ArtifactFilter::all); }, 0},
        {"new list", SIGNAL(artifactsChanged()),
         [](MacAppModel& m) { m.setArtifacts({modelArtifact("a", "note", "2026-01-01T00:00:00Z")}); }, 1},
        {"equal list", SIGNAL(tasksChanged()), [](MacAppModel& m) { m.setTasks({}); }, 0},
        {"detail none over none", SIGNAL(selectedDetailChanged()),
         [](MacAppModel& m) { m.setSelectedDetail(std::nullopt); }, 1},
        {"organisation answer twice", SIGNAL(projectOrganizationSelectionChanged()),
         [](MacAppModel& m) {
             // Both writes store the same empty answer and both must be heard, hence the expected
             // count of 2. A setter that compared values would give 0 here, as the field is empty
             // to begin with.
             m.setProjectOrganizationSelection(std::nullopt);
             m.setProjectOrganizationSelection(std::nullopt);
         },
         2},
        {"parked link none over none", SIGNAL(pendingSharedArtifactLinkChanged()),
         [](MacAppModel& m) { m.setPendingSharedArtifactLink(std::nullopt); }, 1},
        {"detail edited in place", SIGNAL(selectedDetailChanged()),
         [](MacAppModel& m) {
             // The callback gets the stored optional by reference and changes it twice, creating
             // the detail and then setting its title. The edit is published once as a whole, so
             // the expected count is 1 and not 2.
             m.editSelectedDetail([](auto& detail) {
                 detail.emplace();
                 detail->artifact.title = QStringLiteral("Edited");
             });
         },
         1},
    };
    // The rows run in order on one model, so a "same value" row relies on no earlier row having
    // changed that field. Each spy is opened just before its own write and counts nothing from
    // previous rows. A row that expects 0 needs an exact signal name, because a spy on an unknown
    // signal also counts 0.
    for (const Case& c : cases) {
        QSignalSpy spy(&model(), c.signal);
        c.write(model());
        EXPECT_EQ(spy.count(), c.expected) << c.name;
    }
    // Opened after the loop so that the detail writes above are not counted. The last row left a
    // detail in place, so this edit really removes something, and the notice that comes ahead of
    // the change must be given exactly once.
    QSignalSpy before(&model(), SIGNAL(selectedDetailAboutToChange()));
    model().editSelectedDetail([](auto& detail) { detail.reset(); });
    EXPECT_EQ(before.count(), 1);
}

// Derived members have no setter of their own; they must signal when something they are computed
// from changes, whether that is a model field or a collaborator. The spies stay open for the whole
// test, so every count is a running total.
TEST_F(MacAppModelStateTest, DerivedMembersSignalWhenAnInputChanges)
{
    QSignalSpy listItems(&model(), SIGNAL(listItemsChanged()));
    QSignalSpy selected(&model(), SIGNAL(selectedItemChanged()));
    QSignalSpy visibleCapture(&model(), SIGNAL(hasVisibleActiveCaptureChanged()));
    QSignalSpy safety(&model(), SIGNAL(terminationSafetyChanged()));
    QSignalSpy quitMessage(&model(), SIGNAL(blockedTerminationMessageChanged()));

    model().setArtifactFilter(ArtifactFilter::calls);
    EXPECT_EQ(listItems.count(), 1);
    // The expected 2 covers the filter change as well as this selection, since the spy was opened
    // before both.
    model().setSelectedItemID(QStringLiteral("x"));
    EXPECT_EQ(selected.count(), 2);
    harness.capture->setPhase(CapturePhase::Recording{QDateTime::currentDateTimeUtc(), 0});
    EXPECT_EQ(visibleCapture.count(), 1);
    EXPECT_EQ(safety.count(), 1);
    // The flag is a plain field on the test phone, so changed() has to follow to let the model
    // know. The total of 2 for the quit message includes the earlier change of capture phase.
    harness.phone->activeCall = true;
    harness.phone->changed();
    EXPECT_EQ(quitMessage.count(), 2);
    harness.assistant->setVoice(true);
    EXPECT_EQ(quitMessage.count(), 3);
}

// The shown transcript combines the partial segments with those of the meeting state, and its
// signal follows the combined result, not each write to either source.
TEST_F(MacAppModelStateTest, TheLiveTranscriptSignalsWhenItsSegmentsChange)
{
    QSignalSpy segments(&model(), SIGNAL(liveMeetingTranscriptSegmentsChanged()));
    const auto segment = [](const char* id, const char* text, std::int64_t startMs) {
        KestraneMac::ArtifactTranscriptSegment s;
        s.segmentId = QString::fromLatin1(id);
        s.text = QString::fromLatin1(text);
        s.startMs = startMs;
        // Each segment lasts 900 ms, so "a" covers 0 to 900 and "b" 1000 to 1900, and the two do
        // not overlap.
        s.endMs = startMs + 900;
        return s;
    };
    // A partial segment arrives, then the state that confirms it.
    model().setLiveMeetingPartialSegments({segment("a", "Pour the slab", 0)});
    EXPECT_EQ(segments.count(), 1);
    ASSERT_EQ(model().liveMeetingTranscriptSegments().size(), 1u);
    KestraneMac::LiveMeetingState state;
    state.artifactId = QStringLiteral("art");
    state.revision = 1;
    // Segment "a" is now both a partial and part of the state. It must appear once, so the
    // combined list has 2 segments and not 3.
    state.transcriptSegments = {segment("a", "Pour the slab", 0), segment("b", "on Friday", 1000)};
    model().setLiveMeetingState(state);
    EXPECT_EQ(segments.count(), 2);
    EXPECT_EQ(model().liveMeetingTranscriptSegments().size(), 2u);
    // A new revision with the same segments changes no segment: no signal.
    state.revision = 2;
    // Only the revision differs, so the state itself is new but the combined segments are equal to
    // the previous ones and the count stays at 2.
    model().setLiveMeetingState(state);
    EXPECT_EQ(segments.count(), 2);
    // The partial the state already holds goes: the segments stay as they were.
    model().setLiveMeetingPartialSegments({});
    EXPECT_EQ(segments.count(), 2);
    // With the partials already gone, the state was the last source of segments. Clearing it
    // empties the transcript, which is a real change and brings the third signal.
    model().setLiveMeetingState(std::nullopt);
    EXPECT_EQ(segments.count(), 3);
    EXPECT_TRUE(model().liveMeetingTranscriptSegments().empty());
}

// Local captures and service artifacts share one list, newest first. Archived artifacts are left
// out, and so is an artifact made by a capture that is still queued, because the capture's own row
// stands for it.
TEST_F(MacAppModelStateTest, ListRowsFollowTheFilterArchiveAndLocalCaptures)
{
    signIn();
    const PendingCapture local = modelStatePending(QStringLiteral("account-a"), QStringLiteral("2026-03-05T00:00:00Z"));
    // This capture names "made" as its artifact. Both are supplied, and only the capture's row may
    // show, at the capture's own date of 1 March and not at the artifact's 6 March.
    const PendingCapture uploading =
        modelStatePending(QStringLiteral("account-a"), QStringLiteral("2026-03-01T00:00:00Z"), QStringLiteral("made"));
    model().setPendingCaptures({local, uploading});
    model().setArtifacts({
        modelArtifact("rec", "audio_recording", "2026-03-04T00:00:00Z"),
        modelArtifact("call", "call_recording", "2026-03-03T00:00:00Z"),
        modelArtifact("photo", "photo", "2026-03-02T00:00:00Z"),
        modelArtifact("made", "audio_recording", "2026-03-06T00:00:00Z"),
        modelArtifact("doc", "document", "2026-02-01T00:00:00Z"),
        modelArtifact("old", "note", "2026-03-07T00:00:00Z", {QStringLiteral("archived")}),
    });
    // A local row id is "local-" followed by the UUID in upper case. The live notes id uses lower
    // case, so the two forms are not interchangeable.
    const QString localID = QStringLiteral("local-") + KestraneFoundation::upperUUIDString(local.id);
    const QString uploadingID = QStringLiteral("local-") + KestraneFoundation::upperUUIDString(uploading.id);

    // Under the filter all the dates run 5, 4, 3, 2 and 1 March, then 1 February. "old" (7 March)
    // and "made" (6 March) would lead the list if they were not held back. The captures filter
    // takes local captures and audio recordings but not call recordings; the calls and photos
    // filters take no local capture.
    const std::vector<std::pair<ArtifactFilter, QStringList>> table{
        {ArtifactFilter::all, {localID, QStringLiteral("rec"), QStringLiteral("call"), QStringLiteral("photo"), uploadingID,
                               QStringLiteral("doc")}},
        {ArtifactFilter::captures, {localID, QStringLiteral("rec"), uploadingID}},
        {ArtifactFilter::calls, {QStringLiteral("call")}},
        {ArtifactFilter::photos, {QStringLiteral("photo")}},
    };
    for (const auto& [filter, expected] : table) {
        model().setArtifactFilter(filter);
        EXPECT_EQ(modelStateRowIDs(model().listItems()), expected) << KestraneMac::rawValue(filter).toStdString();
    }
    EXPECT_EQ(modelStateArtifactIDs(model().archivedArtifacts()), QStringList{QStringLiteral("old")});
    EXPECT_EQ(modelStateArtifactIDs(model().documents()), QStringList{QStringLiteral("doc")});
    EXPECT_FALSE(modelStateArtifactIDs(model().feedArtifacts()).contains(QStringLiteral("old")));

    // Once the capture leaves the queue, the artifact it made is listed.
    model().setPendingCaptures({local});
    // The loop ended on the photos filter, which would hide "made" as an audio recording whatever
    // the queue held, so the filter has to go back to all first.
    model().setArtifactFilter(ArtifactFilter::all);
    EXPECT_TRUE(modelStateRowIDs(model().listItems()).contains(QStringLiteral("made")));
}

// No artifacts or queued captures are set, so the list holds one row or none, depending on the
// finishing capture alone. It is listed when the user is signed in and the capture's owner equals
// the session's account; a capture without an owner belongs to nobody and stays hidden.
TEST_F(MacAppModelStateTest, AFinishingCaptureIsListedOnlyForTheSignedInOwner)
{
    signIn();
    const struct {
        const char* name;
        std::optional<QString> owner;
        bool signedIn;
        bool listed;
    } table[] = {
        {"own capture", QStringLiteral("account-a"), true, true},
        {"another account", QStringLiteral("account-b"), true, false},
        {"no account", std::nullopt, true, false},
        {"signed out", QStringLiteral("account-a"), false, false},
    };
    for (const auto& c : table) {
        PendingCapture finishing = modelStatePending(QStringLiteral("x"), QStringLiteral("2026-01-01T00:00:00Z"));
        // The helper takes a plain account string, so the owner is replaced here to allow the row
        // that has none.
        finishing.accountID = c.owner;
        model().setFinishingCapture(finishing);
        model().setIsAuthenticated(c.signedIn);
        EXPECT_EQ(model().listItems().size(), c.listed ? 1u : 0u) << c.name;
    }
}

// The selected id may belong to a list row, a project note or the detail on show, and each of them
// must yield an item. An id found in none, such as "gone", gives no item, just as an empty
// selection does.
TEST_F(MacAppModelStateTest, TheSelectedRowFallsBackToTheProjectNotesAndTheShownDetail)
{
    model().setArtifacts({modelArtifact("a", "photo", "2026-01-02T00:00:00Z")});
    model().setProjectArtifacts({modelArtifact("p", "call_recording", "2026-01-01T00:00:00Z")});
    model().setArtifactFilter(ArtifactFilter::photos);
    // A recording without a summary: the list leaves it out, its page stays.
    ArtifactDetailResponse shown;
    shown.artifact = modelArtifact("shown", "audio_recording", "2026-01-03T00:00:00Z");
    // The empty summary is what keeps this recording out of the list; the assertion below confirms
    // it, so the "shown" row can only be answered from the detail.
    shown.artifact.processing->summary = QString();
    ASSERT_FALSE(shown.artifact.isVisibleInNativeHome());
    model().setSelectedDetail(shown);
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> table{
        {std::nullopt, std::nullopt},
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("p"), QStringLiteral("p")},
        {QStringLiteral("shown"), QStringLiteral("shown")},
        {QStringLiteral("gone"), std::nullopt},
    };
    for (const auto& [selected, expected] : table) {
        model().setSelectedItemID(selected);
        const auto item = model().selectedItem();
        EXPECT_EQ(item ? std::optional(item->id()) : std::nullopt, expected);
    }
}

// Of six artifacts three remain, newest first: 3, 2 and 1 January. The photo has the wrong type,
// "linked" is already among the project's notes and "archived" is archived. All three are newer
// than the expected rows, so any one let through would come first. One kept time has fractional
// seconds and must sort together with whole ones.
TEST_F(MacAppModelStateTest, AssignableMeetingsLeaveOutArchivedOtherTypesAndProjectNotes)
{
    model().setArtifacts({
        modelArtifact("older", "note", "2026-01-01T00:00:00Z"),
        modelArtifact("photo", "photo", "2026-01-05T00:00:00Z"),
        modelArtifact("linked", "call_recording", "2026-01-04T00:00:00Z"),
        modelArtifact("newer", "call_recording", "2026-01-03T00:00:00.500Z"),
        modelArtifact("archived", "audio_recording", "2026-01-06T00:00:00Z", {QStringLiteral("archived")}),
        modelArtifact("middle", "audio_recording", "2026-01-02T00:00:00Z"),
    });
    model().setProjectArtifacts({modelArtifact("linked", "call_recording", "2026-01-04T00:00:00Z")});
    EXPECT_EQ(modelStateArtifactIDs(model().assignableProjectMeetings()),
              (QStringList{QStringLiteral("newer"), QStringLiteral("middle"), QStringLiteral("older")}));
}

// Recording and paused count as active; preparing, finalizing and failed do not. The last row is
// recording too, so the foreign owner alone makes it invisible.
TEST_F(MacAppModelStateTest, AVisibleActiveCaptureNeedsThisSessionAndARecordingPhase)
{
    signIn();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const struct {
        const char* name;
        CapturePhase phase;
        std::optional<QString> owner;
        bool visible;
    } table[] = {
        {"recording", CapturePhase::Recording{now, 0}, QStringLiteral("account-a"), true},
        {"paused", CapturePhase::Paused{now, now, 0}, QStringLiteral("account-a"), true},
        {"preparing", CapturePhase::Preparing{}, QStringLiteral("account-a"), false},
        {"finalizing", CapturePhase::Finalizing{}, QStringLiteral("account-a"), false},
        {"failed", CapturePhase::Failed{QStringLiteral("x")}, QStringLiteral("account-a"), false},
        {"another account's", CapturePhase::Recording{now, 0}, QStringLiteral("account-b"), false},
    };
    for (const auto& c : table) {
        harness.capture->setPhase(c.phase);
        model().setActiveCaptureAccountID(c.owner);
        EXPECT_EQ(model().hasVisibleActiveCapture(), c.visible) << c.name;
    }
}

// When several things block at once, the message names one by priority: the assistant's voice
// conversation, then the call, then the capture. Ringing during a voice conversation therefore
// gives the voice text. The capture text is also the fallback when nothing blocks, so a caller
// must ask canTerminateSafely first and not judge by the message.
TEST_F(MacAppModelStateTest, GuardsNameWhatBlocksQuittingAndUpdating)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString voiceQuit = QStringLiteral("End the Assistant voice conversation before quitting Kestrane.");
    const QString callQuit = QStringLiteral("End or dismiss the call before quitting Kestrane.");
    const QString captureQuit = QStringLiteral("Finish or discard the current capture before quitting Kestrane.");
    const QString voiceUpdate = QStringLiteral("End the Assistant voice conversation first.");
    const QString callUpdate = QStringLiteral("End or dismiss the active call first.");
    const QString captureUpdate = QStringLiteral("Finish or discard the active capture first.");
    const struct {
        const char* name;
        CapturePhase phase;
        // The rows are filled by position: these six flags in this order, then canTerminate.
        // Adding or moving a flag means changing every row.
        bool call, incoming, ringing, bridging, voice, meetingVoice;
        bool canTerminate;
        QString quit, update;
    } table[] = {
        {"nothing", CapturePhase::Idle{}, false, false, false, false, false, false, true, captureQuit, captureUpdate},
        {"queued", CapturePhase::Queued{QUuid::createUuid()}, false, false, false, false, false, false, true, captureQuit,
         captureUpdate},
        {"failed", CapturePhase::Failed{QStringLiteral("x")}, false, false, false, false, false, false, true, captureQuit,
         captureUpdate},
        {"recording", CapturePhase::Recording{now, 0}, false, false, false, false, false, false, false, captureQuit,
         captureUpdate},
        {"paused", CapturePhase::Paused{now, now, 0}, false, false, false, false, false, false, false, captureQuit,
         captureUpdate},
        {"preparing", CapturePhase::Preparing{}, false, false, false, false, false, false, false, captureQuit, captureUpdate},
        {"finalizing", CapturePhase::Finalizing{}, false, false, false, false, false, false, false, captureQuit,
         captureUpdate},
        {"cancelling", CapturePhase::Cancelling{}, false, false, false, false, false, false, false, captureQuit,
         captureUpdate},
        {"recording during a call", CapturePhase::Recording{now, 0}, true, false, false, false, false, false, false,
         callQuit, callUpdate},
        {"parked call", CapturePhase::Idle{}, false, true, false, false, false, false, false, callQuit, callUpdate},
        {"ringing", CapturePhase::Idle{}, false, false, true, false, false, false, false, callQuit, callUpdate},
        {"bridging", CapturePhase::Idle{}, false, false, false, true, false, false, false, callQuit, callUpdate},
        {"voice and ringing", CapturePhase::Idle{}, false, false, true, false, true, false, false, voiceQuit, voiceUpdate},
        {"meeting assistant voice", CapturePhase::Idle{}, false, false, false, false, false, true, true, captureQuit,
         captureUpdate},
    };
    for (const auto& c : table) {
        harness.capture->setPhase(c.phase);
        harness.phone->activeCall = c.call;
        harness.phone->pendingIncoming = c.incoming;
        harness.phone->ringing = c.ringing;
        harness.phone->bridging = c.bridging;
        // The flags are set directly, with no change notice, so the getters below must work out
        // their answers from the collaborators at the moment they are called. A voice conversation
        // in the meeting assistant does not block quitting, unlike one in the main assistant.
        harness.assistant->voice = c.voice;
        harness.meetingAssistant->voice = c.meetingVoice;
        EXPECT_EQ(model().terminationSafety().canTerminateSafely(), c.canTerminate) << c.name;
        EXPECT_EQ(model().blockedTerminationMessage(), c.quit) << c.name;
        EXPECT_EQ(model().blockedUpdateMessage(), c.update) << c.name;
    }
}

// The expected values come in two kinds. The first two always have an answer: saving captures
// defaults to true, saving calls to false. The last two pass on the first and second settings as
// given, so an absent setting stays absent. For example, only the first setting given, as false,
// maps to false, false, false and nothing.
TEST_F(MacAppModelStateTest, RecordingSettingsMapOntoTheModelPhoneAndDocuments)
{
    using Recording = KestraneMac::UserSettingsResponse::Settings::Recording;
    using Mapping = MacAppModel::RecordingSettingsMapping;
    const auto settings = [](std::optional<Recording> recording) {
        KestraneMac::UserSettingsResponse response;
        response.settings.recording = recording;
        return response;
    };
    const struct {
        const char* name;
        std::optional<Recording> recording;
        Mapping expected;
    } table[] = {
        {"no recording object", std::nullopt, {true, false, std::nullopt, std::nullopt}},
        {"empty recording object", Recording{}, {true, false, std::nullopt, std::nullopt}},
        {"capture recordings off", Recording{false, std::nullopt, std::nullopt}, {false, false, false, std::nullopt}},
        {"call recordings on", Recording{std::nullopt, std::nullopt, true}, {true, true, std::nullopt, std::nullopt}},
        {"all given", Recording{true, true, false}, {true, false, true, true}},
    };
    for (const auto& c : table)
        EXPECT_EQ(MacAppModel::recordingSettingsMapping(settings(c.recording)), c.expected) << c.name;
}

// Names compare without regard to case, and digits compare as numbers: "site 2" comes before "Site
// 10" because 2 is less than 10, although plain text order would put the "1" first. "Alpha" and
// "alpha" come out in the order they went in.
TEST_F(MacAppModelStateTest, ProjectsSortByNameWithNumbersByValue)
{
    const auto project = [](const char* id, const char* name) {
        KestraneMac::KestraneProject p;
        p.projectId = QString::fromLatin1(id);
        p.name = QString::fromLatin1(name);
        return p;
    };
    const auto sorted = MacAppModel::sortedProjects(
        {project("1", "Site 10"), project("2", "site 2"), project("3", "Alpha"), project("4", "alpha")});
    QStringList ids;
    for (const auto& p : sorted)
        ids << p.projectId;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("1")}));
}

TEST_F(MacAppModelStateTest, TheLivingCaptureIdentityAndLiveNotesCapture)
{
    const QUuid active = QUuid::createUuid();
    EXPECT_FALSE(model().liveNotesCaptureID());
    harness.capture->setActiveID(active);
    EXPECT_EQ(model().liveNotesCaptureID(), KestraneFoundation::lowerUUIDString(active));
    const QUuid planned = QUuid::createUuid();
    // The active capture id is still set at this point, so the next check shows that the plan's
    // capture takes precedence over it.
    model().setActiveRecordingPlan(
        KestraneMac::CaptureRecordingPlan::continuation(planned, QStringLiteral("art"), QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(model().liveNotesCaptureID(), KestraneFoundation::lowerUUIDString(planned));

    // The identity needs the living captures setting together with either a recording plan or a
    // continuation intent. Here the plan exists but the setting is still off.
    EXPECT_FALSE(model().hasPinnedLivingCaptureIdentity());
    model().setLivingCapturesEnabled(true);
    EXPECT_TRUE(model().hasPinnedLivingCaptureIdentity());
    // The capture's active id remains, yet the identity is gone: an active capture alone does not
    // pin it. The intent set next does so without a plan.
    model().setActiveRecordingPlan(std::nullopt);
    EXPECT_FALSE(model().hasPinnedLivingCaptureIdentity());
    model().setContinuationIntent(KestraneMac::CaptureContinuationIntent{planned, QStringLiteral("art")});
    EXPECT_TRUE(model().hasPinnedLivingCaptureIdentity());
}

// A link is taken when the scheme is https, the host is one of the service's two, the path is the
// share path and the token is 32 to 256 characters of the base64url alphabet.
TEST_F(MacAppModelStateTest, OnlyHttpsShareLinksOfTheServiceHostsAreTaken)
{
    // Exactly the shortest accepted length. The refused rows that use it therefore fail only for
    // their scheme, host or path. Likewise 31 letters and a plus make 32 characters, so the plus
    // alone is to blame, and "aZ09-_" with 26 more is again 32.
    const QString token32 = QString(32, QLatin1Char('A'));
    const struct {
        const char* name;
        QString url;
        bool taken;
    } table[] = {
        {"share link", QStringLiteral("https://app.kestrane.test/share/artifacts/") + token32, true},
        {"second host", QStringLiteral("https://share.kestrane.test/share/artifacts/") + token32, true},
        {"base64url alphabet", QStringLiteral("https://app.kestrane.test/share/artifacts/aZ09-_") + QString(26, 'x'), true},
        {"256 characters", QStringLiteral("https://app.kestrane.test/share/artifacts/") + QString(256, 'b'), true},
        {"257 characters", QStringLiteral("https://app.kestrane.test/share/artifacts/") + QString(257, 'b'), false},
        {"31 characters", QStringLiteral("https://app.kestrane.test/share/artifacts/") + QString(31, 'b'), false},
        {"empty token", QStringLiteral("https://app.kestrane.test/share/artifacts/"), false},
        {"plus in token", QStringLiteral("https://app.kestrane.test/share/artifacts/") + QString(31, 'b') + "+", false},
        {"slash in token", QStringLiteral("https://app.kestrane.test/share/artifacts/") + QString(16, 'b') + "/" + QString(16, 'b'),
         false},
        {"http", QStringLiteral("http://app.kestrane.test/share/artifacts/") + token32, false},
        {"custom scheme", QStringLiteral("kestrane://app.kestrane.test/share/artifacts/") + token32, false},
        {"other host", QStringLiteral("https://evil.example/share/artifacts/") + token32, false},
        {"other path", QStringLiteral("https://app.kestrane.test/artifacts/") + token32, false},
    };
    for (const auto& c : table) {
        // Cleared for each row, or a link parked by an accepted row would still be there when a
        // refused one is checked. The model is signed out in this test, so an accepted link stays
        // parked and can be seen.
        model().setPendingSharedArtifactLink(std::nullopt);
        EXPECT_EQ(model().handleSharedArtifactURL(QUrl(c.url)), c.taken) << c.name;
        EXPECT_EQ(model().pendingSharedArtifactLink().has_value(), c.taken) << c.name;
    }
}
