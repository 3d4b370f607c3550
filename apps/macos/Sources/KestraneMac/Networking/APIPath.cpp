#include <KestraneMac/Networking/APIPath.h>

#include <KestraneMac/Models/KestraneAPIError.h>

#include <QByteArray>

#include <cstring>

namespace KestraneMac {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

QString percentEncode(const QString& text, const char* alsoAllowed)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        if (isUnreserved(ch) || (ch != '\0' && std::strchr(alsoAllowed, ch))) {
            out.append(QLatin1Char(ch));
        } else {
            const auto byte = static_cast<unsigned char>(ch);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0x0F]));
        }
    }
    return out;
}

} // namespace

QString APIPath::encodeSegment(const QString& identifier)
{
    if (identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        throw KestraneAPIError::invalidResponse();
    // ";" is left out: servers that take it for a parameter delimiter would
    // route the request to another identifier.
    return percentEncode(identifier, "!$&'()*+,=:@");
}

QString APIPath::encodeQueryComponent(const QString& value)
{
    return percentEncode(value, "!$'()*,;:@/?");
}

APIPath& APIPath::literal(const QString& fixedPart)
{
    m_path.append(QLatin1Char('/'));
    m_path.append(fixedPart);
    return *this;
}

APIPath& APIPath::segment(const QString& identifier)
{
    m_path.append(QLatin1Char('/'));
    m_path.append(encodeSegment(identifier));
    return *this;
}

APIPath& APIPath::query(const QString& name, const QString& value)
{
    if (!m_query.isEmpty())
        m_query.append(QLatin1Char('&'));
    m_query.append(encodeQueryComponent(name));
    m_query.append(QLatin1Char('='));
    m_query.append(encodeQueryComponent(value));
    return *this;
}

APIPath& APIPath::query(const QString& name, const std::optional<QString>& value)
{
    if (value)
        query(name, *value);
    return *this;
}

APIPath& APIPath::query(const QString& name, qint64 value)
{
    return query(name, QString::number(value));
}

QString APIPath::text() const
{
    if (m_query.isEmpty())
        return m_path;
    return m_path + QLatin1Char('?') + m_query;
}

} // namespace KestraneMac
