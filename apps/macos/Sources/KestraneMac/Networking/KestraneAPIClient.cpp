#include <KestraneMac/Networking/KestraneAPIClient.h>

#include <KestraneMac/Models/AuthSession.h>
#include <KestraneMac/Networking/CaptureRequestScope.h>
#include <KestraneMac/Networking/CredentialStore.h>
#include <KestraneMac/Networking/HTTPStatusText.h>
#include <KestraneMac/Networking/KestraneAPIClientRequest.h>

#include <KestraneFoundation/AsyncSleep.h>
#include <KestranePlatform/ApplicationBundle.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace KestraneMac {

using namespace KestraneFoundation;

namespace {

constexpr qint64 refreshThresholdMs = 300 * 1000;
constexpr int maximumRedirects = 10;

// Owns a reply, which its network manager deletes first when it goes away.
// A finished reply goes later: it may be emitting the signal that ended its
// wait. One still under way is ended at once, with what is queued for it.
class APIClientReply {
public:
    explicit APIClientReply(QNetworkReply* reply) : m_reply(reply) {}
    APIClientReply(const APIClientReply&) = delete;
    APIClientReply& operator=(const APIClientReply&) = delete;
    ~APIClientReply()
    {
        if (QNetworkReply* reply = m_reply.data()) {
            if (reply->isFinished())
                reply->deleteLater();
            else
                endReply(reply);
        }
    }

    // The reply, or a cancellation once its manager has deleted it.
    QNetworkReply* get() const
    {
        if (!m_reply)
            throw CancellationError();
        return m_reply.data();
    }

private:
    QPointer<QNetworkReply> m_reply;
};

int defaultPort(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : url.scheme() == QLatin1String("http") ? 80 : -1);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

bool sameAccount(const AuthSession& a, const AuthSession& b)
{
    const auto first = AuthSessionIdentity::accountID(a.token);
    return first && first == AuthSessionIdentity::accountID(b.token);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

[[noreturn]] void throwTransportFailure(QNetworkReply::NetworkError error, const QString& description)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        throw KestraneAPIError::requestTimedOut();
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        throw KestraneAPIError::networkUnavailable();
    default:
        throw NetworkTransportError(static_cast<int>(error), description);
    }
}

bool isTransportFailure(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return (code > 0 && code < 100) || (code > 100 && code < 200);
}

std::optional<QString> firstNonEmptyString(const Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const auto it = object.find(key);
        if (it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return std::nullopt;
}

const QString noIDTokenMessage = QStringLiteral("Login did not return an ID token.");

// A file sent as a request body. It must not change while it is sent, so its
// size is taken once: the network stack asks for it with every block it
// sends, which a plain file answers by asking the file system each time.
class UploadBodyFile : public QFile {
public:
    using QFile::QFile;
    bool openToSend()
    {
        if (!open(QIODevice::ReadOnly))
            return false;
        m_size = QFile::size();
        return true;
    }
    qint64 size() const override { return m_size; }

private:
    qint64 m_size = 0;
};

} // namespace

bool isSecureServiceURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

KestraneAPIClient::KestraneAPIClient(QUrl baseURL, std::shared_ptr<CredentialStore> credentialStore,
                                     QNetworkAccessManager* session, APIClientMetadata metadata, QObject* parent)
    : QObject(parent)
    , m_baseURL(std::move(baseURL))
    , m_credentialStore(std::move(credentialStore))
    , m_session(session)
    , m_metadata(std::move(metadata))
{
}

KestraneAPIClient::~KestraneAPIClient() = default;

QString KestraneAPIClient::appVersion()
{
    return KestranePlatform::ApplicationBundle::main()
        .infoString(QStringLiteral("CFBundleShortVersionString"))
        .value_or(QStringLiteral("0"));
}

qint64 KestraneAPIClient::buildNumber()
{
    return parseBuildNumber(KestranePlatform::ApplicationBundle::main().infoString(QStringLiteral("CFBundleVersion")));
}

void KestraneAPIClient::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime KestraneAPIClient::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// ---- Session

QCoro::Task<std::optional<AuthSession>> KestraneAPIClient::savedSession()
{
    co_return co_await m_credentialStore->load();
}

