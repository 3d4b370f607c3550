#pragma once

// The cryptography library's functions that the application calls (digests
// and the update signature's check), looked up when first used. The library
// (with its tens of thousands of relocations) then loads when a digest or a
// signature is first needed, not at every start.

#include <openssl/evp.h>

namespace KestraneMac::CryptoLibrary {

#define KESTRANE_CRYPTO_FUNCTIONS(X) \
    X(EVP_Digest) \
    X(EVP_DigestFinal_ex) \
    X(EVP_DigestInit_ex) \
    X(EVP_DigestUpdate) \
    X(EVP_DigestVerify) \
    X(EVP_DigestVerifyInit) \
    X(EVP_MD_CTX_free) \
    X(EVP_MD_CTX_new) \
    X(EVP_PKEY_free) \
    X(EVP_PKEY_new_raw_public_key) \
    X(EVP_sha256)

struct Functions {
#define KESTRANE_CRYPTO_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
    KESTRANE_CRYPTO_FUNCTIONS(KESTRANE_CRYPTO_FUNCTION_POINTER)
#undef KESTRANE_CRYPTO_FUNCTION_POINTER
};

// The functions, the library loaded on the first call (from any thread).
// Throws std::runtime_error when the library or a function is missing.
const Functions& functions();

} // namespace KestraneMac::CryptoLibrary
