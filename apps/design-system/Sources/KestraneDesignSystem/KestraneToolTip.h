#pragma once

#include <QString>

class QWidget;

namespace KestraneMac {

// Tool tips that show text from outside (a person's or a device's name) as
// typed: a tool tip that looks like markup would otherwise be drawn as rich
// text, reading any picture it names from disk.
struct KestraneToolTip {
    // The tool tip that shows the text as typed; text without markup stays as it is.
    static QString plain(const QString& text);
    static void setPlain(QWidget* widget, const QString& text);
};

} // namespace KestraneMac
