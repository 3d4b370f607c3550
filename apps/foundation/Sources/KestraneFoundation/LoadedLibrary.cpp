#include <KestraneFoundation/LoadedLibrary.h>

#include <dlfcn.h>

#include <stdexcept>

namespace KestraneFoundation::LoadedLibrary {

void* open(const std::string& fileName, const std::string& what)
{
    // Never closed: the functions stay valid for the whole process.
    void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        throw std::runtime_error(what + " " + fileName + " could not be loaded: " + (error ? error : "unknown error"));
    }
    return handle;
}

void* find(std::initializer_list<void*> libraries, const char* symbol, const std::string& what)
{
    for (void* library : libraries) {
        if (void* address = ::dlsym(library, symbol))
            return address;
    }
    throw std::runtime_error(what + " lacks " + symbol + ".");
}

} // namespace KestraneFoundation::LoadedLibrary
