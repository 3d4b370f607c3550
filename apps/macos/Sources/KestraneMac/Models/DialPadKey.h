#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace KestraneMac {

// One key of a telephone keypad; identified by its digit.
struct DialPadKey {
    QString digit;
    std::optional<QString> letters;
    QString accessibilityLabel;

    const QString& id() const { return digit; }
    bool operator==(const DialPadKey&) const = default;

    // The twelve keys, row by row: 1 2 3, 4 5 6, 7 8 9, * 0 #.
    static const std::vector<DialPadKey>& standard();
};

} // namespace KestraneMac
