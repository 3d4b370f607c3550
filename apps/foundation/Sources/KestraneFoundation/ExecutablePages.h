#pragma once

#include <cstddef>

// The executable's relocation records are read once, by the loader, before
// main runs; their pages stay mapped in the process for the whole run
// (hundreds of kilobytes for an executable of many classes with virtual
// functions of the libraries'). Once the start is over they can go back.
namespace KestraneFoundation::ExecutablePages {

// Hands back the pages that hold only the executable's applied relocation
// records (not those of its lazily bound functions). The bytes handed back;
// 0 where there were none to hand back (or they lie in a writable segment).
std::size_t releaseRelocations();

} // namespace KestraneFoundation::ExecutablePages
