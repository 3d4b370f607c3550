/*
 * These tests pin how a file size and a part size become numbered parts, and how a plan judges the
 * parts a listing reports. One listing goes to both missingParts, which names what still has to be
 * sent, and assembly, which gives a result only once nothing is missing.
 */
#include <KestraneMac/Networking/MultipartUploadPlan.h>

#include <gtest/gtest.h>

using namespace KestraneMac;

namespace {

MultipartUploadedPart held(std::int64_t number, std::int64_t size)
{
    // Both strings carry the part number, so entries for different parts never share them.
    return MultipartUploadedPart{number, QStringLiteral("e%1").arg(number), size, QStringLiteral("c%1").arg(number)};
}

} // namespace

TEST(MultipartUploadPlan, CutsTheFileIntoPartsOfThePartSize)
{
    const auto plan = MultipartUploadPlan::make(10, 4);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->partCount(), 3);
    EXPECT_EQ(plan->part(1).offset, 0);
    EXPECT_EQ(plan->part(2).offset, 4);
    EXPECT_EQ(plan->part(3).offset, 8);
    // The last part takes the remainder: 10 - 2 * 4 = 2 bytes.
    EXPECT_EQ(plan->part(3).length, 2);
    EXPECT_EQ(MultipartUploadPlan::make(1, 4)->partCount(), 1);
    EXPECT_EQ(MultipartUploadPlan::make(8, 4)->partCount(), 2);

    EXPECT_FALSE(MultipartUploadPlan::make(10, 0));
    EXPECT_FALSE(MultipartUploadPlan::make(10, -4));
    EXPECT_EQ(MultipartUploadPlan::make(10000, 1)->partCount(), 10000);
    EXPECT_FALSE(MultipartUploadPlan::make(10001, 1));
    // 2147483648 / 1024 is 2097152 parts, far above the accepted 10000.
    EXPECT_FALSE(MultipartUploadPlan::make(2147483648LL, 1024));
}

TEST(MultipartUploadPlan, PartsOutsideThePlanOrOfTheWrongSizeAreUploadedAgain)
{
    const auto plan = *MultipartUploadPlan::make(10, 4);
    // Parts 3 and 2 fit the plan, 3 with its short length of 2. Part 1 has 3 bytes instead of 4,
    // and numbers 7 and 0 lie outside 1 to 3.
    const std::vector<MultipartUploadedPart> listed{held(3, 2), held(1, 3), held(7, 4), held(0, 4), held(2, 4)};
    const auto missing = plan.missingParts(listed);
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].number, 1);
    EXPECT_FALSE(plan.assembly(listed));

    auto complete = listed;
    // The short entry for part 1 stays ahead of this one, so a wrong size must be passed over
    // without hiding a later match.
    complete.push_back(held(1, 4));
    const auto parts = plan.assembly(complete);
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].partNumber, 1);
    EXPECT_EQ((*parts)[0].size, 4);
    EXPECT_EQ((*parts)[1].partNumber, 2);
    EXPECT_EQ((*parts)[2].partNumber, 3);
    EXPECT_TRUE(plan.missingParts(complete).empty());
}
