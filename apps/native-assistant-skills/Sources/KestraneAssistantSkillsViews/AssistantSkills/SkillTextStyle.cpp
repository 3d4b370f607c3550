#include <KestraneAssistantSkillsViews/AssistantSkills/SkillTextStyle.h>

#include <QApplication>

namespace KestraneAssistantSkillsViews {

QFont skillFont(SkillTextStyle style)
{
    struct Entry {
        qreal points;
        QFont::Weight weight;
    };
    // Sizes and weights of the desktop text styles these views were drawn with.
    static constexpr Entry table[] = {
        {26, QFont::Normal},   // largeTitle
        {17, QFont::Normal},   // title2
        {13, QFont::DemiBold}, // headline
        {13, QFont::Normal},   // body
        {11, QFont::Normal},   // subheadline
        {10, QFont::Normal},   // footnote
    };
    const Entry& entry = table[static_cast<int>(style)];
    QFont font = QApplication::font();
    font.setPointSizeF(entry.points);
    font.setWeight(entry.weight);
    return font;
}

} // namespace KestraneAssistantSkillsViews
