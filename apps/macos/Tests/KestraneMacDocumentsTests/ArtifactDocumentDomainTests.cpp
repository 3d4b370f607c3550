// The account's document domain: its failure classification, activation and
// tear-down, factories and their cache keys, the recording playback rules and
// the pinned action, against a loopback server.
#include <KestraneMacTestSupport/APITestSupport.h>
#include <KestraneMacTestSupport/LifecycleTestSupport.h>

#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Documents/ArtifactQueryController.h>
#include <KestraneMac/Documents/IdleCaptureCreation.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneDocuments/CaptureActions/ActionCatalogController.h>
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>
#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureActions/DestinationSetupController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleController.h>
#include <KestraneDocuments/CaptureLifecycle/CaptureLifecycleRepository.h>
#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentController/ArtifactDocumentController.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentRepository.h>
#include <KestraneDocuments/Support/SceneActivity.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyController.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>
#include <KestraneDocuments/Vocabulary/DocumentVocabularyStore.h>

#include <KestraneTestSupport/LoopbackHTTPServer.h>
#include <KestraneTestSupport/QueuedEvents.h>
#include <KestraneTestSupport/RefusingPort.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <QNetworkReply>
#include <QWindow>
#include <QTest>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>

#include <KestraneTestSupport/LoadedLibraries.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include <unistd.h>

namespace {

// The error is held as an exception pointer because that can carry any thrown type, from the
// client's own errors to a plain int, in one table.
struct ArtifactDocumentDomainClassifyCase {
    const char* name;
    std::exception_ptr error;
    KestraneDocuments::DocumentFailure expected;
};

} // namespace

// The table fixes how an error from storage, decoding, the service or the network is reduced to
// the few kinds the document code reacts to. A new error type that should not end up as a storage
// failure needs its own branch in the classification and a row here.
TEST(ArtifactDocumentDomainClassify, MapsEveryErrorToOneFailureKind)
{
    using KestraneDocuments::DocumentContractError;
    using KestraneDocuments::DocumentFailure;
    using KestraneMac::KestraneAPIError;
    // The message is the same for each status, so only the number can decide the kind.
    const auto http = [](int status) { return std::make_exception_ptr(KestraneAPIError::httpError(status, QStringLiteral("x"))); };
    // Taken by value as its concrete type, so the pointer holds exactly that type and the
    // classification can catch it by type.
    const auto of = [](auto error) { return std::make_exception_ptr(error); };

    // The rows for HTTP statuses mark the borders: 401 and 403 ask for a sign-in, 404 and 409 have
    // kinds of their own, 429 and the 5xx rows may be tried again, and the other codes, 408 among
    // them, are final. A client-side timeout is retryable all the same, since it arrives as its
    // own error and not as a status.
    const ArtifactDocumentDomainClassifyCase cases[] = {
        {"corrupt durable work", of(DocumentContractError::corruptDurableWork()), DocumentFailure::storage},
        {"contract invalid", of(DocumentContractError::invalid("vocabulary_scope")), DocumentFailure::invalid},
        {"contract inactive", of(DocumentContractError::inactive()), DocumentFailure::invalid},
        {"operation collision", of(DocumentContractError::operationCollision()), DocumentFailure::invalid},
        {"decoding error", of(KestraneFoundation::JSONDecodingError("$.revision", "missing required member")),
         DocumentFailure::invalid},
        {"malformed JSON", [] {
             // This error comes from the real parser, so the row also follows whatever type the
             // parser throws. Should it accept the text, the null pointer returned is caught by
             // the assertion in the loop.
             try {
                 KestraneFoundation::parseJSON(QByteArray("{oops"));
             } catch (...) {
                 return std::current_exception();
             }
             return std::exception_ptr();
         }(), DocumentFailure::invalid},
        {"401", http(401), DocumentFailure::unauthorized},
        {"403", http(403), DocumentFailure::unauthorized},
        {"404", http(404), DocumentFailure::notFound},
        {"409", http(409), DocumentFailure::conflict},
        {"429", http(429), DocumentFailure::retryable},
        {"500", http(500), DocumentFailure::retryable},
        {"503", http(503), DocumentFailure::retryable},
        {"400", http(400), DocumentFailure::invalid},
        {"402", http(402), DocumentFailure::invalid},
        {"405", http(405), DocumentFailure::invalid},
        {"408", http(408), DocumentFailure::invalid},
        {"410", http(410), DocumentFailure::invalid},
        {"422", http(422), DocumentFailure::invalid},
        {"499", http(499), DocumentFailure::invalid},
        {"302", http(302), DocumentFailure::invalid},
        {"server message", of(KestraneAPIError::serverMessage(QStringLiteral("busy"))), DocumentFailure::retryable},
        {"invalid response", of(KestraneAPIError::invalidResponse()), DocumentFailure::retryable},
        {"missing token", of(KestraneAPIError::missingAuthToken()), DocumentFailure::unauthorized},
        {"connection lost", of(KestraneAPIError::networkUnavailable()), DocumentFailure::offline},
        {"timed out", of(KestraneAPIError::requestTimedOut()), DocumentFailure::retryable},
        {"cancellation", of(KestraneFoundation::CancellationError()), DocumentFailure::storage},
        {"file system", of(KestraneFoundation::FileWriteError("no space left on device")), DocumentFailure::storage},
        {"TLS failure", of(KestraneMac::NetworkTransportError(QNetworkReply::SslHandshakeFailedError, QStringLiteral("TLS"))),
         DocumentFailure::storage},
        {"too many redirects",
         of(KestraneMac::NetworkTransportError(QNetworkReply::TooManyRedirectsError, QStringLiteral("redirects"))),
         DocumentFailure::storage},
        {"connection refused",
         of(KestraneMac::NetworkTransportError(QNetworkReply::ConnectionRefusedError, QStringLiteral("refused"))),
         DocumentFailure::offline},
        {"no route to the service",
         of(KestraneMac::NetworkTransportError(QNetworkReply::UnknownNetworkError, QStringLiteral("unreachable"))),
         DocumentFailure::offline},
        {"anything else", of(std::runtime_error("?")), DocumentFailure::storage},
        {"not an exception", of(42), DocumentFailure::storage},
    };
    for (const auto& c : cases) {
        // Checked before classifying, since a null pointer cannot be rethrown and would say
        // nothing about the mapping.
        ASSERT_TRUE(c.error) << c.name;
        EXPECT_EQ(KestraneMac::ArtifactDocumentDomain::classify(c.error), c.expected) << c.name;
    }
}

