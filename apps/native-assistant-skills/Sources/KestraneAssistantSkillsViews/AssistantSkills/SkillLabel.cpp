/*
 * Builds labels and colours widgets by changing single roles of each widget's own palette, so the
 * paint calls on one widget add up.
 */
#include <KestraneAssistantSkillsViews/AssistantSkills/SkillLabel.h>

#include <QLabel>

namespace KestraneAssistantSkillsViews {

QLabel* makeSkillLabel(const QString& text, SkillTextStyle style, const QColor& color, QWidget* parent,
                       const QString& objectName)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(skillFont(style));
    label->setObjectName(objectName);
    paintSkillText(label, color);
    return label;
}

// Labels, fields and buttons take their text colour from different palette roles, so all three are
// set.
void paintSkillText(QWidget* widget, const QColor& text)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    widget->setPalette(palette);
}

void paintSkillBackground(QWidget* widget, const QColor& background)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, background);
    widget->setPalette(palette);
    // A plain child QWidget leaves its background unpainted unless this is on.
    widget->setAutoFillBackground(true);
}

void paintSkillField(QWidget* field, const QColor& text, const QColor& placeholder)
{
    QPalette palette = field->palette();
    // Lets the colour behind the field show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    field->setPalette(palette);
}

} // namespace KestraneAssistantSkillsViews
