#pragma once

#include <KestraneMac/Models/MultipartUpload.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace KestraneMac {

// How a file is cut into the parts of an upload session: every part holds
// partSize bytes except the last, which holds the rest.
class MultipartUploadPlan {
public:
    // The most parts an upload may have, as object storage allows.
    static constexpr std::int64_t maximumPartCount = 10000;

    struct Part {
        std::int64_t number = 0; // from 1
        std::int64_t offset = 0;
        std::int64_t length = 0;
    };

    // None when the part size is below 1 or would need more parts than allowed.
    static std::optional<MultipartUploadPlan> make(std::int64_t fileSize, std::int64_t partSize);

    std::int64_t partCount() const { return (m_fileSize + m_partSize - 1) / m_partSize; }
    Part part(std::int64_t number) const;
    // Whether a part the session lists is the planned part: its number is one of
    // the plan's and its size the planned length. Anything else is uploaded again.
    bool matches(const MultipartUploadedPart& part) const;
    // The planned parts the list does not hold, in ascending order.
    std::vector<Part> missingParts(const std::vector<MultipartUploadedPart>& held) const;
    // The entries to assemble: one per planned part, in ascending part number;
    // none when a planned part is not held.
    std::optional<std::vector<MultipartUploadedPart>> assembly(const std::vector<MultipartUploadedPart>& held) const;

private:
    MultipartUploadPlan(std::int64_t fileSize, std::int64_t partSize) : m_fileSize(fileSize), m_partSize(partSize) {}

    std::int64_t m_fileSize;
    std::int64_t m_partSize;
};

} // namespace KestraneMac
