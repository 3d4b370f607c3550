#include <KestraneSupport/CryptoLibrary.h>

#include <KestraneFoundation/LoadedLibrary.h>

#include <openssl/opensslv.h>

#include <string>

namespace KestraneMac::CryptoLibrary {

namespace {

Functions loadCryptoLibrary()
{
    namespace Loaded = KestraneFoundation::LoadedLibrary;
    const std::string what = "The cryptography library";
    // The version the application was built against.
    void* library = Loaded::open("libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR), what);
    Functions functions;
#define KESTRANE_CRYPTO_RESOLVE(name) \
    functions.name = reinterpret_cast<decltype(functions.name)>(Loaded::find({library}, #name, what));
    KESTRANE_CRYPTO_FUNCTIONS(KESTRANE_CRYPTO_RESOLVE)
#undef KESTRANE_CRYPTO_RESOLVE
    return functions;
}

} // namespace

const Functions& functions()
{
    // A failed load throws out of the initialisation, which the next call tries again.
    static const Functions loaded = loadCryptoLibrary();
    return loaded;
}

} // namespace KestraneMac::CryptoLibrary
