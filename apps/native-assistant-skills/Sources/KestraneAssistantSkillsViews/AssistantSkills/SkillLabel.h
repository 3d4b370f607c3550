#pragma once

#include <KestraneAssistantSkillsViews/AssistantSkills/SkillTextStyle.h>

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace KestraneAssistantSkillsViews {

// A wrapping label of plain text (shown exactly as given) in a text style and colour.
QLabel* makeSkillLabel(const QString& text, SkillTextStyle style, const QColor& color, QWidget* parent,
                       const QString& objectName = QString());
// Colours a widget's text (and, when given, its own background).
void paintSkillText(QWidget* widget, const QColor& text);
void paintSkillBackground(QWidget* widget, const QColor& background);
// A plain text field: no background of its own, text and placeholder coloured.
void paintSkillField(QWidget* field, const QColor& text, const QColor& placeholder);

} // namespace KestraneAssistantSkillsViews
