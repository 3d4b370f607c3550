#pragma once

class QWidget;

namespace KestraneMac::WindowBackingStore {

// Sizes a shown top-level window's backing store now, the size its first paint
// will ask for, and has the kernel map all of its pages in one call. Painting
// into a fresh buffer otherwise takes one page fault per 4 KB: about a
// thousand for the main window, which costs more than the painting itself.
// Returns whether the pages were prepared; a backing store that is not an
// image in this process's memory (or a kernel without the call) is left for
// the first paint to fill as usual.
bool prepare(QWidget& window);

} // namespace KestraneMac::WindowBackingStore
