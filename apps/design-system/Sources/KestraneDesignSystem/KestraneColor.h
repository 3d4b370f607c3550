#pragma once

#include <QColor>

// The application's colour tokens. Each token is one fixed sRGB colour that
// does not follow the system appearance. Aliases return the very object of the
// token they stand for, so changing a base token changes its aliases with it;
// tokens that merely hold equal values stay separate objects.
namespace KestraneMac::KestraneColor {

// The window background (the shell paints windows with this one).
const QColor& canvasNSColor();
// The view colour made from canvasNSColor.
const QColor& canvas();

const QColor& surfaceRaised();
const QColor& surfaceInset();
const QColor& borderHairline();
const QColor& surface();   // alias of surfaceRaised
const QColor& card();      // alias of surfaceRaised
const QColor& inset();     // alias of surfaceInset
const QColor& background(); // alias of canvas
const QColor& sheet();     // alias of surfaceRaised

const QColor& textPrimary();
const QColor& textSecondary();
const QColor& textTertiary(); // alias of textSecondary
const QColor& textHeading();  // alias of textPrimary

const QColor& interactiveFill();
const QColor& interactiveOnFill();
const QColor& interactiveQuiet();
const QColor& recoveryAction();
const QColor& accent();
const QColor& interactiveFillFixed(); // alias of interactiveFill
const QColor& onAccent();
const QColor& recording(); // alias of accent
const QColor& destructive();
const QColor& statusPending();
const QColor& warning();     // alias of textPrimary
const QColor& warningFill(); // alias of statusPending
const QColor& success();

// Translucent tints: the named token at opacity 0.16.
const QColor& warningBackground();
const QColor& successBackground();
const QColor& destructiveBackground();

const QColor& focusRing(); // alias of interactiveQuiet

// A copy of the colour with its opacity multiplied by the given factor.
QColor withOpacity(const QColor& color, qreal opacity);

} // namespace KestraneMac::KestraneColor
