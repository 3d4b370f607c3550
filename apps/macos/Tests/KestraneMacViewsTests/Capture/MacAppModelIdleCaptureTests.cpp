// A living capture created while nothing records, through the model's
// verbs, the account's real document domain and the built local service; then
// recorded from the meeting workspace on a real coordinator.
#include <KestraneMacTestSupport/LifecycleTestSupport.h>
#include <KestraneMac/Capture/MicrophoneRecorder.h>
#include <KestraneMacTestSupport/DocumentDomainModelFixture.h>

#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/IdleCaptureCreation.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>
#include <KestraneMac/Views/Capture/MacAppModelCaptureScreens.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/AudioFixtures.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

using KestraneDocuments::CreateLivingCaptureRequest;
using KestraneFoundation::Json;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;

// 23:30 UTC on 1 March is already 08:30 on 2 March in Tokyo (UTC+9), so a reporting date worked
// out in the wrong zone comes out a day early.
const QDateTime idleCaptureLateEvening(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC);

// Adds two shortcuts to the document domain fixture: one writes a type choice into the selection,
// the other reads back the request that the account's creation accepted. The tests can then check
// the request itself and not only what the model shows afterwards.
class MacAppModelIdleCapture : public MacAppModelTestSupport::DocumentDomainModelFixture {
protected:
    // What the capture setup writes when the user picks a document type.
    void chooseDocumentType(const QUuid& definition, const QUuid& version, const QString& name)
    {
        selection().setActionDefinitionID(definition);
        selection().setActionVersionID(version);
        selection().setDocumentTitle(name);
    }

    // Gives nullopt both when the account has no creation, as after sign-out, and when the
    // creation holds no accepted request, so one ASSERT_TRUE in a test covers both.
    std::optional<CreateLivingCaptureRequest> acceptedRequest() const
    {
        return domain->idleCreation() ? domain->idleCreation()->acceptedRequest() : std::nullopt;
    }
};

// One row of the request test: first what the user enters, then what the request must carry. A
// reporting field of nullopt means the request must leave it out.
struct IdleCaptureRequestCase {
    const char* name;
    const char* typedTitle;
    bool chooseType;
    bool customDate;
    const char* title;
    std::optional<QString> reportingDate;
    std::optional<QString> reportingTimezone;
};

} // namespace

// The title is the typed one with its outer white space removed, else the name of the chosen type,
// else "Capture". A reporting date and time zone are sent only when a type and a custom date are
// both chosen.
TEST_F(MacAppModelIdleCapture, TheCreateRequestFollowsTheTitleAndTheLivingChoice)
{
    signInWithLivingCaptures();
    const CatalogType type = catalogType(0);
    const QUuid definition = type.definition;
    const QUuid version = type.version;
    // A title of one space counts as no title, so the third row falls back to "Daily log". The
    // second and fourth rows differ only in the type: the same custom date is dropped without one
    // and sent with one.
    const std::vector<IdleCaptureRequestCase> cases{
        {"typed title, ordinary", "  Yard check \n", false, false, "Yard check", std::nullopt, std::nullopt},
        {"no title, ordinary, custom date", "", false, true, "Capture", std::nullopt, std::nullopt},
        {"no title, a type", " ", true, false, "Daily log", std::nullopt, std::nullopt},
        {"no title, a type, custom date", "", true, true, "Daily log", QStringLiteral("2024-03-02"),
         QStringLiteral("Asia/Tokyo")},
    };
    for (const IdleCaptureRequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        model().presentCapture(CaptureMode::meeting);
        ASSERT_TRUE(model().isCapturePresented());
        capture().setTitle(QString::fromUtf8(c.typedTitle));
        if (c.chooseType)
            chooseDocumentType(definition, version, QStringLiteral("Daily log"));
        // The date and zone are filled in for every row, so only the custom date switch and the
        // missing type can keep them out of the request.
        selection().setUsesCustomReportingDate(c.customDate);
        selection().setReportingDate(idleCaptureLateEvening);
        selection().setReportingTimezone(QStringLiteral("Asia/Tokyo"));

        runTask(model().openConfiguredCapture());
        const std::optional<CreateLivingCaptureRequest> sent = acceptedRequest();
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->title, QString::fromUtf8(c.title));
        EXPECT_EQ(sent->actionVersionId, c.chooseType ? std::optional<QUuid>(version) : std::nullopt);
        EXPECT_EQ(sent->reportingDate, c.reportingDate);
        EXPECT_EQ(sent->reportingTimezone, c.reportingTimezone);
        EXPECT_EQ(sent->executionPolicyVersion, 2) << "unified capture is on with living captures";
        // The workspace opens for the new capture, titled as it was created.
        EXPECT_FALSE(model().isCapturePresented());
        EXPECT_TRUE(model().isMeetingWorkspacePresented());
        ASSERT_TRUE(model().continuationIntent());
        EXPECT_EQ(model().continuationIntent()->captureID, sent->captureId);
        EXPECT_EQ(capture().title(), QString::fromUtf8(c.title));
    }
}

