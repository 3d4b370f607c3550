/*
 * Pins down the rules of a saved recording plan: how one is made for an existing artifact or a new
 * one, which later version may replace a stored one, and which JSON keys it needs. Plans come from
 * continuation or makeNew with a fixed time. The successor table edits copies of one base plan and
 * passes each pair to validateSuccessor, whose errors are reduced to short verdicts. The JSON test
 * then encodes a plan, removes keys and decodes it again.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/CaptureRecordingPlan.h>
#include <KestraneMac/Models/PendingCapture.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneFoundation/UUIDText.h>

#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFile>
#include <QRegularExpression>

#include <functional>

using KestraneMac::CaptureRecordingPlan;
using KestraneMac::KestraneAPIError;
using KestraneMac::PendingCapture;
using KestraneMac::RetainedRecordingSegment;
using KestraneMacTests::decodeText;
using KestraneMacTests::decodes;
using KestraneMacTests::encodeText;

namespace {

// The 640 milliseconds matter: recordedAt is expected as 07:18:02Z, which shows that the fraction
// is cut off and not rounded up.
QDateTime recordingPlanAt()
{
    return QDateTime(QDate(2026, 12, 15), QTime(7, 18, 2, 640), Qt::UTC);
}

// Segments lie end to end in steps of 20000: n = 1 runs from 20000 to 40000 with size 1001. Two of
// them end at 40000, the duration used by the finished plan below. serverID is left unset so that
// a test can add it.
RetainedRecordingSegment recordingPlanSegment(int n)
{
    RetainedRecordingSegment segment;
    segment.manifest = {QStringLiteral("id-%1").arg(n), n, n * 20000, (n + 1) * 20000, "audio/wav", 1000 + n,
                        QString(64, QLatin1Char('a'))};
    segment.localFilePath = QStringLiteral("/c/SessionSegments/id-%1.wav").arg(n);
    return segment;
}

// "replaced", "invalid" or "ok".
std::string recordingPlanVerdict(const CaptureRecordingPlan& stored, const std::optional<CaptureRecordingPlan>& next)
{
    // The invalidResponse kind gives "invalid"; any other API error must carry the exact
    // retained-media message to give "replaced". Unexpected wording gives "?", which no table row
    // expects, so a changed message fails the test as well.
    try {
        stored.validateSuccessor(next);
        return "ok";
    } catch (const KestraneAPIError& error) {
        if (error.kind() == KestraneAPIError::Kind::invalidResponse)
            return error.errorDescription() == "The server returned an invalid response." ? "invalid" : "?";
        return error.errorDescription() == "A saved recording operation cannot be replaced. Its local media is retained."
            ? "replaced"
            : "?";
    }
}

} // namespace

TEST(CaptureRecordingPlan, ContinuationReservesFourDistinctLowerCaseIDs)
{
    const QUuid capture = QUuid::createUuid();
    // Both plans use the same capture, artifact and time, so any difference between their ids must
    // come from fresh generation.
    const auto a = CaptureRecordingPlan::continuation(capture, "art-1", recordingPlanAt());
    const auto b = CaptureRecordingPlan::continuation(capture, "art-1", recordingPlanAt());
    const QRegularExpression lowerUUID("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    const QStringList ids{a.begin.operationId, a.begin.clientSessionId, a.finishOperationID, a.abandonOperationID,
                          b.begin.operationId, b.begin.clientSessionId, b.finishOperationID, b.abandonOperationID};
    for (const auto& id : ids)
        EXPECT_TRUE(lowerUUID.match(id).hasMatch()) << id.toStdString();
    // A set size of eight proves the ids differ within each plan and also between the two.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 8);
    EXPECT_EQ(a.begin.recordedAt, "2026-12-15T07:18:02Z");
    EXPECT_EQ(a.begin.sourceDevice, "macos");
    EXPECT_EQ(a.artifactID, "art-1");
    // A continuation already has its artifact, so it carries no create command. Session, finish
    // and retry start empty too.
    EXPECT_FALSE(a.create || a.sessionID || a.finish || a.retry || a.abandonRequested);
    EXPECT_TRUE(a.segments.empty());
}

TEST(CaptureRecordingPlan, NewPlanCarriesTheCreateCommand)
{
    const QUuid capture = QUuid::createUuid();
    const QUuid version = QUuid::createUuid();
    // The expected zone is listed apart from the choice because a zone that is passed in doesn't
    // always reach the command.
    struct Case {
        QString title;
        KestraneMac::LivingCaptureChoice choice;
        std::optional<QString> project;
        bool unified;
        QString expectedTitle;
        std::optional<QString> expectedZone;
        bool expectProject;
    };
    const QUuid project = QUuid::createUuid();
    // The second case covers the fallbacks. An empty title becomes "Audio capture", a project text
    // that isn't a UUID is left out without failing, and a zone that arrives with neither action
    // version nor reporting date is dropped.
    const Case cases[] = {
        {"Standup", {version, "2026-12-14", "Europe/Oslo"}, KestraneFoundation::lowerUUIDString(project), true,
         "Standup", "Europe/Oslo", true},
        {"", {std::nullopt, std::nullopt, "Europe/Oslo"}, QStringLiteral("not-a-uuid"), false, "Audio capture",
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto plan = CaptureRecordingPlan::makeNew(capture, c.title, c.choice, c.project, true, c.unified,
                                                        recordingPlanAt());
        // Must be an ASSERT, since the lines below dereference create.
        ASSERT_TRUE(plan.create);
        // Stays empty here; the successor rule lets it be filled in later but not changed
        // afterwards.
        EXPECT_FALSE(plan.artifactID);
        EXPECT_EQ(plan.create->captureId, capture);
        EXPECT_EQ(plan.create->title, c.expectedTitle);
        EXPECT_EQ(plan.create->actionVersionId, c.choice.actionVersionID);
        EXPECT_EQ(plan.create->reportingDate, c.choice.reportingDate);
        EXPECT_EQ(plan.create->reportingTimezone, c.expectedZone);
        EXPECT_EQ(plan.create->projectId.has_value(), c.expectProject);
        if (c.expectProject) {
            EXPECT_EQ(*plan.create->projectId, project);
        }
        EXPECT_EQ(plan.create->shouldSaveRecording, true);
        // The unified flag selects policy version 2; without it the field is absent, not zero.
        EXPECT_EQ(plan.create->executionPolicyVersion, c.unified ? std::optional<std::int64_t>(2) : std::nullopt);
        EXPECT_FALSE(plan.create->text || plan.create->participants);
        // A default QUuid is the null id, so this shows that an operation id was really generated.
        EXPECT_NE(plan.create->operationId, QUuid());
    }
}

TEST(CaptureRecordingPlan, SuccessorRule)
{
    const auto base = CaptureRecordingPlan::continuation(QUuid::createUuid(), "art", recordingPlanAt());
    using Edit = std::function<void(CaptureRecordingPlan&)>;
    // Works on a copy of base, so an edit made for one row can't leak into another.
    auto with = [&](Edit edit) {
        auto p = base;
        edit(p);
        return p;
    };
    // Keeps base's artifact as well, so going from fresh to started fills in artifact and session
    // in a single step.
    const auto started = with([](auto& p) { p.sessionID = QUuid::createUuid(); });
    // The flag marks acknowledgement. Both plans use id r1, so moving between them is the same
    // retry changing state, not a new one.
    const auto retrying = with([](auto& p) { p.retry = CaptureRecordingPlan::Retry{"r1", false}; });
    const auto acknowledged = with([](auto& p) { p.retry = CaptureRecordingPlan::Retry{"r1", true}; });
    // Segment 0 has a server id and is available; segment 1 has been given neither. The table can
    // thus test losing these values on one and gaining them on the other.
    const auto finished = with([](auto& p) {
        p.segments = {recordingPlanSegment(0), recordingPlanSegment(1)};
        p.segments[0].serverID = "s0";
        p.segments[0].available = true;
        p.finish = KestraneDocuments::FinishCaptureRequest{"f", 40000, {}, {}, {}};
    });
    const auto fresh = with([](auto& p) { p.artifactID.reset(); });
    // next is optional because validateSuccessor also takes a missing plan, which it refuses as a
    // replacement.
    struct Case {
        const char* name;
        CaptureRecordingPlan stored;
        std::optional<CaptureRecordingPlan> next;
        std::string verdict;
    };
    // Ids and the begin command are fixed, an abandon request can't be withdrawn, and an open
    // retry must stay until acknowledged; only then may it be dropped or give way to r2. Segments
    // may be swapped freely before finish is set. Afterwards the finish itself is locked
    // ("replaced"), and segments may only gain a server id or become available; other segment
    // edits here give "invalid".
    const Case cases[] = {
        {"no successor", base, std::nullopt, "replaced"},
        {"equal", base, base, "ok"},
        {"other capture", base, with([](auto& p) { p.captureID = QUuid::createUuid(); }), "replaced"},
        {"create added", base, with([](auto& p) { p.create = KestraneDocuments::CreateLivingCaptureRequest{}; }), "replaced"},
        {"begin changed", base, with([](auto& p) { p.begin.recordedAt = "x"; }), "replaced"},
        {"finish id changed", base, with([](auto& p) { p.finishOperationID = "x"; }), "replaced"},
        {"abandon id changed", base, with([](auto& p) { p.abandonOperationID = "x"; }), "replaced"},
        {"artifact and session set", fresh, started, "ok"},
        {"artifact changed", base, with([](auto& p) { p.artifactID = "other"; }), "replaced"},
        {"artifact dropped", base, fresh, "replaced"},
        {"session changed", started, with([](auto& p) { p.sessionID = QUuid::createUuid(); }), "replaced"},
        {"abandon taken back", with([](auto& p) { p.abandonRequested = true; }), base, "replaced"},
        {"abandon requested", base, with([](auto& p) { p.abandonRequested = true; }), "ok"},
        {"open retry dropped", retrying, base, "replaced"},
        {"open retry replaced", retrying, with([](auto& p) { p.retry = CaptureRecordingPlan::Retry{"r2", false}; }), "replaced"},
        {"open retry acknowledged", retrying, acknowledged, "ok"},
        {"acknowledged retry dropped", acknowledged, base, "ok"},
        {"acknowledged retry replaced", acknowledged, with([](auto& p) { p.retry = CaptureRecordingPlan::Retry{"r2", false}; }), "ok"},
        {"segments replaced before finish", base, with([](auto& p) { p.segments = {recordingPlanSegment(7)}; }), "ok"},
        {"finish dropped", finished, base, "replaced"},
        {"finish changed", finished, [&] { auto p = finished; p.finish->durationMs = 1; return p; }(), "replaced"},
        {"segment count changed", finished, [&] { auto p = finished; p.segments.pop_back(); return p; }(), "invalid"},
        {"available taken back", finished, [&] { auto p = finished; p.segments[0].available = false; return p; }(), "invalid"},
        {"server id dropped", finished, [&] { auto p = finished; p.segments[0].serverID.reset(); return p; }(), "invalid"},
        {"server id changed", finished, [&] { auto p = finished; p.segments[0].serverID = "s9"; return p; }(), "invalid"},
        {"manifest changed", finished, [&] { auto p = finished; p.segments[1].manifest.sha256 = "b"; return p; }(), "invalid"},
        {"path changed", finished, [&] { auto p = finished; p.segments[1].localFilePath = "/x"; return p; }(), "invalid"},
        {"server id added", finished, [&] { auto p = finished; p.segments[1].serverID = "s1"; return p; }(), "ok"},
        {"made available", finished, [&] { auto p = finished; p.segments[1].available = true; return p; }(), "ok"},
    };
    // The row name is added to the failure output, as the verdict alone wouldn't tell which pair
    // broke.
    for (const auto& c : cases)
        EXPECT_EQ(recordingPlanVerdict(c.stored, c.next), c.verdict) << c.name;
}

TEST(CaptureRecordingPlan, JSONRoundTripAndRequiredKeys)
{
    auto plan = CaptureRecordingPlan::makeNew(QUuid::createUuid(), "T", {}, std::nullopt, false, false, recordingPlanAt());
    plan.sessionID = QUuid::createUuid();
    plan.segments = {recordingPlanSegment(0)};
    const auto json = KestraneMacTests::encodeValue(plan);
    // Empty optionals are omitted, not written as null: artifactID, finish and retry don't appear.
    // abandonRequested is written even though nothing here has requested it.
    EXPECT_EQ(KestraneMacTests::keysOf(json),
              (std::vector<std::string>{"captureID", "create", "begin", "sessionID", "finishOperationID",
                                        "abandonOperationID", "segments", "abandonRequested"}));
    // Written in upper case, unlike the lower-case operation ids, while decoding accepts either
    // form, as the lower-case copy below shows.
    EXPECT_EQ(json["captureID"], KestraneFoundation::upperUUIDString(plan.captureID).toStdString());
    // serverID is missing because it is unset, whereas available is written regardless.
    EXPECT_EQ(KestraneMacTests::keysOf(json["segments"][0]),
              (std::vector<std::string>{"manifest", "localFilePath", "available"}));
    EXPECT_EQ(decodeText<CaptureRecordingPlan>(json.dump()), plan);
    auto lower = json;
    lower["captureID"] = KestraneFoundation::lowerUUIDString(plan.captureID).toStdString();
    EXPECT_EQ(KestraneFoundation::decodeJSON<CaptureRecordingPlan>(lower).captureID, plan.captureID);
    // Each round removes one key from a fresh copy, so a failed decode can be blamed on that key
    // alone. Even segments and abandonRequested have no default to fall back on.
    for (const char* required : {"segments", "abandonRequested", "begin", "finishOperationID", "captureID"}) {
        auto missing = json;
        missing.erase(required);
        EXPECT_FALSE(decodes<CaptureRecordingPlan>(missing.dump())) << required;
    }
    // These two are present in the encoded plan and have to be erased; artifactID, finish and
    // retry were never written. Decoding must succeed and leave all five empty.
    auto optional = json;
    optional.erase("create");
    optional.erase("sessionID");
    const auto bare = KestraneFoundation::decodeJSON<CaptureRecordingPlan>(optional);
    EXPECT_FALSE(bare.create || bare.sessionID || bare.artifactID || bare.finish || bare.retry);
}
