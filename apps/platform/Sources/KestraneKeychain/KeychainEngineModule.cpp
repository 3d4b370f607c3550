/*
 * Loads the keychain module at most once for the process-wide accessors, which read the engine or
 * the failure text from one stored result, so whichever is called first triggers the load. Calling
 * loadKeychainEngine directly bypasses that stored result.
 */
#include <KestraneKeychain/KeychainEngine.h>

#include <KestraneFoundation/LoadedModule.h>

namespace KestraneKeychain {

const LoadedKeychainEngine& processKeychainEngine()
{
    // Initialised once even when threads race on the first call. A failed load is kept too, so
    // later calls do not retry it.
    static const LoadedKeychainEngine loaded = loadKeychainEngine(keychainEngineCandidates());
    return loaded;
}

KeychainEngine* keychainEngine()
{
    return processKeychainEngine().engine;
}

QString keychainEngineUnavailableReason()
{
    return processKeychainEngine().failure;
}

QStringList keychainEngineCandidates()
{
    return KestraneFoundation::LoadedModule::candidates(QStringLiteral(KESTRANE_KEYCHAIN_ENGINE_FILE_NAME),
                                                        QStringLiteral(KESTRANE_KEYCHAIN_ENGINE_MODULE));
}

LoadedKeychainEngine loadKeychainEngine(const QStringList& candidates)
{
    namespace Module = KestraneFoundation::LoadedModule;
    const auto loaded = Module::loadEngine<KeychainEngine>(candidates, keychainEngineFactoryName, QStringLiteral("the keychain module"));
    return {loaded.engine, loaded.failure};
}

} // namespace KestraneKeychain
