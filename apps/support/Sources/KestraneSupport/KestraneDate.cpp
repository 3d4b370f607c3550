/*
 * Turns an optional date-time text into an optional date, handing a present text to parseISO8601.
 */
#include <KestraneSupport/KestraneDate.h>

#include <KestraneFoundation/DateCoding.h>

namespace KestraneMac {

std::optional<QDateTime> kestraneFromISO8601(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return KestraneFoundation::parseISO8601(*text);
}

} // namespace KestraneMac
