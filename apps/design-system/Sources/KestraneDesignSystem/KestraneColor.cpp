/*
 * Defines the colour tokens, mostly through three macros that each expand to one accessor
 * function. A base token builds its colour from red, green and blue, an alias forwards to another
 * accessor, and a tint derives a translucent colour from its target. The references handed out
 * point to function-local statics, so callers may keep them while the program runs. Because
 * aliases and tints call their target, it is created on first use, with no start-up order to
 * observe.
 */
#include "KestraneColor.h"

namespace KestraneMac::KestraneColor {

namespace {

QColor base(int red, int green, int blue)
{
    return QColor::fromRgb(red, green, blue);
}

QColor tint(const QColor& color)
{
    return withOpacity(color, 0.16);
}

} // namespace

QColor withOpacity(const QColor& color, qreal opacity)
{
    QColor copy = color;
    // The factor multiplies the alpha the colour already has, so 0.5 on a half-transparent colour
    // gives 0.25. The argument itself stays unchanged, which matters because callers pass shared
    // tokens.
    copy.setAlphaF(color.alphaF() * opacity);
    return copy;
}

// Function-local statics give each token a once-only, thread-safe creation.
#define KESTRANE_BASE_TOKEN(name, red, green, blue) \
    const QColor& name()                            \
    {                                               \
        static const QColor value = base(red, green, blue); \
        return value;                               \
    }

// An alias stores nothing. It needs its target declared, not defined, so the header's declarations
// leave the order of the lines below free.
#define KESTRANE_ALIAS_TOKEN(name, target) \
    const QColor& name()                   \
    {                                      \
        return target();                   \
    }

// A tint is computed on its first call and then kept as an object of its own. An opaque target
// yields an alpha of 0.16.
#define KESTRANE_TINT_TOKEN(name, target)            \
    const QColor& name()                             \
    {                                                \
        static const QColor value = tint(target()); \
        return value;                                \
    }

const QColor& canvasNSColor()
{
    static const QColor value = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f);
    return value;
}

const QColor& canvas()
{
    // This copies the colour, so canvas() and canvasNSColor() return equal values at different
    // addresses; background() shares the object of canvas().
    static const QColor value = canvasNSColor();
    return value;
}

KESTRANE_BASE_TOKEN(surfaceRaised, 255, 255, 255)
KESTRANE_BASE_TOKEN(surfaceInset, 233, 236, 234)
KESTRANE_BASE_TOKEN(borderHairline, 216, 221, 218)
KESTRANE_ALIAS_TOKEN(surface, surfaceRaised)
KESTRANE_ALIAS_TOKEN(card, surfaceRaised)
KESTRANE_ALIAS_TOKEN(inset, surfaceInset)
KESTRANE_ALIAS_TOKEN(background, canvas)
KESTRANE_ALIAS_TOKEN(sheet, surfaceRaised)
KESTRANE_BASE_TOKEN(textPrimary, 34, 60, 45)
KESTRANE_BASE_TOKEN(textSecondary, 92, 107, 101)
KESTRANE_ALIAS_TOKEN(textTertiary, textSecondary)
KESTRANE_ALIAS_TOKEN(textHeading, textPrimary)
KESTRANE_BASE_TOKEN(interactiveFill, 34, 60, 45)
KESTRANE_BASE_TOKEN(interactiveOnFill, 255, 255, 255)
KESTRANE_BASE_TOKEN(interactiveQuiet, 39, 112, 79)
KESTRANE_BASE_TOKEN(recoveryAction, 9, 16, 12)
KESTRANE_BASE_TOKEN(accent, 111, 172, 141)
KESTRANE_ALIAS_TOKEN(interactiveFillFixed, interactiveFill)
KESTRANE_BASE_TOKEN(onAccent, 34, 60, 45)
KESTRANE_ALIAS_TOKEN(recording, accent)
KESTRANE_BASE_TOKEN(destructive, 184, 67, 58)
KESTRANE_BASE_TOKEN(statusPending, 224, 164, 88)
KESTRANE_ALIAS_TOKEN(warning, textPrimary)
KESTRANE_ALIAS_TOKEN(warningFill, statusPending)
KESTRANE_BASE_TOKEN(success, 39, 112, 79)
KESTRANE_TINT_TOKEN(warningBackground, statusPending)
KESTRANE_TINT_TOKEN(successBackground, success)
KESTRANE_TINT_TOKEN(destructiveBackground, destructive)
KESTRANE_ALIAS_TOKEN(focusRing, interactiveQuiet)

#undef KESTRANE_BASE_TOKEN
#undef KESTRANE_ALIAS_TOKEN
#undef KESTRANE_TINT_TOKEN

} // namespace KestraneMac::KestraneColor
