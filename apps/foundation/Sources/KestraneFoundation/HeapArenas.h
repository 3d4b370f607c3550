#pragma once

namespace KestraneFoundation::HeapArenas {

// Threads that come and go with every capture (recorders, encoders, worker
// queues) would each get a heap arena of the C library's own, and what they
// free stays in their arena: the process grew with each capture and never
// gave it back. Two arenas serve every thread. Call first in main(), before
// any thread starts.
void limit();

// Hands the heap's free pages back to the system. A burst of work (the first
// load of a long list, with its answers parsed and dropped) leaves them free
// but held by the arenas, counted in the process's size until reused.
void releaseFree();

} // namespace KestraneFoundation::HeapArenas
