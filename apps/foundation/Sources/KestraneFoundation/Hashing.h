#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace KestraneFoundation {

// Lower-case hexadecimal SHA-256.
QString sha256Hex(const QByteArray& bytes);
QString sha256Hex(const QString& text); // of the UTF-8 bytes
QByteArray sha256(const QByteArray& bytes);
// Reads the file in blocks; never holds it in memory. None when it cannot be read.
std::optional<QByteArray> sha256OfFile(const QString& path);
std::optional<QString> sha256HexOfFile(const QString& path);

// Base64 with padding, and base64url without padding.
QString base64(const QByteArray& bytes);
QString base64URL(const QByteArray& bytes);
// Strict decoding; none for text outside the alphabet.
std::optional<QByteArray> decodeBase64(const QString& text);
std::optional<QByteArray> decodeBase64URL(const QString& text);

} // namespace KestraneFoundation
