#pragma once

// The built kestrane-local-service with a signed-in API client, and the
// pieces of an account's lifecycle outbox over them, for end-to-end tests.

#include "APITestSupport.h"

#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactDocumentStorage.h>
#include <KestraneMac/Networking/DocumentTransport.h>
#include <KestraneMac/Models/ArtifactCreation.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/TaskRunner.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QNetworkReply>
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

// A living capture created on the service: its artifact and capture ids.
struct LivingCapture {
    QString artifactID;
    QUuid captureID;
};

inline LivingCapture createLivingCapture(KestraneMac::KestraneAPIClient* client, const QString& account,
                                         const QString& title = QStringLiteral("Site walk"))
{
    KestraneDocuments::CreateLivingCaptureRequest request;
    request.operationId = KestraneFoundation::makeUUID();
    request.captureId = KestraneFoundation::makeUUID();
    request.title = title;
    const auto receipt = KestraneTestSupport::runTask(lifecycleClient(client)->execute(
        account, KestraneDocuments::CaptureLifecycleCommand::Create{request}, KestraneFoundation::RequestContext{}));
    return {receipt.as<KestraneDocuments::CreateLivingCaptureResponse>()->artifactId, request.captureId};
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

// How many notes of the signed-in account carry this title on the service;
// each living capture created there is one.
inline int notesTitled(KestraneMac::KestraneAPIClient& client, const QString& title)
{
    const KestraneFoundation::Json answer = KestraneFoundation::parseJSON(KestraneTestSupport::runTask(
        client.requestData(QStringLiteral("/api/v3/artifacts?limit=100"), "GET", std::nullopt, KestraneMac::APIRequestOptions())));
    int found = 0;
    for (const KestraneFoundation::Json& artifact : answer["artifacts"])
        found += artifact.value("title", std::string()) == title.toStdString() ? 1 : 0;
    return found;
}

// The built service, started on a free port with its own data folder, and an
// API client signed in to its initial account.
class SignedInLocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = localService(data.path());
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneMac::KestraneAPIClient>(service->url(), store, &network, KestraneMac::APIClientMetadata{});
        KestraneTestSupport::runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        account = KestraneTestSupport::runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
    }
    ~SignedInLocalServiceTest() override { clearTestKeychain(*store); }

    // A POST to one of the service's control routes, which must succeed.
    void local(const QString& path, const QByteArray& body = "{}")
    {
        QNetworkRequest request(service->url().resolved(QUrl(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(network.post(request, body));
        ASSERT_TRUE(eventually([&] { return reply->isFinished(); }));
        ASSERT_EQ(reply->error(), QNetworkReply::NoError) << path.toStdString();
    }
    // A note on the service, left unprocessed, for conversations about it.
    QString createNote(const QString& title)
    {
        KestraneMac::CreateArtifactRequest request = KestraneMac::CreateArtifactRequest::documentUpload(title, 1);
        request.type = QStringLiteral("note");
        request.deferProcessing = true;
        return KestraneTestSupport::runTask(client->createArtifact(request)).artifact.artifactId;
    }

    KestraneTestSupport::TemporaryFolder data;
    std::unique_ptr<LocalServiceProcess> service;
    QNetworkAccessManager network;
    std::shared_ptr<KestraneMac::CredentialStore> store = makeTestCredentialStore();
    std::unique_ptr<KestraneMac::KestraneAPIClient> client;
    QString account;
};

} // namespace KestraneMacTests
