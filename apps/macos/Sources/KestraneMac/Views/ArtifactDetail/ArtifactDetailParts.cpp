/*
 * Supplies the detail page's shared fonts and a tinted progress bar, each made anew per call, so a
 * caller may alter its own without affecting another's.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactDetailParts.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>

#include <QPalette>
#include <QProgressBar>

namespace KestraneMac::ArtifactDetailParts {

QFont title2()
{
    return KestraneFont::system(17, QFont::Bold);
}

QFont headline()
{
    return KestraneFont::system(13, QFont::DemiBold);
}

QFont body()
{
    return KestraneFont::system(13);
}

QFont callout()
{
    return KestraneFont::system(12);
}

QFont caption()
{
    return KestraneFont::system(10);
}

QFont sectionCaption()
{
    QFont font = KestraneFont::system(10, QFont::Bold);
    // Absolute spacing adds a fixed 0.7 between letters, independent of the font's size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    return font;
}

QProgressBar* progressBar(const QString& objectName, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    // Changes one role in a copy of the bar's palette, so its other colours stay.
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, KestraneColor::interactiveFill());
    bar->setPalette(palette);
    return bar;
}

} // namespace KestraneMac::ArtifactDetailParts
