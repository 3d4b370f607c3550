#pragma once

// A recording model over the account's real document domain and the built
// local service, signed in with living captures on.

#include "ArtifactSearchTestSupport.h"
#include "LifecycleTestSupport.h"
#include "MacAppModelRecordingFixture.h"

#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QTest>

namespace MacAppModelTestSupport {

class DocumentDomainModelFixture : public RecordingModelFixture {
protected:
    // The account's real document domain in place of the recording one.
    void configure(KestraneMac::MacAppModel::Collaborators& c, ModelHarness& made) override
    {
        domain = useRealDocumentDomain(c, made);
    }

    KestraneMac::LivingCaptureSelection& selection() { return domain->captureSelection(); }
    void inject(const KestraneFoundation::Json& failure) { harness->control(QStringLiteral("/__local/failures"), failure); }

    void signInWithLivingCaptures()
    {
        KestraneTestSupport::runTask(model().login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        ASSERT_TRUE(model().isAuthenticated());
        harness->switchLivingCaptures(true);
        ASSERT_TRUE(model().livingCapturesEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().idleCreation() != nullptr; }, 10000));
    }

    // A document type of the account's catalog: the service refuses versions it does not hold.
    struct CatalogType {
        QUuid definition;
        QUuid version;
        QString name;
    };
    CatalogType catalogType(std::size_t index)
    {
        const KestraneFoundation::Json action = get(QStringLiteral("/api/v4/actions"))["actions"][index];
        return {*KestraneFoundation::parseUUID(QString::fromStdString(action["id"].get<std::string>())),
                *KestraneFoundation::parseUUID(QString::fromStdString(action["currentVersion"]["id"].get<std::string>())),
                QString::fromStdString(action["name"].get<std::string>())};
    }

    // A note of the account on the service, left unprocessed; the model's
    // notes list shows it after the next refresh.
    QString createNote(const QString& title)
    {
        KestraneMac::CreateArtifactRequest request = KestraneMac::CreateArtifactRequest::documentUpload(title, 1);
        request.type = QStringLiteral("note");
        request.deferProcessing = true;
        return KestraneTestSupport::runTask(harness->api->createArtifact(request)).artifact.artifactId;
    }

    KestraneMac::ArtifactDocumentDomain* domain = nullptr;
};

} // namespace MacAppModelTestSupport
