#pragma once

#include <KestraneMac/Capture/CaptureGuideSourcePlayback.h>

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace KestraneMacTests {

// A player the test drives: it records what it is told and lets the test
// report positions, waiting, the item's length, a failure and the end of the item.
struct CaptureGuideFakePlayer final : KestraneMac::CaptureGuidePlayer {
    struct Log {
        int created = 0;
        QUrl url;
        int plays = 0;
        int pauses = 0;
        std::vector<double> seeks;
        std::function<void()> completion;
        std::function<void(double)> tick;
        std::function<void()> ended;
        bool waiting = false;
        double position = 0;
        std::function<void(double)> durationKnown;
        std::function<void(QString)> failed;
    };
    explicit CaptureGuideFakePlayer(Log& log) : log(log) {}
    void play() override { ++log.plays; }
    void pause() override { ++log.pauses; }
    void seek(double seconds, std::function<void()> completion) override
    {
        log.seeks.push_back(seconds);
        log.completion = std::move(completion);
    }
    bool isWaitingToPlay() const override { return log.waiting; }
    void observePosition(double, std::function<void(double)> tick) override { log.tick = std::move(tick); }
    void observeEnd(std::function<void()> ended) override { log.ended = std::move(ended); }
    double position() const override { return log.position; }
    void observeDuration(std::function<void(double)> known) override { log.durationKnown = std::move(known); }
    void observeError(std::function<void(QString)> failed) override { log.failed = std::move(failed); }
    Log& log;
};

} // namespace KestraneMacTests
