#pragma once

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

// Tells assistive technologies that a KestraneSelectable control's selected
// state changed.
void announceSelectionChange(QWidget* widget);

} // namespace KestraneMac::KestraneAccessibility
