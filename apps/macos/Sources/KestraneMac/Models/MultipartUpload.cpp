/*
 * Keeps the resume point of an upload, which starts with only a client id, is rebuilt from a
 * session and then grows part by part.
 */
#include <KestraneMac/Models/MultipartUpload.h>

#include <KestraneFoundation/UUIDText.h>

#include <algorithm>

namespace KestraneMac {

MultipartUploadCheckpoint MultipartUploadCheckpoint::fresh(const QUuid& clientUploadID)
{
    // sessionId stays empty here, so isResumable() is false for a fresh checkpoint.
    MultipartUploadCheckpoint checkpoint;
    checkpoint.clientUploadId = KestraneFoundation::upperUUIDString(clientUploadID);
    return checkpoint;
}

MultipartUploadCheckpoint MultipartUploadCheckpoint::bound(const QString& clientUploadId,
                                                           const MultipartUploadSession& session)
{
    MultipartUploadCheckpoint checkpoint;
    checkpoint.clientUploadId = clientUploadId;
    checkpoint.sessionId = session.sessionId;
    checkpoint.partSize = session.partSize;
    checkpoint.completedParts = session.uploadedParts;
    checkpoint.bytesUploaded = session.bytesUploaded;
    checkpoint.mediaId = session.mediaId;
    return checkpoint;
}

void MultipartUploadCheckpoint::recordPart(const MultipartUploadedPart& part)
{
    // Dropping the old entry first keeps a part recorded twice from being counted twice.
    std::erase_if(completedParts, [&](const MultipartUploadedPart& p) { return p.partNumber == part.partNumber; });
    completedParts.push_back(part);
    std::stable_sort(completedParts.begin(), completedParts.end(),
                     [](const MultipartUploadedPart& a, const MultipartUploadedPart& b) { return a.partNumber < b.partNumber; });
    // Summed anew, so the size of a replaced part drops out: with parts of 5 and 3 bytes,
    // replacing the second by one of 4 gives 9.
    bytesUploaded = 0;
    for (const auto& p : completedParts)
        bytesUploaded += p.size;
}

} // namespace KestraneMac
