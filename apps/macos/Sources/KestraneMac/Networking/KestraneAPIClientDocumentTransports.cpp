// The transports through which the documents and skills packages reach the
// service, the immediate lifecycle command, and the living-capture switch.
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Networking/DocumentTransport.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleClient.h>

#include <KestraneFoundation/Hashing.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QPointer>
#include <QSettings>
#include <QUrl>

#include <algorithm>

namespace KestraneMac {

using KestraneFoundation::RequestContext;

namespace {

// The service's capture capabilities; either flag may be missing.
struct Capabilities {
    std::optional<bool> livingCapturesEnabled;
    std::optional<bool> unifiedCaptureEnabled;

    static auto jsonFields()
    {
        using KestraneFoundation::field;
        return std::tuple{field("livingCapturesEnabled", &Capabilities::livingCapturesEnabled),
                          field("unifiedCaptureEnabled", &Capabilities::unifiedCaptureEnabled)};
    }
};

QCoro::Task<std::optional<QString>> storedAccount(KestraneAPIClient& client)
{
    try {
        co_return co_await client.accountIdentifier();
    } catch (...) {
        co_return std::nullopt;
    }
}

// Every segment of the path (before any query) names something: an empty
// segment, "." or "..", also percent-encoded, would be resolved into another
// endpoint on the way.
bool isDocumentServicePath(const QString& path)
{
    if (!path.startsWith(QLatin1String("/api/")))
        return false;
    const QString beforeQuery = path.left(path.indexOf(QLatin1Char('?')));
    const QStringList segments = beforeQuery.mid(1).split(QLatin1Char('/'));
    return std::none_of(segments.begin(), segments.end(), [](const QString& segment) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toLatin1());
        return decoded.isEmpty() || decoded == QLatin1String(".") || decoded == QLatin1String("..");
    });
}

} // namespace

QCoro::Task<QByteArray> KestraneAPIClient::documentRequest(QString accountID, QString path, QString method,
                                                           std::optional<QByteArray> body, RequestContext context)
{
    if (!isDocumentServicePath(path))
        throw KestraneAPIError::invalidResponse();
    const RequestContext scoped = CaptureRequestScope::bind(context, accountID);
    // A body that is not JSON is refused before anything is sent. What is sent
    // and what comes back are the caller's and the service's own bytes: read
    // into a tree and written again, 64-bit integers would lose precision.
    if (body)
        KestraneFoundation::parseJSON(*body);
    APIRequestOptions options;
    options.context = scoped;
    // Arguments of awaited calls are named: g++ 12 can destroy temporaries of
    // a co_await expression twice.
    QByteArray methodName = method.toUtf8();
    QByteArray answer = co_await requestData(std::move(path), std::move(methodName), std::move(body), std::move(options));
    try {
        KestraneFoundation::parseJSON(answer);
    } catch (const KestraneFoundation::JSONDecodingError&) {
        throw KestraneAPIError::invalidResponse();
    }
    // An answer for an account that is no longer signed in is dropped.
    const std::optional<QString> signedIn = co_await accountIdentifier();
    CaptureRequestScope::validate(scoped, signedIn);
    co_return answer;
}

KestraneDocuments::DocumentRequestOperation KestraneAPIClient::documentRequestOperation()
{
    return DocumentTransport::requestOperation(this);
}

QCoro::Task<KestraneDocuments::CaptureLifecycleReceipt>
KestraneAPIClient::captureLifecycle(KestraneDocuments::CaptureLifecycleCommand command, RequestContext context)
{
    const auto account = CaptureRequestScope::accountID(context);
    if (!account)
        throw KestraneFoundation::CancellationError();
    const KestraneDocuments::CaptureLifecycleClient client(documentRequestOperation());
    co_return co_await client.execute(*account, std::move(command), context);
}

QString KestraneAPIClient::livingCapabilityKey(const QString& accountID) const
{
    return QStringLiteral("capture.living-capability.")
        + KestraneFoundation::sha256Hex(baseURL().toString() + QLatin1Char(':') + accountID);
}

QCoro::Task<bool> KestraneAPIClient::livingCaptureAvailability(bool refresh, bool unified, RequestContext context)
{
    // The keychain may answer after this client has gone: nothing of it is
    // touched then.
    const QPointer<KestraneAPIClient> self(this);
    const std::optional<QString> account = co_await storedAccount(*this);
    if (!self || !account)
        co_return false;
    const QString key = livingCapabilityKey(*account);

    if (refresh) {
        std::optional<Capabilities> capabilities;
        bool answered = false;
        try {
            APIRequestOptions options;
            options.context = context;
            QString path = QStringLiteral("/api/v4/captures/capabilities");
            QByteArray get = "GET";
            const QByteArray data = co_await requestData(std::move(path), std::move(get), std::nullopt, std::move(options));
            const auto json = KestraneFoundation::parseJSON(data);
            if (!json.is_null())
                capabilities = KestraneFoundation::decodeJSON<Capabilities>(json);
            answered = true;
        } catch (...) {
            // Offline or refused: the last answer stands.
        }
        if (!self)
            co_return false;
        std::optional<QString> stillSignedIn;
        if (answered && capabilities)
            stillSignedIn = co_await storedAccount(*this);
        if (!self)
            co_return false;
        if (answered && capabilities && stillSignedIn == account) {
            QSettings defaults;
            defaults.setValue(key, capabilities->livingCapturesEnabled.value_or(false));
            defaults.setValue(key + QStringLiteral(".unified"), capabilities->unifiedCaptureEnabled.value_or(false));
            defaults.sync();
        }
    }

    if (!self)
        co_return false;
    const std::optional<QString> signedIn = co_await storedAccount(*this);
    if (!self || signedIn != account)
        co_return false;
    const QSettings defaults;
    co_return defaults.value(unified ? key + QStringLiteral(".unified") : key, false).toBool();
}

} // namespace KestraneMac
