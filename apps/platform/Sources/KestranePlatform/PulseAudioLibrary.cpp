#define KESTRANE_PULSE_LIBRARY_IMPLEMENTATION
#include <KestranePlatform/PulseAudioLibrary.h>

#include <KestraneFoundation/LoadedLibrary.h>

#include <string>

namespace KestranePlatform::PulseAudioLibrary {

namespace {

Functions load()
{
    namespace Loaded = KestraneFoundation::LoadedLibrary;
    const std::string what = "The sound server's client library";
    // Its interface has kept this file name since its first release.
    void* library = Loaded::open("libpulse.so.0", what);
    Functions functions;
#define KESTRANE_PULSE_RESOLVE(name) \
    functions.name = reinterpret_cast<decltype(functions.name)>(Loaded::find({library}, #name, what));
    KESTRANE_PULSE_FUNCTIONS(KESTRANE_PULSE_RESOLVE)
#undef KESTRANE_PULSE_RESOLVE
    return functions;
}

} // namespace

const Functions& functions()
{
    // A failed load throws out of the initialisation, which the next call tries again.
    static const Functions loaded = load();
    return loaded;
}

} // namespace KestranePlatform::PulseAudioLibrary
