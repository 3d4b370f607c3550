/*
 * Keeps one gate for the whole process together with the work waiting behind it. While the gate is
 * held, afterFirstFrame stores work; release opens the gate, then runs what was stored.
 */
#include <KestraneFoundation/StartupDeferral.h>

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

namespace KestraneFoundation::StartupDeferral {

namespace {

struct Waiting {
    // Tells work given no context, which runs regardless, from work whose context has died: the
    // QPointer is null in both cases.
    bool hasContext = false;
    QPointer<QObject> context;
    std::function<void()> work;
};

struct Gate {
    bool held = false;
    std::vector<Waiting> waiting;
};

Gate& gate()
{
    static Gate instance;
    return instance;
}

} // namespace

void hold()
{
    gate().held = true;
}

void release()
{
    Gate& g = gate();
    g.held = false;
    // Work handed over while these run finds the gate open and runs at once.
    std::vector<Waiting> waiting = std::exchange(g.waiting, {});
    // Loops over a list already moved out of the gate, so work that holds the gate again and hands
    // over more cannot grow the vector being walked.
    for (Waiting& entry : waiting) {
        if (!entry.hasContext || entry.context)
            entry.work();
    }
}

bool isHeld()
{
    return gate().held;
}

void afterFirstFrame(QObject* context, std::function<void()> work)
{
    Gate& g = gate();
    if (!g.held) {
        work();
        return;
    }
    g.waiting.push_back({context != nullptr, QPointer<QObject>(context), std::move(work)});
}

} // namespace KestraneFoundation::StartupDeferral
