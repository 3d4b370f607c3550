#include <KestraneKeychain/KeychainEngine.h>

#include <KestraneFoundation/LoadedModule.h>

#include <QLoggingCategory>

namespace KestraneKeychain {

namespace {

Q_LOGGING_CATEGORY(keychainEngineLog, "kestrane.keychain")

struct LoadedKeychainEngine {
    KeychainEngine* engine = nullptr;
    QString failure;
};

const LoadedKeychainEngine& processKeychainEngine()
{
    static const LoadedKeychainEngine loaded = [] {
        const auto symbol = KestraneFoundation::LoadedModule::load(
            KestraneFoundation::LoadedModule::candidates(QStringLiteral(KESTRANE_KEYCHAIN_ENGINE_FILE_NAME),
                                                         QStringLiteral(KESTRANE_KEYCHAIN_ENGINE_MODULE)),
            keychainEngineFactoryName, QStringLiteral("the keychain module"));
        if (!symbol.address) {
            qCWarning(keychainEngineLog).noquote() << symbol.failure;
            return LoadedKeychainEngine{nullptr, symbol.failure};
        }
        return LoadedKeychainEngine{reinterpret_cast<KeychainEngineFactory>(symbol.address)(), {}};
    }();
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
