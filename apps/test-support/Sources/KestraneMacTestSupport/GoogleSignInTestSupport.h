#pragma once

#include <KestraneMac/Networking/WebAuthenticationSession.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>

namespace GoogleSignInTestSupport {

// Stands in for the user's browser: asks for the provider's page and hands the
// redirect it answers with (the callback URL) to the waiting web session.
inline void followProviderRedirects(KestraneMac::WebAuthenticationSession& web, QNetworkAccessManager& network)
{
    web.setOpener([&web, &network](const QUrl& page) {
        QNetworkRequest request(page);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network.get(request);
        QObject::connect(reply, &QNetworkReply::finished, &web, [reply, &web] {
            web.deliverCallback(QUrl::fromEncoded(reply->rawHeader("Location")));
            reply->deleteLater();
        });
        return true;
    });
}

} // namespace GoogleSignInTestSupport
