#pragma once

#include <KestraneMac/Networking/WebAuthenticationSession.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QRegularExpression>

#include <functional>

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

// Stands in for the user's browser on a consent page: opens it, follows its
// link with the given id ("allow" or "deny") and hands the redirect it ends
// with (the callback URL) to `deliver`, as the desktop's scheme handler would.
inline void followConsentPage(KestraneMac::WebAuthenticationSession& web, QNetworkAccessManager& network,
                              QString linkID, std::function<void(const QUrl&)> deliver)
{
    web.setOpener([&web, &network, linkID, deliver](const QUrl& page) {
        QNetworkReply* reply = network.get(QNetworkRequest(page));
        QObject::connect(reply, &QNetworkReply::finished, &web, [reply, page, linkID, deliver, &network, &web] {
            reply->deleteLater();
            const QString html = QString::fromUtf8(reply->readAll());
            const auto link = QRegularExpression(QStringLiteral("id=\"%1\" href=\"([^\"]*)\"").arg(linkID)).match(html);
            if (!link.hasMatch())
                return;
            QString href = link.captured(1);
            href.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            QNetworkRequest choice(page.resolved(QUrl::fromEncoded(href.toUtf8())));
            choice.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply* chosen = network.get(choice);
            QObject::connect(chosen, &QNetworkReply::finished, &web, [chosen, deliver] {
                chosen->deleteLater();
                deliver(QUrl::fromEncoded(chosen->rawHeader("Location")));
            });
        });
        return true;
    });
}

} // namespace GoogleSignInTestSupport