namespace {

using KestraneDocuments::RecordingPlaybackPermission;
using KestraneMac::ArtifactDocumentDomain;
using KestraneTestSupport::ScriptedResponse;
using KestraneTestSupport::runTask;

const QString domainTestAccount = QStringLiteral("account-a");
// Written in lower case on purpose for the key test, which expects the identifier in upper case
// and without braces.
const QUuid domainTestCapture(QStringLiteral("{8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11}"));
const QUuid domainTestProject(QStringLiteral("{b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d}"));
// An action with no sections and no destinations; the tests read back only its name.
const QByteArray domainTestPinnedAction =
    R"({"actionDefinitionId": "8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11", "name": "Site walk", "description": "D",
        "version": {"id": "1c9f8e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b", "version": 1,
                    "outputSchema": {"contractVersion": 1, "sections": []}, "destinations": []}})";

// Signs a test account in and builds a domain on a loopback server, without activating it: each
// test chooses when an account begins. The members are destroyed in reverse order, so the domain
// goes before the client it points to, and the client before the network manager and server it
// uses. Keep that order when adding members.
class ArtifactDocumentDomainTest : public ::testing::Test {
protected:
    ArtifactDocumentDomainTest()
    {
        // The session is stored before the client exists, and its expiry lies a day ahead, so it
        // stays current for the length of a test.
        runTask(store->save(KestraneMac::AuthSession{KestraneMacTests::idToken(domainTestAccount), std::nullopt,
                                                     QStringLiteral("refresh"), QDateTime::currentDateTimeUtc().addDays(1)}));
        client = std::make_unique<KestraneMac::KestraneAPIClient>(server.baseURL(), store, &network,
                                                                  KestraneMac::APIClientMetadata{});
        vocabularyFiles = std::make_shared<KestraneDocuments::DocumentVocabularyFiles>(choices.path());
        domain = std::make_unique<ArtifactDocumentDomain>(client.get(), vocabularyFiles, documents.path());
        // Tests do not depend on the test session's window system or network.
        domain->setConnectivity(true, true);
    }
    // The domain is used here without a null check, so a test that destroys it must put another in
    // its place before it ends. Deactivating first lets the tear-down finish while the client, the
    // server and the folders are still there.
    ~ArtifactDocumentDomainTest() override
    {
        runTask(domain->deactivate());
        KestraneMacTests::clearTestKeychain(*store);
    }

    KestraneTestSupport::TemporaryFolder documents;
    KestraneTestSupport::TemporaryFolder choices;
    std::shared_ptr<KestraneDocuments::DocumentVocabularyFiles> vocabularyFiles;
    KestraneTestSupport::LoopbackHTTPServer server;
    QNetworkAccessManager network;
    // Shared between the client and the fixture, which clears the keychain entries through it at
    // the end.
    std::shared_ptr<KestraneMac::CredentialStore> store = KestraneMacTests::makeTestCredentialStore();
    std::unique_ptr<KestraneMac::KestraneAPIClient> client;
    std::unique_ptr<ArtifactDocumentDomain> domain;
};

} // namespace

TEST(ArtifactDocumentDomainKeys, LifecycleKeysAndTheRepositoryJitter)
{
    // The key joins the artifact and the capture, the latter in upper case without braces. With no
    // capture yet, the word "new" stands in its place, so an artifact has one key before its
    // capture is known and another after.
    EXPECT_EQ(ArtifactDocumentDomain::lifecycleKey(QStringLiteral("art"), domainTestCapture),
              QStringLiteral("art:8F14E45F-CEEA-4E1B-9A61-3C8D2B1F0A11"));
    EXPECT_EQ(ArtifactDocumentDomain::lifecycleKey(QStringLiteral("art"), std::nullopt), QStringLiteral("art:new"));

    // The factor runs in a straight line from 0.8 at 0 to 1.2 at two to the power of 53, with 1.0
    // halfway. Up to that number a double holds each integer exactly, so the largest draw, one
    // below it, cannot be rounded past the upper end.
    constexpr std::uint64_t top = std::uint64_t(1) << 53;
    EXPECT_DOUBLE_EQ(ArtifactDocumentDomain::jitterFactor(0), 0.8);
    EXPECT_EQ(ArtifactDocumentDomain::jitterFactor(top), 1.2);
    EXPECT_DOUBLE_EQ(ArtifactDocumentDomain::jitterFactor(top / 2), 1.0);
    EXPECT_LE(ArtifactDocumentDomain::jitterFactor(top - 1), 1.2);
    // The drawn factors are random, so only their range can be checked, over a thousand draws.
    const auto jitter = ArtifactDocumentDomain::repositoryJitter();
    for (int i = 0; i < 1000; ++i) {
        const double factor = jitter();
        ASSERT_GE(factor, 0.8);
        ASSERT_LE(factor, 1.2);
    }
}

// The routing sockets (netlink's NETLINK_ROUTE) this process has open that
// listen for the kernel's changes. A name lookup on another thread opens a
// routing socket of its own for a moment, subscribed to nothing: not counted.
int openRouteSockets()
{
    // Works in two steps: first the inode numbers of the sockets this process holds, then the
    // kernel's netlink table, which also lists other processes' sockets and is therefore matched
    // against those inodes.
    std::set<QByteArray> sockets;
    // Sockets are not regular files, so the listing needs the system entries as well.
    for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files)) {
        char target[64] = {};
        const QByteArray link = QByteArrayLiteral("/proc/self/fd/") + fd.toLatin1();
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        // The link's text comes back without a terminating zero, so its length is taken from the
        // return value; a descriptor closed in the meantime gives -1 and becomes an empty text
        // that matches nothing.
        const QByteArray text(target, length > 0 ? length : 0);
        // Eight characters stand before the inode and one after it: "socket:[12345]" has 14
        // characters, so 5 are taken from position 8, giving "12345".
        if (text.startsWith("socket:[") && text.endsWith(']'))
            sockets.insert(text.mid(8, text.size() - 9));
    }
    QFile table(QStringLiteral("/proc/self/net/netlink"));
    // A table that cannot be read gives -1, which equals neither of the counts the test expects,
    // so it cannot pass for "no sockets".
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sk Eth Pid Groups Rmem Wmem Dump Locks Drops Inode
        if (fields.size() >= 10 && fields.at(1) == "0" && fields.at(3).toUInt(nullptr, 16) != 0
            && sockets.contains(fields.last()))
            ++count;
    }
    return count;
}

