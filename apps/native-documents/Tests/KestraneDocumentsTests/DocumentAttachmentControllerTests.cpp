/*
 * Drives an attachment controller step by step, with the test deciding when media requests are
 * answered, what the event feed delivers and when a reconnect wait ends. A load reaches
 * HeldMediaAnswers as a stored call, and the test's answer then travels back through the client to
 * the controller, which publishes choices and photos. AttachmentObserver runs the observing
 * coroutine, which loads once and, where a stream was given, turns feed events into further loads.
 * Calls are answered by index, so a test must wait until the request count shows that a call has
 * arrived before answering it.
 */
#include "ArtifactEventTestSupport.h"

#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Cancellation.h>

#include <KestraneTestSupport/ControllableSleeper.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <variant>

namespace {

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using KestraneTestSupport::ControllableSleeper;

// Media list requests that stay unanswered until the test answers them; a
// stop of a request's context ends it with a cancellation.
class HeldMediaAnswers {
public:
    // Shared by the waiting coroutine and the test, which writes the answer that the coroutine
    // looks for.
    struct Call {
        QString path;
        std::stop_token stop;
        // Empty while the request is held, then either the reply body or the exception to throw.
        std::optional<std::variant<QByteArray, std::exception_ptr>> answer;
        bool ended = false;
    };

    DocumentRequestOperation operation()
    {
        // The lambda holds its own reference to the list, so it can still record requests if it
        // outlives this object.
        auto calls = m_calls;
        return [calls](QString, QString path, QString, std::optional<QByteArray>,
                       KestraneFoundation::RequestContext context) -> QCoro::Task<QByteArray> {
            // After the first co_await the coroutine uses just this local pointer. Captures belong
            // to the lambda object and not to the coroutine frame, so reading calls later would
            // depend on that object still being alive.
            auto call = std::make_shared<Call>(Call{path, context.stopToken, std::nullopt});
            calls->push_back(call);
            while (!call->answer && !call->stop.stop_requested())
                co_await KestraneFoundation::sleepFor(std::chrono::milliseconds(1));
            // Set before the outcome is examined, so it becomes true for answers, failures and
            // cancellations alike.
            call->ended = true;
            // An answer that is already there wins over a stop; the request counts as cancelled if
            // it has none.
            if (!call->answer)
                throw KestraneFoundation::CancellationError();
            if (auto* error = std::get_if<std::exception_ptr>(&*call->answer))
                std::rethrow_exception(*error);
            co_return std::get<QByteArray>(*call->answer);
        };
    }

    std::size_t count() const { return m_calls->size(); }
    // An index that has not arrived yet throws std::out_of_range.
    Call& call(std::size_t index) { return *m_calls->at(index); }
    void answer(std::size_t index, const char* mediaID, const char* label = "Photo.jpg")
    {
        // The reply holds one ready photo with content revision 2, so photos() becomes the given
        // id mapped to 2. The label is inserted without escaping and must not contain quotes or
        // backslashes.
        call(index).answer = QByteArray(R"({"media":[{"artifactId":"art-1","mediaId":")") + mediaID
                             + R"(","type":"photo","status":"ready","contentRevision":2,"fileName":")" + label + R"("}]})";
    }
    void fail(std::size_t index) { call(index).answer = std::make_exception_ptr(std::runtime_error("offline")); }

private:
    std::shared_ptr<std::vector<std::shared_ptr<Call>>> m_calls = std::make_shared<std::vector<std::shared_ptr<Call>>>();
};

constexpr const char* attachmentMediaA = "aaaaaaaa-0000-4000-8000-00000000000a";
constexpr const char* attachmentMediaB = "bbbbbbbb-0000-4000-8000-00000000000b";

// The controller is declared last so that it is destroyed before the answers, feed and sleeper it
// works with.
struct AttachmentControllerFixture {
    HeldMediaAnswers answers;
    ScriptedArtifactFeed feed;
    ControllableSleeper sleeper;
    std::unique_ptr<DocumentAttachmentController> controller;

    explicit AttachmentControllerFixture(bool withEvents = true)
    {
        // The classifier turns any exception into offline. A different failure seen in a test must
        // therefore have been set by the controller itself.
        controller = std::make_unique<DocumentAttachmentController>(
            QStringLiteral("acct"), QStringLiteral("art-1"), DocumentAttachmentClient(answers.operation()),
            [](std::exception_ptr) { return DocumentFailure::offline; },
            withEvents ? std::optional<ArtifactEventStream>(feed.stream()) : std::nullopt, sleeper.sleeper());
    }

