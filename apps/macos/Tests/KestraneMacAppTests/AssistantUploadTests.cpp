// Attachments of the assistant conversation against the built local service:
// the checks made before anything is sent, the artifacts made, and the clean-up
// when a file does not arrive.
#include <KestraneMacTestSupport/AssistantTestSupport.h>

#include <KestraneMac/Models/ArtifactResponses.h>
#include <KestraneMac/Models/KestraneAPIError.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneTestSupport/TaskRunner.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace AssistantUploadTests {

using KestraneMac::AssistantModel;
using KestraneTestSupport::runTask;

// Runs the assistant's document and photo uploads against a local service and compares the message
// returned or the error raised with what the service then holds. The fixture makes files of chosen
// sizes, turns a failed call into its text and lists the stored artifacts. Failures are armed on
// the service just before the upload they should hit, which lets a test break the sending of a
// file or the later processing separately. Listing the artifacts afterwards shows whether a failed
// upload left something behind.
class AssistantUploadTest : public KestraneMacTests::AssistantLocalServiceTest {
protected:
    // A file of this size; a large one is sparse, so it costs no disk.
    QString file(const QString& name, qint64 size)
    {
        const QString path = data.path() + QStringLiteral("/picked/") + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // A size of 0 takes the other branch and leaves an empty file, which the checks for empty
        // files need. The file is closed when the function returns, so its bytes are on disk
        // before an upload reads the path.
        if (size > 0 && size < 4096)
            out.write(QByteArray(size, 'x'));
        else
            out.resize(size);
        return path;
    }
    // The failure's text, or none when the call succeeded.
    template <class Call>
    std::optional<QString> failure(Call call)
    {
        // The call is made inside the try, so an error counts whether it is raised while the task
        // is created or while it runs. Any other exception type passes through and fails the test.
        try {
            runTask(call());
        } catch (const KestraneMac::KestraneAPIError& error) {
            return error.errorDescription();
        }
        return std::nullopt;
    }
    // Asks the service through the client rather than the model, so the tests see what was really
    // stored.
    std::vector<KestraneMac::Artifact> artifacts() { return runTask(client->listArtifacts()); }
};

