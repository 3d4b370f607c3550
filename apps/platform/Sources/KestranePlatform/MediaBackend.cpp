#include <KestranePlatform/MediaBackend.h>

#include <QtGlobal>

namespace KestranePlatform::MediaBackend {

void select()
{
    // Qt Multimedia reads the choice once, when it is first used.
    qputenv("QT_MEDIA_BACKEND", name);
}

} // namespace KestranePlatform::MediaBackend