    // Keeps the Qt event loop running, which the coroutines need to make progress, and returns as
    // soon as the condition holds. The 30 seconds are a limit for slow machines, not a usual wait.
    bool settle(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }
    QStringList choiceIDs() const
    {
        QStringList ids;
        for (const auto& option : controller->choices())
            ids << option.id;
        return ids;
    }
};

// Runs observeForeground until the returned source is stopped.
struct AttachmentObserver {
    // Declared before the task because members are initialised in this order and the task takes
    // its token from here.
    std::stop_source stop;
    // Before the task: an observer that returns at once sets it while the
    // task is made.
    bool ended = false;
    QCoro::Task<void> task;

    // The running task keeps a pointer to ended, so the observer must stay where it is until the
    // task is done. Tests request a stop and wait for ended before they leave.
    explicit AttachmentObserver(DocumentAttachmentController& controller)
        : task(run(controller, stop.get_token(), &ended))
    {
    }
    // Being static, the coroutine holds no this pointer; the token is copied into its frame.
    static QCoro::Task<void> run(DocumentAttachmentController& controller, std::stop_token stop, bool* ended)
    {
        co_await controller.observeForeground(stop);
        *ended = true;
    }
};

} // namespace

TEST(DocumentAttachmentController, LoadsCoalesceIntoOneMoreFetchAndSignalOnlyChanges)
{
    AttachmentControllerFixture f(false);
    QSignalSpy choices(f.controller.get(), &DocumentAttachmentController::choicesChanged);
    QSignalSpy photos(f.controller.get(), &DocumentAttachmentController::photosChanged);
    f.controller->load();
    EXPECT_TRUE(f.controller->loading());
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 1; }));
    EXPECT_EQ(f.answers.call(0).path, "/api/v3/artifacts/art-1/media");
    // Three requests during one running fetch are remembered as a single further fetch, which
    // makes two in total rather than four.
    f.controller->load();
    f.controller->load();
    f.controller->load();
    f.answers.answer(0, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 2; }));
    // The first reply is published before the second fetch is answered, and loading stays true
    // across both.
    EXPECT_EQ(f.choiceIDs(), QStringList{attachmentMediaA});
    EXPECT_TRUE(f.controller->loading());
    f.answers.answer(1, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));
    // Gives an unwanted third fetch time to appear before the count is checked.
    QTest::qWait(20);
    EXPECT_EQ(f.answers.count(), 2u);
    // Both replies are equal, so the second one raises no signal.
    EXPECT_EQ(choices.count(), 1);
    EXPECT_EQ(photos.count(), 1);
    EXPECT_EQ(f.controller->photos(), (std::map<QString, std::int64_t>{{attachmentMediaA, 2}}));
    EXPECT_FALSE(f.controller->isFetching());
}

TEST(DocumentAttachmentController, AFailureKeepsTheValuesAndALoadMeanwhileFetchesOnce)
{
    AttachmentControllerFixture f(false);
    f.controller->load();
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 1; }));
    f.answers.answer(0, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));

    f.controller->load();
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 2; }));
    f.controller->load();
    f.answers.fail(1);
    // The load asked for during the failing fetch starts one fetch.
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 3; }));
    // The third fetch is still held here, so the failure of the second is visible during the
    // retry, next to the choices of the first.
    EXPECT_EQ(f.controller->failure(), DocumentFailure::offline);
    EXPECT_EQ(f.choiceIDs(), QStringList{attachmentMediaA});
    f.answers.fail(2);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));
    QTest::qWait(20);
    EXPECT_EQ(f.answers.count(), 3u) << "no retry of its own after a failure";

    f.controller->load();
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 4; }));
    f.answers.answer(3, attachmentMediaB);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));
    // A success clears the failure and replaces the old choices instead of adding to them.
    EXPECT_EQ(f.controller->failure(), std::nullopt);
    EXPECT_EQ(f.choiceIDs(), QStringList{attachmentMediaB});
}

