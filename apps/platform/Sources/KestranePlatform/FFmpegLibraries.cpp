#include <KestranePlatform/FFmpegLibraries.h>

#include <dlfcn.h>

#include <array>
#include <stdexcept>
#include <string>

namespace KestranePlatform::FFmpegLibraries {

namespace {

std::string libraryName(const char* base, int major)
{
    return "lib" + std::string(base) + ".so." + std::to_string(major);
}

Functions load()
{
    // The versions the layer was built against; each brings what it needs.
    const std::array<std::string, 4> names{libraryName("avutil", LIBAVUTIL_VERSION_MAJOR),
                                           libraryName("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
                                           libraryName("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                           libraryName("avformat", LIBAVFORMAT_VERSION_MAJOR)};
    std::array<void*, 4> handles{};
    for (size_t i = 0; i < names.size(); ++i) {
        // Never closed: the functions stay valid for the whole process.
        handles[i] = ::dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* error = ::dlerror();
            throw std::runtime_error("The audio codec library " + names[i] + " could not be loaded: "
                                     + (error ? error : "unknown error"));
        }
    }
    const auto find = [&handles](const char* name) {
        for (void* handle : handles) {
            if (void* symbol = ::dlsym(handle, name))
                return symbol;
        }
        throw std::runtime_error(std::string("The audio codec libraries lack ") + name + ".");
    };
    Functions functions;
#define KESTRANE_FFMPEG_RESOLVE(name) functions.name = reinterpret_cast<decltype(functions.name)>(find(#name));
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
