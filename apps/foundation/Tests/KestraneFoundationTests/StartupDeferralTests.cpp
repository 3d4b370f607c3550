#include <KestraneFoundation/StartupDeferral.h>

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace Deferral = KestraneFoundation::StartupDeferral;

// The gate is process-wide: every test leaves it open.
struct OpenGateAfterTest {
    ~OpenGateAfterTest() { Deferral::release(); }
};

} // namespace

TEST(StartupDeferral, RunsAtOnceWhenNoStartHoldsTheGate)
{
    ASSERT_FALSE(Deferral::isHeld());
    QObject context;
    int runs = 0;
    Deferral::afterFirstFrame(&context, [&] { ++runs; });
    Deferral::afterFirstFrame(nullptr, [&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

TEST(StartupDeferral, HeldWorkRunsOnReleaseInOrderAndSkipsWorkWhoseContextIsGone)
{
    OpenGateAfterTest open;
    Deferral::hold();
    std::string order;
    QObject kept;
    auto gone = std::make_unique<QObject>();
    Deferral::afterFirstFrame(&kept, [&] { order += 'a'; });
    Deferral::afterFirstFrame(gone.get(), [&] { order += 'x'; });
    Deferral::afterFirstFrame(nullptr, [&] { order += 'b'; });
    Deferral::afterFirstFrame(&kept, [&] {
        order += 'c';
        // Handed over while the waiting work runs: the gate is open again.
        Deferral::afterFirstFrame(&kept, [&] { order += 'd'; });
        order += 'e';
    });
    gone.reset();
    EXPECT_TRUE(order.empty());

    Deferral::release();
    EXPECT_EQ(order, "abcde");
    EXPECT_FALSE(Deferral::isHeld());
    // Released once: nothing runs twice.
    Deferral::release();
    EXPECT_EQ(order, "abcde");
}
