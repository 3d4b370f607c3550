// The account's document domain against the built kestrane-local-service: the
// output document of a living capture edited through the domain's controller,
// then shown from the account's files on disk once the service is gone; a
// search through the domain's query controller; the capture action catalog.
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Models/ArtifactCreation.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleCommand.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/UUIDText.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using KestraneDocuments::DocumentRole;
using KestraneTestSupport::runTask;

// Gives an empty string when there is no document, when no item has the id, or when the item's
// value is not a string. A poll can therefore call it before the document has loaded and simply
// compare unequal to the expected text.
QString domainEndToEndNoteText(const std::optional<KestraneDocuments::DocumentSnapshot>& document, const QUuid& id)
{
    if (!document)
        return {};
    for (const auto& item : document->items()) {
        if (item.id == id)
            return item.value.data.string().value_or(QString());
    }
    return {};
}

// Leaves the domain built but not activated, so a test can prepare the service or its data before
// calling activate.
class ArtifactDocumentDomainEndToEnd : public KestraneMacTests::SignedInLocalServiceTest {
protected:
    void SetUp() override
    {
        SignedInLocalServiceTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the lines below would go on to use a client that may not have been set up.
        if (HasFatalFailure())
            return;
        // A living capture: the service keeps its documents from here on.
        const auto capture = KestraneMacTests::createLivingCapture(client.get(), account);
        artifactID = capture.artifactID;
        captureID = capture.captureID;

        domain = std::make_unique<KestraneMac::ArtifactDocumentDomain>(
            client.get(), std::make_shared<KestraneDocuments::DocumentVocabularyFiles>(choices.path()), documents.path());
        domain->setConnectivity(true, true);
    }
    // The domain is null when SetUp returned early. Deactivation runs in the destructor body,
    // before the members and the base class are destroyed, so the folders still exist while the
    // domain shuts down.
    ~ArtifactDocumentDomainEndToEnd() override
    {
        if (domain)
            runTask(domain->deactivate());
    }

    KestraneTestSupport::TemporaryFolder documents;
    KestraneTestSupport::TemporaryFolder choices;
    // Declared after both folders, so it is destroyed before them. Moving it above them would
    // remove the folders under a domain that still exists.
    std::unique_ptr<KestraneMac::ArtifactDocumentDomain> domain;
    QString artifactID;
    QUuid captureID;
};

// How often the service was asked for the artifact's document of the role.
int domainEndToEndDocumentReads(KestraneTestSupport::LocalServiceProcess& service, const QString& artifactID,
                                const QString& role)
{
    // Counts over the whole log, so callers compare a count taken before with one taken after. The
    // space at the end of the pattern closes the path: a request for documents/output/x would not
    // count as a read of documents/output.
    return static_cast<int>(QString::fromUtf8(service.log())
                                .count(QStringLiteral("method=GET path=/api/v4/artifacts/%1/documents/%2 ").arg(artifactID, role)));
}

} // namespace

TEST_F(ArtifactDocumentDomainEndToEnd, AnEditSurvivesSignOutAndShowsFromDiskWhileTheServiceIsGone)
{
    runTask(domain->activate(account));
    auto controller = domain->controller(artifactID, DocumentRole::output, account, false);
    ASSERT_TRUE(controller);
    controller->start();
    // The accepted document must be there before the next line dereferences it for the revision.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return controller->projection().accepted.has_value(); }));
    const std::int64_t revision = controller->projection().accepted->revision;

    // The test picks the id itself, so it can find the same note again through the second
    // controller.
    const QUuid note = KestraneFoundation::makeUUID();
    controller->change(KestraneDocuments::DocumentChange::AddNote{note, std::nullopt, QStringLiteral("Rebar checked"),
                                                                  QStringLiteral("Rebar checked"),
                                                                  KestraneDocuments::DocumentTextFormat::plainText});
    // The edit has landed once nothing is pending or being admitted and the revision has risen by
    // exactly one. Starting from revision 3, only 4 ends the wait; a second write that led to 5
    // would let it time out.
    ASSERT_TRUE(KestraneMacTests::eventually([&] {
        const auto projection = controller->projection();
        return projection.pending.empty() && controller->admittingEdits().empty() && projection.accepted
            && projection.accepted->revision == revision + 1;
    }));
    EXPECT_EQ(controller->failure(), std::nullopt);
    EXPECT_EQ(domainEndToEndNoteText(controller->projection().document, note), QStringLiteral("Rebar checked"));

    // Signed out, the service stops; the next sign-in of the account reads its files.
    runTask(domain->deactivate());
    EXPECT_FALSE(controller->isWorking());
    // Stopped between the two activations, so the reopened controller has no service to read the
    // note from.
    service->stop();
    runTask(domain->activate(account));
    auto reopened = domain->controller(artifactID, DocumentRole::output, account, false);
    // A different controller shows that the text found below does not come from the memory of the
    // one that made the edit.
    ASSERT_NE(reopened, controller);
    reopened->start();
    ASSERT_TRUE(KestraneMacTests::eventually(
        [&] { return domainEndToEndNoteText(reopened->projection().document, note) == QStringLiteral("Rebar checked"); }));
    // The read of the service failed; what shows is the copy on disk.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return reopened->failure().has_value(); }));
    // With nothing pending, the note shown belongs to the stored document and is not an unsent
    // edit laid over it.
    EXPECT_TRUE(reopened->projection().pending.empty());

    // The files lie where the account's storage puts them, private to the user.
    const QString folder = documents.path() + QStringLiteral("/ArtifactDocuments/") + KestraneFoundation::sha256Hex(account)
        + QLatin1Char('/') + KestraneFoundation::sha256Hex(artifactID) + QStringLiteral("/output");
    for (const QString& name : {QStringLiteral("cache-v1.json"), QStringLiteral("journal-v1.json")}) {
        const QFileInfo file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.exists()) << name.toStdString();
        // The mask keeps only the group and other bits, so mode 0600 leaves nothing and passes,
        // while 0640 leaves ReadGroup and fails.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFileDevice::Permissions()) << name.toStdString();
    }
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther),
              QFileDevice::Permissions());
    runTask(reopened->stop());
}