// Once a request has been accepted, it outlives a retryable failure and wins over later edits. The
// retry sends it unchanged, and the model's title and type choice are then set back to match it.
TEST_F(MacAppModelIdleCapture, AKeptRequestIsWhatTheWorkspaceAndTheChoiceTakeAfterARetry)
{
    signInWithLivingCaptures();
    KestraneMac::MacAppModelCaptureScreens screens(model());
    ASSERT_TRUE(screens.idleCreation()) << "the sheet sees the account's creation";
    // Connected before the first attempt so that no change is missed. The count is checked with
    // "at least", since further notifications do no harm.
    QSignalSpy screenChanges(&screens, &KestraneMac::CaptureScreenModel::idleCreationChanged);

    const CatalogType first = catalogType(0);
    const QUuid firstVersion = first.version;
    model().presentCapture(CaptureMode::meeting);
    capture().setTitle(QStringLiteral("Plan A"));
    chooseDocumentType(first.definition, firstVersion, QStringLiteral("Daily log"));
    // A failure that may cure itself keeps the request for the next attempt.
    inject(Json{{"method", "POST"}, {"path", "/api/v4/captures"}, {"status", 503}});
    // Nothing clears the injected 503 before the retry, which has to succeed, so the test relies
    // on the fault being used up by this attempt.
    runTask(model().openConfiguredCapture());
    EXPECT_TRUE(model().isCapturePresented()) << "the sheet stays with the failure";
    ASSERT_TRUE(screens.idleCreation()->failureMessage);
    EXPECT_EQ(*screens.idleCreation()->failureMessage, KestraneDocuments::message(KestraneDocuments::DocumentFailure::retryable));
    EXPECT_GE(screenChanges.count(), 2) << "busy and the failure reach the sheet";

    // The user changes everything and tries again: the first request is sent.
    capture().setTitle(QStringLiteral("Plan B"));
    // This must be another type than the first; with the same one, the version check below
    // couldn't tell a restored choice from an edited one.
    const CatalogType second = catalogType(1);
    chooseDocumentType(second.definition, second.version, QStringLiteral("Field task"));
    runTask(model().openConfiguredCapture());
    ASSERT_TRUE(acceptedRequest());
    EXPECT_EQ(acceptedRequest()->title, QStringLiteral("Plan A"));
    EXPECT_EQ(selection().actionVersionID(), firstVersion);
    EXPECT_EQ(capture().title(), QStringLiteral("Plan A"));
    EXPECT_TRUE(model().isMeetingWorkspacePresented());
    EXPECT_FALSE(screens.idleCreation()->failureMessage);
    // Counted through the API and not in the model: one "Plan A" shows that the failure and the
    // retry together left a single note, and no "Plan B" shows that the edited title wasn't used.
    EXPECT_EQ(KestraneMacTests::notesTitled(*harness->api, QStringLiteral("Plan A")), 1);
    EXPECT_EQ(KestraneMacTests::notesTitled(*harness->api, QStringLiteral("Plan B")), 0);
}

// Leaves a creation half done, asks for a second setup in another mode, and checks that the model
// ignores it until the first has finished.
TEST_F(MacAppModelIdleCapture, TheSetupIsNotOpenedAgainWhileACreationRuns)
{
    signInWithLivingCaptures();
    model().presentCapture(CaptureMode::meeting);
    const CatalogType type = catalogType(0);
    const QUuid definition = type.definition;
    const QUuid version = type.version;
    chooseDocumentType(definition, version, QStringLiteral("Daily log"));
    // No event is handled before the checks below, so the create cannot
    // have been answered yet.
    QCoro::Task<void> opening = model().openConfiguredCapture();
    // A QCoro task starts running when it is called and returns at its first suspension, so the
    // creation is already busy although nothing has been awaited.
    ASSERT_TRUE(model().idleCreation()->busy());

    // A second setup would reset the choice and the mode under the running creation.
    model().presentCapture(CaptureMode::microphone);
    EXPECT_EQ(capture().mode(), CaptureMode::meeting);
    EXPECT_EQ(selection().actionVersionID(), version);

    // The task started above is moved in and run to its end, which shows that the refused setup
    // did not disturb the creation.
    runTask(std::move(opening));
    EXPECT_TRUE(model().isMeetingWorkspacePresented());
    EXPECT_EQ(selection().actionVersionID(), version);
}

