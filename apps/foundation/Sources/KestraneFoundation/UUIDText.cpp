/*
 * Checks, parses and writes UUID text. Parsing passes the strict check first, because
 * QUuid::fromString alone also takes other forms, such as text in braces. Writing goes from the
 * UUID's fields to 16 bytes and then to 36 characters.
 */
#include <KestraneFoundation/UUIDText.h>

#include <cstdint>

namespace KestraneFoundation {

bool isUUIDText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const QChar c = text.at(i);
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                       || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            return false;
        }
    }
    return true;
}

std::optional<QUuid> parseUUID(const QString& text)
{
    if (!isUUIDText(text))
        return std::nullopt;
    return QUuid::fromString(text);
}

void writeUUIDText(char* out, const QUuid& uuid, UUIDCase letterCase)
{
    const char* digits = letterCase == UUIDCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The bytes in text order: data1 to data3 most significant byte first.
    const std::uint64_t head = (std::uint64_t{uuid.data1} << 32) | (std::uint64_t{uuid.data2} << 16) | uuid.data3;
    unsigned char bytes[16];
    // The shift falls from 56 to 0, so a data1 of 0x12345678 gives the bytes 12 34 56 78; data4 is
    // a byte array already and is copied in order.
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<unsigned char>(head >> (56 - 8 * i));
        bytes[8 + i] = uuid.data4[i];
    }
    int at = 0;
    for (int i = 0; i < 16; ++i) {
        // Four bytes make eight digits, so the hyphen before byte 4 lands at character 8, and the
        // others at 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[at++] = '-';
        out[at++] = digits[bytes[i] >> 4];
        out[at++] = digits[bytes[i] & 0xF];
    }
}

QString uuidString(const QUuid& uuid, UUIDCase letterCase)
{
    // No terminating zero is written, so the length has to be passed along.
    char text[36];
    writeUUIDText(text, uuid, letterCase);
    return QString::fromLatin1(text, 36);
}

QUuid makeUUID()
{
    return QUuid::createUuid();
}

} // namespace KestraneFoundation