TEST_F(AssistantUploadTest, DocumentsAreCheckedBeforeAnythingIsSent)
{
    AssistantModel& model = makeModel();
    struct Case {
        const char* name;
        QString path;
        QString expected;
    };
    // The limit is 200 × 1024 × 1024 = 209715200 bytes, and big.pdf is one byte more.
    const std::vector<Case> cases = {
        {"a folder", data.path(), QStringLiteral("Choose a regular document file.")},
        {"empty", file(QStringLiteral("empty.pdf"), 0), QStringLiteral("That document is empty.")},
        {"one byte over", file(QStringLiteral("big.pdf"), 209715201), QStringLiteral("Documents must be smaller than 200 MB.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure([&] { return model.uploadDocument(c.path); }), c.expected);
    }
    EXPECT_TRUE(artifacts().empty());
    // Exactly the limit passes the checks: the service is asked (and refuses here).
    failNext("POST", QStringLiteral("/api/v3/artifacts"), 500);
    // Some error is expected here, just not the one about size: getting as far as the armed 500
    // shows that the file passed the local checks.
    const auto refused = failure([&] { return model.uploadDocument(file(QStringLiteral("limit.pdf"), 209715200)); });
    ASSERT_TRUE(refused);
    EXPECT_NE(*refused, QStringLiteral("Documents must be smaller than 200 MB."));
}

TEST_F(AssistantUploadTest, ADocumentBecomesAnArtifactOrIsRemovedWhenItsFileFails)
{
    AssistantModel& model = makeModel();
    // An extension that maps to no known type is no reason to refuse the document.
    EXPECT_EQ(runTask(model.uploadDocument(file(QStringLiteral("notes.unknownext"), 120))),
              QStringLiteral("notes.unknownext is saved and queued for indexing. You can ask about it here."));
    auto listed = artifacts();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, QStringLiteral("notes.unknownext"));

    // Only the PUT fails, so the artifact has already been created when its file is refused. The
    // wildcard is needed because the new artifact's id is not known beforehand.
    failNext("PUT", QStringLiteral("/api/v3/artifacts/*"), 500);
    EXPECT_TRUE(failure([&] { return model.uploadDocument(file(QStringLiteral("broken.pdf"), 50)); }));
    // The one left is notes.unknownext from the upload above.
    EXPECT_EQ(artifacts().size(), 1u) << "the artifact without its file is gone";
    EXPECT_TRUE(model.entries().empty() && model.threads().empty() && !model.errorMessage()) << "the surface is untouched";
}

TEST_F(AssistantUploadTest, PhotosUploadTheFirstFiveIntoOneArtifact)
{
    AssistantModel& model = makeModel();
    std::vector<QString> picked;
    // Six files are picked, one more than an artifact takes; the sixth is dropped without an
    // error.
    for (int i = 1; i <= 6; ++i)
        picked.push_back(file(QStringLiteral("photo%1.png").arg(i), 100 * i));
    EXPECT_EQ(runTask(model.uploadPhotos(picked)),
              QStringLiteral("The photos are saved and queued for analysis. You can ask about them here."));
    const auto listed = artifacts();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].title, QStringLiteral("5 photos"));
    const auto detail = runTask(client->artifactDetail(listed[0].artifactId));
    EXPECT_EQ(detail.media.size(), 5u);
    // The trailing space ends the path in the log line, so only requests to exactly this upload
    // path are counted. Five matches mean one request for each photo.
    EXPECT_EQ(service->log().count("method=PUT path=/api/v3/artifacts/" + listed[0].artifactId.toUtf8() + "/media/upload "), 5)
        << "one at a time";

    EXPECT_EQ(failure([&] { return model.uploadPhotos({}); }), QStringLiteral("Choose at least one photo."));
    // The bad file comes last on purpose: the whole pick is checked before an artifact is created,
    // or the two good photos would already have made one.
    EXPECT_EQ(failure([&] {
                  return model.uploadPhotos({picked[0], picked[1], file(QStringLiteral("blank.png"), 0)});
              }),
              QStringLiteral("blank.png is empty or unavailable."));
    // 25 × 1024 × 1024 is 26214400, so this file is one byte over the limit for a photo.
    EXPECT_EQ(failure([&] { return model.uploadPhotos({file(QStringLiteral("huge.png"), 26214401)}); }),
              QStringLiteral("huge.png must be smaller than 25 MB."));
    EXPECT_EQ(artifacts().size(), 1u) << "a refused pick creates nothing";
}

TEST_F(AssistantUploadTest, AFailedPhotoRemovesTheArtifactAndAFailedProcessStillSucceeds)
{
    AssistantModel& model = makeModel();
    const std::vector<QString> picked{file(QStringLiteral("a.jpg"), 10), file(QStringLiteral("b.jpg"), 10)};
    // With "after" at 1 the first PUT goes through and the second fails, which leaves an artifact
    // holding a.jpg that has to be removed.
    control(QStringLiteral("/__local/failures"),
            {{"method", "PUT"}, {"path", "/api/v3/artifacts/*"}, {"status", 500}, {"after", 1}});
    EXPECT_TRUE(failure([&] { return model.uploadPhotos(picked); }));
    EXPECT_TRUE(artifacts().empty()) << "deleted with the first photo";

    // The pattern matches paths below an artifact, not the creation request itself, so the photo
    // is stored and only the queueing fails. That is reported in the returned message instead of
    // as an error, and the artifact stays.
    failNext("POST", QStringLiteral("/api/v3/artifacts/*"), 500);
    EXPECT_EQ(runTask(model.uploadPhotos({picked[0]})),
              QStringLiteral("The photos are saved, but couldn’t be queued for analysis. Try again later."));
    const auto listed = artifacts();
    ASSERT_EQ(listed.size(), 1u);
    // A single photo gives the artifact its own file name instead of a count.
    EXPECT_EQ(listed[0].title, QStringLiteral("a.jpg"));
}

} // namespace AssistantUploadTests
