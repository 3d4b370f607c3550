/*
 * Builds the text of service addresses from identifiers and values that may hold any character.
 * Path segments go through an encoder written out here, which joins surrogate pairs, converts to
 * UTF-8 and escapes each byte outside a fixed set. Query values use Qt's encoder with a different
 * set of kept characters, so the two results are not interchangeable.
 */
#include <KestraneDocuments/DocumentOperations/ServicePath.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <QByteArray>
#include <QUrl>

namespace KestraneDocuments {

namespace {

bool staysUnencoded(char32_t c)
{
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'))
        return true;
    // "%" is not listed, so it is escaped as well: "a%2Fb" becomes "a%252Fb", and decoding once
    // gives back the same identifier.
    switch (c) {
    case U'@':
    case U'!':
    case U'$':
    case U'&':
    case U'\'':
    case U'(':
    case U')':
    case U'*':
    case U'+':
    case U',':
    case U'-':
    case U'.':
    case U':':
    case U'=':
    case U'_':
    case U'~':
        return true;
    default:
        return false;
    }
}

void appendUTF8(QByteArray& out, char32_t c)
{
    // The first byte tells the length and each later byte carries six bits. U+00E9 takes two
    // bytes: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9.
    if (c < 0x80) {
        out.append(static_cast<char>(c));
    } else if (c < 0x800) {
        out.append(static_cast<char>(0xC0 | (c >> 6)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(static_cast<char>(0xE0 | (c >> 12)));
        out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (c >> 18)));
        out.append(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

QString percentEncodedPathSegment(const QString& identifier)
{
    // No encoding keeps these one segment of their own: an empty one joins its
    // neighbours, and the transport resolves "." and ".." into another endpoint.
    if (identifier.isEmpty() || identifier == QLatin1String(".") || identifier == QLatin1String(".."))
        throwContractInvalid("path_segment");
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    // Exact when every character is ASCII and escaped; other text may need more, since U+00E9 is
    // one code unit but gives six characters.
    out.reserve(identifier.size() * 3);
    const qsizetype n = identifier.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t unit = identifier.at(i).unicode();
        char32_t c = unit;
        // A pair must become one code point before encoding. D83D DE00 joins to U+1F600 and goes
        // out as F0 9F 98 80; taken singly, the halves would give six bytes that are not valid
        // UTF-8.
        if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(identifier.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(unit, identifier.at(i + 1).unicode());
            ++i;
        }
        if (staysUnencoded(c)) {
            out.append(static_cast<char>(c));
            continue;
        }
        QByteArray bytes;
        appendUTF8(bytes, c); // a lone surrogate encodes as its own code unit
        for (const char b : bytes) {
            // char may be signed, and a byte such as C3 would then be negative and index outside
            // the hex table.
            const auto u = static_cast<unsigned char>(b);
            out.append('%');
            out.append(hex[u >> 4]);
            out.append(hex[u & 0x0F]);
        }
    }
    return QString::fromLatin1(out);
}

QString percentEncodedQueryComponent(const QString& value)
{
    // Qt keeps letters, digits and - . _ ~ by itself; the second argument lists further characters
    // to keep. "a+b=c" becomes "a%2Bb%3Dc".
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "!$'()*,;:@/?"));
}

QString artifactServicePath(const QString& artifactId)
{
    // An identifier that cannot form a segment fails here too, before any request is built.
    return QStringLiteral("/api/v4/artifacts/") + percentEncodedPathSegment(artifactId);
}

} // namespace KestraneDocuments
