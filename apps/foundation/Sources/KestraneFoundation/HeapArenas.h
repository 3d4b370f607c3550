#pragma once

namespace KestraneFoundation::HeapArenas {

// Threads that come and go with every capture (recorders, encoders, worker
// queues) would each get a heap arena of the C library's own, and what they
// free stays in their arena: the process grew with each capture and never
// gave it back. Two arenas serve every thread. Call first in main(), before
// any thread starts.
void limit();

} // namespace KestraneFoundation::HeapArenas
