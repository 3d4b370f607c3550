/*
 * Supplies the clock, UUID, random and sleep functions backed by the real system, each as a
 * callable the caller keeps.
 */
#include <KestraneFoundation/AsyncSleep.h>
#include <KestraneFoundation/Injectables.h>
#include <KestraneFoundation/UUIDText.h>

#include <QRandomGenerator>

namespace KestraneFoundation {

Clock systemClock()
{
    return [] { return QDateTime::currentDateTimeUtc(); };
}

UUIDSource systemUUIDSource()
{
    return [] { return makeUUID(); };
}

RandomSource systemRandomSource()
{
    // 53 random bits over 2^53 - 1 reach both ends of [0, 1].
    return [] {
        // The shift leaves 64 - 11 = 53 bits, which a double holds exactly, so the largest value
        // divides to exactly 1.
        const quint64 bits = QRandomGenerator::global()->generate64() >> 11;
        return static_cast<double>(bits) / static_cast<double>((quint64(1) << 53) - 1);
    };
}

Sleeper realSleeper()
{
    return [](std::chrono::milliseconds d, std::stop_token stop) { return sleepFor(d, std::move(stop)); };
}

} // namespace KestraneFoundation
