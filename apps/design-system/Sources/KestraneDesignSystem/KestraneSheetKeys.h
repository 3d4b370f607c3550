#pragma once

#include <functional>

class QAbstractButton;
class QDialog;
class QWidget;

namespace KestraneMac {

class KestraneAlert;

// The keys every sheet answers to, the same in the application and the
// packages. Left to itself a dialog gives its first focus to the first button
// in focus order (usually its close button), so a letter typed at once goes
// nowhere and a Space closes the sheet; and Return presses whichever button
// the dialog picked as its default, a Cancel as likely as a Save.
//
// Once installed, a sheet opens with the focus in its first text field
// (cursor at the end), else in its first list, else on the sheet itself:
// never on a button, where a Space would close the sheet or act unseen.
// Return in a one-line field and Ctrl+Return in any field run the primary
// action while it is enabled; Return on a focused button presses that
// button. Escape and the window's close end an untouched sheet through
// reject(), so through finished() as the close button does; while a field
// holds what the user typed they keep the sheet and ask "Discard changes?",
// where Return and Escape keep editing and only "Discard" rejects it.
namespace KestraneSheetKeys {

// `primary` (may be null) is the button Return and Ctrl+Return press.
void install(QDialog* sheet, QAbstractButton* primary);
// Escape and the window's close reject the sheet without asking: for a sheet
// whose typing is kept as it is typed, or whose own rule is that Escape
// cancels.
void letEscapeClose(QDialog* sheet);
// A field whose text is no work of the user's (a search): Escape does not
// ask about it.
void holdsNoTyping(QWidget* field);
// Whether a shown field of the sheet holds text the user changed.
bool holdsTyping(const QWidget* sheet);

// The "Discard changes?" prompt over `sheet`: "Discard" runs `discard` after
// the prompt has closed; "Keep editing", Escape and Return keep the sheet.
// Returns the prompt, the one already open if there is one.
KestraneAlert* confirmDiscard(QWidget* sheet, std::function<void()> discard);
// The primary action of a sheet whose buttons change while it shows.
void setPrimary(QDialog* sheet, QAbstractButton* primary);

// The widget a user would type in first: the first shown, enabled, editable
// text field in focus order, else the first list or pop-up list; none when
// there is neither.
QWidget* firstField(const QWidget* sheet);

} // namespace KestraneSheetKeys

} // namespace KestraneMac
