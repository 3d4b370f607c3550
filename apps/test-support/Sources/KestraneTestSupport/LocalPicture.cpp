/*
 * Saves a 64 by 64 picture of one colour in a temporary folder, makes that folder current and
 * counts the pixels of that colour in a widget's drawing. The working folder belongs to the whole
 * process, so objects whose lifetimes overlap must be nested.
 */
#include "LocalPicture.h"

#include <QDir>
#include <QImage>
#include <QUrl>
#include <QWidget>

namespace KestraneTestSupport {

namespace {

const QString pictureName = QStringLiteral("pump.png");

} // namespace

LocalPicture::LocalPicture()
    : m_colour(0x5a, 0x21, 0xc3)
    , m_working(QDir::currentPath())
{
    if (!m_folder.isValid())
        return;
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(m_colour);
    m_valid = picture.save(path()) && QDir::setCurrent(m_folder.path());
}

LocalPicture::~LocalPicture()
{
    // Runs before m_folder is destroyed, so the process has left the folder when it is removed.
    QDir::setCurrent(m_working);
}

QString LocalPicture::path() const
{
    return m_folder.filePath(pictureName);
}

std::vector<LocalPicture::Address> LocalPicture::addresses() const
{
    return {
        {"a file address", QUrl::fromLocalFile(path()).toString()},
        {"an absolute path", path()},
        {"a relative path", pictureName},
        {"a web address", QStringLiteral("http://127.0.0.1:9/") + pictureName},
    };
}

int LocalPicture::pixelsDrawnIn(QWidget& widget) const
{
    // Format_RGB32 makes each pixel opaque, as m_colour is, so the two compare equal.
    const QImage drawn = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int painted = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x)
            painted += QColor(drawn.pixel(x, y)) == m_colour;
    }
    return painted;
}

} // namespace KestraneTestSupport
