#include <KestraneKeychain/KeychainEngine.h>

#include <KestraneFoundation/LoadedModule.h>

namespace KestraneKeychain {

namespace {

const KestraneFoundation::LoadedModule::LoadedEngine<KeychainEngine>& processKeychainEngine()
{
    namespace Module = KestraneFoundation::LoadedModule;
    static const auto loaded = Module::loadEngine<KeychainEngine>(
        Module::candidates(QStringLiteral(KESTRANE_KEYCHAIN_ENGINE_FILE_NAME), QStringLiteral(KESTRANE_KEYCHAIN_ENGINE_MODULE)),
        keychainEngineFactoryName, QStringLiteral("the keychain module"));
    return loaded;
}

} // namespace

KeychainEngine* keychainEngine()
{
    return processKeychainEngine().engine;
}

QString keychainEngineUnavailableReason()
{
    return processKeychainEngine().failure;
}

} // namespace KestraneKeychain
