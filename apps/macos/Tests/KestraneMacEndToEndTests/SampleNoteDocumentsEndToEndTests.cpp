// Every sample note of the built kestrane-local-service, as the run command
// starts it, has documents the client reads and accepts: the page of any of
// them shows content, never "Document unavailable".
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneDocuments/DocumentAPI/ArtifactDocumentClient.h>

#include <gtest/gtest.h>

namespace {

using KestraneTestSupport::runTask;

// Signs in to a freshly started local service, then reads two documents for each listed artifact
// that is not itself a document. SetUp must start the service before building the client, since
// the client takes its address and the login takes its initial password. The account identifier
// found there is passed to each document read in the test.
class SampleNoteDocumentsEndToEnd : public KestraneMacTests::SignedInLocalServiceTest {
protected:
    void SetUp() override
    {
        service = KestraneMacTests::localService(data.path());
        service->setExtraArguments({QStringLiteral("--living-captures"), QStringLiteral("on"), QStringLiteral("--sample-notes"),
                                    QStringLiteral("on")});
        ASSERT_TRUE(service->start());
        client = std::make_unique<KestraneMac::KestraneAPIClient>(service->url(), store, &network, KestraneMac::APIClientMetadata{});
        runTask(client->login(QStringLiteral("local@kestrane.test"), service->initialPassword()));
        // A missing identifier becomes an empty string, so the assertion below stops the test
        // before its body runs.
        account = runTask(client->accountIdentifier()).value_or(QString());
        ASSERT_FALSE(account.isEmpty());
    }
};

} // namespace

TEST_F(SampleNoteDocumentsEndToEnd, EverySampleNotesDocumentsAreReadAndAcceptedByTheClient)
{
    using KestraneDocuments::DocumentRole;
    const std::vector<KestraneMac::Artifact> artifacts = runTask(client->listArtifacts());
    KestraneDocuments::ArtifactDocumentClient documents(client->documentRequestOperation());
    int notes = 0;
    for (const KestraneMac::Artifact& artifact : artifacts) {
        if (artifact.type == QLatin1String("document"))
            continue; // the library's, not a note
        ++notes;
        for (const DocumentRole role : {DocumentRole::output, DocumentRole::liveNotes}) {
            SCOPED_TRACE(artifact.title.toStdString() + (role == DocumentRole::output ? " output" : " live notes"));
            KestraneDocuments::DocumentSnapshot snapshot;
            // A failed read ends the whole test, as there would be no snapshot to check; a
            // rejected snapshot below still lets the loop go on.
            ASSERT_NO_THROW(snapshot = runTask(documents.document(account, {artifact.artifactId, role}, {})));
            EXPECT_NO_THROW(snapshot.validated(artifact.artifactId, role));
            // Live notes may be empty and still pass.
            if (role == DocumentRole::output) {
                EXPECT_FALSE(snapshot.items().empty());
            }
        }
    }
    // Without this count, an empty list would pass with nothing read.
    EXPECT_EQ(notes, 3);
}