QCoro::Task<std::optional<QString>> KestraneAPIClient::accountIdentifier()
{
    // The client may go while the keychain answers (the store outlives it):
    // its caller, about to use the client again, is stopped instead.
    const QPointer<KestraneAPIClient> self(this);
    const auto session = co_await m_credentialStore->load();
    if (!self)
        throw CancellationError();
    if (!session)
        co_return std::nullopt;
    co_return AuthSessionIdentity::accountID(session->token);
}

// ---- Building

APIRequest KestraneAPIClient::baseRequest(const QString& path, const QByteArray& method, bool requiresAuth) const
{
    const QUrl relative(path, QUrl::StrictMode);
    if (!relative.isValid())
        throw KestraneAPIError::invalidResponse();
    const QUrl url = m_baseURL.resolved(relative);
    if (!url.isValid() || url.isRelative())
        throw KestraneAPIError::invalidResponse();
    // Tokens and passwords travel only over https; plain http only to the
    // local service on this machine.
    if (!isSecureServiceURL(url))
        throw KestraneAPIError::serverMessage(
            QStringLiteral("The service address is not secure. Kestrane connects to it only over https."));
    // A bearer token never leaves the service root's origin.
    if (requiresAuth && !sameOrigin(url, m_baseURL))
        throw KestraneAPIError::invalidResponse();

    APIRequest request;
    request.url = url;
    request.method = method;
    request.timeout = m_requestTimeout;
    request.setHeader("Accept", "application/json");
    request.setHeader("X-Kestrane-Document-Evidence", "external-tool-result-v1");
    request.setHeader("X-Kestrane-Client", "kestrane-macos-native");
    request.setHeader("X-Kestrane-Client-Platform", "macos");
    request.setHeader("X-Kestrane-Client-Version", m_metadata.version.toUtf8());
    request.setHeader("X-Kestrane-Client-Build", m_metadata.build.toUtf8());
    return request;
}

QCoro::Task<APIRequest> KestraneAPIClient::makeRequest(QString path, QByteArray method, bool requiresAuth,
                                                       RequestContext context)
{
    APIRequest request = baseRequest(path, method, requiresAuth);
    if (!requiresAuth)
        co_return request;
    // The client may go while the keychain answers: the request then stops.
    const QPointer<KestraneAPIClient> self(this);
    const std::optional<QString> storedAccount = co_await accountIdentifier();
    if (!self)
        throw CancellationError();
    CaptureRequestScope::validate(context, storedAccount);
    const AuthSession session = co_await validSession(context);
    if (!self)
        throw CancellationError();
    // Catches a session that changed while it was being refreshed.
    CaptureRequestScope::validate(context, AuthSessionIdentity::accountID(session.token));
    request.setHeader("Authorization", "Bearer " + session.token.toUtf8());
    co_return request;
}

QCoro::Task<AuthSession> KestraneAPIClient::validSession(RequestContext context)
{
    const QPointer<KestraneAPIClient> self(this);
    const std::shared_ptr<CredentialStore> store = m_credentialStore;
    const auto stored = co_await store->load();
    if (!self)
        throw CancellationError();
    if (!stored)
        throw KestraneAPIError::missingAuthToken();
    if (!stored->refreshToken)
        co_return *stored;
    if (!stored->expiresAt || now().msecsTo(*stored->expiresAt) < refreshThresholdMs)
        co_return co_await refreshSession(context);
    co_return *stored;
}

