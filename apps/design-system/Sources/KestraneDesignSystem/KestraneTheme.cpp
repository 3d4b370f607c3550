/*
 * Sets the default font, then writes the colour tokens into a copy of the application's palette
 * and installs that copy in one step. The tokens are read when install() runs, so the palette
 * holds the colours of that moment.
 */
#include "KestraneTheme.h"

#include "KestraneColor.h"
#include "KestraneFont.h"

#include <QApplication>
#include <QPalette>

namespace KestraneMac::KestraneTheme {

void install()
{
    QApplication::setFont(KestraneFont::ktInterface());

    // Starting from the current palette keeps its values for the roles not set below.
    QPalette palette = QApplication::palette();
    // Active and inactive windows get the same colours, so losing focus does not change how
    // widgets look.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, KestraneColor::canvas());
        palette.setColor(group, QPalette::Base, KestraneColor::card());
        palette.setColor(group, QPalette::AlternateBase, KestraneColor::surfaceInset());
        palette.setColor(group, QPalette::Button, KestraneColor::surfaceRaised());
        palette.setColor(group, QPalette::WindowText, KestraneColor::textPrimary());
        palette.setColor(group, QPalette::Text, KestraneColor::textPrimary());
        palette.setColor(group, QPalette::ButtonText, KestraneColor::textPrimary());
        palette.setColor(group, QPalette::PlaceholderText, KestraneColor::textSecondary());
        palette.setColor(group, QPalette::Link, KestraneColor::interactiveQuiet());
        palette.setColor(group, QPalette::LinkVisited, KestraneColor::interactiveQuiet());
        palette.setColor(group, QPalette::Highlight, KestraneColor::accent());
        palette.setColor(group, QPalette::HighlightedText, KestraneColor::onAccent());
        palette.setColor(group, QPalette::Mid, KestraneColor::borderHairline());
    }
    // Disabled widgets differ only in their text roles here; their backgrounds keep what the
    // palette already had.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, KestraneColor::textSecondary());
    QApplication::setPalette(palette);
}

} // namespace KestraneMac::KestraneTheme
