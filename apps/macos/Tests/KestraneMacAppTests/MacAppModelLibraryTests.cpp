// The document library of the application model against the built local
// service: uploads of picked files, their refusals and failures, deletions.
#include "MacAppModelServiceFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

using KestraneMac::Artifact;
using KestraneMac::MacAppModel;
using KestraneTestSupport::runTask;
using MacAppModelTestSupport::Json;

// Gives each test two views of the same library, so that an item missing from the model's list can
// be told from one missing at the service. listedTitled reads only the list the model holds,
// serviceHolds asks the service again through api(), and the counters look at the requests the
// service received. The picked files live in a folder owned by the fixture, so their paths stay
// valid for the whole test body.
class MacAppModelLibraryTest : public MacAppModelTestSupport::ModelServiceFixture {
protected:
    // A file of the picked folder with these bytes.
    QString file(const QString& name, const QByteArray& bytes = QByteArrayLiteral("Bill of quantities"))
    {
        const QString path = picked.filePath(name);
        QFile out(path);
        // Not an ASSERT, which cannot be used in a function that returns a value; a failed open is
        // reported and the path is still returned.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // The destructor of out closes the file here, so the bytes are written before the caller
        // passes the path on.
        return path;
    }
    std::optional<Artifact> listedTitled(const QString& title)
    {
        // Returns a copy of the first match, which stays usable after the model's list changes or
        // the session ends.
        for (const Artifact& artifact : model().artifacts()) {
            if (artifact.title == title)
                return artifact;
        }
        return std::nullopt;
    }
    bool serviceHolds(const QString& title)
    {
        for (const Artifact& artifact : runTask(api().listArtifacts())) {
            if (artifact.title == title)
                return true;
        }
        return false;
    }
    // A running total, so tests compare it with a value taken before the step they check.
    int creations() { return requestCount(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts")); }
    int deletions(const QString& artifactID)
    {
        return requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/v3/artifacts/") + artifactID);
    }

    KestraneTestSupport::TemporaryFolder picked;
};

} // namespace

TEST(MacAppModelLibraryRules, UploadRefusalsByTable)
{
    // The limit itself is accepted: 200 * 1,048,576 = 209,715,200 bytes pass, and one byte more is
    // refused.
    const std::int64_t limit = MacAppModel::maximumDocumentSize;
    EXPECT_EQ(limit, 200 * 1'048'576);
    // The kind of file is judged before its size, so {false, 0} gets the text about regular files
    // and not the one about empty files. An unknown kind passes, as only an explicit false
    // refuses. A size that is zero, negative or unknown counts as empty.
    const struct {
        std::optional<bool> regular;
        std::optional<std::int64_t> size;
        std::optional<QString> expected;
    } cases[] = {
        {true, 1, std::nullopt},
        {std::nullopt, 1, std::nullopt},
        {true, limit, std::nullopt},
        {true, limit + 1, QStringLiteral("plan.pdf must be smaller than 200 MB.")},
        {true, 0, QStringLiteral("plan.pdf is empty.")},
        {true, -4, QStringLiteral("plan.pdf is empty.")},
        {true, std::nullopt, QStringLiteral("plan.pdf is empty.")},
        {false, 10, QStringLiteral("Choose a regular document file.")},
        {false, 0, QStringLiteral("Choose a regular document file.")},
    };
    // The -99 stands for an unknown size in the failure output; no row uses it as a size.
    for (const auto& c : cases)
        EXPECT_EQ(MacAppModel::documentUploadRefusal(QStringLiteral("plan.pdf"), c.regular, c.size), c.expected)
            << (c.size ? *c.size : -99);
}

TEST_F(MacAppModelLibraryTest, FilesUploadInOrderAndTheFirstFailureEndsTheBatch)
{
    signIn();
    createNote(QStringLiteral("Walk-through"));
    runTask(model().refresh());
    // Taken after the note is made, so that nothing the setup posted counts as an upload.
    const int before = creations();

    // All three files exist before the batch starts, so later.txt can only be missing from the
    // list because the batch ended at blank.txt.
    runTask(model().uploadDocuments({file(QStringLiteral("spec.pdf"), QByteArrayLiteral("%PDF-1.4 spec")),
                                     file(QStringLiteral("blank.txt"), QByteArray()), file(QStringLiteral("later.txt"))}));
    // One creation for three files: the empty one is refused before its POST, and the one after it
    // is never tried.
    EXPECT_EQ(creations(), before + 1);
    ASSERT_FALSE(model().artifacts().empty());
    const Artifact first = model().artifacts().front();
    EXPECT_EQ(first.title, QStringLiteral("spec.pdf"));
    EXPECT_EQ(first.type, QStringLiteral("document"));
    EXPECT_EQ(first.mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(model().documentError(), QStringLiteral("blank.txt is empty."));
    // No success text appears although spec.pdf was saved, because the batch as a whole did not
    // finish.
    EXPECT_FALSE(model().documentMessage());
    EXPECT_FALSE(listedTitled(QStringLiteral("later.txt")));
    EXPECT_FALSE(model().isUploadingDocument());
    EXPECT_TRUE(serviceHolds(QStringLiteral("spec.pdf")));

    // A new batch clears the texts; a name without a known type goes as octet-stream.
    runTask(model().uploadDocuments({file(QStringLiteral("later.txt")), file(QStringLiteral("survey.k7q"))}));
    EXPECT_FALSE(model().documentError());
    EXPECT_EQ(model().documentMessage(), QStringLiteral("Documents saved and queued for automatic indexing."));
    // The note, spec.pdf, later.txt and survey.k7q make four; the ASSERT also guards the indexing
    // below.
    ASSERT_GE(model().artifacts().size(), 4u);
    // Each upload goes to the front of the list, so the last file sent is at 0, and spec.pdf from
    // the earlier batch has moved from 0 to 2.
    EXPECT_EQ(model().artifacts()[0].title, QStringLiteral("survey.k7q"));
    EXPECT_EQ(model().artifacts()[0].mimeType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(model().artifacts()[1].title, QStringLiteral("later.txt"));
    EXPECT_EQ(model().artifacts()[1].mimeType, QStringLiteral("text/plain"));
    EXPECT_EQ(model().artifacts()[2].title, QStringLiteral("spec.pdf"));
}

TEST_F(MacAppModelLibraryTest, ANoteWhoseFileDidNotArriveIsRemovedAgain)
{
    signIn();
    // An upload first creates the artifact with a POST and then sends the bytes with a PUT.
    // Failing only the PUT leaves a created artifact without its file, which the model has to
    // delete.
    inject(Json{{"method", "PUT"}, {"path", "/api/v3/artifacts/*"}, {"status", 500}});
    runTask(model().uploadDocuments({file(QStringLiteral("minutes.txt"))}));
    ASSERT_TRUE(model().documentError());
    EXPECT_FALSE(model().documentError()->contains(QLatin1String("is empty")));
    EXPECT_FALSE(model().documentMessage());
    EXPECT_FALSE(listedTitled(QStringLiteral("minutes.txt")));
    // Asked of the service itself, which shows that the artifact was really deleted and not just
    // left out of the model's list.
    EXPECT_FALSE(serviceHolds(QStringLiteral("minutes.txt")));
    const QString uploadError = *model().documentError();

    // A removal that fails too changes nothing of what the user is told.
    inject(Json{{"method", "PUT"}, {"path", "/api/v3/artifacts/*"}, {"status", 500}});
    // With the clean-up failing as well, the artifact may stay at the service, so the checks below
    // look only at the model.
    inject(Json{{"method", "DELETE"}, {"path", "/api/v3/artifacts/*"}, {"status", 503}});
    runTask(model().uploadDocuments({file(QStringLiteral("agenda.txt"))}));
    // The text of the failed PUT must win over that of the failed DELETE. The comparison across
    // two files works because the text does not name the file.
    EXPECT_EQ(model().documentError(), uploadError);
    EXPECT_FALSE(listedTitled(QStringLiteral("agenda.txt")));
    EXPECT_FALSE(model().isUploadingDocument());
    EXPECT_TRUE(model().isAuthenticated());
}

TEST_F(MacAppModelLibraryTest, FilesThatCannotBeUploadedSayWhyWithoutARequest)
{
    signIn();
    const int before = creations();
    runTask(model().uploadDocuments({picked.filePath(QStringLiteral("vanished.pdf"))}));
    ASSERT_TRUE(model().documentError());
    EXPECT_TRUE(model().documentError()->startsWith(QLatin1String("vanished.pdf could not be read: ")))
        << model().documentError()->toStdString();
    // documentUploadRefusal calls an unknown size empty, so an unreadable file has to be reported
    // before that rule is applied.
    EXPECT_FALSE(model().documentError()->contains(QLatin1String("is empty")));

    // A folder with a document's extension shows that the kind is read from the file system and
    // not from the name.
    ASSERT_TRUE(QDir(picked.path()).mkdir(QStringLiteral("folder.pdf")));
    runTask(model().uploadDocuments({picked.filePath(QStringLiteral("folder.pdf"))}));
    EXPECT_EQ(model().documentError(), QStringLiteral("Choose a regular document file."));

    // Nothing to do changes nothing, not even the texts.
    runTask(model().uploadDocuments({}));
    EXPECT_EQ(model().documentError(), QStringLiteral("Choose a regular document file."));
    // Covers all three calls above: none of them reached the creation request.
    EXPECT_EQ(creations(), before);
}

TEST_F(MacAppModelLibraryTest, ASecondBatchWhileOneRunsIsIgnored)
{
    signIn();
    // Holding the answer to the creation keeps the first batch running for as long as the test
    // needs.
    hold(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts"));
    const int before = creations();
    bool done = false;
    auto uploading = started([&] { return model().uploadDocuments({file(QStringLiteral("first.txt"))}); }, done);
    ASSERT_TRUE(model().isUploadingDocument());
    // This returns while the first POST is still held, so the second batch is dropped and not
    // queued behind the first.
    runTask(model().uploadDocuments({file(QStringLiteral("second.txt"))}));
    // The ignored call must not lower the flag, which belongs to the batch still running.
    EXPECT_TRUE(model().isUploadingDocument());
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return done; }));
    EXPECT_EQ(creations(), before + 1);
    EXPECT_TRUE(listedTitled(QStringLiteral("first.txt")));
    EXPECT_FALSE(listedTitled(QStringLiteral("second.txt")));
    EXPECT_EQ(model().documentMessage(), QStringLiteral("Documents saved and queued for automatic indexing."));
}

TEST_F(MacAppModelLibraryTest, OnlyTheUploaderDeletesAndOneDeletionRunsAtATime)
{
    signIn();
    runTask(model().uploadDocuments({file(QStringLiteral("keep.txt")), file(QStringLiteral("drop.txt"))}));
    // Copies taken while both are listed; they are passed to deleteDocument later, even after the
    // deletion and the sign-out.
    const Artifact keep = *listedTitled(QStringLiteral("keep.txt"));
    const Artifact drop = *listedTitled(QStringLiteral("drop.txt"));

    // Only the owner differs. The artifact ID is still that of keep.txt, so a request that slipped
    // through would show in deletions(keep.artifactId).
    Artifact someoneElses = keep;
    someoneElses.userId = QStringLiteral("another-user");
    runTask(model().deleteDocument(someoneElses));
    EXPECT_EQ(model().documentError(), QStringLiteral("Only the person who uploaded this document can delete it."));
    EXPECT_EQ(deletions(keep.artifactId), 0);

    // A failure is the library's error; the document stays.
    inject(Json{{"method", "DELETE"}, {"path", ("/api/v3/artifacts/" + drop.artifactId).toStdString()}, {"status", 500}});
    runTask(model().deleteDocument(drop));
    ASSERT_TRUE(model().documentError());
    // The user does own drop.txt, so the error has to come from the failed request and not from
    // the ownership rule.
    EXPECT_NE(model().documentError(), QStringLiteral("Only the person who uploaded this document can delete it."));
    EXPECT_TRUE(listedTitled(QStringLiteral("drop.txt")));
    EXPECT_TRUE(model().isAuthenticated());

    // Selected so that the check after the deletion can show that the selection does not stay on a
    // removed document.
    model().setSelectedItemID(drop.artifactId);
    hold(QStringLiteral("DELETE"), QStringLiteral("/api/v3/artifacts/") + drop.artifactId);
    bool done = false;
    auto deleting = started([&] { return model().deleteDocument(drop); }, done);
    EXPECT_EQ(model().deletingDocumentID(), drop.artifactId);
    // Starting a deletion clears the error of the failed attempt before any answer arrives.
    EXPECT_FALSE(model().documentError());
    // The user may delete keep.txt, so only the deletion already running stops this call. It
    // returns without waiting and leaves deletingDocumentID on drop.txt.
    runTask(model().deleteDocument(keep));
    EXPECT_EQ(model().deletingDocumentID(), drop.artifactId);
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return done; }));
    EXPECT_EQ(model().documentMessage(), QStringLiteral("drop.txt was removed from this account."));
    EXPECT_FALSE(model().documentError());
    EXPECT_FALSE(model().deletingDocumentID());
    EXPECT_FALSE(listedTitled(QStringLiteral("drop.txt")));
    EXPECT_NE(model().selectedItemID(), drop.artifactId);
    EXPECT_EQ(deletions(keep.artifactId), 0);
    EXPECT_FALSE(serviceHolds(QStringLiteral("drop.txt")));

    // Signed out, there is no user to match the owner, so even the real uploader's document is
    // refused and no request is sent.
    runTask(model().logout());
    runTask(model().deleteDocument(keep));
    EXPECT_EQ(model().documentError(), QStringLiteral("Only the person who uploaded this document can delete it."));
    EXPECT_EQ(deletions(keep.artifactId), 0);
}

