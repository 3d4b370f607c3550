#include <KestranePlatform/FFmpegLibraries.h>

#include <KestraneFoundation/LoadedLibrary.h>

#include <string>

namespace KestranePlatform::FFmpegLibraries {

namespace {

std::string libraryName(const char* base, int major)
{
    return "lib" + std::string(base) + ".so." + std::to_string(major);
}

Functions load()
{
    namespace Loaded = KestraneFoundation::LoadedLibrary;
    // The versions the layer was built against; each brings what it needs.
    void* avutil = Loaded::open(libraryName("avutil", LIBAVUTIL_VERSION_MAJOR), "The audio codec library");
    void* swresample = Loaded::open(libraryName("swresample", LIBSWRESAMPLE_VERSION_MAJOR), "The audio codec library");
    void* avcodec = Loaded::open(libraryName("avcodec", LIBAVCODEC_VERSION_MAJOR), "The audio codec library");
    void* avformat = Loaded::open(libraryName("avformat", LIBAVFORMAT_VERSION_MAJOR), "The audio codec library");
    Functions functions;
#define KESTRANE_FFMPEG_RESOLVE(name) \
    functions.name = reinterpret_cast<decltype(functions.name)>( \
        Loaded::find({avutil, swresample, avcodec, avformat}, #name, "The audio codec libraries"));
    KESTRANE_FFMPEG_FUNCTIONS(KESTRANE_FFMPEG_RESOLVE)
#undef KESTRANE_FFMPEG_RESOLVE
    return functions;
}

} // namespace

const Functions& functions()
{
    // A failed load throws out of the initialisation, which the next call tries again.
    static const Functions loaded = load();
    return loaded;
}

} // namespace KestranePlatform::FFmpegLibraries
