#pragma once

#include <initializer_list>
#include <string>

// Libraries a layer loads when it first needs them instead of linking them,
// so that they are not loaded at every start. Once loaded, a library stays
// for the whole process.
namespace KestraneFoundation::LoadedLibrary {

// Loads the library by file name; throws std::runtime_error naming `what`
// ("The audio codec library", say) when it cannot be loaded.
void* open(const std::string& fileName, const std::string& what);

// The address of a function from the first of the libraries that has it;
// throws std::runtime_error naming `what` when none has it.
void* find(std::initializer_list<void*> libraries, const char* symbol, const std::string& what);

} // namespace KestraneFoundation::LoadedLibrary
