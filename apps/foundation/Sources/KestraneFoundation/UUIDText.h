#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace KestraneFoundation {

enum class UUIDCase { upper, lower };

// Strict parsing: exactly 36 characters, hyphens at 8, 13, 18 and 23, hex
// digits of either case elsewhere. No braces, no surrounding blanks.
std::optional<QUuid> parseUUID(const QString& text);
bool isUUIDText(const QString& text);
// Canonical 8-4-4-4-12 text in the given letter case.
QString uuidString(const QUuid& uuid, UUIDCase letterCase);
// The same 36 characters, written to `out` (which has room for them).
void writeUUIDText(char* out, const QUuid& uuid, UUIDCase letterCase);
inline QString upperUUIDString(const QUuid& uuid) { return uuidString(uuid, UUIDCase::upper); }
inline QString lowerUUIDString(const QUuid& uuid) { return uuidString(uuid, UUIDCase::lower); }
// A new random (version 4) UUID.
QUuid makeUUID();

} // namespace KestraneFoundation
