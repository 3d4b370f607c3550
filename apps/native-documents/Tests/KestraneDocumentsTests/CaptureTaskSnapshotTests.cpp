/*
 * Checks the way from a JSON document to a decoded capture snapshot, and from there to the texts
 * shown for it. Small builders make a valid task and document, and the tests change chosen members
 * before decoding. Failures come in two kinds: missing or mistyped members raise a JSON decoding
 * error, while bad dates, counts, generations or repeated task ids give a contract code. The
 * presentation tests skip JSON and fill snapshots and tasks directly, so there the test itself has
 * to keep counts and ids consistent.
 */
#include "DocumentTestSupport.h"

#include <KestraneDocuments/CaptureActivity/CaptureTaskSnapshot.h>
#include <KestraneDocuments/CaptureActivity/CaptureTaskStatusPresentation.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

using KestraneDocuments::CaptureTask;
using KestraneDocuments::CaptureTaskSnapshot;
using KestraneDocuments::CaptureTaskSource;
using KestraneDocuments::CaptureTaskStatusPresentation;
using KestraneFoundation::Json;
using State = CaptureTaskStatusPresentation::State;

namespace {

// Holds the members the decoder requires and leaves out optional ones such as objective and the
// dates. The status goes in unchecked, so a test can pass one the decoder does not know.
Json taskSnapshotTestTask(const char* taskId, const char* status)
{
    return Json{{"taskId", taskId},          {"kind", "related_records"}, {"title", "Finding related records"},
                {"status", status},          {"requestedProviders", Json::array()},
                {"sources", Json::array()}, {"consumption", "none"}};
}

// The counts are given apart from the tasks, so a test can make them disagree. The decoder
// compares them with the task statuses.
Json taskSnapshotTestDocument(std::vector<Json> tasks, std::int64_t running, std::int64_t waiting)
{
    Json list = Json::array();
    for (auto& task : tasks)
        list.push_back(std::move(task));
    return Json{{"captureId", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                {"generation", 3},
                {"phase", "recording"},
                {"serverTime", "2024-05-01T10:00:00Z"},
                {"runningCount", running},
                {"waitingCount", waiting},
                {"tasks", list}};
}

// Goes through serialized text and not the Json value, so the parser is part of what is tested.
CaptureTaskSnapshot taskSnapshotTestDecode(const Json& document)
{
    return CaptureTaskSnapshot::decode(KestraneFoundation::serializeJSON(document));
}

std::string taskSnapshotTestCode(const Json& document)
{
    return DocumentTestSupport::contractCode([&] { taskSnapshotTestDecode(document); });
}

// Reads text with or without a fraction. Qt returns an invalid date instead of throwing on
// malformed text, so a typing error here would show up only in the comparison.
QDateTime taskSnapshotTestDate(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// The title doubles as the task id, so tasks with equal titles need new ids. Despite the name, the
// status can be any; running is just the default.
CaptureTask taskSnapshotTestRunning(const QString& title, CaptureTask::Status status = CaptureTask::Status::running)
{
    CaptureTask task;
    task.taskId = title;
    task.title = title;
    task.status = status;
    return task;
}

} // namespace

TEST(CaptureTaskSnapshotTests, DecodesTheDocumentWithEveryField)
{
    // A complete task adds to neither count, so the document below passes 0 and 0.
    Json full = taskSnapshotTestTask("t1", "complete");
    full["objective"] = "Find the pour schedule";
    full["requestedProviders"] = Json::array({"procore"});
    // The second source has a null url, which must decode to no url and not fail.
    full["sources"] = Json::array({Json{{"id", "s1"}, {"title", "RFI 12"}, {"provider", "procore"}, {"url", "https://example.test/rfi/12"}},
                                   Json{{"id", "s2"}, {"title", "Call"}, {"provider", "kestrane"}, {"url", nullptr}}});
    full["queuedAt"] = "2024-05-01T09:59:00Z";
    full["startedAt"] = "2024-05-01T09:59:30.250Z";
    // Noon at an offset of two hours is 10:00 UTC, the instant expected below. This shows that the
    // offset is applied and not dropped.
    full["finishedAt"] = "2024-05-01T12:00:00+02:00";
    full["resultSummary"] = "Found one RFI";
    full["resultDetail"] = "Only open RFIs";
    full["outcome"] = "found";
    // An explicit null counts as absent: it decodes to no error and is not written back.
    full["error"] = nullptr;
    // A member the decoder does not know must not make it fail.
    full["unknownMember"] = 1;
    const CaptureTaskSnapshot snapshot = taskSnapshotTestDecode(taskSnapshotTestDocument({full}, 0, 0));

    EXPECT_EQ(snapshot.captureId, QUuid(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    EXPECT_EQ(snapshot.generation, 3);
    EXPECT_EQ(snapshot.serverTime, taskSnapshotTestDate("2024-05-01T10:00:00Z"));
    ASSERT_EQ(snapshot.tasks.size(), 1u);
    const CaptureTask& task = snapshot.tasks[0];
    EXPECT_EQ(task.id(), QStringLiteral("t1"));
    EXPECT_EQ(task.status, CaptureTask::Status::complete);
    EXPECT_EQ(task.objective, QStringLiteral("Find the pour schedule"));
    EXPECT_EQ(task.startedAt, taskSnapshotTestDate("2024-05-01T09:59:30.250Z"));
    EXPECT_EQ(task.finishedAt, taskSnapshotTestDate("2024-05-01T10:00:00Z"));
    EXPECT_FALSE(task.error);
    ASSERT_EQ(task.sources.size(), 2u);
    EXPECT_EQ(task.sources[0].url, QUrl(QStringLiteral("https://example.test/rfi/12")));
    EXPECT_FALSE(task.sources[1].url);

    // Written back with the optional members that are absent left out.
    const Json encoded = KestraneFoundation::encodeJSON(snapshot);
    EXPECT_FALSE(encoded["tasks"][0].contains("error"));
    EXPECT_EQ(encoded["tasks"][0]["status"], "complete");
    // Decoding the encoded form must give an equal snapshot, so a field lost in either direction
    // fails here if the comparison covers it.
    EXPECT_EQ(taskSnapshotTestDecode(encoded), snapshot);
}

TEST(CaptureTaskSnapshotTests, ChecksDatesCountsAndIdentities)
{
    // Changes only the document's own serverTime; the row named task date covers a date inside a
    // task.
    const auto withDate = [](const char* text) {
        Json document = taskSnapshotTestDocument({}, 0, 0);
        document["serverTime"] = text;
        return document;
    };
    // The lowest values still accepted: generation 0, an empty phase and no tasks. Generation -1
    // below is refused.
    Json empty = taskSnapshotTestDocument({}, 0, 0);
    empty["generation"] = 0;
    empty["phase"] = "";
    Json negative = taskSnapshotTestDocument({}, 0, 0);
    negative["generation"] = -1;
    Json badStartedAt = taskSnapshotTestTask("t1", "complete");
    // A date without a time is refused in a task just as it is in serverTime.
    badStartedAt["startedAt"] = "2024-05-01";

    // Each count must equal the number of tasks with that exact status. One running task with a
    // count of 2 fails, and so does one waiting task with a count of 0. A status such as "Running"
    // or "paused" is unknown and belongs to neither count, so counting it as running fails too.
    const struct {
        const char* name;
        Json document;
        std::string code;
    } cases[] = {
        {"empty snapshot", empty, "<none>"},
        {"whole seconds", withDate("2024-05-01T10:00:00Z"), "<none>"},
        {"fraction", withDate("2024-05-01T10:00:00.250Z"), "<none>"},
        {"offset", withDate("2024-05-01T12:00:00+02:00"), "<none>"},
        {"no zone", withDate("2024-05-01T10:00:00"), "activity_date"},
        {"no time", withDate("2024-05-01"), "activity_date"},
        {"task date", taskSnapshotTestDocument({badStartedAt}, 0, 0), "activity_date"},
        {"paused is unknown and counted nowhere",
         taskSnapshotTestDocument({taskSnapshotTestTask("a", "running"), taskSnapshotTestTask("b", "paused")}, 1, 0), "<none>"},
        {"capitalised status is unknown", taskSnapshotTestDocument({taskSnapshotTestTask("a", "Running")}, 0, 0), "<none>"},
        {"counted waiting", taskSnapshotTestDocument({taskSnapshotTestTask("a", "waiting")}, 0, 1), "<none>"},
        {"negative generation", negative, "activity_snapshot"},
        {"repeated task id",
         taskSnapshotTestDocument({taskSnapshotTestTask("a", "complete"), taskSnapshotTestTask("a", "failed")}, 0, 0),
         "activity_snapshot"},
        {"running count too high", taskSnapshotTestDocument({taskSnapshotTestTask("a", "running")}, 2, 0), "activity_snapshot"},
        {"capitalised status not running", taskSnapshotTestDocument({taskSnapshotTestTask("a", "Running")}, 1, 0),
         "activity_snapshot"},
        {"waiting count too low", taskSnapshotTestDocument({taskSnapshotTestTask("a", "waiting")}, 0, 0), "activity_snapshot"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(taskSnapshotTestCode(c.document), c.code) << c.name;

    // Index 8 is the row with the capitalised status and counts of 0. A row added or removed above
    // it shifts the index, and this check would then decode another document.
    const auto unknown = taskSnapshotTestDecode(cases[8].document);
    EXPECT_EQ(unknown.tasks[0].status, CaptureTask::Status::unknown);
}

TEST(CaptureTaskSnapshotTests, MissingOrMistypedMembersFailAsTheReaderDoes)
{
    // The task is complete, so counts of 0 fit and the missing member is the only thing left to
    // fail on.
    const auto withoutTaskMember = [](const char* key) {
        Json task = taskSnapshotTestTask("a", "complete");
        task.erase(key);
        return taskSnapshotTestDocument({task}, 0, 0);
    };
    Json numberStatus = taskSnapshotTestTask("a", "complete");
    // A string that is not a known status decodes to unknown, but a number is the wrong type and
    // fails.
    numberStatus["status"] = 3;
    Json badURL = taskSnapshotTestTask("a", "complete");
    // The bracket opens an IPv6 host that is never closed, so the text does not parse as a URL.
    badURL["sources"] = Json::array({Json{{"id", "s"}, {"title", "t"}, {"provider", "p"}, {"url", "http://[bad"}}});
    Json badUUID = taskSnapshotTestDocument({}, 0, 0);
    badUUID["captureId"] = "not-a-uuid";
    Json noTasks = taskSnapshotTestDocument({}, 0, 0);
    noTasks.erase("tasks");
    const struct {
        const char* name;
        Json document;
    } failing[] = {
        {"no sources", withoutTaskMember("sources")},
        {"no consumption", withoutTaskMember("consumption")},
        {"no requested providers", withoutTaskMember("requestedProviders")},
        {"number status", taskSnapshotTestDocument({numberStatus}, 0, 0)},
        {"malformed url", taskSnapshotTestDocument({badURL}, 0, 0)},
        {"malformed capture id", badUUID},
        {"no tasks", noTasks},
    };
    for (const auto& c : failing) {
        // The exception type matters here: these failures must not turn into contract errors with
        // a code.
        EXPECT_THROW(taskSnapshotTestDecode(c.document), KestraneFoundation::JSONDecodingError) << c.name;
    }
    // Text that is not JSON at all fails with the same type as a wrong member.
    EXPECT_THROW(CaptureTaskSnapshot::decode("{not json"), KestraneFoundation::JSONDecodingError);

    // The builder never sets objective, so erasing it changes nothing; the row stands for a
    // document without that optional member.
    const auto optional = taskSnapshotTestDecode(withoutTaskMember("objective"));
    EXPECT_FALSE(optional.tasks[0].objective);
}

TEST(CaptureTaskSnapshotTests, StatusPresentationFollowsStaleThenCounts)
{
    // One running and one waiting task, used to show that running wins: the waiting task's title
    // does not appear in the result.
    CaptureTaskSnapshot snapshot;
    snapshot.tasks = {taskSnapshotTestRunning(QStringLiteral("Finding related records")),
                      taskSnapshotTestRunning(QStringLiteral("Checking Procore"), CaptureTask::Status::waiting)};
    snapshot.runningCount = 1;
    snapshot.waitingCount = 1;
    CaptureTaskSnapshot waiting;
    waiting.tasks = {taskSnapshotTestRunning(QStringLiteral("Checking Procore"), CaptureTask::Status::waiting)};
    waiting.waitingCount = 1;
    CaptureTaskSnapshot finished;
    finished.tasks = {taskSnapshotTestRunning(QStringLiteral("Done"), CaptureTask::Status::complete)};

    // The single character U+2026, not three full stops; the expected texts differ between the
    // two.
    const QString ellipsis(QChar(0x2026));
    // Stale is looked at first, so it hides even a snapshot with running tasks. Without it,
    // running tasks show their titles, waiting ones alone give one fixed text, and no snapshot or
    // only finished tasks give idle with no titles.
    const struct {
        const char* name;
        std::optional<CaptureTaskSnapshot> snapshot;
        bool stale;
        CaptureTaskStatusPresentation expected;
    } cases[] = {
        {"stale with running tasks", snapshot, true, {State::unavailable, {QStringLiteral("Activity status unavailable")}}},
        {"stale without snapshot", std::nullopt, true, {State::unavailable, {QStringLiteral("Activity status unavailable")}}},
        {"nothing yet", std::nullopt, false, {State::idle, {}}},
        {"running and waiting", snapshot, false, {State::running, {QStringLiteral("Finding related artifacts") + ellipsis}}},
        {"only waiting", waiting, false, {State::waiting, {QStringLiteral("Waiting to continue") + ellipsis}}},
        {"finished tasks", finished, false, {State::idle, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureTaskStatusPresentation(c.snapshot, c.stale), c.expected) << c.name;
}

TEST(CaptureTaskSnapshotTests, RunningTitlesAreTrimmedRenamedAndDeduplicated)
{
    const QString ellipsis(QChar(0x2026));
    // The order of the steps shows in the rows. The rename needs the exact title, so with a full
    // stop at the end "records" stays. Blank text becomes "Working" before trailing dots are
    // removed, so "..." leaves the ellipsis alone. Duplicates are dropped after that clean-up and
    // the first place is kept: in the last row three titles become two.
    const struct {
        std::vector<QString> titles;
        std::vector<QString> expected;
    } cases[] = {
        {{QStringLiteral("Finding related records")}, {QStringLiteral("Finding related artifacts") + ellipsis}},
        {{QStringLiteral("Finding related records.")}, {QStringLiteral("Finding related records") + ellipsis}},
        {{QStringLiteral("  \n")}, {QStringLiteral("Working") + ellipsis}},
        {{QString()}, {QStringLiteral("Working") + ellipsis}},
        {{QStringLiteral("Reading notes...")}, {QStringLiteral("Reading notes") + ellipsis}},
        {{QStringLiteral("Reading notes") + ellipsis}, {QStringLiteral("Reading notes") + ellipsis}},
        {{QStringLiteral("...")}, {ellipsis}},
        {{QStringLiteral(" Checking Procore."), QStringLiteral("Checking Procore") + ellipsis, QStringLiteral("Other")},
         {QStringLiteral("Checking Procore") + ellipsis, QStringLiteral("Other") + ellipsis}},
    };
    for (const auto& c : cases) {
        CaptureTaskSnapshot snapshot;
        int n = 0;
        for (const QString& title : c.titles) {
            CaptureTask task = taskSnapshotTestRunning(title);
            // Replaces the id taken from the title, so ids stay distinct whatever titles a row
            // holds.
            task.taskId = QString::number(n++);
            snapshot.tasks.push_back(task);
        }
        // All tasks in a row are running, so the count equals their number.
        snapshot.runningCount = n;
        // The failure message reads the first title, so a row must hold at least one.
        EXPECT_EQ(CaptureTaskStatusPresentation(snapshot, false).titles, c.expected) << c.titles.front().toStdString();
    }
}

TEST(CaptureTaskSnapshotTests, PerTaskTexts)
{
    // Two labels do not follow their status name: superseded reads "Replaced" and unknown reads
    // "Status unavailable".
    const struct {
        CaptureTask::Status status;
        const char* label;
    } labels[] = {
        {CaptureTask::Status::waiting, "Waiting"},       {CaptureTask::Status::running, "Running"},
        {CaptureTask::Status::complete, "Complete"},     {CaptureTask::Status::failed, "Failed"},
        {CaptureTask::Status::cancelled, "Cancelled"},   {CaptureTask::Status::expired, "Expired"},
        {CaptureTask::Status::superseded, "Replaced"},   {CaptureTask::Status::unknown, "Status unavailable"},
    };
    for (const auto& l : labels)
        EXPECT_EQ(taskSnapshotTestRunning({}, l.status).statusLabel(), QString::fromLatin1(l.label));

    // Known keys match in any letter case. Other keys get a capital at the start of each word and
    // small letters after it, so "sHAREpoint" gives "Sharepoint". A space starts a new word but an
    // underscore does not, as "Google_drive" shows. An empty key stays empty.
    const struct {
        const char* key;
        const char* name;
    } providers[] = {
        {"kestrane", "Project calls"}, {"KESTRANE", "Project calls"}, {"Kestrane", "Project calls"},
        {"Google_Gmail", "Email"},     {"microsoft_outlook", "Email"}, {"email", "Email"},
        {"PROCORE", "Procore"},        {"fieldwire", "Fieldwire"},     {"", ""},
        {"box drive", "Box Drive"},    {"sHAREpoint", "Sharepoint"},   {"google_drive", "Google_drive"},
    };
    for (const auto& p : providers)
        EXPECT_EQ(CaptureTask::providerName(QString::fromLatin1(p.key)), QString::fromLatin1(p.name)) << p.key;

    const auto source = [](const char* provider) {
        return CaptureTaskSource{QStringLiteral("s"), QStringLiteral("t"), QString::fromLatin1(provider), std::nullopt};
    };
    CaptureTask sourced;
    // Sources take the place of the requested providers when there are any, so the provider
    // requested below does not appear. The repeated source is listed once.
    sourced.sources = {source("procore"), source("procore"), source("fieldwire")};
    sourced.requestedProviders = {QStringLiteral("kestrane")};
    EXPECT_EQ(sourced.sourceLabel(), QStringLiteral("Fieldwire, Procore"));
    CaptureTask requested;
    // Two different keys with the same display name both stay, so repeats are not removed by name.
    requested.requestedProviders = {QStringLiteral("microsoft_outlook"), QStringLiteral("email")};
    EXPECT_EQ(requested.sourceLabel(), QStringLiteral("Email, Email"));
    CaptureTask ordered;
    // The order follows the raw keys by character code, where "Z" (0x5A) comes before "p" (0x70).
    // Sorting by displayed name would put Procore first.
    ordered.requestedProviders = {QStringLiteral("procore"), QStringLiteral("Zeta")};
    EXPECT_EQ(ordered.sourceLabel(), QStringLiteral("Zeta, Procore"));
    EXPECT_EQ(CaptureTask().sourceLabel(), QString());

    const QDateTime now = taskSnapshotTestDate("2024-05-01T10:00:00Z");
    // Both times are milliseconds before now, so a negative start lies in the future and is
    // clamped to 0 seconds. Part seconds are cut off: 59900 gives 59. Minutes begin at 60 seconds
    // and never turn into hours, so 3725 seconds is 62m 5s. A finished task is measured to its end
    // and not to now: 600000 - 475000 is 125 seconds, or 2m 5s.
    const struct {
        std::optional<qint64> startedBeforeMs;
        std::optional<qint64> finishedBeforeMs;
        std::optional<QString> expected;
    } times[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {59900, std::nullopt, QStringLiteral("59 seconds")},
        {60000, std::nullopt, QStringLiteral("1m 0s")},
        {3725000, std::nullopt, QStringLiteral("62m 5s")},
        {1000, std::nullopt, QStringLiteral("1 seconds")},
        {-5000, std::nullopt, QStringLiteral("0 seconds")},
        {600000, 475000, QStringLiteral("2m 5s")},
    };
    for (const auto& t : times) {
        CaptureTask task;
        // With no start set there is no elapsed text at all, which is the first row.
        if (t.startedBeforeMs)
            task.startedAt = now.addMSecs(-*t.startedBeforeMs);
        if (t.finishedBeforeMs)
            task.finishedAt = now.addMSecs(-*t.finishedBeforeMs);
        EXPECT_EQ(task.elapsed(now), t.expected) << t.startedBeforeMs.value_or(0);
    }
}
