#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace KestraneKeychain {

enum class KeychainRequest { read, write, remove };

// How a request ended, as the keychain engine tells it.
enum class KeychainEngineError {
    none,
    entryNotFound,
    accessDeniedByUser,
    accessDenied,
    noBackendAvailable,
    notImplemented,
    couldNotDeleteEntry,
    other,
};

struct KeychainOutcome {
    KeychainEngineError error = KeychainEngineError::none;
    // The engine's (or the Secret Service's) words for a failure; empty on success.
    QString message;
    // What a successful read found.
    QByteArray data;
};

// The system keychain (the Secret Service), through our client of it. The
// client lives in a module of its own, loaded with the first request, so a
// start that reads no secret before its first frame never maps it.
class KeychainEngine {
public:
    virtual ~KeychainEngine() = default;
    // Starts one request on the next turn of the event loop, on this thread,
    // with the secret `data` for a write. `finished` is called once, on this
    // thread, when it ends. A request runs to its end once started, whatever
    // became of its caller: the Secret Service answers into it.
    virtual void start(KeychainRequest request, const QString& service, const QString& key, const QByteArray& data,
                       std::function<void(KeychainOutcome)> finished) = 0;
};

// The module's one exported function (`KeychainEngine* ()`), by this name.
inline constexpr char keychainEngineFactoryName[] = "kestraneKeychainEngine";

// The keychain engine of this process, its module loaded on the first call and
// kept for the life of the process; none (the reason logged once) when it
// cannot be loaded.
KeychainEngine* keychainEngine();
// Why the keychain engine could not be loaded; empty when it was (loads it).
QString keychainEngineUnavailableReason();

} // namespace KestraneKeychain
