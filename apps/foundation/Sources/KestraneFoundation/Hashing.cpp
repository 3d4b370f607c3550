/*
 * Hashes bytes, text and files with SHA-256 and converts bytes to and from both base64 forms. The
 * hexadecimal functions wrap the raw digests, and a failure to open, read or decode comes back as
 * an empty optional.
 */
#include <KestraneFoundation/Hashing.h>

#include <QCryptographicHash>
#include <QFile>

namespace KestraneFoundation {

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(sha256(bytes).toHex());
}

QString sha256Hex(const QString& text)
{
    return sha256Hex(text.toUtf8());
}

std::optional<QByteArray> sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        // The last block may be short, so only the n bytes read are hashed: a file of 2.5 MiB
        // typically gives 1, 1 and 0.5 MiB, then 0 ends the loop. An empty file ends it at once
        // and still yields a digest.
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return hash.result();
}

std::optional<QString> sha256HexOfFile(const QString& path)
{
    const auto digest = sha256OfFile(path);
    if (!digest)
        return std::nullopt;
    return QString::fromLatin1(digest->toHex());
}

QString base64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString base64URL(const QByteArray& bytes)
{
    // The single byte 0xFF gives "_w" here, where base64 gives "/w==".
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

std::optional<QByteArray> decodeBase64URL(const QString& text)
{
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(),
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

} // namespace KestraneFoundation
