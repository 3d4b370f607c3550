/*
 * Pins the JSON shape and bookkeeping of the multipart upload records by decoding literal text,
 * changing the record and comparing what is written back. A checkpoint starts fresh with a client
 * id alone, or is bound to a server session and takes over its parts; recordPart then updates the
 * part list and byte count together. Text comparisons are exact, so key order and left-out keys
 * are part of the contract.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/MultipartUpload.h>

using namespace KestraneMac;
using namespace KestraneMacTests;

namespace {

// A 10-byte file in parts of 4 splits into 4, 4 and 2 bytes. Here only part 2 is uploaded, hence
// bytesUploaded 4. The etag carries its own quotes, which belong to the value.
const char* sessionJSON = R"({"sessionId":"s1","clientUploadId":"C","target":"primary","status":"open","partSize":4,
    "fileSize":10,"uploadedParts":[{"partNumber":2,"etag":"\"e2\"","size":4,"checksumSha256":"x"}],"bytesUploaded":4,
    "expiresAt":"2024-05-02T00:00:00Z"})";

} // namespace

TEST(MultipartUploadRecords, FreshCheckpointWritesOnlyWhatItHas)
{
    // Braces and lower case go in, while the checkpoint holds the id in upper case without braces.
    const QUuid id = QUuid::fromString(QStringLiteral("{0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e}"));
    const auto fresh = MultipartUploadCheckpoint::fresh(id);
    EXPECT_EQ(fresh.clientUploadId, QStringLiteral("0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E"));
    EXPECT_EQ(encodeText(fresh), R"({"clientUploadId":"0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E","completedParts":[],"bytesUploaded":0})");
    EXPECT_FALSE(fresh.isResumable());
    // A null partSize reads the same as a missing one, so the result equals the fresh checkpoint,
    // which never writes the key.
    EXPECT_EQ(decodeText<MultipartUploadCheckpoint>(
                  R"({"clientUploadId":"0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E","completedParts":[],"bytesUploaded":0,"partSize":null})"),
              fresh);
    // completedParts is required even when there is nothing in it; an absent list is an error, not
    // an empty one.
    EXPECT_FALSE(decodes<MultipartUploadCheckpoint>(R"({"clientUploadId":"C","bytesUploaded":0})"));
}

TEST(MultipartUploadRecords, BoundCheckpointTakesTheSessionsPartsAndRecordingKeepsThemOrdered)
{
    const auto session = decodeText<MultipartUploadSession>(sessionJSON);
    auto checkpoint = MultipartUploadCheckpoint::bound(QStringLiteral("C"), session);
    EXPECT_EQ(checkpoint.sessionId, QStringLiteral("s1"));
    EXPECT_EQ(checkpoint.partSize, 4);
    EXPECT_EQ(checkpoint.completedParts, session.uploadedParts);
    EXPECT_TRUE(checkpoint.isResumable());

    // Parts arrive as 3, 1, 2 on top of the session's part 2. The list must end up sorted by part
    // number, and the second part 2 must replace the first. Bytes go 4, 6, 10 and stay at 10,
    // because a replaced part is not counted twice.
    checkpoint.recordPart({3, QStringLiteral("e3"), 2, QStringLiteral("c3")});
    checkpoint.recordPart({1, QStringLiteral("e1"), 4, QStringLiteral("c1")});
    checkpoint.recordPart({2, QStringLiteral("e2b"), 4, QStringLiteral("c2")});
    ASSERT_EQ(checkpoint.completedParts.size(), 3u);
    EXPECT_EQ(checkpoint.completedParts[0].partNumber, 1);
    EXPECT_EQ(checkpoint.completedParts[1].etag, QStringLiteral("e2b"));
    EXPECT_EQ(checkpoint.completedParts[2].partNumber, 3);
    EXPECT_EQ(checkpoint.bytesUploaded, 10);
    EXPECT_EQ(decodeJSON<MultipartUploadCheckpoint>(encodeValue(checkpoint)), checkpoint);
}

TEST(MultipartUploadRecords, SessionsAndPartsDecodeStrictly)
{
    Json json = Json::parse(sessionJSON);
    json["mediaId"] = nullptr;
    json["sha256"] = nullptr;
    // Explicit nulls for optional members must neither fail the decode nor count as values.
    EXPECT_FALSE(decodeJSON<MultipartUploadSession>(json).mediaId);
    json.erase("uploadedParts");
    EXPECT_THROW(decodeJSON<MultipartUploadSession>(json), KestraneFoundation::JSONDecodingError);

    const auto part = decodeText<MultipartUploadedPart>(R"({"partNumber":1,"etag":"e","size":3})");
    EXPECT_FALSE(part.checksumSha256);
    EXPECT_EQ(encodeText(part), R"({"partNumber":1,"etag":"e","size":3})");
    // These three members are not enough for a presign answer, so it is refused rather than read
    // with gaps.
    EXPECT_FALSE(decodes<PresignMultipartPartResponse>(R"({"sessionId":"s","partNumber":1,"uploadUrl":"u"})"));
}

TEST(MultipartUploadRecords, RequestBodies)
{
    InitiateMultipartUploadRequest initiate{QStringLiteral("C"), QStringLiteral("primary"), QStringLiteral("capture.m4a"),
                                            QStringLiteral("audio/mp4"), 10};
    // Optional members that were not set leave no key behind, not even a null.
    EXPECT_EQ(encodeText(initiate),
              R"({"clientUploadId":"C","target":"primary","fileName":"capture.m4a","contentType":"audio/mp4","fileSize":10})");
    initiate.mediaType = QStringLiteral("audio_system");
    initiate.offsetMilliseconds = 0;
    initiate.captureSequence = 2;
    initiate.recordingSessionId = QUuid::fromString(QStringLiteral("{0f5b9b1e-3c1a-4f7b-9d3e-2c1a4f7b9d3e}"));
    EXPECT_EQ(encodeValue(initiate)["recordingSessionId"], "0F5B9B1E-3C1A-4F7B-9D3E-2C1A4F7B9D3E");
    // Zero is a real offset and is written; whether the value is set decides, not whether it is
    // non-zero.
    EXPECT_EQ(encodeValue(initiate)["offsetMilliseconds"], 0);

    EXPECT_EQ(encodeText(PresignMultipartPartRequest{2, QStringLiteral("Y2s=")}), R"({"contentLength":2,"checksumSha256":"Y2s="})");
    EXPECT_EQ(encodeText(CompleteMultipartUploadRequest{{{1, QStringLiteral("\"e\""), QStringLiteral("c")}}}),
              R"({"parts":[{"partNumber":1,"etag":"\"e\"","checksumSha256":"c"}]})");
}

TEST(MultipartUploadRecords, CompletionAnswer)
{
    Json answer = Json::object();
    answer["success"] = true;
    answer["session"] = Json::parse(sessionJSON);
    answer["artifact"] = minimalArtifactJSON();
    answer["media"] = Json::parse(R"({"artifactId":"a1","mediaId":"m","fileName":"f","mimeType":"x","fileSize":1,"type":"audio","status":"ready"})");
    const auto both = decodeJSON<CompleteMultipartUploadResponse>(answer);
    EXPECT_TRUE(both.artifact && both.media);
    // Only the session is removed from an answer that has just decoded, so its absence alone
    // causes the throw.
    answer.erase("session");
    EXPECT_THROW(decodeJSON<CompleteMultipartUploadResponse>(answer), KestraneFoundation::JSONDecodingError);
}
