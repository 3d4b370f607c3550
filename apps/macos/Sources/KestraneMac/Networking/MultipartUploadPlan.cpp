/*
 * Cuts a file into numbered parts by arithmetic alone and compares that plan with the parts a
 * session lists. A plan comes into being only through make(), whose checks on the sizes and the
 * part count the other methods rely on. missingParts() and assembly() both judge an entry by
 * matches(), so assembly() gives a list exactly when nothing is missing.
 */
#include <KestraneMac/Networking/MultipartUploadPlan.h>

#include <algorithm>

namespace KestraneMac {

std::optional<MultipartUploadPlan> MultipartUploadPlan::make(std::int64_t fileSize, std::int64_t partSize)
{
    if (fileSize < 1 || partSize < 1)
        return std::nullopt;
    const MultipartUploadPlan plan(fileSize, partSize);
    if (plan.partCount() > maximumPartCount)
        return std::nullopt;
    return plan;
}

MultipartUploadPlan::Part MultipartUploadPlan::part(std::int64_t number) const
{
    // The number must be from 1 to partCount(). With 25 bytes in parts of 10, part 3 starts at 20
    // and gets min(10, 5) = 5 bytes; part 4 would get a negative length.
    const std::int64_t offset = (number - 1) * m_partSize;
    return Part{number, offset, std::min(m_partSize, m_fileSize - offset)};
}

bool MultipartUploadPlan::matches(const MultipartUploadedPart& held) const
{
    // The range is tested first because part() does not check its number.
    return held.partNumber >= 1 && held.partNumber <= partCount() && held.size == part(held.partNumber).length;
}

std::vector<MultipartUploadPlan::Part> MultipartUploadPlan::missingParts(const std::vector<MultipartUploadedPart>& held) const
{
    std::vector<Part> missing;
    for (std::int64_t n = 1; n <= partCount(); ++n) {
        const bool isHeld = std::any_of(held.begin(), held.end(), [&](const MultipartUploadedPart& p) {
            return p.partNumber == n && matches(p);
        });
        if (!isHeld)
            missing.push_back(part(n));
    }
    return missing;
}

std::optional<std::vector<MultipartUploadedPart>> MultipartUploadPlan::assembly(const std::vector<MultipartUploadedPart>& held) const
{
    std::vector<MultipartUploadedPart> parts;
    parts.reserve(static_cast<std::size_t>(partCount()));
    for (std::int64_t n = 1; n <= partCount(); ++n) {
        // The latest entry for a number wins, as recording a part replaces older ones.
        const auto it = std::find_if(held.rbegin(), held.rend(), [&](const MultipartUploadedPart& p) {
            // A newer entry of the wrong size is passed over, so an older one that fits still
            // counts.
            return p.partNumber == n && matches(p);
        });
        if (it == held.rend())
            return std::nullopt;
        parts.push_back(*it);
    }
    return parts;
}

} // namespace KestraneMac
