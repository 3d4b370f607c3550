#pragma once

// The built kestrane-local-service with a signed-in API client, and the
// pieces of an account's lifecycle outbox over them, for end-to-end tests.

#include "APITestSupport.h"

#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactDocumentStorage.h>
#include <KestraneMac/Documents/DocumentTransport.h>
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

// The request operation the account's document domain hands the package's clients.
inline KestraneDocuments::DocumentRequestOperation documentRequestOperation(KestraneMac::KestraneAPIClient* client)
{
    return KestraneMac::DocumentTransport::requestOperation(client);
}

// The lifecycle service of a signed-in API client.
inline std::shared_ptr<KestraneDocuments::CaptureLifecycleClient> lifecycleClient(KestraneMac::KestraneAPIClient* client)
{
    return std::make_shared<KestraneDocuments::CaptureLifecycleClient>(KestraneMac::DocumentTransport::requestOperation(client));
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
