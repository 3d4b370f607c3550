#include <KestraneFoundation/HeapArenas.h>

#include <malloc.h>

namespace KestraneFoundation::HeapArenas {

void limit()
{
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 2);
#endif
    // Blocks of 256 KB and more (a long list's answer, a decoded image) are
    // mapped of their own and go back to the system as they are freed. Set,
    // the threshold no longer grows with each such block freed, which left
    // the later ones in the heap for good; the heap's free top goes back too.
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
#endif
}

void releaseFree()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace KestraneFoundation::HeapArenas
