/*
 * Reads an RSS update feed, picks the newest version it offers and checks Ed25519 signatures.
 * parse turns the document into the item list that bestUpdate searches, and both parse and
 * bestUpdate leave signatures unchecked. verify is separate and works only on the key, signature
 * and data handed to it.
 */
#include <KestraneMac/Updates/AppcastFeed.h>

#include <KestraneSupport/CryptoLibrary.h>

#include <QStringList>
#include <QXmlStreamReader>


#include <memory>
#include <stdexcept>

namespace KestraneMac {

namespace AppcastFeed {

std::vector<AppcastItem> parse(const QByteArray& document, const QUrl& feedURL)
{
    QXmlStreamReader xml(document);
    std::vector<AppcastItem> items;
    bool sawRSS = false;
    std::optional<AppcastItem> item;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            const bool ours = xml.namespaceUri() == xmlNamespace;
            if (!sawRSS) {
                // Only the first start element is tested, so a document with another root is
                // refused before an item is read.
                if (name != QLatin1String("rss"))
                    throw std::runtime_error("the appcast is not an RSS document");
                sawRSS = true;
            } else if (name == QLatin1String("item") && xml.namespaceUri().isEmpty()) {
                item.emplace();
            } else if (item && name == QLatin1String("title") && !ours) {
                // readElementText also consumes the closing tag, so the end branch below does not
                // see it.
                item->title = xml.readElementText().trimmed();
            } else if (item && ours && name == QLatin1String("version")) {
                item->version = xml.readElementText().trimmed();
            } else if (item && ours && name == QLatin1String("shortVersionString")) {
                item->shortVersionString = xml.readElementText().trimmed();
            } else if (item && name == QLatin1String("enclosure")) {
                const auto attributes = xml.attributes();
                // A relative link is resolved against the feed's address; an absolute one stays as
                // it is.
                item->downloadURL = feedURL.resolved(QUrl(attributes.value(QLatin1String("url")).toString()));
                bool ok = false;
                item->length = attributes.value(QLatin1String("length")).toLongLong(&ok);
                // A missing or non-numeric length becomes 0, which fails the check at the end of
                // the item.
                if (!ok)
                    item->length = 0;
                item->edSignature = attributes.value(xmlNamespace, QLatin1String("edSignature")).toString();
                // Attributes only fill gaps, so a non-empty version element wins whether it comes
                // before or after the enclosure.
                if (item->version.isEmpty())
                    item->version = attributes.value(xmlNamespace, QLatin1String("version")).toString();
                if (item->shortVersionString.isEmpty())
                    item->shortVersionString = attributes.value(xmlNamespace, QLatin1String("shortVersionString")).toString();
            }
        } else if (xml.isEndElement() && item && xml.name() == QLatin1String("item")) {
            // An incomplete item is dropped without an error, and the rest of the feed is still
            // read.
            if (!item->version.isEmpty() && item->downloadURL.isValid() && !item->downloadURL.isRelative()
                && item->length > 0 && !item->edSignature.isEmpty())
                items.push_back(*item);
            item.reset();
        }
    }
    // The loop also ends on a parse error. Throwing here discards the items gathered so far, so a
    // truncated feed yields no partial list.
    if (xml.hasError())
        throw std::runtime_error("the appcast is not well-formed XML: " + xml.errorString().toStdString());
    if (!sawRSS)
        throw std::runtime_error("the appcast is empty");
    return items;
}

// Compares part by part as numbers, so 1.10 is above 1.9. A missing or non-numeric part counts as
// 0, which makes 2 and 2.0 equal.
int compareVersions(const QString& left, const QString& right)
{
    const QStringList a = left.trimmed().split(QLatin1Char('.'));
    const QStringList b = right.trimmed().split(QLatin1Char('.'));
    const qsizetype count = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < count; ++i) {
        const qulonglong x = i < a.size() ? a[i].toULongLong() : 0;
        const qulonglong y = i < b.size() ? b[i].toULongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem>& items, const QString& currentVersion)
{
    std::optional<AppcastItem> best;
    for (const auto& item : items) {
        if (compareVersions(item.version, currentVersion) <= 0)
            continue;
        // The strict comparison keeps the earlier of two items with equal versions.
        if (!best || compareVersions(item.version, best->version) > 0)
            best = item;
    }
    return best;
}

} // namespace AppcastFeed

namespace UpdateSignature {

bool verify(const QString& publicKeyBase64, const QString& signatureBase64, const QByteArray& data)
{
    const auto keyResult =
        QByteArray::fromBase64Encoding(publicKeyBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto signatureResult =
        QByteArray::fromBase64Encoding(signatureBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A raw Ed25519 public key has 32 bytes and a signature 64. Invalid Base64 is refused, not
    // decoded in part.
    if (!keyResult || !signatureResult || keyResult.decoded.size() != 32 || signatureResult.decoded.size() != 64)
        return false;
    const QByteArray* key = &keyResult.decoded;
    const QByteArray* signature = &signatureResult.decoded;
    const CryptoLibrary::Functions* library = nullptr;
    try {
        library = &CryptoLibrary::functions();
    } catch (const std::runtime_error&) {
        // Without the library nothing can be verified: nothing is accepted.
        return false;
    }
    const CryptoLibrary::Functions& crypto = *library;
    // The deleters come from the loaded library, and each early return below frees what was
    // created.
    std::unique_ptr<EVP_PKEY, decltype(crypto.EVP_PKEY_free)> pkey(
        crypto.EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(key->constData()),
                                           static_cast<size_t>(key->size())),
        crypto.EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(crypto.EVP_MD_CTX_free)> context(crypto.EVP_MD_CTX_new(), crypto.EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument has to be null.
    if (!context || crypto.EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // OpenSSL reports a mismatch as 0 and may report other errors as negative values, so only 1
    // counts as verified. Ed25519 is checked in one call, with all the data in memory.
    return crypto.EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->constData()),
                                   static_cast<size_t>(signature->size()),
                                   reinterpret_cast<const unsigned char*>(data.constData()),
                                   static_cast<size_t>(data.size()))
        == 1;
}

} // namespace UpdateSignature

} // namespace KestraneMac
