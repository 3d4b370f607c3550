/*
 * Maps each named text style to one fixed size of the design system's font, from 17 for the
 * largest title down to 10; callers choose the weight, except for the headline, which is set to
 * bold.
 */
#include <KestraneDocumentsViews/SheetKit/DocumentTextStyle.h>

#include <KestraneDesignSystem/KestraneFont.h>

namespace KestraneDocumentsViews::DocumentTextStyle {

QFont body(QFont::Weight weight)
{
    return KestraneMac::KestraneFont::system(13, weight);
}

QFont callout(QFont::Weight weight)
{
    return KestraneMac::KestraneFont::system(12, weight);
}

QFont subheadline(QFont::Weight weight)
{
    return KestraneMac::KestraneFont::system(11, weight);
}

QFont headline()
{
    return KestraneMac::KestraneFont::system(13, QFont::Bold);
}

QFont title2(QFont::Weight weight)
{
    return KestraneMac::KestraneFont::system(17, weight);
}

QFont title3(QFont::Weight weight)
{
    return KestraneMac::KestraneFont::system(15, weight);
}

QFont footnote(QFont::Weight weight)
{
    return KestraneMac::KestraneFont::system(10, weight);
}

// Same size as the footnote today, but held separately, so changing one leaves the other.
QFont caption(QFont::Weight weight)
{
    return KestraneMac::KestraneFont::system(10, weight);
}

} // namespace KestraneDocumentsViews::DocumentTextStyle
