// The live-notes block over a 300-item guide: republishing the projection
// with one changed answer (the block updates only that row) against building
// the block and showing the guide once.
#include "BenchSummary.h"

#include <KestraneMac/Capture/CaptureGuideCoordinator.h>
#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>
#include <KestraneMac/Models/CaptureGuideViewModel.h>
#include <KestraneMac/Persistence/CaptureGuideRepository.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideDocumentSection.h>
#include <KestraneMac/Views/CaptureGuide/CaptureGuideInspectorState.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace KestraneMac;

// Ten sections of thirty items make the 300. The same capture id gives the same items each time,
// and all of them start unanswered.
CaptureGuideProjection benchProjection(const QString& capture)
{
    CaptureGuideProjection projection;
    projection.snapshot = CaptureGuideSnapshot::placeholder(capture);
    projection.snapshot.revision = 5;
    projection.snapshot.evaluation.status = QStringLiteral("evaluated");
    projection.hasServerSnapshot = true;
    std::vector<CaptureGuideSelectOption> options{{QStringLiteral("a"), QStringLiteral("Yes")},
                                                  {QStringLiteral("b"), QStringLiteral("No")},
                                                  {QStringLiteral("c"), QStringLiteral("Not sure")}};
    for (int s = 0; s < 10; ++s) {
        CaptureGuideSection section;
        section.id = QStringLiteral("section-%1").arg(s);
        section.title = QStringLiteral("Section %1").arg(s);
        section.position = s;
        for (int i = 0; i < 30; ++i) {
            CaptureGuideItem item;
            item.id = QStringLiteral("item-%1-%2").arg(s).arg(i);
            item.title = QStringLiteral("Observation %1 of section %2, written out at some length").arg(i).arg(s);
            item.detail = QStringLiteral("A detail that says a little more about it.");
            item.position = i;
            item.origin = QStringLiteral("evaluator");
            // The kinds take turns by position, ten of each in a section. Positions 0, 3, 6 and so
            // on are checkboxes, which main relies on when it ticks item 3.
            switch (i % 3) {
            case 0:
                item.component = CaptureGuideComponent::checkbox(false);
                break;
            case 1:
                item.component = CaptureGuideComponent::singleSelect(options, std::nullopt);
                break;
            default:
                item.component = CaptureGuideComponent::note();
                break;
            }
            section.items.push_back(item);
        }
        projection.snapshot.sections.push_back(section);
    }
    return projection;
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication reads this variable when it is constructed, so it has to be set before. A value
    // the user gave is kept; an unset or empty one becomes offscreen, which needs no display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir folder;
    auto repository = std::make_shared<CaptureGuideFileRepository>(folder.path(), QStringLiteral("Kestrane Dev"));
    // The factory hands back a null player, so the benchmark involves no audio.
    CaptureGuideSourcePlayback playback([](const QUrl&) { return std::unique_ptr<CaptureGuidePlayer>(); });
    // The stream's coroutine returns false at once without calling its handler, so no event
    // arrives from it to change the guide during the measurement.
    CaptureGuideCoordinator coordinator(repository, nullptr,
                                        CaptureGuideEventStream([](QString, CaptureGuideEventStream::Handler, std::stop_token) -> QCoro::Task<bool> {
                                            co_return false;
                                        }),
                                        &playback);
    // Holds plain addresses. The coordinator and the playback are declared earlier than the
    // blocks, so they are destroyed after them.
    CaptureGuideViewEnvironment environment;
    environment.coordinator = &coordinator;
    environment.playback = &playback;
    CaptureGuideInspectorState inspector;
    const QString capture = QStringLiteral("bench");
    const CaptureGuideProjection base = benchProjection(capture);
    CaptureGuideProjection changed = base;
    // Item 3 was an unticked checkbox and stays a checkbox, with its id and position untouched.
    // The two projections therefore differ in this one item out of 300.
    changed.snapshot.sections[4].items[3].component = CaptureGuideComponent::checkbox(true);
    changed.snapshot.sections[4].items[3].answered = true;

    // Building: a new block, the guide shown, laid out.
    constexpr int builds = 3;
    std::vector<double> buildMs;
    for (int round = 0; round < builds; ++round) {
        // Each build asks for a model under an id of its own, "bench0" to "bench2", and the
        // updates further down use plain "bench", so no measurement begins with a projection set
        // by another.
        const QString id = capture + QString::number(round);
        CaptureGuideViewModel* model = coordinator.model(id);
        // Access, connection and the loaded flag are set before the timer starts, so only the
        // block's construction, its showing, the projection and the layout are measured.
        model->setAccess(CaptureGuideViewModel::Access::owner);
        model->setConnection(CaptureGuideViewModel::Connection::connected);
        model->setHasLoadedFromServer(true);
        QElapsedTimer timer;
        timer.start();
        auto block = std::make_unique<CaptureGuideDocumentSection>(environment, id, &inspector);
        block->resize(760, 900);
        block->show();
        model->setProjection(base);
        // The program never enters the event loop, so the size is asked for directly; layout work
        // left for later would otherwise fall outside the measured time.
        block->adjustSize();
        // The time is taken while the block still exists, so tearing it down is not counted.
        buildMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    // Updating: the same block given the projection with one changed answer, then back.
    CaptureGuideViewModel* model = coordinator.model(capture);
    model->setAccess(CaptureGuideViewModel::Access::owner);
    model->setConnection(CaptureGuideViewModel::Connection::connected);
    model->setHasLoadedFromServer(true);
    CaptureGuideDocumentSection block(environment, capture, &inspector);
    block.resize(760, 900);
    block.show();
    // The unchanged guide is shown and laid out before the updates are timed, so the first of them
    // already works on a complete block.
    model->setProjection(base);
    block.adjustSize();
    constexpr int updates = 20;
    std::vector<double> updateMs;
    for (int round = 0; round < updates; ++round) {
        QElapsedTimer timer;
        timer.start();
        // Even rounds set the changed answer and odd rounds take it back. The starting state is
        // base, so every round brings exactly one difference; setting the same projection twice
        // would time an update with nothing to do.
        model->setProjection(round % 2 == 0 ? changed : base);
        block.adjustSize();
        updateMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(buildMs.begin(), buildMs.end());
    std::sort(updateMs.begin(), updateMs.end());
    // The samples must be sorted by now. Of 3 builds this takes index 1, the true middle; of 20
    // updates it takes index 10, the upper of the two middle values.
    const double build = buildMs[buildMs.size() / 2];
    const double update = updateMs[updateMs.size() / 2];
    std::printf("300 items: build %.2f ms, one changed answer %.2f ms (medians)\n", build, update);
    // Unlike a limit above 1, the 0.1 asks the update to cost at most a tenth of the build: a 40
    // ms build allows 4 ms.
    BenchSummary::ratio("capture_guide_block.update", update, build, "ms", 0.1);
    return 0;
}
