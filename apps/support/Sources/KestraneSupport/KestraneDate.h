#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace KestraneMac {

// The one reader of the service's date-time texts. Records keep timestamps as
// the text the service sent and convert them only where a date is needed.
// Internet date-time form without, then with, fractional seconds; an absent or
// unreadable text gives no date and never an error.
std::optional<QDateTime> kestraneFromISO8601(const std::optional<QString>& text);

} // namespace KestraneMac