TEST_F(ArtifactDocumentDomainEndToEnd, SearchesAndReadsTheCatalogThroughTheDomainsControllers)
{
    // Two titles differ only in the accent and one has nothing to do with the search term.
    for (const QString& title : {QStringLiteral("Crane delivery"), QStringLiteral("Slab pour"), QStringLiteral("Crâne inspection")}) {
        KestraneMac::CreateArtifactRequest request;
        request.type = QStringLiteral("document");
        request.source = QStringLiteral("desktop_capture");
        request.title = title;
        request.titleSource = QStringLiteral("user");
        runTask(client->createArtifact(request));
    }
    runTask(domain->activate(account));

    const auto search = domain->queryController(QStringLiteral("notes-search"));
    KestraneMac::ArtifactQuery query;
    query.search = QStringLiteral("crane");
    search->load(query, {}, false);
    // This relies on loading() already being true when load() returns; otherwise the wait could
    // end before the search had run.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return !search->loading(); }));
    EXPECT_EQ(search->failure(), std::nullopt);
    // An empty result would let the loop below pass without checking a single artifact.
    ASSERT_FALSE(search->artifacts().empty());
    // The query's own matches() must agree with every artifact the search returned.
    for (const auto& artifact : search->artifacts())
        EXPECT_TRUE(query.matches(artifact)) << artifact.title.toStdString();
    EXPECT_FALSE(search->hasMore());

    const auto catalog = domain->catalogController();
    catalog->load();
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return !catalog->loading(); }));
    EXPECT_EQ(catalog->failure(), std::nullopt);
}

TEST_F(ArtifactDocumentDomainEndToEnd, ALifecycleReceiptHasTheArtifactsDocumentsReadAgain)
{
    // The change feed stays down, so only the receipt can have the documents read again.
    local(QStringLiteral("/__local/failures"),
          KestraneFoundation::serializeJSON(KestraneFoundation::Json{
              {"method", "GET"}, {"path", ("/api/v4/artifacts/" + artifactID + "/events").toStdString()}, {"status", 503}, {"count", 1000}}));
    // Activated only after the failures are set up, so that the feed cannot connect first and
    // cause the rereads itself.
    runTask(domain->activate(account));
    auto output = domain->controller(artifactID, DocumentRole::output, account, false);
    auto notes = domain->controller(artifactID, DocumentRole::liveNotes, account, false);
    output->start();
    notes->start();
    // Both controllers must be idle before the counts are taken. A first read still under way
    // would raise a count later and look like the effect of the receipt.
    ASSERT_TRUE(KestraneMacTests::eventually([&] {
        return output->projection().accepted && notes->projection().accepted && !output->isWorking() && !notes->isWorking();
    }));
    const int outputReads = domainEndToEndDocumentReads(*service, artifactID, QStringLiteral("output"));
    const int notesReads = domainEndToEndDocumentReads(*service, artifactID, QStringLiteral("live_notes"));
    // A zero here would mean the pattern does not match the service's log lines, and the
    // comparison below would rest on nothing.
    ASSERT_GT(outputReads, 0);

    // A recording session begins: its receipt reaches both documents of the artifact.
    auto lifecycle = domain->lifecycleController(artifactID, captureID, account);
    lifecycle->continueRecording(QDateTime::currentDateTimeUtc().toString(Qt::ISODate), std::nullopt);
    // Both counts must rise, but by any amount: with one output read before, two or more satisfy
    // it. On failure the service log is printed to show which requests arrived.
    ASSERT_TRUE(KestraneMacTests::eventually([&] {
        return domainEndToEndDocumentReads(*service, artifactID, QStringLiteral("output")) > outputReads
            && domainEndToEndDocumentReads(*service, artifactID, QStringLiteral("live_notes")) > notesReads;
    }, 5000)) << service->log().toStdString();
    EXPECT_EQ(lifecycle->failure(), std::nullopt);
}
