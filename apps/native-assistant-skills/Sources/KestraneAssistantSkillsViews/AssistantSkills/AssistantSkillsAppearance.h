#pragma once

#include <QColor>

namespace KestraneAssistantSkillsViews {

// The host's colours, the only colours the skills views draw with, so a host
// restyles every skills view by passing other ones.
struct AssistantSkillsAppearance {
    QColor foreground; // main text
    QColor secondary;  // secondary text and glyphs
    QColor canvas;     // pages and cards
    QColor quiet;      // quiet accents, such as a selected row's check mark
    QColor border;     // hairlines and separators
    QColor inset;      // inset and disabled surfaces
    QColor fill;       // an enabled primary button
    QColor onFill;     // an enabled primary button's label

    bool operator==(const AssistantSkillsAppearance&) const = default;
};

} // namespace KestraneAssistantSkillsViews