// A start draws its window before the domain watches the network: it follows
// the kernel's routes from its first account on, through none of Qt's network
// information plugins (one of them maps GLib's I/O libraries). Run in a fresh
// process of this program (death tests re-run it with this test alone), so no
// earlier test has opened a watch.
TEST_F(ArtifactDocumentDomainTest, TheNetworkIsWatchedFromTheFirstAccountWithoutQtsPlugins)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so the parent sees only its exit status and what it
    // printed, and the parent's own domain stays inactive. Leaving through _Exit skips destructors
    // and exit handlers, so nothing that runs at exit can change the result. The printed counts
    // tell which of the three conditions failed.
    EXPECT_EXIT(
        {
            const int before = openRouteSockets();
            runTask(domain->activate(domainTestAccount));
            const int after = openRouteSockets();
            const bool plugins = KestraneTestSupport::isLoadedLibrary("/networkinformation/")
                                 || KestraneTestSupport::isLoadedLibrary("libqglib");
            std::fprintf(stderr, "before=%d after=%d plugins=%d\n", before, after, plugins);
            std::_Exit(before == 0 && after == 1 && !plugins ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "before=0 after=1 plugins=0\n");
}

// Walks one domain through four stages: no account, an active account, the same account activated
// again, and deactivated. In each it asks the factories for the same things and compares what they
// return with what an earlier stage gave.
TEST_F(ArtifactDocumentDomainTest, FactoriesAnswerOnlyWhileAnAccountIsActiveAndCacheByTheirKeys)
{
    EXPECT_FALSE(domain->controller(QStringLiteral("art"), KestraneDocuments::DocumentRole::output, domainTestAccount, false));
    EXPECT_FALSE(domain->lifecycleController(QStringLiteral("art"), std::nullopt, domainTestAccount));
    EXPECT_FALSE(domain->vocabularyController(QStringLiteral("art")));
    EXPECT_FALSE(domain->attachmentController(QStringLiteral("art")));
    EXPECT_FALSE(domain->queryController(QStringLiteral("feed")));
    EXPECT_FALSE(domain->catalogController());
    EXPECT_FALSE(domain->destinationSetup(QStringLiteral("art"), domainTestProject));
    EXPECT_EQ(runTask(domain->pinnedAction(QStringLiteral("art"))), std::nullopt);
    EXPECT_FALSE(domain->idleCreation());
    // Neither the factories nor the pinned action may contact the service without an account.
    EXPECT_TRUE(server.requests().isEmpty());
    // Kept to compare at the end: unlike the controllers, the selection is there without an
    // account and must survive each change of account.
    KestraneMac::LivingCaptureSelection* const selection = &domain->captureSelection();

    runTask(domain->activate(domainTestAccount));
    ASSERT_EQ(domain->accountID(), domainTestAccount);
    // Idle creation goes through the account's outbox.
    const auto idleCreation = domain->idleCreation();
    ASSERT_TRUE(idleCreation);
    EXPECT_EQ(idleCreation->repository(), domain->lifecycleRepository());
    EXPECT_TRUE(idleCreation->isActive());
    ASSERT_TRUE(domain->documentRepository());
    EXPECT_EQ(domain->documentRepository()->accountID(), domainTestAccount);
    EXPECT_EQ(domain->lifecycleRepository()->accountID(), domainTestAccount);

    // Documents by address: another creator or the recording flag make no other controller.
    using KestraneDocuments::DocumentRole;
    const auto output = domain->controller(QStringLiteral("art"), DocumentRole::output, domainTestAccount, false);
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->canEdit());
    EXPECT_EQ(output->address(), (KestraneDocuments::DocumentAddress{QStringLiteral("art"), DocumentRole::output}));
    // The cache key is the artifact and the role. The different creator and the recording flag
    // passed here still find the first controller, which keeps the edit right it was built with.
    EXPECT_EQ(domain->controller(QStringLiteral("art"), DocumentRole::output, QStringLiteral("someone"), true), output);
    const auto notes = domain->controller(QStringLiteral("art"), DocumentRole::liveNotes, QStringLiteral("someone"), false);
    EXPECT_NE(notes, output);
    // The notes were first asked for with another creator, so this account may not edit them.
    EXPECT_FALSE(notes->canEdit());
    // Artifact identifiers are compared with their case: "Art" is a different document from "art".
    EXPECT_NE(domain->controller(QStringLiteral("Art"), DocumentRole::output, domainTestAccount, false), output);

    const auto choicesOfArt = domain->vocabularyController(QStringLiteral("art"));
    ASSERT_TRUE(choicesOfArt);
    EXPECT_EQ(domain->vocabularyController(QStringLiteral("art")), choicesOfArt);
    EXPECT_NE(domain->vocabularyController(QStringLiteral("other")), choicesOfArt);
    // The controllers differ by artifact, but the choices themselves lie in one store for the
    // account.
    EXPECT_EQ(choicesOfArt->store(), domain->vocabularyStore());
    EXPECT_EQ(domain->vocabularyStore()->accountID(), domainTestAccount);

    const auto mediaOfArt = domain->attachmentController(QStringLiteral("art"));
    ASSERT_TRUE(mediaOfArt);
    EXPECT_EQ(domain->attachmentController(QStringLiteral("art")), mediaOfArt);
    EXPECT_NE(domain->attachmentController(QStringLiteral("other")), mediaOfArt);
    EXPECT_EQ(mediaOfArt->accountID(), domainTestAccount);
    EXPECT_EQ(mediaOfArt->artifactID(), "art");
    // Being built and cached does not subscribe an attachment controller to anything yet.
    EXPECT_FALSE(mediaOfArt->isSubscribed());

    const auto feed = domain->queryController(QStringLiteral("feed"));
    // The whole text is the key, with no meaning read into it, so each name gets a query state of
    // its own.
    EXPECT_EQ(domain->queryController(QStringLiteral("feed")), feed);
    EXPECT_NE(domain->queryController(QStringLiteral("notes-search")), feed);
    EXPECT_NE(domain->queryController(QStringLiteral("source:art")), feed);
    EXPECT_EQ(feed->accountID(), domainTestAccount);

    // The creator decides the edit right of the first controller only.
    const auto captured = domain->lifecycleController(QStringLiteral("art"), domainTestCapture, domainTestAccount);
    EXPECT_TRUE(captured->canEdit());
    EXPECT_EQ(domain->lifecycleController(QStringLiteral("art"), domainTestCapture, QStringLiteral("someone")), captured);
    // Without a capture the key is "art:new", so this is another controller for the same artifact,
    // with its own edit right taken from its own first caller.
    const auto fresh = domain->lifecycleController(QStringLiteral("art"), std::nullopt, QStringLiteral("someone"));
    EXPECT_NE(fresh, captured);
    EXPECT_FALSE(fresh->canEdit());

    const auto catalog = domain->catalogController();
    EXPECT_EQ(domain->catalogController(), catalog);
    const auto setup = domain->destinationSetup(QStringLiteral("art"), domainTestProject);
    // The setup is the one factory here that does not cache: each call starts a new one, even for
    // the same artifact and project.
    EXPECT_NE(domain->destinationSetup(QStringLiteral("art"), domainTestProject), setup);
    EXPECT_EQ(setup->projectID(), domainTestProject);

    // The same account again: everything is built anew.
    runTask(domain->activate(domainTestAccount));
    // The old controllers are still held by the variables above, so their addresses cannot be
    // reused and a different pointer really means a new object.
    EXPECT_NE(domain->catalogController(), catalog);
    EXPECT_NE(domain->queryController(QStringLiteral("feed")), feed);
    EXPECT_NE(domain->lifecycleController(QStringLiteral("art"), domainTestCapture, domainTestAccount), captured);
    EXPECT_NE(domain->controller(QStringLiteral("art"), DocumentRole::output, domainTestAccount, false), output);
    EXPECT_NE(domain->vocabularyController(QStringLiteral("art")), choicesOfArt);
    // Every cached attachment controller is finished for good.
    EXPECT_TRUE(mediaOfArt->isInvalidated());
    const auto mediaAgain = domain->attachmentController(QStringLiteral("art"));
    EXPECT_NE(mediaAgain, mediaOfArt);
    EXPECT_NE(domain->idleCreation(), idleCreation);
    // Holding on to the earlier idle creation does not keep it usable: it ended with its
    // activation, though the account is the same.
    EXPECT_FALSE(idleCreation->isActive());
    EXPECT_EQ(&domain->captureSelection(), selection) << "one selection for the domain's life";

    runTask(domain->deactivate());
    EXPECT_FALSE(domain->idleCreation());
    EXPECT_EQ(domain->accountID(), std::nullopt);
    EXPECT_FALSE(domain->documentRepository());
    EXPECT_FALSE(domain->lifecycleRepository());
    EXPECT_FALSE(domain->catalogController());
    EXPECT_FALSE(domain->queryController(QStringLiteral("feed")));
    EXPECT_FALSE(domain->vocabularyStore());
    // The attachment controller of the second activation is ended by the deactivation too, and not
    // only by a change of account.
    EXPECT_TRUE(mediaAgain->isInvalidated());
    EXPECT_FALSE(domain->attachmentController(QStringLiteral("art")));
    EXPECT_FALSE(domain->controller(QStringLiteral("art"), DocumentRole::output, domainTestAccount, false));
    // The documents of the account stay on disk for its next sign-in; nothing was deleted.
    EXPECT_TRUE(QDir(documents.path()).exists());
}