QCoro::Task<AuthSession> KestraneAPIClient::refreshSession(RequestContext context)
{
    // The client may go while a refresh waits for the service or the keychain:
    // the lock and the store stay with the refresh, which goes on with the
    // client only while the client exists.
    const QPointer<KestraneAPIClient> self(this);
    const std::shared_ptr<AsyncMutex> lock = m_refreshLock;
    const std::shared_ptr<CredentialStore> store = m_credentialStore;
    auto refreshing = co_await lock->lock();
    if (!self)
        throw CancellationError();
    context.throwIfCancelled();
    const auto starting = co_await store->load();
    if (!self)
        throw CancellationError();
    if (!starting || !starting->refreshToken)
        throw KestraneAPIError::missingAuthToken();

    try {
        // Arguments are built first: g++ 12 may destroy a braced temporary
        // inside a co_await expression twice.
        RefreshRequest body{*starting->refreshToken};
        // The service spends the one-use refresh token when it reads the
        // request. Once sent, the exchange runs to its end whoever stops
        // waiting for it: cut short, the rotated session would be lost with
        // its answer, and the next refresh, refused, would sign the user out.
        // The caller's stop counts again once the new session is stored.
        const RequestContext exchange{std::stop_token(), context.boundAccountID};
        APIRequestOptions options = APIRequestOptions().withContext(exchange).withoutAuthorization().withoutAuthRetry();
        const AuthResponse answer = co_await request<AuthResponse>(QStringLiteral("/api/auth/refresh"), "POST",
                                                                   std::move(body), std::move(options));
        if (!self)
            throw CancellationError();
        if (!answer.token || answer.token->isEmpty())
            throw KestraneAPIError::serverMessage(noIDTokenMessage);
        const AuthSession fresh = makeAuthSession(*answer.token, answer.accessToken,
                                                  answer.refreshToken ? answer.refreshToken : starting->refreshToken,
                                                  answer.expiresIn, now());
        const auto swap = co_await store->saveIfUnchanged(*starting, fresh);
        context.throwIfCancelled();
        if (swap.written)
            co_return fresh;
        // Another refresh of the same account got there first (with a rotating
        // refresh token ours may even have been refused): its session is as
        // good as ours.
        if (swap.current && sameAccount(*swap.current, *starting))
            co_return *swap.current;
        // Signed out, or someone else signed in: that wins.
        throw CancellationError();
    } catch (const KestraneAPIError& error) {
        if (error.kind() != KestraneAPIError::Kind::httpError || error.statusCode() != 401)
            throw;
    }

    // The service refused the refresh token.
    const auto swap = co_await store->removeIfUnchanged(*starting);
    if (!swap.written && swap.current && sameAccount(*swap.current, *starting))
        co_return *swap.current;
    throw KestraneAPIError::missingAuthToken();
}

// ---- Sending

QCoro::Task<APIResponse> KestraneAPIClient::perform(APIRequest request, RequestContext context)
{
    co_return co_await send(std::move(request), std::nullopt, std::move(context));
}

QCoro::Task<APIResponse> KestraneAPIClient::performUpload(APIRequest request, QString filePath, RequestContext context)
{
    co_return co_await send(std::move(request), std::move(filePath), std::move(context));
}

