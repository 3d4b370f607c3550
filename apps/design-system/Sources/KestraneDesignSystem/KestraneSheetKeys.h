#pragma once

class QAbstractButton;
class QDialog;
class QWidget;

namespace KestraneMac {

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
// button. Escape stays the dialog's own: it reaches reject(), so it ends the
// sheet through finished() as the close button does.
namespace KestraneSheetKeys {

// `primary` (may be null) is the button Return and Ctrl+Return press.
void install(QDialog* sheet, QAbstractButton* primary);
// The primary action of a sheet whose buttons change while it shows.
void setPrimary(QDialog* sheet, QAbstractButton* primary);

// The widget a user would type in first: the first shown, enabled, editable
// text field in focus order, else the first list or pop-up list; none when
// there is neither.
QWidget* firstField(const QWidget* sheet);

} // namespace KestraneSheetKeys

} // namespace KestraneMac
