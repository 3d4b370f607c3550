// The update's Ed25519 signature check, against published test vectors.
#include <KestraneMac/Updates/AppcastFeed.h>

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

namespace UpdateSignatureTests {

// The vectors below are written in hex, but verify takes the key and the signature as base64 text,
// so both pass through here. fromHex skips characters that are not hex digits, so a slip in a
// vector gives shorter bytes and shows up as a failed check, not as an error here.
QString base64OfHex(const char* hex)
{
    return QString::fromLatin1(QByteArray::fromHex(hex).toBase64());
}

// Test vectors 1 and 2 of RFC 8032 (Ed25519; empty and one-byte messages).
const char* const emptyMessageKey = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
const char* const emptyMessageSignature = "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b";
const char* const oneByteKey = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
const char* const oneByteSignature = "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

TEST(UpdateSignature, AcceptsOnlyTheSignatureOfTheseBytesUnderThisKey)
{
    using KestraneMac::UpdateSignature::verify;
    // The second vector's message is the single byte 0x72; the first vector's message is empty,
    // hence the bare QByteArray() below.
    const QByteArray oneByte = QByteArray::fromHex("72");
    EXPECT_TRUE(verify(base64OfHex(emptyMessageKey), base64OfHex(emptyMessageSignature), QByteArray()));
    EXPECT_TRUE(verify(base64OfHex(oneByteKey), base64OfHex(oneByteSignature), oneByte));

    // Other bytes, another key, a changed signature.
    EXPECT_FALSE(verify(base64OfHex(oneByteKey), base64OfHex(oneByteSignature), QByteArray::fromHex("73")));
    // Signature and message belong together here; only the key is the other vector's.
    EXPECT_FALSE(verify(base64OfHex(emptyMessageKey), base64OfHex(oneByteSignature), oneByte));
    QByteArray changed = QByteArray::fromHex(oneByteSignature);
    // Flips the lowest bit of one byte and leaves the length at 64, so the refusal has to come
    // from the signature check itself and not from a length test.
    changed[10] = char(changed[10] ^ 0x01);
    EXPECT_FALSE(verify(base64OfHex(oneByteKey), QString::fromLatin1(changed.toBase64()), oneByte));
}

TEST(UpdateSignature, MalformedKeysAndSignaturesAreRejected)
{
    using KestraneMac::UpdateSignature::verify;
    const QByteArray oneByte = QByteArray::fromHex("72");
    const QString key = base64OfHex(oneByteKey);
    const QString signature = base64OfHex(oneByteSignature);
    // Each case spoils one of the two texts and keeps the other valid, so a refusal can be put
    // down to the spoilt one. The last two are proper base64 of the wrong length: 31 bytes for a
    // 32-byte key, 63 for a 64-byte signature.
    const struct {
        QString key;
        QString signature;
    } cases[] = {
        {QString(), signature},
        {key, QString()},
        {QStringLiteral("not base64!"), signature},
        {key, QStringLiteral("%%%%")},
        {QString::fromLatin1(QByteArray::fromHex(oneByteKey).left(31).toBase64()), signature},
        {key, QString::fromLatin1(QByteArray::fromHex(oneByteSignature).left(63).toBase64())},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(verify(c.key, c.signature, oneByte)) << c.key.toStdString() << " " << c.signature.toStdString();
}

} // namespace UpdateSignatureTests