TEST(DocumentAttachmentController, StopDropsTheRunningFetchAndInvalidateEndsForGood)
{
    AttachmentControllerFixture f(false);
    f.controller->load();
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 1; }));
    f.controller->stop();
    // The controller is idle as soon as stop() returns, while the held request notices the stop at
    // its next poll. That is why the end of the request is waited for below.
    EXPECT_FALSE(f.controller->loading());
    EXPECT_TRUE(f.answers.call(0).stop.stop_requested());
    ASSERT_TRUE(f.settle([&] { return f.answers.call(0).ended; }));
    EXPECT_EQ(f.controller->failure(), std::nullopt) << "a cancellation is no failure";
    EXPECT_TRUE(f.controller->choices().empty());

    // A fresh load after a stop works; invalidating clears what it published.
    f.controller->load();
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 2; }));
    f.answers.answer(1, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));
    EXPECT_EQ(f.choiceIDs(), QStringList{attachmentMediaA});
    // Unlike stop(), this is final: later loads do nothing, and the request count stays at 2.
    f.controller->invalidate();
    EXPECT_TRUE(f.controller->choices().empty());
    EXPECT_TRUE(f.controller->photos().empty());
    f.controller->load();
    EXPECT_FALSE(f.controller->loading());
    // The check that follows directly relies on the task starting inside the constructor and
    // finishing there without suspending.
    AttachmentObserver observer(*f.controller);
    EXPECT_TRUE(observer.ended) << "an invalidated controller is observed by nobody";
    EXPECT_EQ(f.controller->observerCount(), 0u);
    QTest::qWait(20);
    EXPECT_EQ(f.answers.count(), 2u);
}

TEST(DocumentAttachmentController, ObservingFollowsNewerEventsAndTheLastObserverStops)
{
    AttachmentControllerFixture f;
    AttachmentObserver first(*f.controller);
    AttachmentObserver second(*f.controller);
    EXPECT_EQ(f.controller->observerCount(), 2u);
    ASSERT_TRUE(f.settle([&] { return f.feed.isOpen() && f.answers.count() == 1; }));
    EXPECT_EQ(f.feed.runs, 1) << "observers share one subscription";
    EXPECT_EQ(f.feed.cursors.front(), std::nullopt);
    // The second observer's load came while the first fetch ran: one more fetch.
    f.answers.answer(0, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 2; }));
    f.answers.answer(1, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));

    struct Step {
        std::int64_t sequence;
        bool reloads;
    };
    // No cursor: -1 is ignored, 0 counts; then only higher sequences count.
    for (const Step& step : {Step{-1, false}, Step{0, true}, Step{7, true}, Step{5, false}, Step{7, false}, Step{8, true}}) {
        const std::size_t before = f.answers.count();
        // The event takes effect before deliver returns, so an ignored event can be checked at
        // once, without waiting.
        f.feed.deliver(ArtifactStreamEvent::changed(step.sequence));
        if (step.reloads) {
            ASSERT_TRUE(f.settle([&] { return f.answers.count() == before + 1; })) << step.sequence;
            f.answers.answer(before, attachmentMediaA);
            ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));
        } else {
            EXPECT_FALSE(f.controller->loading()) << step.sequence;
        }
    }
    EXPECT_EQ(f.controller->cursor(), 8);
    // Between connections the next one resumes after the cursor.
    f.feed.end();
    // The reconnect wait is held by the sleeper, so the next connection cannot open before it is
    // released.
    ASSERT_TRUE(f.settle([&] { return f.sleeper.pending() != nullptr; }));
    f.sleeper.releaseNext();
    // Two fetches came from the observers and three from the sequences 0, 7 and 8. Reconnecting
    // loads once more, which makes six, and its call has index 5.
    ASSERT_TRUE(f.settle([&] { return f.feed.runs == 2 && f.answers.count() == 6; }));
    EXPECT_EQ(f.feed.cursors.back(), 8);
    f.answers.answer(5, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));

    first.stop.request_stop();
    ASSERT_TRUE(f.settle([&] { return first.ended; }));
    // The subscription belongs to all observers together, so it stays open while the second one
    // remains.
    EXPECT_TRUE(f.controller->isSubscribed());
    f.controller->mediaChanged();
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 7; }));
    // The seventh request is left unanswered on purpose: the last observer's departure has to end
    // it, which the loading() check confirms.
    second.stop.request_stop();
    ASSERT_TRUE(f.settle([&] { return second.ended && !f.feed.isOpen(); }));
    EXPECT_FALSE(f.controller->isSubscribed());
    EXPECT_FALSE(f.controller->loading());
    EXPECT_EQ(f.choiceIDs(), QStringList{attachmentMediaA}) << "values stay after the last observer left";
    f.controller->mediaChanged();
    QTest::qWait(20);
    EXPECT_EQ(f.answers.count(), 7u) << "media changes matter only while observed";
}

