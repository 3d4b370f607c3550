// Byte runs of stored files: what a "Range" header asks for, and the file
// route answering 206 with the run, 416 outside the file, the whole file
// without a range.
#include "ArtifactServiceHarness.h"

#include <KestraneLocalService/ObjectByteRange.h>

#include <gtest/gtest.h>

namespace ObjectByteRangeTests {

using KestraneLocalService::ObjectByteRange;
using Kind = ObjectByteRange::Kind;

// Checks the parser alone, without a service. Headers it can't use, such as another unit, a
// reversed run, letters or several runs, must give the default value rather than an error.
TEST(ObjectByteRange, ReadsOneRunOfTheHeader)
{
    struct Case {
        const char* header;
        qint64 size;
        ObjectByteRange range;
        // Null where the range is the default one and there is no Content-Range to check.
        const char* contentRange;
    };
    // Both ends are inclusive, so a file of 100 bytes ends at 99 and "95-200" is cut to 95-99. A
    // leading minus counts from the end: "-10" starts at 100 - 10 = 90, and "-500" is held at 0. A
    // start at or past the size, or a suffix of zero bytes, is unsatisfiable.
    const std::vector<Case> cases{
        {"", 100, {}, nullptr},
        {"items=0-5", 100, {}, nullptr},
        {"bytes=0-9", 100, {Kind::part, 0, 9}, "bytes 0-9/100"},
        {"bytes=90-", 100, {Kind::part, 90, 99}, "bytes 90-99/100"},
        {"bytes=95-200", 100, {Kind::part, 95, 99}, "bytes 95-99/100"},
        {"bytes=-10", 100, {Kind::part, 90, 99}, "bytes 90-99/100"},
        {"bytes=-500", 100, {Kind::part, 0, 99}, "bytes 0-99/100"},
        {"bytes=99-99", 100, {Kind::part, 99, 99}, "bytes 99-99/100"},
        {"bytes=100-", 100, {Kind::unsatisfiable, 0, 0}, "bytes */100"},
        {"bytes=150-160", 100, {Kind::unsatisfiable, 0, 0}, "bytes */100"},
        {"bytes=-0", 100, {Kind::unsatisfiable, 0, 0}, "bytes */100"},
        {"bytes=0-", 0, {Kind::unsatisfiable, 0, 0}, "bytes */0"},
        {"bytes=9-3", 100, {}, nullptr},
        {"bytes=a-b", 100, {}, nullptr},
        {"bytes=0-1,5-6", 100, {}, nullptr},
    };
    for (const Case& c : cases) {
        const ObjectByteRange range = ObjectByteRange::of(QByteArray(c.header), c.size);
        EXPECT_EQ(range, c.range) << c.header;
        if (c.contentRange) {
            EXPECT_EQ(range.contentRange(c.size), QByteArray(c.contentRange)) << c.header;
        }
    }
}

TEST(ObjectByteRange, TheFileRouteAnswersRunsOfTheStoredFile)
{
    ArtifactServiceHarness harness;
    const QString artifact = harness.createArtifact();
    QByteArray file;
    // The letters repeat every 26 bytes, so a run read from a slightly wrong offset differs from
    // the expected one. Byte 100, for example, is 'w', since 100 % 26 is 22.
    for (int i = 0; i < 1000; ++i)
        file.append(char('a' + i % 26));
    const Answer uploaded = harness.send("PUT", harness.url(QStringLiteral("/api/v3/artifacts/") + artifact + QStringLiteral("/upload")),
                                         file, {{"Content-Type", "audio/mp4"}});
    ASSERT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
    // The address is taken from the upload's answer, so the test also shows that the viewUrl given
    // out there can be fetched.
    const QUrl object(QString::fromStdString(uploaded.json()["artifact"]["viewUrl"].get<std::string>()));

    const Answer whole = harness.send("GET", object, {}, {}, QString());
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, file);
    // The header is expected on the plain 200 as well, which is how a client learns that it may
    // ask for runs.
    EXPECT_EQ(whole.header("accept-ranges"), "bytes");

    const Answer middle = harness.send("GET", object, {}, {{"Range", "bytes=100-199"}}, QString());
    EXPECT_EQ(middle.status, 206);
    // 100-199 includes both ends and so covers 100 bytes, hence mid(100, 100).
    EXPECT_EQ(middle.body, file.mid(100, 100));
    EXPECT_EQ(middle.header("content-range"), "bytes 100-199/1000");

    const Answer tail = harness.send("GET", object, {}, {{"Range", "bytes=-24"}}, QString());
    EXPECT_EQ(tail.status, 206);
    // The suffix form asks for the last 24 bytes, 976 to 999.
    EXPECT_EQ(tail.body, file.right(24));

    const Answer outside = harness.send("GET", object, {}, {{"Range", "bytes=1000-1100"}}, QString());
    EXPECT_EQ(outside.status, 416);
    EXPECT_EQ(outside.header("content-range"), "bytes */1000");
}

} // namespace ObjectByteRangeTests