QCoro::Task<APIResponse> KestraneAPIClient::send(APIRequest request, std::optional<QString> filePath,
                                                 RequestContext context)
{
    context.throwIfCancelled();
    for (int redirects = 0;; ++redirects) {
        QNetworkRequest networkRequest(request.url);
        // Redirects are followed here, so that a token never follows one to
        // another origin.
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto& [name, value] : request.headers)
            networkRequest.setRawHeader(name, value);

        std::unique_ptr<QFile> file;
        if (filePath) {
            auto body = std::make_unique<UploadBodyFile>(*filePath);
            if (!body->openToSend())
                throw NetworkTransportError(-1, QStringLiteral("The file could not be read."));
            file = std::move(body);
        }
        QNetworkReply* raw = nullptr;
        if (file)
            raw = m_session->sendCustomRequest(networkRequest, request.method, file.get());
        else if (request.body)
            raw = m_session->sendCustomRequest(networkRequest, request.method, *request.body);
        else
            raw = m_session->sendCustomRequest(networkRequest, request.method);
        const APIClientReply reply(raw);
        if (file)
            file.release()->setParent(raw);

        // The wait ends when the reply finishes, when the call is stopped or
        // when the transfer stalls. A reply still under way then is ended with
        // `reply`, at once (see APIClientReply).
        std::stop_source waitEnd;
        const std::stop_callback endOnStop(context.stopToken, [&waitEnd] { waitEnd.request_stop(); });

        // The transfer timeout: no byte moved either way for that long. Progress
        // comes for every few KiB, so it only notes the time; the timer, when
        // it fires, waits out what is left of the interval since then.
        const qint64 idleLimit = request.timeout.count();
        QElapsedTimer sinceProgress;
        sinceProgress.start();
        QTimer idle;
        idle.setSingleShot(true);
        QObject::connect(&idle, &QTimer::timeout, &idle, [&waitEnd, &idle, &sinceProgress, idleLimit] {
            const qint64 left = idleLimit - sinceProgress.elapsed();
            if (left > 0) {
                idle.start(static_cast<int>(left));
                return;
            }
            waitEnd.request_stop();
        });
        QObject::connect(raw, &QNetworkReply::downloadProgress, &idle, [&sinceProgress] { sinceProgress.start(); });
        QObject::connect(raw, &QNetworkReply::uploadProgress, &idle, [&sinceProgress] { sinceProgress.start(); });
        idle.start(static_cast<int>(idleLimit));

        try {
            co_await awaitReply(raw, waitEnd.get_token());
        } catch (const CancellationError&) {
            // The stop or the stall, told apart below.
        }
        idle.stop();
        context.throwIfCancelled();
        raw = reply.get();
        if (!raw->isFinished())
            throw KestraneAPIError::requestTimedOut();

        const QNetworkReply::NetworkError error = raw->error();
        if (isTransportFailure(error))
            throwTransportFailure(error, raw->errorString());
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            throw KestraneAPIError::invalidResponse();

        APIResponse response;
        response.statusCode = status.toInt();
        response.headers = raw->rawHeaderPairs();
        response.body = raw->readAll();
        response.url = raw->url();

        const auto location = response.header("Location");
        if (!isRedirect(response.statusCode) || !location)
            co_return response;
        const QUrl target = request.url.resolved(QUrl::fromEncoded(*location, QUrl::StrictMode));
        if (!target.isValid() || target.isRelative())
            co_return response;
        if (redirects >= maximumRedirects)
            throw NetworkTransportError(static_cast<int>(QNetworkReply::TooManyRedirectsError),
                                        QStringLiteral("Too many redirects."));
        const bool carriesSecrets = request.header("Authorization") || request.body || filePath;
        if ((request.url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))
            || (carriesSecrets && !isSecureServiceURL(target)))
            throw NetworkTransportError(static_cast<int>(QNetworkReply::InsecureRedirectError),
                                        QStringLiteral("The server redirected to an insecure address."));
        if (!sameOrigin(target, request.url))
            request.removeHeader("Authorization");
        if (response.statusCode == 303
            || ((response.statusCode == 301 || response.statusCode == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.reset();
            filePath.reset();
            request.removeHeader("Content-Type");
        }
        request.url = target;
    }
}

void KestraneAPIClient::validate(const APIResponse& response)
{
    if (response.statusCode >= 200 && response.statusCode <= 299)
        return;
    throw KestraneAPIError::httpError(response.statusCode,
                                      serverMessage(response.body).value_or(standardHTTPStatusText(response.statusCode)));
}

std::optional<QString> KestraneAPIClient::serverMessage(const QByteArray& data)
{
    Json body;
    try {
        body = parseJSON(data);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!body.is_object())
        return std::nullopt;
    if (auto text = firstNonEmptyString(body, {"detail", "message", "error"}))
        return text;
    const auto detail = body.find("detail");
    if (detail == body.end())
        return std::nullopt;
    if (detail->is_object())
        return firstNonEmptyString(*detail, {"message", "detail", "error"});
    if (detail->is_array() && !detail->empty()) {
        QStringList texts;
        for (const Json& element : *detail) {
            if (!element.is_object())
                return std::nullopt;
            if (auto text = firstNonEmptyString(element, {"message", "msg", "detail", "error"}))
                texts.append(*text);
        }
        if (!texts.isEmpty())
            return texts.join(QStringLiteral("; "));
    }
    return std::nullopt;
}

QCoro::Task<QByteArray> KestraneAPIClient::requestData(QString path, QByteArray method,
                                                       std::optional<QByteArray> jsonBody, APIRequestOptions options)
{
    APIRequest request = co_await makeRequest(path, method, options.requiresAuth, options.context);
    for (const auto& [name, value] : options.extraHeaders)
        request.setHeader(name, value);
    if (jsonBody) {
        request.body = *jsonBody;
        request.setHeader("Content-Type", "application/json");
    }
    const APIResponse response = co_await perform(std::move(request), options.context);
    if (response.statusCode == 401 && options.requiresAuth && options.canRetryAuth) {
        co_await refreshSession(options.context);
        options.canRetryAuth = false;
        co_return co_await requestData(std::move(path), std::move(method), std::move(jsonBody), std::move(options));
    }
    validate(response);
    co_return response.body;
}

} // namespace KestraneMac