TEST(DocumentAttachmentController, ReconnectDelaysGrowWithFailuresAndNeverReset)
{
    AttachmentControllerFixture f;
    // One refusal is used up by each attempt to connect, so the seventh attempt is the first to
    // succeed.
    for (int i = 0; i < 6; ++i)
        f.feed.refusals.push_back(std::make_exception_ptr(std::runtime_error("refused")));
    AttachmentObserver observer(*f.controller);
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 1; }));
    f.answers.answer(0, attachmentMediaA);
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(f.settle([&] { return f.sleeper.pending() != nullptr; }));
        f.sleeper.releaseNext();
        // Each wait ends with a load, as events may have been missed.
        ASSERT_TRUE(f.settle([&] { return f.answers.count() == static_cast<std::size_t>(i) + 2; }));
        f.answers.answer(i + 1, attachmentMediaA);
    }
    ASSERT_TRUE(f.settle([&] { return f.feed.isOpen(); }));
    // Ending a connection that did open leads to the seventh wait, which shows whether success
    // resets the delay.
    f.feed.end();
    ASSERT_TRUE(f.settle([&] { return f.sleeper.waits.size() == 7; }));
    using std::chrono::seconds;
    // The delay doubles per failure and is capped at 30 seconds: 2, 4, 8, 16, then 30 in place of
    // 32. The last entry follows a successful connection and is still 30, not 2.
    EXPECT_EQ(f.sleeper.durations(),
              (std::vector<std::chrono::milliseconds>{seconds(2), seconds(4), seconds(8), seconds(16), seconds(30),
                                                      seconds(30), seconds(30)}));
    EXPECT_EQ(DocumentAttachmentController::reconnectDelay(0), seconds(1));
    // The seventh wait is still held at this point, so stopping the observer must also cancel it.
    observer.stop.request_stop();
    ASSERT_TRUE(f.settle([&] { return observer.ended && f.sleeper.pending() == nullptr; }));
}

TEST(DocumentAttachmentController, RevokedAccessInvalidatesWithUnauthorized)
{
    AttachmentControllerFixture f;
    AttachmentObserver observer(*f.controller);
    ASSERT_TRUE(f.settle([&] { return f.feed.isOpen() && f.answers.count() == 1; }));
    f.answers.answer(0, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));
    f.feed.deliver(ArtifactStreamEvent::accessRevoked());
    EXPECT_TRUE(f.controller->isInvalidated());
    // The fixture's classifier can give nothing but offline, so this value comes from the handling
    // of the event.
    EXPECT_EQ(f.controller->failure(), DocumentFailure::unauthorized);
    EXPECT_TRUE(f.controller->choices().empty());
    // The controller is invalid at once, but the feed closes a little later and has to be waited
    // for.
    ASSERT_TRUE(f.settle([&] { return !f.feed.isOpen(); }));
    f.controller->load();
    EXPECT_FALSE(f.controller->loading());
    // The observer's end must not overwrite or clear the reason for the invalidation.
    observer.stop.request_stop();
    ASSERT_TRUE(f.settle([&] { return observer.ended; }));
    EXPECT_EQ(f.controller->failure(), DocumentFailure::unauthorized);
}

TEST(DocumentAttachmentController, WithoutEventsObservingLoadsOnce)
{
    AttachmentControllerFixture f(false);
    AttachmentObserver observer(*f.controller);
    ASSERT_TRUE(f.settle([&] { return f.answers.count() == 1; }));
    f.answers.answer(0, attachmentMediaA);
    ASSERT_TRUE(f.settle([&] { return !f.controller->loading(); }));
    // Without a stream there is nothing to subscribe to and nothing to reconnect, so the sleeper
    // is not used either.
    EXPECT_FALSE(f.controller->isSubscribed());
    EXPECT_TRUE(f.sleeper.waits.empty());
    observer.stop.request_stop();
    ASSERT_TRUE(f.settle([&] { return observer.ended; }));
}
