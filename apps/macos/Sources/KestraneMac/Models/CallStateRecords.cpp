/*
 * Converts call phases and directions to and from the words used for them in text. One table
 * serves both phase conversions, and the bridge variant filters its input before using it.
 */
#include <KestraneMac/Models/CallStateRecords.h>

#include <utility>

namespace KestraneMac {

namespace {

// A new phase needs a row here; without one callPhaseText gives an empty string and
// callPhaseFromText gives none.
constexpr std::pair<CallPhase, const char*> callPhaseNames[] = {
    {CallPhase::requesting, "requesting"}, {CallPhase::trying, "trying"}, {CallPhase::ringing, "ringing"},
    {CallPhase::active, "active"},         {CallPhase::held, "held"},     {CallPhase::ended, "ended"},
};

} // namespace

QString callPhaseText(CallPhase phase)
{
    for (const auto& [value, name] : callPhaseNames) {
        if (value == phase)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<CallPhase> callPhaseFromText(const QString& text)
{
    for (const auto& [value, name] : callPhaseNames) {
        if (text == QLatin1String(name))
            return value;
    }
    return std::nullopt;
}

std::optional<CallPhase> callPhaseFromBridgeState(const QString& state)
{
    if (state == QLatin1String("hangup"))
        return CallPhase::ended;
    // This must come before the table lookup, which would accept "ended" and return
    // CallPhase::ended.
    if (state == QLatin1String("ended"))
        return std::nullopt;
    return callPhaseFromText(state);
}

QString callDirectionText(CallDirection direction)
{
    return direction == CallDirection::inbound ? QStringLiteral("inbound") : QStringLiteral("outbound");
}

// The match is exact, so "Inbound" gives none.
std::optional<CallDirection> callDirectionFromText(const QString& text)
{
    if (text == QLatin1String("inbound"))
        return CallDirection::inbound;
    if (text == QLatin1String("outbound"))
        return CallDirection::outbound;
    return std::nullopt;
}

} // namespace KestraneMac
