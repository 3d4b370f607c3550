#pragma once

#include <functional>

class QString;
class QWidget;

// How the design system's controls present themselves to assistive
// technologies beyond what Qt gives every widget.
namespace KestraneMac::KestraneAccessibility {

// Installs, once per process, the interfaces that give buttons implementing
// KestraneSelectable their selected state and keep decorative widgets out of
// the accessibility tree. Controls that need it call this when built.
void install();

// Marks a purely decorative widget (a waveform, a list bullet) so assistive
// technologies skip it. Call before the widget is first shown.
void hide(QWidget* widget);
// Gives a widget hidden that way, and what lies inside it, back to assistive
// technologies.
void unhide(QWidget* widget);
bool isHidden(const QWidget* widget);

// Makes a composite widget (a card of labels and a button) one element
// whose name is the widget's accessible name, its parts out of the tree.
// With `actionName`, the object name of a button inside it, the element
// is pressable and pressing it clicks that button. Call before the widget
// is first shown.
void combine(QWidget* widget, const QString& actionName = {});

// Tells assistive technologies that a KestraneSelectable control's selected
// state changed.
void announceSelectionChange(QWidget* widget);
// Also hands every such announcement to `observer` while one is set (Qt
// delivers them only once an assistive technology is listening, so a test
// watches them here).
void setSelectionAnnouncementObserver(std::function<void(const QWidget*)> observer);

} // namespace KestraneMac::KestraneAccessibility
