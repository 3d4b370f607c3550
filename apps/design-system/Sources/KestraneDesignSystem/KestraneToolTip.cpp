/*
 * Escapes text that Qt would take for markup, so a tool tip shows "<b>" as those three characters.
 */
#include "KestraneToolTip.h"

#include <QTextDocument>
#include <QWidget>

namespace KestraneMac {

QString KestraneToolTip::plain(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

void KestraneToolTip::setPlain(QWidget* widget, const QString& text)
{
    widget->setToolTip(plain(text));
}

} // namespace KestraneMac
