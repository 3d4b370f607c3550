#pragma once

#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace KestraneMac {

// Which incoming web links are share links of the service that the application
// opens itself: https links to one of the service's web hosts whose path is
// "/share/artifacts/" and one base64url token of 32 to 256 characters.
namespace SharedArtifactLink {

// The two host names of the service's web application, from the bundle's
// settings "KestraneWebAppHost" and "KestraneWebAppAlternateHost"; built once.
const QSet<QString>& verifiedHosts();

// The share token of a (percent-decoded) URL path, or none.
std::optional<QString> token(const QString& path);

// The token of an incoming link when it is a share link to one of the hosts.
std::optional<QString> shareToken(const QUrl& url, const QSet<QString>& hosts);
inline std::optional<QString> shareToken(const QUrl& url) { return shareToken(url, verifiedHosts()); }

} // namespace SharedArtifactLink

// What a resolved share link opens: the artifact inside the application, or
// the link itself in the browser.
struct SharedArtifactLinkOutcome {
    struct OpenArtifact {
        QString artifactID;
        bool operator==(const OpenArtifact&) const = default;
    };
    struct OpenPublicPage {
        QUrl url;
        bool operator==(const OpenPublicPage&) const = default;
    };
    std::variant<OpenArtifact, OpenPublicPage> value;

    static SharedArtifactLinkOutcome openArtifact(QString id) { return {OpenArtifact{std::move(id)}}; }
    static SharedArtifactLinkOutcome openPublicPage(QUrl url) { return {OpenPublicPage{std::move(url)}}; }
    bool operator==(const SharedArtifactLinkOutcome&) const = default;
};

// How creating a share link ended.
struct ArtifactShareResult {
    struct Link {
        QUrl url;
        bool operator==(const Link&) const = default;
    };
    struct Failure {
        QString message;
        bool operator==(const Failure&) const = default;
    };
    struct OfflineFallback {
        bool operator==(const OfflineFallback&) const = default;
    };
    std::variant<Link, Failure, OfflineFallback> value;

    static ArtifactShareResult link(QUrl url) { return {Link{std::move(url)}}; }
    static ArtifactShareResult failure(QString message) { return {Failure{std::move(message)}}; }
    static ArtifactShareResult offlineFallback() { return {OfflineFallback{}}; }
    bool operator==(const ArtifactShareResult&) const = default;
};

} // namespace KestraneMac
