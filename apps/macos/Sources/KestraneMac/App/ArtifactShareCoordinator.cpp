/*
 * Maps the ends of two share requests, creating a public link and opening an incoming one, to
 * result values, so that failures reach callers as values rather than exceptions.
 * createShareLink() hands what it caught to classify(), which separates an unreachable service
 * from an error worth showing in words. resolve() does not classify: a failure there falls through
 * to the public page.
 */
#include <KestraneMac/App/ArtifactShareCoordinator.h>

#include <KestraneMac/Models/ArtifactSharing.h>
#include <KestraneMac/Models/RecordCoding.h>
#include <KestraneMac/Networking/KestraneAPIClient.h>
#include <KestraneMac/Models/KestraneAPIError.h>

#include <QNetworkReply>

namespace KestraneMac::ArtifactShareCoordinator {

namespace {

// Transport failures that mean the service could not be reached.
bool meansOffline(int code)
{
    switch (static_cast<QNetworkReply::NetworkError>(code)) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        // Codes not listed, such as a failed TLS handshake, are shown with their own description
        // instead.
        return true;
    default:
        return false;
    }
}

} // namespace

ArtifactShareResult classify(const std::exception_ptr& error)
{
    // Rethrowing lets the handlers sort the error by type. The pointer must not be null, and the
    // std::exception handler has to stay below the two specific ones, as it would also catch types
    // derived from it.
    try {
        std::rethrow_exception(error);
    } catch (const KestraneAPIError& e) {
        switch (e.kind()) {
        case KestraneAPIError::Kind::networkUnavailable:
        case KestraneAPIError::Kind::requestTimedOut:
            return ArtifactShareResult::offlineFallback();
        default:
            return ArtifactShareResult::failure(e.errorDescription());
        }
    } catch (const NetworkTransportError& e) {
        if (meansOffline(e.code()))
            return ArtifactShareResult::offlineFallback();
        return ArtifactShareResult::failure(e.description());
    } catch (const std::exception& e) {
        return ArtifactShareResult::failure(QString::fromUtf8(e.what()));
    } catch (...) {
        return ArtifactShareResult::failure(QStringLiteral("Unable to create a share link."));
    }
}

QCoro::Task<ArtifactShareResult> createShareLink(KestraneAPIClient& client, QString artifactID,
                                                 KestraneFoundation::RequestContext context)
{
    std::exception_ptr failure;
    try {
        const ArtifactShareLinkResponse answer = co_await client.createArtifactShareLink(std::move(artifactID), context);
        // An answer whose text makes no URL is a failure in words, not the offline fallback, since
        // the service did reply.
        if (const auto url = makeURL(answer.shareUrl))
            co_return ArtifactShareResult::link(*url);
        co_return ArtifactShareResult::failure(QStringLiteral("Unable to create a share link."));
    } catch (...) {
        failure = std::current_exception();
    }
    co_return classify(failure);
}

QCoro::Task<SharedArtifactLinkOutcome> resolve(KestraneAPIClient& client, bool signedIn, QString token, QUrl link,
                                               KestraneFoundation::RequestContext context)
{
    // Without a session no request is made and the token stays unused.
    if (!signedIn)
        co_return SharedArtifactLinkOutcome::openPublicPage(link);
    try {
        const ArtifactShareTargetResponse target = co_await client.resolveArtifactShareTarget(std::move(token), context);
        co_return SharedArtifactLinkOutcome::openArtifact(target.artifactId);
    } catch (...) {
        // Whatever went wrong (an expired token included), the browser can still show the page.
    }
    co_return SharedArtifactLinkOutcome::openPublicPage(link);
}

} // namespace KestraneMac::ArtifactShareCoordinator
