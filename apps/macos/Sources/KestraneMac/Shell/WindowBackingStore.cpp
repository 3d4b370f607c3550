#include <KestraneMac/Shell/WindowBackingStore.h>

#include <QBackingStore>
#include <QImage>
#include <QWidget>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace KestraneMac::WindowBackingStore {

bool prepare(QWidget& window)
{
    QBackingStore* store = window.isWindow() ? window.backingStore() : nullptr;
    if (!store || window.size().isEmpty())
        return false;
    // The repaint manager resizes the store only when its size differs from
    // the window's, so the buffer made here is the one the first paint uses.
    if (store->size() != window.size())
        store->resize(window.size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return false;
    QImage* image = static_cast<QImage*>(device);
    if (image->isNull())
        return false;
    const auto pageSize = static_cast<quintptr>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<quintptr>(image->bits());
    const quintptr begin = first & ~(pageSize - 1);
    const quintptr end = first + static_cast<quintptr>(image->sizeInBytes());
    return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

} // namespace KestraneMac::WindowBackingStore
