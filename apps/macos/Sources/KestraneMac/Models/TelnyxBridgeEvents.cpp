#include <KestraneMac/Models/TelnyxBridgeEvents.h>

namespace KestraneMac {

TelnyxConnectionState TelnyxConnectionState::fromPage(const QString& state, const QString& reason)
{
    if (state == QLatin1String("connecting"))
        return connecting();
    if (state == QLatin1String("connected"))
        return connected();
    if (state == QLatin1String("reconnecting"))
        return reconnecting();
    if (state == QLatin1String("error"))
        return error(reason);
    return idle();
}

} // namespace KestraneMac
