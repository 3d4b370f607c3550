#include <KestraneFoundation/UUIDText.h>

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

QString uuidString(const QUuid& uuid, UUIDCase letterCase)
{
    const QString text = uuid.toString(QUuid::WithoutBraces);
    return letterCase == UUIDCase::upper ? text.toUpper() : text.toLower();
}

QUuid makeUUID()
{
    return QUuid::createUuid();
}

} // namespace KestraneFoundation