// An activation that waits for the previous account's tear-down can be overtaken. The test starts
// one, lets a second call finish while it waits, then lets the first one run to its end and checks
// that it changed nothing.
TEST_F(ArtifactDocumentDomainTest, OnlyTheNewestOfOverlappingActivationsInstallsAnything)
{
    // A lifecycle command on its way into the outbox's journal on disk makes
    // the next tear-down wait for the write.
    const auto holdTearDown = [&] {
        // The command goes through the active account's own lifecycle controller, so an activation
        // must have finished before this is called.
        auto controller = domain->lifecycleController(QStringLiteral("art"), std::nullopt, domain->accountID().value_or(QString()));
        ASSERT_TRUE(controller);
        controller->create(QStringLiteral("Site walk"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        // Confirms that there is something to wait for; with the command already settled, the
        // overlap below would not come about.
        ASSERT_TRUE(controller->hasUnsettledLocalCommands());
    };

    for (const bool deactivateSecond : {true, false}) {
        SCOPED_TRACE(deactivateSecond ? "then a deactivation" : "then another activation");
        // There has to be an account to tear down, and each round starts with a fresh one so that
        // both rounds begin alike.
        runTask(domain->activate(QStringLiteral("account-x")));
        holdTearDown();
        const auto revision = domain->recordingPlaybackPermission().revision;

        // Calling it already runs the start of the activation: the old account is gone before
        // anything waits for the task, which is kept unfinished here.
        auto first = domain->activate(domainTestAccount);
        EXPECT_EQ(domain->accountID(), std::nullopt);
        if (deactivateSecond)
            runTask(domain->deactivate());
        else
            runTask(domain->activate(QStringLiteral("account-b")));
        // Noted between the two: the second call has ended and the first has not been waited for
        // yet. After a deactivation it is null and must stay so.
        const auto repository = domain->documentRepository();
        runTask(std::move(first));

        EXPECT_EQ(domain->accountID(), deactivateSecond ? std::nullopt : std::optional<QString>(QStringLiteral("account-b")));
        EXPECT_EQ(domain->documentRepository(), repository);
        if (deactivateSecond) {
            EXPECT_FALSE(domain->lifecycleRepository());
        } else {
            EXPECT_EQ(repository->accountID(), QStringLiteral("account-b"));
            EXPECT_EQ(domain->lifecycleRepository()->accountID(), QStringLiteral("account-b"));
        }
        // Each of the two tear-downs denied playback under a new revision.
        EXPECT_EQ(domain->recordingPlaybackPermission(), (RecordingPlaybackPermission{false, revision + 2}));
    }
}

// Activating an account removes the choice lists other accounts left on this machine, and that
// clean-up is a second point at which an activation waits. The test checks the clean-up itself,
// then overtakes activations while it may be running.
TEST_F(ArtifactDocumentDomainTest, ActivationsBackToBackAndTheChoiceListsOfOtherAccounts)
{
    // Choice lists of this account and of two others, as earlier sign-ins left them.
    for (const QString& account : {domainTestAccount, QStringLiteral("account-b"), QStringLiteral("account-c")})
        runTask(vocabularyFiles->write(account, {}, QDateTime::currentDateTimeUtc()));
    const auto listed = [&] { return QDir(choices.path()).entryList(QDir::Files, QDir::Name); };
    ASSERT_EQ(listed().size(), 3);

    runTask(domain->activate(domainTestAccount));
    // Only the active account's file remains of the three.
    EXPECT_EQ(listed(), QStringList{QFileInfo(vocabularyFiles->filePath(domainTestAccount)).fileName()});

    // The first waits for the clean-up of choice lists (on the files' worker),
    // and the second overtakes it; were the worker quicker than the wait, the
    // outcome must be the same.
    auto first = domain->activate(QStringLiteral("account-b"));
    // Started before either is waited for, so both are under way together. They are then waited
    // for in reverse, which lets the older one end last, when it could do the most harm to the
    // newer one's state.
    auto second = domain->activate(domainTestAccount);
    runTask(std::move(second));
    runTask(std::move(first));
    EXPECT_EQ(domain->accountID(), domainTestAccount);
    EXPECT_EQ(domain->documentRepository()->accountID(), domainTestAccount);
    // The vocabulary store is checked as well because it is what follows the clean-up: it must
    // belong to the newest account and not to the one that happened to finish later.
    EXPECT_EQ(domain->vocabularyStore()->accountID(), domainTestAccount);

    // A deactivation while an activation waits for the clean-up: nothing is installed.
    auto overtaken = domain->activate(QStringLiteral("account-c"));
    runTask(domain->deactivate());
    runTask(std::move(overtaken));
    EXPECT_EQ(domain->accountID(), std::nullopt);
    EXPECT_FALSE(domain->documentRepository());
    EXPECT_FALSE(domain->vocabularyStore());
}

// Brings one controller of each kind into a busy state, records the signals they send as the
// account is torn down, and compares the recorded order with the expected one. Besides the order,
// each entry tells which of the later objects were still alive at that moment.
TEST_F(ArtifactDocumentDomainTest, TearDownStopsEachKindOfControllerInTurn)
{
    // No load is answered, so each controller is busy when the tear-down begins.
    server.on("GET", QStringLiteral("/api/v4/artifacts/art/*"), ScriptedResponse::json(200, "{}").heldUntilReleased());
    server.on("GET", QStringLiteral("/api/v3/projects/*"), ScriptedResponse::json(200, "{}").heldUntilReleased());
    server.on("GET", QStringLiteral("/api/v4/actions"), ScriptedResponse::json(200, R"({"actions": []})").heldUntilReleased());
    server.on("GET", QStringLiteral("/api/v3/artifacts"),
              ScriptedResponse::json(200, R"({"artifacts": [], "hasMore": false})").heldUntilReleased());
    runTask(domain->activate(domainTestAccount));

    const auto setup = domain->destinationSetup(QStringLiteral("art"), domainTestProject);
    setup->load();
    const auto catalog = domain->catalogController();
    catalog->load();
    const auto query = domain->queryController(QStringLiteral("feed"));
    query->load(KestraneMac::ArtifactQuery{}, {}, false);
    const auto lifecycle = domain->lifecycleController(QStringLiteral("art"), std::nullopt, domainTestAccount);
    lifecycle->start();
    // Built but not loaded, so it adds no request to the count below. It is here for the signal it
    // sends when it is stopped.
    const auto document = domain->controller(QStringLiteral("art"), KestraneDocuments::DocumentRole::output, domainTestAccount, true);
    // The setup asks for the pinned action and the project's links.
    ASSERT_TRUE(server.waitForRequests(5));
    ASSERT_TRUE(setup->loading());
    ASSERT_TRUE(catalog->loading());
    ASSERT_TRUE(query->loading());
    ASSERT_TRUE(lifecycle->isWorking());

    // Held from here on, because the domain gives out null for both once it is deactivated and
    // their state is still checked afterwards.
    const auto lifecycleRepository = domain->lifecycleRepository();
    const auto documentRepository = domain->documentRepository();
    std::vector<std::string> steps;
    // Each step also notes whether the later steps' objects were still running.
    const auto note = [&](const std::string& step) {
        // The signals are handled directly, within the step that sends them, so the states read
        // here are those of that very moment and not of a later one.
        steps.push_back(step + (lifecycle->isWorking() ? " lifecycle-working" : "")
                        + (lifecycleRepository->isActive() ? " outbox-active" : "")
                        + (documentRepository->isActive() ? " documents-active" : ""));
    };
    // The notes end with this test: the fixture's own tear-down later is not noted.
    QObject noting;
    QObject::connect(domain.get(), &ArtifactDocumentDomain::accountIDChanged, &noting, [&] { note("account"); });
    QObject::connect(domain.get(), &ArtifactDocumentDomain::recordingPlaybackPermissionChanged, &noting, [&] { note("playback"); });
    QObject::connect(domain.get(), &ArtifactDocumentDomain::captureRecordingArtifactsChanged, &noting, [&] { note("recordings"); });
    // The living-capture choice goes back to its start, then the idle creation ends.
    domain->captureSelection().setDocumentTitle(QStringLiteral("Site inspection"));
    QObject::connect(&domain->captureSelection(), &KestraneMac::LivingCaptureSelection::documentTitleChanged,
                     &noting, [&] { note("selection"); });
    const std::shared_ptr<KestraneMac::IdleCaptureCreation> idleCreation = domain->idleCreation();
    ASSERT_TRUE(idleCreation && idleCreation->isActive());
    // The word " active" would be added if the domain announced the change before ending the
    // creation; the expected entry lacks it, so the creation must end first.
    QObject::connect(domain.get(), &ArtifactDocumentDomain::idleCreationChanged,
                     &noting, [&] { note(std::string("idle") + (idleCreation->isActive() ? " active" : "")); });
    QObject::connect(document.get(), &KestraneDocuments::ArtifactDocumentController::localWriteIDsChanged, &noting, [&] { note("document"); });
    QObject::connect(setup.get(), &KestraneDocuments::DestinationSetupController::loadingChanged, &noting, [&] { note("setup"); });
    QObject::connect(catalog.get(), &KestraneDocuments::ActionCatalogController::loadingChanged, &noting, [&] { note("catalog"); });
    QObject::connect(query.get(), &KestraneMac::ArtifactQueryController::loadingChanged, &noting, [&] { note("query"); });

    runTask(domain->deactivate());
    // Up to the query, the lifecycle controller and both repositories are still running. In the
    // "document" entry the first two notes are gone, so the lifecycle controller and the outbox
    // stop between the queries and the document controllers, and the document repository stops
    // last. Moving a step in the tear-down changes these texts even where the order of the signals
    // stays the same.
    const std::vector<std::string> expected{
        "account lifecycle-working outbox-active documents-active",
        "playback lifecycle-working outbox-active documents-active",
        "recordings lifecycle-working outbox-active documents-active",
        "selection lifecycle-working outbox-active documents-active",
        "idle lifecycle-working outbox-active documents-active",
        "setup lifecycle-working outbox-active documents-active",
        "catalog lifecycle-working outbox-active documents-active",
        "query lifecycle-working outbox-active documents-active",
        "document documents-active",
    };
    EXPECT_EQ(steps, expected);
    EXPECT_FALSE(lifecycle->isWorking());
    EXPECT_FALSE(lifecycleRepository->isActive());
    EXPECT_FALSE(documentRepository->isActive());
    EXPECT_FALSE(setup->loading() || catalog->loading() || query->loading());
    EXPECT_FALSE(domain->idleCreation());
    // Back at its starting value, so the title chosen under one account does not carry over to the
    // next.
    EXPECT_EQ(domain->captureSelection().documentTitle(), QStringLiteral("Ordinary capture"));
}

// Playback of recordings needs the settings of the active account and is answered with a revision
// number. The test follows that number through changes of the settings and of the account, both on
// the domain and on lifecycle controllers built earlier.
TEST_F(ArtifactDocumentDomainTest, RecordingPlaybackFollowsTheActiveAccountsSettings)
{
    runTask(domain->activate(domainTestAccount));
    // The activation's tear-down already denied under a new revision.
    EXPECT_EQ(domain->recordingPlaybackPermission(), (RecordingPlaybackPermission{false, 1}));
    // One controller for the account's own capture and one for somebody else's, both built before
    // any setting is known, so that they must hear of later changes.
    const auto own = domain->lifecycleController(QStringLiteral("art"), std::nullopt, domainTestAccount);
    const auto theirs = domain->lifecycleController(QStringLiteral("other"), std::nullopt, QStringLiteral("someone"));

    struct Step {
        const char* name;
        QString account;
        std::optional<bool> save;
        std::optional<bool> show;
        RecordingPlaybackPermission expected;
    };
    // The steps build on each other and must stay in this order. The revision rises only when the
    // answer changes: on gives 2, the same answer keeps 2, off gives 3, a second reason for off
    // keeps 3, and on again gives 4. A missing save setting counts as on, a missing show setting
    // as off. Settings that belong to another account are ignored, even when both are on.
    const Step steps[] = {
        {"save absent, show on", domainTestAccount, std::nullopt, true, {true, 2}},
        {"same answer again", domainTestAccount, true, true, {true, 2}},
        {"save on, show absent", domainTestAccount, true, std::nullopt, {false, 3}},
        {"save off, show on", domainTestAccount, false, true, {false, 3}},
        {"another account", QStringLiteral("someone"), true, true, {false, 3}},
        {"both on", domainTestAccount, true, true, {true, 4}},
    };
    for (const auto& step : steps) {
        domain->updateRecordingPlayback(step.account, step.save, step.show);
        EXPECT_EQ(domain->recordingPlaybackPermission(), step.expected) << step.name;
        EXPECT_EQ(own->recordingPlaybackPermission(), step.expected) << step.name;
        // Somebody else's capture stays denied whatever this account's settings say.
        EXPECT_EQ(theirs->recordingPlaybackPermission(), RecordingPlaybackPermission::denied()) << step.name;
    }

    // A controller of an activation that ended is denied from then on.
    runTask(domain->activate(domainTestAccount));
    // The tear-down within the activation moves the revision from 4 to 5 and denies playback until
    // the settings are given again.
    EXPECT_EQ(domain->recordingPlaybackPermission(), (RecordingPlaybackPermission{false, 5}));
    domain->updateRecordingPlayback(domainTestAccount, true, true);
    EXPECT_EQ(domain->recordingPlaybackPermission(), (RecordingPlaybackPermission{true, 6}));
    // The domain allows playback again under revision 6, but the controller from the earlier
    // activation no longer follows it.
    EXPECT_EQ(own->recordingPlaybackPermission(), RecordingPlaybackPermission::denied());
    runTask(domain->deactivate());
    // Denied already, and still a new revision.
    runTask(domain->deactivate());
    // Each of the two deactivations counts, from 6 to 7 and from 7 to 8, although the second finds
    // playback denied already. Here the tear-down differs from a settings update, which keeps the
    // revision when the answer is the same.
    EXPECT_EQ(domain->recordingPlaybackPermission(), (RecordingPlaybackPermission{false, 8}));
    // With no active account there is none the settings could belong to, so neither the answer nor
    // the revision moves.
    domain->updateRecordingPlayback(domainTestAccount, true, true);
    EXPECT_EQ(domain->recordingPlaybackPermission(), (RecordingPlaybackPermission{false, 8}));
}

// Reads the pinned action in four situations: answered in time, answered after the account has
// gone, refused by the service, and stopped by the caller. The late answer gives nothing, while
// the last two reach the caller as exceptions.
TEST_F(ArtifactDocumentDomainTest, APinnedActionArrivingAfterTheAccountChangedIsNotShown)
{
    // The first read is answered at once; the next only when the test releases it.
    server.on("GET", QStringLiteral("/api/v4/artifacts/art/action"),
              std::vector<ScriptedResponse>{ScriptedResponse::json(200, domainTestPinnedAction),
                                            ScriptedResponse::json(200, domainTestPinnedAction).heldUntilReleased()});
    runTask(domain->activate(domainTestAccount));
    const auto pinned = runTask(domain->pinnedAction(QStringLiteral("art")));
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->name, QStringLiteral("Site walk"));

    // The service answers, but the account went meanwhile.
    auto late = domain->pinnedAction(QStringLiteral("art"));
    // The request has to be at the server before the account goes. Without this wait the
    // deactivation could come first, and the test would show only that no account means no answer.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requests("GET", QStringLiteral("/api/v4/artifacts/art/action")).size() == 2; }, 5000));
    runTask(domain->deactivate());
    server.releaseHeld();
    // The held answer is a valid action, so an empty result can only come from the check of the
    // account after the wait.
    EXPECT_EQ(runTask(std::move(late)), std::nullopt);

    // The service's errors reach the caller; a stopped caller gets a cancellation.
    runTask(domain->activate(domainTestAccount));
    server.on("GET", QStringLiteral("/api/v4/artifacts/gone/action"), ScriptedResponse::json(404, R"({"error": "not found"})"));
    try {
        runTask(domain->pinnedAction(QStringLiteral("gone")));
        ADD_FAILURE() << "a 404 answered";
    } catch (const KestraneMac::KestraneAPIError& error) {
        EXPECT_EQ(error.statusCode(), 404);
    }
    std::stop_source stopping;
    // The stop is asked for after the read has started, so it must end a read under way and not
    // merely keep one from starting.
    auto stopped = domain->pinnedAction(QStringLiteral("art"), stopping.get_token());
    stopping.request_stop();
    EXPECT_THROW(runTask(std::move(stopped)), KestraneFoundation::CancellationError);
}

// Whether a document's media may be played depends on three things: whether its artifact was ever
// opened as a capture recording, who created it, and whether the controller's activation still
// lasts. The test changes them one after another and reads the answer from controllers already
// built.
TEST_F(ArtifactDocumentDomainTest, DocumentPlaybackFollowsTheRecordingMarkTheCreatorAndTheActivation)
{
    using KestraneDocuments::DocumentRole;
    runTask(domain->activate(domainTestAccount));
    domain->updateRecordingPlayback(domainTestAccount, true, true);
    const RecordingPlaybackPermission allowed = domain->recordingPlaybackPermission();
    ASSERT_TRUE(allowed.allowed);
    // Counts the changes to the set of artifacts marked as recordings, not the calls that ask for
    // a controller.
    int marks = 0;
    QObject::connect(domain.get(), &ArtifactDocumentDomain::captureRecordingArtifactsChanged, [&] { ++marks; });

    const auto own = domain->controller(QStringLiteral("rec"), DocumentRole::output, domainTestAccount, false);
    const auto plain = domain->controller(QStringLiteral("plain"), DocumentRole::output, QStringLiteral("someone"), false);
    // Never opened as a capture recording: the setting does not apply.
    EXPECT_EQ(own->recordingPlaybackPermission(), RecordingPlaybackPermission::unrestricted());
    EXPECT_EQ(plain->recordingPlaybackPermission(), RecordingPlaybackPermission::unrestricted());

    // Opened once as a recording (another role, the cached controller too): the setting applies to the artifact.
    domain->controller(QStringLiteral("rec"), DocumentRole::liveNotes, domainTestAccount, true);
    domain->controller(QStringLiteral("rec"), DocumentRole::output, domainTestAccount, true);
    // Both calls name the same artifact, so only the first changes the set and is announced.
    EXPECT_EQ(marks, 1);
    // The controller was built while the artifact was unmarked. It answers differently now without
    // being rebuilt, because the mark belongs to the artifact and not to the controller.
    EXPECT_EQ(own->recordingPlaybackPermission(), allowed);
    domain->updateRecordingPlayback(domainTestAccount, false, true);
    // A marked document gives the domain's answer with its revision, not just the same yes or no.
    EXPECT_EQ(own->recordingPlaybackPermission(), domain->recordingPlaybackPermission());
    EXPECT_FALSE(own->recordingPlaybackPermission().allowed);
    domain->updateRecordingPlayback(domainTestAccount, true, true);

    // Someone else's capture recording is never played.
    const auto theirs = domain->controller(QStringLiteral("theirs"), DocumentRole::output, QStringLiteral("someone"), true);
    // The settings are on at this point, so the denial comes from the creator alone.
    EXPECT_EQ(theirs->recordingPlaybackPermission(), RecordingPlaybackPermission::denied());

    // After the next activation the old controllers are denied, and the marks are gone.
    EXPECT_EQ(marks, 2);
    runTask(domain->activate(domainTestAccount));
    // Clearing both marks at once is one change: the count goes from 2 to 3.
    EXPECT_EQ(marks, 3);
    EXPECT_EQ(own->recordingPlaybackPermission(), RecordingPlaybackPermission::denied());
    // Even the document that was never a recording, and was unrestricted before, is denied once
    // its activation has ended.
    EXPECT_EQ(plain->recordingPlaybackPermission(), RecordingPlaybackPermission::denied());
    domain->updateRecordingPlayback(domainTestAccount, true, true);
    const auto again = domain->controller(QStringLiteral("rec"), DocumentRole::output, domainTestAccount, false);
    EXPECT_NE(again, own);
    // The settings are on and the artifact is the same, but its mark went with the last activation
    // and this call does not set it again, so no restriction applies.
    EXPECT_EQ(again->recordingPlaybackPermission(), RecordingPlaybackPermission::unrestricted());
}

// Listens to two document controllers, one for a recording and one for a plain document, and
// checks that a change of the settings is announced only where the answer changes.
TEST_F(ArtifactDocumentDomainTest, APlaybackSettingChangeIsAnnouncedByTheDocumentControllersItChanges)
{
    using KestraneDocuments::DocumentRole;
    runTask(domain->activate(domainTestAccount));
    domain->updateRecordingPlayback(domainTestAccount, true, true);
    const auto recording = domain->controller(QStringLiteral("rec"), DocumentRole::output, domainTestAccount, true);
    const auto plain = domain->controller(QStringLiteral("plain"), DocumentRole::output, domainTestAccount, false);
    int recordingAnnounced = 0;
    int plainAnnounced = 0;
    QObject::connect(recording.get(), &KestraneDocuments::ArtifactDocumentController::playbackPermissionChanged,
                     [&] { ++recordingAnnounced; });
    QObject::connect(plain.get(), &KestraneDocuments::ArtifactDocumentController::playbackPermissionChanged,
                     [&] { ++plainAnnounced; });
    // The first word from the owner announces what each controller answers now.
    domain->updateRecordingPlayback(domainTestAccount, true, false);
    EXPECT_FALSE(recording->recordingPlaybackPermission().allowed);
    EXPECT_EQ(recordingAnnounced, 1);
    // The first update may or may not have been announced by the plain controller, so the count is
    // taken here and only later announcements are compared with it.
    const int plainBefore = plainAnnounced;
    // Turned on again: the capture recording's controller says so; the plain
    // one answers as before and stays silent.
    domain->updateRecordingPlayback(domainTestAccount, true, true);
    EXPECT_TRUE(recording->recordingPlaybackPermission().allowed);
    EXPECT_EQ(recordingAnnounced, 2);
    EXPECT_EQ(plainAnnounced, plainBefore);
    // The same setting again changes nothing.
    domain->updateRecordingPlayback(domainTestAccount, true, true);
    EXPECT_EQ(recordingAnnounced, 2);
}

// The network state and the foreground state are combined into one: the document repository and
// each document controller count as online only with both. The test sets the four combinations by
// hand and compares a controller built beforehand with one built under each combination.
TEST_F(ArtifactDocumentDomainTest, ReachabilityAndActivityReachEveryDocumentController)
{
    using KestraneDocuments::DocumentRole;
    runTask(domain->activate(domainTestAccount));
    const auto before = domain->controller(QStringLiteral("art"), DocumentRole::output, domainTestAccount, false);
    EXPECT_TRUE(before->canRefreshSavedReview());

    // The last pair turns both on again, which also shows that the controllers come back and do
    // not merely switch off.
    const struct {
        bool online;
        bool foreground;
    } states[] = {{false, true}, {true, false}, {false, false}, {true, true}};
    for (const auto& state : states) {
        domain->setConnectivity(state.online, state.foreground);
        // Built now, or built before: each hears the same.
        const auto built = domain->controller(QStringLiteral("art-") + QString::number(state.online) + QString::number(state.foreground),
                                              DocumentRole::output, domainTestAccount, false);
        EXPECT_EQ(before->canRefreshSavedReview(), state.online && state.foreground);
        EXPECT_EQ(built->canRefreshSavedReview(), state.online && state.foreground);
        EXPECT_EQ(domain->documentRepository()->isOnline(), state.online && state.foreground);
    }
    // The lifecycle controllers stay online whatever the network says.
    domain->setConnectivity(false, true);
    EXPECT_TRUE(domain->lifecycleController(QStringLiteral("art"), std::nullopt, domainTestAccount)->online());
    domain->setConnectivity(true, true);
}

// Foreground here means that a window of the application is visible, not that it has the keyboard.
// The test takes a real window through losing the focus, being minimised, restored and hidden, and
// checks after each whether documents may still refresh.
TEST_F(ArtifactDocumentDomainTest, DocumentsFollowAWindowOnScreenNotTheKeyboardFocus)
{
    using KestraneDocuments::DocumentRole;
    runTask(domain->activate(domainTestAccount));
    const auto controller = domain->controller(QStringLiteral("art"), DocumentRole::output, domainTestAccount, false);
    const auto* scene = KestraneDocuments::SceneActivity::application();
    ASSERT_TRUE(scene);
    QWindow window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene->isActive(); }, 10000));
    // Set once more after the window has appeared, so the steps below start from online and
    // foreground whatever the showing of the window caused.
    domain->setConnectivity(true, true);

    // Another application takes the keyboard focus; the window stays on screen.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    QCoreApplication::processEvents();
    EXPECT_TRUE(domain->foreground());
    EXPECT_TRUE(domain->documentRepository()->isOnline());
    EXPECT_TRUE(controller->canRefreshSavedReview());
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);

    window.showMinimized();
    // The window system carries out the change in its own time, so the state is waited for and not
    // read straight away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !domain->foreground(); }, 10000));
    EXPECT_FALSE(domain->documentRepository()->isOnline());
    EXPECT_FALSE(controller->canRefreshSavedReview());
    window.showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return domain->foreground(); }, 10000));
    // The domain's own flag is already back at this point; running the queued events gives the
    // repository and the controller time to follow before they are read.
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_TRUE(domain->documentRepository()->isOnline());
    EXPECT_TRUE(controller->canRefreshSavedReview());
    window.hide();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !domain->foreground(); }, 10000));
    // Gives the fixture's own tear-down the same online state as in the other tests.
    domain->setConnectivity(true, true);
}

