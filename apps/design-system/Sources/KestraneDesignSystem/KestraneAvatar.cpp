/*
 * Draws a filled circle with a contact's initials in it, or a person symbol when the name yields
 * no letter, and a hairline outline on top. setName() stores the name and requests a repaint;
 * paintEvent() derives the initials afresh from the stored name, so nothing derived has to be kept
 * in step. The diameter is fixed at construction and sets both the size hint and the size of the
 * contents.
 */
#include "KestraneAvatar.h"

#include "KestraneColor.h"
#include "KestraneFont.h"
#include "KestraneShape.h"
#include <KestraneSymbol/KestraneSymbol.h>
#include "KestraneTextCharacters.h"

#include <QPainter>

#include <cmath>

namespace KestraneMac {

std::optional<QString> contactAvatarInitials(const QString& name)
{
    namespace Text = KestraneTextCharacters;
    // Holds one entry for each word that has a letter. Words without one add nothing, so "Ada 42
    // Lovelace (2)" gives A and L.
    QStringList letters;
    for (const QString& word : Text::splitOnWhitespace(name)) {
        for (const QStringView character : Text::characters(word)) {
            if (Text::isLetter(character)) {
                letters.append(character.toString());
                break;
            }
        }
    }
    if (letters.isEmpty())
        return std::nullopt;
    // With a single entry, first and last are the same letter, so it is used once rather than
    // doubled.
    const QString initials = letters.size() == 1 ? letters.first() : letters.first() + letters.last();
    return initials.toUpper();
}

KestraneAvatar::KestraneAvatar(const QString& name, qreal size, QWidget* parent) : QWidget(parent), m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setName(name);
}

void KestraneAvatar::setName(const QString& name)
{
    m_name = name;
    setAccessibleName(name);
    update();
}

QSize KestraneAvatar::sizeHint() const
{
    // Rounded up so that a fractional diameter is not cut off: 31.5 gives a 32 pixel widget.
    const int side = int(std::ceil(m_size));
    return {side, side};
}

void KestraneAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, m_size, m_size);
    KestraneShape::fill(painter, KestraneShape::circle(circle), KestraneColor::card());

    const qreal fontSize = 0.35 * m_size;
    if (const auto initials = contactAvatarInitials(m_name)) {
        painter.setFont(KestraneFont::system(fontSize, QFont::DemiBold));
        painter.setPen(KestraneColor::textPrimary());
        painter.drawText(circle, Qt::AlignCenter, *initials);
    } else {
        const QRectF glyph(circle.center().x() - fontSize / 2, circle.center().y() - fontSize / 2, fontSize, fontSize);
        KestraneSymbol::paint(painter, QStringLiteral("person.fill"), glyph, KestraneColor::textPrimary());
    }
    KestraneShape::strokeOutline(painter, KestraneShape::circle(KestraneShape::insetForStroke(circle)),
                                 KestraneColor::borderHairline());
}

} // namespace KestraneMac