TEST_F(MacAppModelLibraryTest, LateUploadAndDeletionAnswersOfAnEndedSessionAreDropped)
{
    signIn();
    runTask(model().uploadDocuments({file(QStringLiteral("keep.txt"))}));
    const Artifact keep = *listedTitled(QStringLiteral("keep.txt"));
    // Clears the success text of the setup upload; otherwise the later checks for no text could
    // not tell it from one left by the late answer.
    model().setDocumentMessage(std::nullopt);

    // The creation is answered only after a sign-out and a new session.
    const int created = arrivedCount(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts"));
    hold(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts"));
    bool uploaded = false;
    auto uploading = started([&] { return model().uploadDocuments({file(QStringLiteral("late.txt"))}); }, uploaded);
    // The session may end only once the service has the POST; an earlier sign-out could stop the
    // upload before the case under test arises.
    ASSERT_TRUE(waitForArrival(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts"), created));
    signInAgain();
    // The new session starts with the flag down although the old task has not finished.
    EXPECT_FALSE(model().isUploadingDocument());
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return uploaded; }));
    // Nothing of it reaches the new session: no text, no file sent with its
    // credentials, no flag lowered or raised under it.
    EXPECT_FALSE(model().documentMessage());
    EXPECT_FALSE(model().documentError());
    EXPECT_FALSE(model().isUploadingDocument());
    QString lateID;
    for (const Artifact& artifact : runTask(api().listArtifacts())) {
        if (artifact.title == QStringLiteral("late.txt"))
            lateID = artifact.artifactId;
    }
    // The creation did succeed at the service, so the missing follow-up request below is the
    // model's doing and not the result of a failed POST.
    ASSERT_FALSE(lateID.isEmpty());
    // (Counting settles the service's log first.)
    EXPECT_EQ(requestCount(QStringLiteral("POST"), QStringLiteral("/api/v3/artifacts")), created + 1);
    // The search covers every method, so it rules out a DELETE of the late artifact as well as the
    // PUT of its file.
    EXPECT_FALSE(QString::fromUtf8(service->log()).contains(QStringLiteral("path=/api/v3/artifacts/") + lateID))
        << "the ended session's file was sent";

    // A deletion answered in the next session.
    const QString deletePath = QStringLiteral("/api/v3/artifacts/") + keep.artifactId;
    hold(QStringLiteral("DELETE"), deletePath);
    bool deleted = false;
    auto deleting = started([&] { return model().deleteDocument(keep); }, deleted);
    // The zero is the number of deletions of keep.txt that arrived before this one.
    ASSERT_TRUE(waitForArrival(QStringLiteral("DELETE"), deletePath, 0));
    EXPECT_EQ(model().deletingDocumentID(), keep.artifactId);
    signInAgain();
    EXPECT_FALSE(model().deletingDocumentID());
    releaseHeld();
    ASSERT_TRUE(harness->waitUntil([&] { return deleted; }));
    EXPECT_FALSE(model().documentMessage());
    EXPECT_FALSE(model().documentError());
    EXPECT_FALSE(model().deletingDocumentID());
}
