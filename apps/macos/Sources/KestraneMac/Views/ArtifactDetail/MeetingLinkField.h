#pragma once

#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace KestraneMac {

// The 44-point field of a private meeting link: the link (or why there is
// none) and the button that copies it or retries making it. Named
// prefix + ".link" and prefix + ".copy"; the owner connects the button.
struct MeetingLinkField {
    QWidget* widget = nullptr;
    QLabel* text = nullptr;
    QPushButton* copy = nullptr;

    static MeetingLinkField make(const QString& prefix, QWidget* parent);
    void show(const std::optional<QString>& link, bool isCreating, bool didCopy) const;
};

} // namespace KestraneMac
