/*
 * Builds sample tasks and snapshots and takes time out of the tests' way. The scripted poller
 * pauses on a controllable sleeper, so each poll() lets exactly one more fetch through, and the
 * timeline guard swaps process-wide settings for as long as it lives. Both keep their manual clock
 * as a member, so the objects must outlive the views that depend on them.
 */
#pragma once

#include "SheetKitTestSupport.h"

#include <KestraneDocuments/CaptureActivity/CaptureTaskActivity.h>
#include <KestraneDocumentsViews/CaptureStatus/CaptureTaskMark.h>

#include <KestraneDesignSystem/KestraneAccessibilitySettings.h>

#include <KestraneTestSupport/ControllableSleeper.h>
#include <KestraneTestSupport/ManualClock.h>

#include <KestraneFoundation/DateCoding.h>

#include <QTest>

#include <memory>
#include <stdexcept>

// A task poller whose next answer the test sets, and the shared timeline
// held still on a manual clock in an active application.
namespace CaptureStatusTestSupport {

using KestraneDocuments::CaptureTask;
using KestraneDocuments::CaptureTaskActivity;
using KestraneDocuments::CaptureTaskSnapshot;

inline const QUuid capture{QStringLiteral("{0f000000-0000-4000-8000-000000000001}")};

inline CaptureTask task(const QString& id, CaptureTask::Status status, const QString& title = {})
{
    CaptureTask task;
    task.taskId = id;
    task.kind = QStringLiteral("related_records");
    // Without a title the ID supplies one, so "a" becomes "Task a".
    task.title = title.isEmpty() ? QStringLiteral("Task ") + id : title;
    task.status = status;
    task.consumption = QStringLiteral("none");
    return task;
}

inline CaptureTaskSnapshot snapshot(std::vector<CaptureTask> tasks, std::int64_t generation = 1)
{
    CaptureTaskSnapshot snapshot;
    snapshot.captureId = capture;
    snapshot.generation = generation;
    snapshot.phase = QStringLiteral("recording");
    snapshot.serverTime = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // Derives the counts from the tasks, so they can't disagree with the list: one running, one
    // waiting and two others give 1 and 1. This must come before the list is moved away.
    for (const CaptureTask& t : tasks) {
        snapshot.runningCount += t.status == CaptureTask::Status::running ? 1 : 0;
        snapshot.waitingCount += t.status == CaptureTask::Status::waiting ? 1 : 0;
    }
    snapshot.tasks = std::move(tasks);
    return snapshot;
}

class ScriptedActivity {
public:
    ScriptedActivity()
        : answer(std::make_shared<std::optional<CaptureTaskSnapshot>>())
    {
        // The fetch shares ownership of the answer, so it stays valid for a fetch still under way.
        auto next = answer;
        activity = std::make_unique<CaptureTaskActivity>(
            capture, std::chrono::seconds(5), std::chrono::seconds(60), clock.clock(), sleeper.sleeper(),
            [next](std::stop_token) -> QCoro::Task<CaptureTaskSnapshot> {
                // No answer means a failed fetch, reported as an exception.
                if (!*next)
                    throw std::runtime_error("offline");
                co_return **next;
            });
    }
    ~ScriptedActivity() { activity->stop(); }

    // Polls once more with the answer given (none fails the fetch) and
    // waits for it to be taken.
    bool poll(std::optional<CaptureTaskSnapshot> next)
    {
        *answer = std::move(next);
        // Taken before the poller is woken, so that even an immediate new pause counts as
        // progress.
        const std::size_t waits = sleeper.waits.size();
        if (!activity->isPolling())
            activity->start(true);
        else
            sleeper.releaseNext();
        return QTest::qWaitFor([&] { return sleeper.waits.size() > waits; }, 10000);
    }

    // Members are destroyed in reverse order, so the activity goes before the clock and sleeper it
    // uses.
    KestraneTestSupport::ManualClock clock;
    KestraneTestSupport::ControllableSleeper sleeper;
    std::shared_ptr<std::optional<CaptureTaskSnapshot>> answer;
    std::unique_ptr<CaptureTaskActivity> activity;
};

// The timeline on a manual clock, the application active and motion
// allowed, restored afterwards.
class HeldTimeline {
public:
    // The timeline and the motion setting are shared by the whole process, so two of these must
    // not overlap: the first to end would undo the other's hold.
    explicit HeldTimeline(double secondsSinceReference = 1000.5)
        : clock(KestraneFoundation::dateFromSecondsSinceReferenceDate(secondsSinceReference))
    {
        auto& timeline = KestraneDocumentsViews::CaptureTaskTimeline::shared();
        timeline.setClock(clock.clock());
        timeline.setApplicationActive(true);
        KestraneMac::KestraneAccessibilitySettings::shared().setReduceMotion(false);
    }
    ~HeldTimeline()
    {
        auto& timeline = KestraneDocumentsViews::CaptureTaskTimeline::shared();
        // An empty clock and no override end the hold, before the manual clock below is destroyed.
        timeline.setClock({});
        timeline.setApplicationActive(std::nullopt);
        KestraneMac::KestraneAccessibilitySettings::shared().setReduceMotion(false);
    }

    KestraneTestSupport::ManualClock clock;
};

} // namespace CaptureStatusTestSupport
