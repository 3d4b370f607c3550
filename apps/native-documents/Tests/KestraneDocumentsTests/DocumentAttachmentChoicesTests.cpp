/*
 * Checks how a media list reply is reduced to choices, aliases and photo revisions, how the
 * request for it is built, and which ids of a snapshot count as attachment fields. Records made by
 * mediaChoice are wrapped into one reply by mediaChoicesOf and passed through a real client whose
 * requests go to a recorder. The tests thus see the client's own decoding and its errors without a
 * network. The field id test needs no client and works on a snapshot alone.
 */
#include "DocumentAttachmentTestSupport.h"
#include "DocumentTestSupport.h"
#include "LifecycleRequestRecorder.h"

#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentClient.h>
#include <KestraneDocuments/DocumentAttachments/DocumentAttachmentController.h>

#include <gtest/gtest.h>

namespace {

using namespace KestraneDocuments;
using namespace KestraneDocumentsTests;
using namespace DocumentTestSupport;
using KestraneFoundation::Json;

// Lower case is the form expected in options and aliases, whatever case the reply uses.
const char* const mediaA = "aaaaaaaa-0000-4000-8000-00000000000a";
const char* const mediaB = "bbbbbbbb-0000-4000-8000-00000000000b";

// The base record is an acceptable photo, and extra overwrites or adds keys. Passing nullptr
// stores a JSON null and does not remove the key; a test that needs a key missing has to erase it
// afterwards.
Json mediaChoice(const char* mediaId, std::initializer_list<std::pair<const char*, Json>> extra = {})
{
    Json option{{"artifactId", "art-1"}, {"mediaId", mediaId}, {"type", "photo"}, {"status", "ready"}};
    for (const auto& [key, value] : extra)
        option[key] = value;
    return option;
}

DocumentAttachmentChoices mediaChoicesOf(const std::vector<Json>& media)
{
    // Starting from an empty array keeps the media key a list even when no records are given.
    Json page{{"media", Json::array()}};
    for (const Json& option : media)
        page["media"].push_back(option);
    LifecycleRequestRecorder recorder;
    recorder.answer(QByteArray::fromStdString(page.dump()));
    const DocumentAttachmentClient client(recorder.operation());
    // Waits for the result, so the local recorder and client outlive the request. Exceptions from
    // decoding reach the caller.
    return runLifecycleTask(client.choices(QStringLiteral("acct"), QStringLiteral("art-1")));
}

} // namespace

TEST(DocumentAttachmentChoices, ReductionTable)
{
    struct Case {
        const char* name;
        std::vector<Json> media;
        // Id and label in the order expected from the client. The id is the public id if there is
        // one, otherwise the media id.
        std::vector<std::pair<QString, QString>> options;
        // Maps a media id to the public id that replaced it, so a value stored under the old id
        // can still be matched.
        std::map<QString, QString> aliases;
        // Content revisions by option id. An option is listed here if it counts as a photo and its
        // record has a revision.
        std::map<QString, std::int64_t> photos;
    };
    const QString a = QString::fromLatin1(mediaA);
    const QString b = QString::fromLatin1(mediaB);
    // Three rules are easy to break. Duplicates are settled before the status is looked at, so a
    // failed record for mediaA also shuts out a later ready one. A MIME type outweighs the type: a
    // photo with application/pdf is labelled File and loses its revision 2, while a file with
    // image/heic is a Photo and keeps it. A media id that is no UUID drops the record unless a
    // public id is present, and then it yields no alias.
    const std::vector<Case> cases{
        {"a plain photo with a revision", {mediaChoice(mediaA, {{"contentRevision", 4}})}, {{a, "Photo"}}, {}, {{a, 4}}},
        {"a photo without a revision is a choice only", {mediaChoice(mediaA)}, {{a, "Photo"}}, {}, {}},
        {"public id with an upper-case media id makes an alias",
         {mediaChoice(QString::fromLatin1(mediaB).toUpper().toUtf8().constData(), {{"publicId", mediaA}})},
         {{a, "Photo"}}, {{b, a}}, {}},
        {"a media id that is no UUID without a public id", {mediaChoice("IMG_001.jpg")}, {}, {}, {}},
        {"a media id that is no UUID with a public id", {mediaChoice("IMG_001.jpg", {{"publicId", mediaA}})}, {{a, "Photo"}}, {},
         {}},
        {"the first of one public id wins even when refused",
         {mediaChoice(mediaB, {{"publicId", mediaA}, {"status", "failed"}}), mediaChoice(mediaA)}, {}, {}, {}},
        {"no status", {mediaChoice(mediaA, {{"status", nullptr}})}, {}, {}, {}},
        {"status with a capital", {mediaChoice(mediaA, {{"status", "Ready"}})}, {}, {}, {}},
        {"uploaded and processed count",
         {mediaChoice(mediaA, {{"status", "uploaded"}}), mediaChoice(mediaB, {{"status", "processed"}})},
         {{a, "Photo"}, {b, "Photo"}}, {}, {}},
        {"excluded from the capture", {mediaChoice(mediaA, {{"metadata", Json{{"captureExcluded", true}}}})}, {}, {}, {}},
        {"an exclusion that is text excludes nothing",
         {mediaChoice(mediaA, {{"metadata", Json{{"captureExcluded", "true"}}}})}, {{a, "Photo"}}, {}, {}},
        {"metadata that is no object", {mediaChoice(mediaA, {{"metadata", 3}})}, {{a, "Photo"}}, {}, {}},
        {"an image type without a file name",
         {mediaChoice(mediaA, {{"type", "file"}, {"mimeType", "image/heic"}, {"contentRevision", 2}})}, {{a, "Photo"}}, {},
         {{a, 2}}},
        {"a PDF called a photo", {mediaChoice(mediaA, {{"mimeType", "application/pdf"}, {"contentRevision", 2}})},
         {{a, "File"}}, {}, {}},
        {"an image type without MIME", {mediaChoice(mediaA, {{"type", "image"}})}, {{a, "Photo"}}, {}, {}},
        {"another type", {mediaChoice(mediaA, {{"type", "video"}})}, {{a, "File"}}, {}, {}},
        {"an empty file name", {mediaChoice(mediaA, {{"fileName", ""}})}, {{a, "Photo"}}, {}, {}},
        {"a file name", {mediaChoice(mediaA, {{"fileName", "Site plan.pdf"}, {"type", "file"}})}, {{a, "Site plan.pdf"}}, {},
         {}},
    };
    for (const Case& c : cases) {
        const DocumentAttachmentChoices choices = mediaChoicesOf(c.media);
        std::vector<std::pair<QString, QString>> options;
        for (const DocumentSelectOption& option : choices.options)
            options.emplace_back(option.id, option.label);
        // Comparing vectors checks the order of the options as well as their content.
        EXPECT_EQ(options, c.options) << c.name;
        EXPECT_EQ(choices.aliases, c.aliases) << c.name;
        EXPECT_EQ(choices.photos, c.photos) << c.name;
    }
}

