/*
 * Compares the hashing and Base64 helpers with known results, and the digest of a file with that
 * of the same bytes in memory.
 */
#include <KestraneFoundation/Hashing.h>
#include <KestraneTestSupport/TemporaryFolder.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace KestraneFoundation;

TEST(Hashing, SHA256IsLowerCaseHex)
{
    EXPECT_EQ(sha256Hex(QByteArray("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(QString()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Hashing, FileDigestMatchesInMemoryDigestAcrossBlockBoundaries)
{
    KestraneTestSupport::TemporaryFolder folder;
    const QString path = folder.filePath("data.bin");
    QByteArray bytes;
    // 1 MiB plus 4097 bytes is an odd length, so reading in blocks of any even size ends with a
    // partial one.
    for (int i = 0; i < (1 << 20) + 4097; ++i)
        bytes.append(static_cast<char>(i * 31));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    EXPECT_EQ(sha256HexOfFile(path), sha256Hex(bytes));
    EXPECT_FALSE(sha256HexOfFile(folder.filePath("missing.bin")).has_value());
}

TEST(Hashing, Base64Forms)
{
    // These three bytes split into the six-bit groups 62, 63, 62, 63, the two values for which the
    // standard and the URL alphabets use different characters.
    const QByteArray bytes("\xfb\xff\xbf", 3);
    EXPECT_EQ(base64(QByteArray("ab")), "YWI=");
    EXPECT_EQ(base64URL(QByteArray("ab")), "YWI");
    EXPECT_EQ(base64(bytes), "+/+/");
    EXPECT_EQ(base64URL(bytes), "-_-_");
    EXPECT_EQ(decodeBase64URL("-_-_"), bytes);
    EXPECT_EQ(decodeBase64("YWI="), QByteArray("ab"));
    EXPECT_FALSE(decodeBase64("Y*I=").has_value());
}
