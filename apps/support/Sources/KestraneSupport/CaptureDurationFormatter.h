#pragma once

#include <QString>

namespace KestraneMac::CaptureDurationFormatter {

// Minutes and seconds, minutes never reduced to hours: "00:59", "62:05", "100:00".
QString string(double seconds);
// The menu-bar form: "59:59" below an hour, then "1:02:05".
QString menuBarString(double seconds);

} // namespace KestraneMac::CaptureDurationFormatter
