/*
 * Checks rules that need no server: which paths and URLs yield a share token, and how upload sizes
 * are worded. The token tests go from the bare path to the whole URL, where scheme and host must
 * fit as well. The size test goes from the rounding to the error message built with it.
 */
#include <KestraneMac/Networking/CaptureUploadSizePolicy.h>
#include <KestraneMac/Models/SharedArtifactLink.h>

#include <gtest/gtest.h>

using namespace KestraneMac;

namespace {

// Ten lower-case letters, ten upper-case letters, ten digits, "-" and "_" make 32 characters.
const QString token32 = QStringLiteral("abcdefghijABCDEFGHIJ0123456789-_");

} // namespace

TEST(SharedArtifactLink, TokenRules)
{
    // The rows below rely on this length: left(31) has to fall just under the minimum.
    ASSERT_EQ(token32.size(), 32);
    struct Case {
        QString path;
        bool taken;
    };
    // Lengths from 32 to 256 are taken, both ends included. The rows with an extra character have
    // a permitted length, so the character is what refuses them; the "é" takes the 32nd place for
    // the same reason. The prefix is case-sensitive, must start the path and needs its final
    // slash.
    const std::vector<Case> cases{
        {QStringLiteral("/share/artifacts/") + token32, true},
        {QStringLiteral("/share/artifacts/") + token32.left(31), false},
        {QStringLiteral("/share/artifacts/") + QString(256, QLatin1Char('a')), true},
        {QStringLiteral("/share/artifacts/") + QString(257, QLatin1Char('a')), false},
        {QStringLiteral("/share/artifacts/") + token32 + QStringLiteral("="), false},
        {QStringLiteral("/share/artifacts/") + token32 + QStringLiteral("+"), false},
        {QStringLiteral("/share/artifacts/") + token32 + QStringLiteral("."), false},
        {QStringLiteral("/share/artifacts/") + token32 + QStringLiteral(" x"), false},
        {QStringLiteral("/share/artifacts/") + token32 + QStringLiteral("/"), false},
        {QStringLiteral("/share/artifacts/") + token32.left(31) + QStringLiteral("é"), false},
        {QStringLiteral("/share/artifacts") + token32, false},
        {QStringLiteral("/Share/artifacts/") + token32, false},
        {QStringLiteral("/en/share/artifacts/") + token32, false},
        {QStringLiteral("/share/artifacts/"), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharedArtifactLink::token(c.path).has_value(), c.taken) << c.path.toStdString();
    EXPECT_EQ(SharedArtifactLink::token(QStringLiteral("/share/artifacts/") + token32), token32);
}

TEST(SharedArtifactLink, OnlyHttpsLinksToVerifiedHosts)
{
    const QSet<QString> hosts{QStringLiteral("app.kestrane.test"), QStringLiteral("kestrane.test")};
    const QString path = QStringLiteral("/share/artifacts/") + token32;
    EXPECT_EQ(SharedArtifactLink::shareToken(QUrl(QStringLiteral("https://app.kestrane.test") + path), hosts), token32);
    EXPECT_FALSE(SharedArtifactLink::shareToken(QUrl(QStringLiteral("http://app.kestrane.test") + path), hosts));
    EXPECT_FALSE(SharedArtifactLink::shareToken(QUrl(QStringLiteral("https://evil.test") + path), hosts));
    // A bare path has neither scheme nor host, so it is refused although its token is good.
    EXPECT_FALSE(SharedArtifactLink::shareToken(QUrl(path), hosts));
    // A percent-encoded space is decoded before the token test.
    EXPECT_FALSE(SharedArtifactLink::shareToken(QUrl(QStringLiteral("https://kestrane.test") + path + QStringLiteral("%20")), hosts));
    EXPECT_EQ(SharedArtifactLinkOutcome::openArtifact(QStringLiteral("a")), SharedArtifactLinkOutcome::openArtifact(QStringLiteral("a")));
    // A failure without text must stay distinct from the offline fallback.
    EXPECT_NE(ArtifactShareResult::offlineFallback(), ArtifactShareResult::failure(QString()));
}

TEST(CaptureUploadSizePolicy, SizesAndTheTooLargeError)
{
    using CaptureUploadSizePolicy::displaySize;
    // Whole GiB are shown as GiB, anything else as MiB rounded up. 2147483648 is 2 * 1024^3, so 2
    // GiB; one byte more is 2048 MiB and a bit, so 2049 MiB. 1610612736 is 1.5 GiB and appears as
    // 1536 MiB.
    EXPECT_EQ(displaySize(2147483648LL), QStringLiteral("2 GiB"));
    EXPECT_EQ(displaySize(2147483649LL), QStringLiteral("2049 MiB"));
    EXPECT_EQ(displaySize(1610612736LL), QStringLiteral("1536 MiB"));
    EXPECT_EQ(displaySize(16777216LL), QStringLiteral("16 MiB"));
    EXPECT_EQ(displaySize(1), QStringLiteral("1 MiB"));
    EXPECT_EQ(displaySize(0), QStringLiteral("0 MiB"));
    // One byte over the limit is the tightest case. Rounding up keeps the message from saying that
    // 2 GiB exceeds 2 GiB.
    const CaptureFileSizeError error(2147483649LL, CaptureUploadSizePolicy::maximumUploadBytes);
    EXPECT_EQ(error.errorDescription(), QStringLiteral("2049 MiB exceeds the 2 GiB limit. Your recording is saved on this Mac."));
    EXPECT_STREQ(error.what(), "2049 MiB exceeds the 2 GiB limit. Your recording is saved on this Mac.");
}
