#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace KestraneMac {

// One offered build of an appcast.
struct AppcastItem {
    QString title;
    // The build number compared with the running build's "CFBundleVersion".
    QString version;
    QString shortVersionString;
    QUrl downloadURL;
    qint64 length = 0;
    // Base64 of the Ed25519 signature over the whole download.
    QString edSignature;
    bool operator==(const AppcastItem&) const = default;
};

namespace AppcastFeed {

// The XML namespace of the update fields.
inline const QString xmlNamespace = QStringLiteral("https://kestrane.com/xml-namespaces/updates");

// Items of an RSS appcast, in document order. An item without a version, a
// download URL, a positive length or a signature is left out. Throws
// std::runtime_error when the document is not a well-formed RSS feed.
std::vector<AppcastItem> parse(const QByteArray& document, const QUrl& feedURL);

// Numeric comparison of dotted versions ("1.10" after "1.9", "2" equal to
// "2.0"); a part that is not a number counts as 0. Negative, zero or positive.
int compareVersions(const QString& left, const QString& right);

// The newest item strictly newer than the running version, or none.
std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem>& items, const QString& currentVersion);

} // namespace AppcastFeed

namespace UpdateSignature {

// Whether `signatureBase64` is the Ed25519 signature of `data` under the raw
// 32-byte public key given in Base64. Any malformed input is false.
bool verify(const QString& publicKeyBase64, const QString& signatureBase64, const QByteArray& data);

} // namespace UpdateSignature

} // namespace KestraneMac