TEST_F(MacAppModelIdleCapture, SignOutResetsTheChoiceAndEndsTheAccountsCreation)
{
    signInWithLivingCaptures();
    KestraneMac::MacAppModelCaptureScreens screens(model());
    // Holding a shared pointer keeps the old creation alive after the domain drops it. It can
    // still be asked whether it is active, and the later comparison with the new creation can't be
    // fooled by a reused address.
    const std::shared_ptr<KestraneMac::IdleCaptureCreation> creation = domain->idleCreation();
    ASSERT_TRUE(creation);
    // Random IDs are enough here because no capture is created; the choice only has to exist so
    // that sign-out can reset it.
    chooseDocumentType(QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("Daily log"));
    selection().setUsesCustomReportingDate(true);

    runTask(model().logout());
    // Polled for up to 10 seconds, so the test doesn't depend on the domain having let go of its
    // creation by the time the logout task ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !domain->idleCreation(); }, 10000));
    EXPECT_FALSE(creation->isActive());
    EXPECT_EQ(model().idleCreation(), nullptr);
    EXPECT_FALSE(screens.idleCreation());
    // The selection must return to its starting values as well, or the next account would begin
    // with the type and custom date of the last one.
    EXPECT_FALSE(selection().actionVersionID());
    EXPECT_FALSE(selection().actionDefinitionID());
    EXPECT_EQ(selection().documentTitle(), QStringLiteral("Ordinary capture"));
    EXPECT_FALSE(selection().usesCustomReportingDate());

    // The next sign-in gets a creation of its own, and the sheet follows it.
    signInWithLivingCaptures();
    EXPECT_NE(domain->idleCreation(), creation);
    EXPECT_TRUE(screens.idleCreation());
}

// Runs the whole path: create from idle, record a tone, finish, then ask the service what it
// holds. The artifact and capture IDs from the continuation intent tie these steps together.
TEST_F(MacAppModelIdleCapture, ALivingCaptureCreatedFromIdleIsRecordedUnderItsChosenType)
{
    signInWithLivingCaptures();
    // A document type of the account's catalog.
    const Json action = get(QStringLiteral("/api/v4/actions"))["actions"][0];
    // Definition and version come from the same catalog entry, and the version is its current one,
    // which the service must later report as pinned.
    const QUuid definition = *KestraneFoundation::parseUUID(QString::fromStdString(action["id"].get<std::string>()));
    const QUuid version =
        *KestraneFoundation::parseUUID(QString::fromStdString(action["currentVersion"]["id"].get<std::string>()));
    const QString name = QString::fromStdString(action["name"].get<std::string>());

    model().presentCapture(CaptureMode::microphone);
    // With an empty title the capture takes the name of the type, which is why the notes are
    // counted under that name at the end.
    capture().setTitle(QString());
    chooseDocumentType(definition, version, name);
    runTask(model().openConfiguredCapture());
    ASSERT_TRUE(model().continuationIntent());
    // Both IDs are copied before recording starts, since later checks need them: the artifact ID
    // for the pinned action and the live meeting, the capture ID for the sessions.
    const QString artifactID = model().continuationIntent()->artifact;
    const QUuid captureID = model().continuationIntent()->captureID;
    EXPECT_EQ(capture().title(), name);
    // The service pinned the chosen version to the new capture.
    const Json pinned = get(QStringLiteral("/api/v4/artifacts/%1/action").arg(artifactID));
    ASSERT_TRUE(pinned.is_object()) << pinned.dump();
    EXPECT_EQ(KestraneFoundation::parseUUID(QString::fromStdString(pinned["version"]["id"].get<std::string>())), version);

    // Recording continues the created capture: one begin, no second create.
    // The tone plays from here, long enough for a slow start to hear it.
    audio.microphoneSink.startPlaying(KestraneTestSupport::PulseAudioTestSound::tone(440, 60));
    runTask(model().startConfiguredCapture());
    ASSERT_TRUE(capture().phase().is<CapturePhase::Recording>());
    ASSERT_TRUE(audio.waitUntilRecordingWrites());
    // The live meeting must belong to the artifact created earlier; another ID here would mean
    // that recording had started a capture of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().liveMeetingArtifactID() == artifactID; }, 15000));
    // Some of the tone reaches the recording before it finishes: counted in
    // the microphone's level reports that carry it, not in wall time.
    KestraneMac::MicrophoneRecorder& microphone = audio.coordinator->microphone();
    int heard = 0;
    // Only reports above 0.2 are counted, so quiet ones that arrive before the tone do not bring
    // the wait nearer to its end.
    const QMetaObject::Connection hearing =
        QObject::connect(&microphone, &KestraneMac::MicrophoneRecorder::levelChanged, &microphone, [&] {
            if (microphone.level() > 0.2f)
                ++heard;
        });
    const bool tone = QTest::qWaitFor([&] { return heard >= 10; }, 30000);
    // The slot holds a reference to the local counter, so it is disconnected before the ASSERT
    // below can leave the function while the microphone still sends reports.
    QObject::disconnect(hearing);
    ASSERT_TRUE(tone);
    runTask(model().finishCapture());
    ASSERT_TRUE(capture().phase().is<CapturePhase::Idle>());
    // The idle phase is reached before the remaining work is known to be done. Both lists must be
    // empty before the service is asked, or the note and session might be read too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().pendingCaptures().empty() && model().processingIDs().isEmpty(); }, 90000));
    EXPECT_EQ(KestraneMacTests::notesTitled(*harness->api, name), 1);
    const Json sessions = get(QStringLiteral("/api/v4/captures/%1/sessions").arg(KestraneFoundation::lowerUUIDString(captureID)));
    // One session in the finished state shows that the recording was begun once and closed
    // properly under the created capture.
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    EXPECT_EQ(sessions[0]["status"], "finished") << sessions.dump();
}
