#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

// Symbols by the names the screens use, shared by the application and the
// document views ("play.fill", "xmark", ...). One table
// maps each name to freely licensed icons of the installed Adwaita and Breeze
// themes (their monochrome "symbolic" set) and to a simple drawn shape that is
// used when no theme file is installed. Symbols are monochrome: they are drawn
// as a mask tinted with the caller's colour, like text.
namespace KestraneSymbol {

// The names the table knows.
QStringList names();
bool isMapped(const QString& name);
// The theme files a name maps to, relative to an "icons" data folder, in order
// of preference.
QStringList themeCandidates(const QString& name);
// The first installed theme file of a name, as an absolute path.
std::optional<QString> themeFile(const QString& name);

// The symbol tinted with a colour on a transparent square of the given side in
// device pixels. Unknown names draw a neutral placeholder (and log once).
QImage image(const QString& name, int pixelSide, const QColor& color);
// The untinted mask of the symbol (drawn in opaque black).
QImage mask(const QString& name, int pixelSide);

// Draws the symbol centred in a square of side min(width, height) inside rect.
void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color);

// An icon whose pixmaps are the symbol's mask at any requested size, so that a
// button's style can tint it with its label colour.
QIcon icon(const QString& name);
// The symbol name an icon made by icon() carries, or empty.
QString nameOf(const QIcon& icon);

// Tints the opaque parts of an image with a colour, keeping its alpha.
QImage tinted(const QImage& mask, const QColor& color);

} // namespace KestraneSymbol
