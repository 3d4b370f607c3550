#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace KestranePlatform {
class ApplicationBundle;
}

namespace KestraneMac {

// The service root the application talks to.
class APIEnvironment {
public:
    enum class Kind { custom, development, production };

    static APIEnvironment custom(const QUrl& url) { return APIEnvironment(Kind::custom, url); }
    static APIEnvironment development() { return APIEnvironment(Kind::development, {}); }
    static APIEnvironment production() { return APIEnvironment(Kind::production, {}); }

    // Chosen afresh on every read from KESTRANE_API_BASE_URL and the main
    // bundle's KestraneAPIBaseURL and KestraneAPIEnvironment.
    static APIEnvironment current();
    // The same rule over given values: a base URL candidate counts when it
    // parses and has a scheme, the environment variable first.
    static APIEnvironment choose(const std::optional<QString>& environmentBaseURL,
                                 const std::optional<QString>& bundleBaseURL,
                                 const std::optional<QString>& bundleEnvironmentName);
    static APIEnvironment fromBundle(const KestranePlatform::ApplicationBundle& bundle,
                                     const std::optional<QString>& environmentBaseURL);

    Kind kind() const { return m_kind; }
    QUrl baseURL() const;

    bool operator==(const APIEnvironment& other) const = default;

private:
    APIEnvironment(Kind kind, QUrl url) : m_kind(kind), m_url(std::move(url)) {}
    Kind m_kind;
    QUrl m_url;
};

// The client version and build sent in the client headers of every request.
struct APIClientMetadata {
    QString version = QStringLiteral("0");
    QString build = QStringLiteral("0");

    // "CFBundleShortVersionString" and "CFBundleVersion" of the bundle, "0" when missing.
    static APIClientMetadata fromBundle(const KestranePlatform::ApplicationBundle& bundle);
    bool operator==(const APIClientMetadata&) const = default;
};

// A build text as a number: an optional sign and decimal digits within the
// signed 64-bit range, else 0.
qint64 parseBuildNumber(const std::optional<QString>& text);

} // namespace KestraneMac