TEST(DocumentAttachmentChoices, TheWholeReplyFailsOnAnotherArtifactOrABadRecord)
{
    Json other = mediaChoice(mediaB);
    // Artifact ids are compared with their case, unlike media ids, which are lowered. The valid
    // first record does not save the reply: one foreign record fails it all.
    other["artifactId"] = "ART-1";
    EXPECT_EQ(contractCode([&] { mediaChoicesOf({mediaChoice(mediaA), other}); }), "attachment_artifact");
    // A malformed public id is an error, whereas a malformed media id merely drops its record, as
    // the table above shows.
    EXPECT_THROW(mediaChoicesOf({mediaChoice(mediaA, {{"publicId", "not-a-uuid"}})}), KestraneFoundation::JSONDecodingError);
    Json missing = mediaChoice(mediaA);
    // The type is required, so its absence fails decoding; a null status, by contrast, just makes
    // the record unusable.
    missing.erase("type");
    EXPECT_THROW(mediaChoicesOf({missing}), KestraneFoundation::JSONDecodingError);
}

TEST(DocumentAttachmentChoices, RequestsTheArtifactsMediaAsOneSegment)
{
    LifecycleRequestRecorder recorder;
    // The additional key must neither fail the decoding nor lead to a request for a further page.
    recorder.answer(R"({"media":[],"next":"ignored"})");
    const DocumentAttachmentClient client(recorder.operation());
    // The id holds the characters that would end or alter a path segment. They are sent as %2F,
    // %3F, %23 and %25, so the server receives one segment and no query.
    EXPECT_TRUE(runLifecycleTask(client.options(QStringLiteral("acct"), QStringLiteral("a/b?c#d%e"))).empty());
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0].accountID, "acct");
    EXPECT_EQ(recorder.calls()[0].method, "GET");
    EXPECT_EQ(recorder.calls()[0].path, "/api/v3/artifacts/a%2Fb%3Fc%23d%25e/media");
    EXPECT_FALSE(recorder.calls()[0].body);
}

TEST(DocumentAttachmentController, FieldIDsListItemsThenCellsRowByRow)
{
    const QUuid item = QUuid::createUuid();
    const QUuid table = QUuid::createUuid();
    const QUuid firstCell = QUuid::createUuid();
    const QUuid secondCell = QUuid::createUuid();
    // Hidden items are listed too. This one sits in a second section, so its place at the end also
    // shows that sections are taken in order.
    DocumentItem hidden = photoItem(QUuid::createUuid(), {});
    hidden.hidden = true;
    DocumentItem note;
    note.id = QUuid::createUuid();
    DocumentSnapshot snapshot = photoSnapshot(
        {photoItem(item, {}), note,
         photoTable(table, {photoRow(QUuid::createUuid(), 0, QUuid::createUuid(), firstCell, {}),
                            photoRow(QUuid::createUuid(), 1, QUuid::createUuid(), secondCell, {})})});
    snapshot.sections.push_back(DocumentSection{});
    snapshot.sections.back().items.push_back(hidden);
    // The table contributes its cells, row 0 before row 1, but not its own id, and the note
    // contributes nothing.
    EXPECT_EQ(DocumentAttachmentController::fieldIDs(snapshot),
              (std::vector<QUuid>{item, firstCell, secondCell, hidden.id}));
    EXPECT_TRUE(DocumentAttachmentController::fieldIDs(photoSnapshot({note})).empty());
}
