#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

namespace KestraneDocumentsViews {

// The spoken parts of a control beside its name: the hint goes into Qt's
// accessible description; the value, which QWidget has no slot for, is kept
// as the "accessibilityValue" property for the control's readers and tests.
namespace DocumentAccessibility {

inline void setValue(QWidget* widget, const QString& value)
{
    widget->setProperty("accessibilityValue", value);
}
inline QString value(const QWidget* widget)
{
    return widget->property("accessibilityValue").toString();
}
inline void setHint(QWidget* widget, const QString& hint)
{
    widget->setAccessibleDescription(hint);
}

// Offers the widget's QActions, by their texts, as named accessibility
// actions ("Rename", "Remove"); a button keeps its press action first.
void exposeActions(QWidget* widget);
// The named actions a widget offers to assistive technologies.
QStringList actionNames(QWidget* widget);
// Runs a named action as assistive technologies do.
void doAction(QWidget* widget, const QString& name);

} // namespace DocumentAccessibility

} // namespace KestraneDocumentsViews
