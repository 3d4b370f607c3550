#pragma once

#include <QString>

// Texts on buttons, actions, menus and tabs, where Qt reads a single '&' as
// the mark of a keyboard shortcut and does not draw it.
namespace KestraneMac::KestraneMnemonicText {

// The text that shows a label as written (a title, a name, a fixed text with
// "&"): each '&' doubled, so none marks a shortcut.
QString literal(const QString& label);
// The label a text shows, read as Qt reads it: a doubled '&' is one, a single
// one marks a shortcut and is not drawn.
QString shown(const QString& text);

} // namespace KestraneMac::KestraneMnemonicText