// The classification table uses errors made by hand. Here the error comes from a real refused
// connection, passed through the client and the domain's request function, which shows that the
// transport reports it in the form the table expects.
TEST_F(ArtifactDocumentDomainTest, AServiceThatRefusesTheConnectionIsOffline)
{
    const KestraneTestSupport::RefusingPort port;
    ASSERT_TRUE(port.isValid());
    KestraneMac::KestraneAPIClient refusing(port.url(), store, &network, KestraneMac::APIClientMetadata{});
    // A second domain with a client of its own, because the fixture's client is bound to the
    // loopback server. It is never activated; the request function takes the account as an
    // argument.
    ArtifactDocumentDomain refused(&refusing, vocabularyFiles, documents.path());
    std::exception_ptr error;
    try {
        runTask(refused.request()(domainTestAccount, QStringLiteral("/api/v4/artifacts/art/documents/output"),
                                  QStringLiteral("GET"), std::nullopt, {}));
    } catch (...) {
        error = std::current_exception();
    }
    // Fails the test if the request went through without an error, before a null pointer is
    // classified.
    ASSERT_TRUE(error);
    EXPECT_EQ(ArtifactDocumentDomain::classify(error), KestraneDocuments::DocumentFailure::offline);
}

// The domain is destroyed with loads unanswered and an activation unfinished. Controllers and
// repositories held from outside outlive it, and the test checks that they are stopped and take in
// nothing from answers that arrive later.
TEST_F(ArtifactDocumentDomainTest, ADomainDestroyedWhileBusyLeavesNothingRunning)
{
    // Answered only after the domain has gone.
    server.on("GET", QStringLiteral("/api/v4/artifacts/art/*"), ScriptedResponse::json(200, "{}").heldUntilReleased());
    server.on("GET", QStringLiteral("/api/v4/actions"), ScriptedResponse::json(200, R"({"actions": []})").heldUntilReleased());
    runTask(domain->activate(domainTestAccount));
    const auto lifecycle = domain->lifecycleController(QStringLiteral("art"), std::nullopt, domainTestAccount);
    lifecycle->start();
    const auto catalog = domain->catalogController();
    catalog->load();
    // One request from the lifecycle controller and one from the catalog: both are out before the
    // domain goes.
    ASSERT_TRUE(server.waitForRequests(2));
    // Held here, since after the domain has gone there is nobody left to ask for them. The second
    // name hides the fixture's folder of the same name, which is why the folder is reached through
    // "this" at the end.
    const auto outbox = domain->lifecycleRepository();
    const auto documents = domain->documentRepository();
    // The domain goes while an activation of another account is under way.
    auto activation = domain->activate(QStringLiteral("account-b"));
    domain.reset();
    // The task outlives the object it was started on and must still come to an end, without
    // touching the domain or waiting for ever.
    runTask(std::move(activation));
    server.releaseHeld();
    // The service's late answers find nothing to write into.
    ASSERT_TRUE(KestraneMacTests::eventually([&] { return !lifecycle->isWorking() && !catalog->loading(); }));
    // Every request has come back, answered or aborted, and its reply is
    // gone; what the answers queued has run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return network.findChildren<QNetworkReply*>().isEmpty(); }, 10000));
    ASSERT_TRUE(KestraneTestSupport::waitForQueuedEvents());
    EXPECT_FALSE(catalog->loading());
    // The held answer was a valid list, so the check on the loading state alone would not show
    // whether it had been taken in.
    EXPECT_TRUE(catalog->actions().empty());
    EXPECT_FALSE(outbox->isActive());
    EXPECT_FALSE(documents->isActive());
    // The fixture's destructor deactivates the domain without asking whether there is one, so a
    // new one, never activated, takes its place.
    domain = std::make_unique<ArtifactDocumentDomain>(client.get(), vocabularyFiles, this->documents.path());
}
