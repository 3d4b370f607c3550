#include <KestraneFoundation/HeapArenas.h>

#include <malloc.h>

namespace KestraneFoundation::HeapArenas {

void limit()
{
#ifdef M_ARENA_MAX
    mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace KestraneFoundation::HeapArenas
