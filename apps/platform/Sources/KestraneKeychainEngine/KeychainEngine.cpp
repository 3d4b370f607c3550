// The keychain module: the only code linked with the keychain library.
#include <KestraneKeychain/KeychainEngine.h>

#include <qt6keychain/keychain.h>

#include <QTimer>

namespace {

using KestraneKeychain::KeychainEngineError;

KeychainEngineError keychainEngineErrorOf(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoError: return KeychainEngineError::none;
    case QKeychain::EntryNotFound: return KeychainEngineError::entryNotFound;
    case QKeychain::AccessDeniedByUser: return KeychainEngineError::accessDeniedByUser;
    case QKeychain::AccessDenied: return KeychainEngineError::accessDenied;
    case QKeychain::NoBackendAvailable: return KeychainEngineError::noBackendAvailable;
    case QKeychain::NotImplemented: return KeychainEngineError::notImplemented;
    case QKeychain::CouldNotDeleteEntry: return KeychainEngineError::couldNotDeleteEntry;
    case QKeychain::OtherError: break;
    }
    return KeychainEngineError::other;
}

class QtKeychainEngine final : public KestraneKeychain::KeychainEngine {
public:
    void start(KestraneKeychain::KeychainRequest request, const QString& service, const QString& key,
               const QByteArray& data, std::function<void(KestraneKeychain::KeychainOutcome)> finished) override
    {
        QKeychain::Job* job = nullptr;
        switch (request) {
        case KestraneKeychain::KeychainRequest::read: job = new QKeychain::ReadPasswordJob(service); break;
        case KestraneKeychain::KeychainRequest::write: {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setBinaryData(data);
            job = write;
            break;
        }
        case KestraneKeychain::KeychainRequest::remove: job = new QKeychain::DeletePasswordJob(service); break;
        }
        job->setKey(key);
        // Never deleted while it runs: it goes once it has finished.
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, request, finished = std::move(finished)] {
            KestraneKeychain::KeychainOutcome outcome;
            outcome.error = keychainEngineErrorOf(job->error());
            if (outcome.error != KeychainEngineError::none)
                outcome.message = job->errorString();
            else if (request == KestraneKeychain::KeychainRequest::read)
                outcome.data = static_cast<QKeychain::ReadPasswordJob*>(job)->binaryData();
            job->deleteLater();
            finished(std::move(outcome));
        });
        // Started from the event loop, after the caller is ready for its end.
        QTimer::singleShot(0, job, [job] { job->start(); });
    }
};

} // namespace

extern "C" Q_DECL_EXPORT KestraneKeychain::KeychainEngine* kestraneKeychainEngine()
{
    static QtKeychainEngine engine;
    return &engine;
}
