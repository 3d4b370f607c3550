#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace KestraneKeychain {

enum class KeychainRequest { read, write, remove };

// How a request ended, as the keychain engine tells it. The names are those
// of the keychain library earlier versions used, but not every outcome is the
// one it gave: a keyring that stays locked (its unlock prompt dismissed, or no
// one there to answer it) is `locked` for a read too, where that library read
// nothing and said "not found"; a missing default collection is created
// through its prompt (its dismissal is `accessDeniedByUser`); a Secret
// Service that forgot the session is asked again, whatever its words for it;
// a request whose Secret Service was replaced while it ran (a prompt the old
// one showed is answered by no one) is tried once more with the one that took
// the name, and is `other` when that one is replaced too.
enum class KeychainEngineError {
    none,
    entryNotFound,
    accessDeniedByUser,
    accessDenied,
    locked,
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
    // with the secret `data` for a write, labelled `label` (the words a person
    // reads in the keyring's manager; the service when empty). `finished` is
    // called once, on this thread, when it ends. A request runs to its end
    // once started, whatever became of its caller: the Secret Service answers
    // into it. The secret is wiped when the request ends: handed over
    // (moved), it leaves no copy behind. What a read found, in the outcome,
    // is the caller's to wipe.
    virtual void start(KeychainRequest request, const QString& service, const QString& key, const QString& label,
                       QByteArray data, std::function<void(KeychainOutcome)> finished) = 0;
};

// The module's one exported function (`KeychainEngine* ()`), by this name.
inline constexpr char keychainEngineFactoryName[] = "kestraneKeychainEngine";

// An engine, or why there is none (the loader's words, naming the module).
struct LoadedKeychainEngine {
    KeychainEngine* engine = nullptr;
    QString failure;
};

// The keychain engine of this process, its module loaded on the first call and
// kept for the life of the process; none (the reason logged once) when it
// cannot be loaded.
const LoadedKeychainEngine& processKeychainEngine();
KeychainEngine* keychainEngine();
// Why the keychain engine could not be loaded; empty when it was (loads it).
QString keychainEngineUnavailableReason();

// Where the module is looked for, in order: the application's Frameworks
// folder, then where the build put it.
QStringList keychainEngineCandidates();
// The engine of the first candidate that exists and offers one, the library
// staying loaded once it did; the failure is logged.
LoadedKeychainEngine loadKeychainEngine(const QStringList& candidates);

} // namespace KestraneKeychain
