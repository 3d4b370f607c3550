/*
 * Covers two guards against work done for the wrong account. A request context can be bound to an
 * account, and validation then throws a cancellation when the current account differs or the work
 * was stopped. The settings reader numbers its reads and drops answers that are outdated or belong
 * to an earlier sign-in. Its test holds several reads open at once through ScriptedReads and
 * answers them in a chosen order, so the races are repeatable.
 */
#include <KestraneMac/Capture/CapturePlaybackSettingsReader.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <vector>

using namespace KestraneMac;
using namespace KestraneFoundation;
using KestraneTestSupport::runTask;

TEST(CaptureRequestScope, ValidatesAgainstTheBoundAccount)
{
    const RequestContext unbound;
    const RequestContext bound = CaptureRequestScope::bind(unbound, QStringLiteral("account-a"));

    struct Case {
        const RequestContext* context;
        std::optional<QString> account;
        bool passes;
    };
    // An unbound context passes with or without an account. A bound one needs exactly its own: a
    // missing account or a different letter case counts as a mismatch.
    const std::vector<Case> cases{
        {&unbound, std::nullopt, true},
        {&unbound, QStringLiteral("anyone"), true},
        {&bound, QStringLiteral("account-a"), true},
        {&bound, std::nullopt, false},
        {&bound, QStringLiteral("ACCOUNT-A"), false},
        {&bound, QStringLiteral("account-b"), false},
    };
    for (const auto& c : cases) {
        if (c.passes)
            EXPECT_NO_THROW(CaptureRequestScope::validate(*c.context, c.account));
        else
            EXPECT_THROW(CaptureRequestScope::validate(*c.context, c.account), CancellationError);
    }
    EXPECT_EQ(CaptureRequestScope::accountID(bound), QStringLiteral("account-a"));
    EXPECT_FALSE(CaptureRequestScope::accountID(unbound));
}

TEST(CaptureRequestScope, CancelledWorkFailsEvenForItsOwnAccount)
{
    std::stop_source stop;
    const RequestContext context = CaptureRequestScope::bind(RequestContext{stop.get_token(), {}}, QStringLiteral("a"));
    // Stopped after binding, so the bound context must still share the stop state of the token it
    // was made from.
    stop.request_stop();
    EXPECT_THROW(CaptureRequestScope::validate(context, QStringLiteral("a")), CancellationError);
    EXPECT_THROW(CaptureRequestScope::validate(RequestContext{stop.get_token(), {}}, std::nullopt), CancellationError);
}

namespace {

struct Settings {
    int value = 0;
};

// A request whose answers the test releases one by one, in any order.
struct ScriptedReads {
    struct Pending {
        QString account;
        std::optional<int> answer;
        bool fail = false;
    };
    // Entries are shared with the waiting coroutines, so they stay valid as the vector grows. The
    // list is never cleared, and an index is the read's position over the whole test.
    std::vector<std::shared_ptr<Pending>> pending;

    CapturePlaybackSettingsReader<Settings>::Request request()
    {
        // The lambda captures this, so the ScriptedReads has to outlive any read still waiting.
        return [this](QString account) -> QCoro::Task<Settings> {
            auto read = std::make_shared<Pending>();
            read->account = account;
            pending.push_back(read);
            // Polling yields to the event loop, so other reads can finish while this one waits.
            while (!read->answer && !read->fail)
                co_await sleepFor(std::chrono::milliseconds(1));
            if (read->fail)
                throw std::runtime_error("read failed");
            co_return Settings{*read->answer};
        };
    }
};

} // namespace

TEST(CapturePlaybackSettingsReader, AppliesOnlyCurrentNewestReads)
{
    ScriptedReads reads;
    CapturePlaybackSettingsReader<Settings> reader(reads.request());
    std::vector<std::pair<QString, int>> applied;
    reader.setApply([&](const QString& account, const Settings& s) { applied.emplace_back(account, s.value); });

    // Unbound: no read at all.
    runTask(reader.refresh());
    EXPECT_TRUE(reads.pending.empty());

    reader.activate(QStringLiteral("a"));
    // Two reads answered in reverse order: the older one is dropped.
    auto first = reader.refresh();
    auto second = reader.refresh();
    // Both requests are already registered before runTask is called, which lets the test choose
    // which to answer first.
    ASSERT_EQ(reads.pending.size(), 2u);
    reads.pending[1]->answer = 2;
    runTask(std::move(second));
    reads.pending[0]->answer = 1;
    runTask(std::move(first));
    EXPECT_EQ(applied, (std::vector<std::pair<QString, int>>{{QStringLiteral("a"), 2}}));

    // In order, both are applied.
    applied.clear();
    auto third = reader.refresh();
    auto fourth = reader.refresh();
    reads.pending[2]->answer = 3;
    runTask(std::move(third));
    reads.pending[3]->answer = 4;
    runTask(std::move(fourth));
    EXPECT_EQ(applied, (std::vector<std::pair<QString, int>>{{QStringLiteral("a"), 3}, {QStringLiteral("a"), 4}}));
    // Both counters run from the activation: four reads started, and the newest one applied is
    // number 4.
    EXPECT_EQ(reader.nextRead(), 4u);
    EXPECT_EQ(reader.appliedRead(), 4u);

    // A read that finishes after the account changed applies nothing; the
    // numbers start again.
    applied.clear();
    auto stale = reader.refresh();
    reader.activate(QStringLiteral("b"));
    EXPECT_EQ(reader.nextRead(), 0u);
    EXPECT_EQ(reader.appliedRead(), 0u);
    // This read is number 5 while the applied counter is back at 0, so its number alone wouldn't
    // stop it; the change of account must.
    reads.pending[4]->answer = 5;
    runTask(std::move(stale));
    EXPECT_TRUE(applied.empty());

    // After sign-out nothing is applied either, and a failed read is silent.
    auto afterSignOut = reader.refresh();
    reader.deactivate();
    EXPECT_FALSE(reader.accountID());
    reads.pending[5]->answer = 6;
    runTask(std::move(afterSignOut));
    reader.activate(QStringLiteral("b"));
    auto failing = reader.refresh();
    reads.pending[6]->fail = true;
    EXPECT_NO_THROW(runTask(std::move(failing)));
    // The list was last cleared before the account change, so this also covers the read that ended
    // after sign-out.
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(reads.pending[6]->account, QStringLiteral("b"));
}
