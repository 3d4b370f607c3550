#pragma once

// The built kestrane-local-service with a signed-in API client, and the
// pieces of an account's lifecycle outbox over them, for end-to-end tests.

#include "APITestSupport.h"

#include <KestraneMac/Documents/ArtifactDocumentStorage.h>
#include <KestraneMac/Networking/KestraneAPIError.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace KestraneMacTests {

// The classification the account's document domain gives its components.
inline KestraneDocuments::DocumentFailure classifyLifecycleError(std::exception_ptr error)
{
    using KestraneDocuments::DocumentFailure;
    try {
        std::rethrow_exception(error);
    } catch (const KestraneDocuments::DocumentContractError& e) {
        return e.kind() == KestraneDocuments::DocumentContractError::Kind::corruptDurableWork ? DocumentFailure::storage
                                                                                            : DocumentFailure::invalid;
    } catch (const KestraneFoundation::JSONDecodingError&) {
        return DocumentFailure::invalid;
    } catch (const KestraneMac::KestraneAPIError& e) {
        using Kind = KestraneMac::KestraneAPIError::Kind;
        switch (e.kind()) {
        case Kind::httpError: {
            const auto status = e.statusCode();
            if (status == 401 || status == 403)
                return DocumentFailure::unauthorized;
            if (status == 404)
                return DocumentFailure::notFound;
            if (status == 409)
                return DocumentFailure::conflict;
            if (status == 429 || status >= 500)
                return DocumentFailure::retryable;
            return DocumentFailure::invalid;
        }
        case Kind::missingAuthToken:
            return DocumentFailure::unauthorized;
        case Kind::networkUnavailable:
            return DocumentFailure::offline;
        case Kind::serverMessage:
        case Kind::invalidResponse:
        case Kind::requestTimedOut:
            return DocumentFailure::retryable;
        }
    } catch (...) {
    }
    return DocumentFailure::storage;
}

// The lifecycle service of a signed-in API client.
// The request operation the account's document domain hands the package's clients.
inline KestraneDocuments::DocumentRequestOperation documentRequestOperation(KestraneMac::KestraneAPIClient* client)
{
    return client->documentRequestOperation();
}

inline std::shared_ptr<KestraneDocuments::CaptureLifecycleClient> lifecycleClient(KestraneMac::KestraneAPIClient* client)
{
    return std::make_shared<KestraneDocuments::CaptureLifecycleClient>(client->documentRequestOperation());
}

// Runs the event loop until the condition holds or the time is up.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

} // namespace KestraneMacTests
