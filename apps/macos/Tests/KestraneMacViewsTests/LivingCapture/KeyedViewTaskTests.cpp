// A view's keyed run and what its body holds.
#include <KestraneMac/Views/LivingCapture/KeyedViewTask.h>

#include <QCoroSignal>
#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A body is often a lambda whose captures the run reads after its first wait;
// the caller's copy of it is gone by then, so the run keeps its own until it
// ends.
TEST(KeyedViewTask, ARunKeepsWhatItsBodyHoldsUntilItEnds)
{
    KestraneMac::KeyedViewTask task;
    auto held = std::make_shared<QString>(QStringLiteral("note-7"));
    const std::weak_ptr<QString> watch = held;
    QObject gate;
    std::optional<QString> seen;
    ASSERT_TRUE(task.run(QStringLiteral("id:note-7"),
                         [held = std::move(held), &gate, &seen](std::stop_token, std::uint64_t) -> QCoro::Task<void> {
                             co_await qCoro(&gate, &QObject::objectNameChanged);
                             seen = *held;
                         }));
    ASSERT_FALSE(watch.expired()) << "the body went while its run waits";
    EXPECT_FALSE(task.isIdle());
    gate.setObjectName(QStringLiteral("go"));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, QStringLiteral("note-7"));
    EXPECT_TRUE(task.isIdle());
    EXPECT_TRUE(watch.expired()) << "the body is let go once its run ends";
}
