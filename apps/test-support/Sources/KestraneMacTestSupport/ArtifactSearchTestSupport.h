#pragma once

// The notes feeds' tests: the account's real document domain (and with it the
// search controllers) over the harness's API client, and the artifact list as
// a scripted loopback service answers it.

#include "MacAppModelTestSupport.h"

#include <KestraneMac/App/MacAppModelAdapters.h>
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Models/ArtifactListItem.h>
#include <KestraneMac/Models/ArtifactResponses.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneTestSupport/LoopbackHTTPServer.h>

#include <QStringList>
#include <QUrlQuery>
#include <QUuid>

#include <optional>
#include <vector>

namespace MacAppModelTestSupport {

// A finished capture still on this computer, made at `createdAt`.
inline KestraneMac::PendingCapture pendingCapture(const QString& title, KestraneMac::PendingCaptureStatus status,
                                                  const QDateTime& createdAt)
{
    KestraneMac::PendingCapture capture;
    capture.id = QUuid::createUuid();
    capture.title = title;
    capture.status = status;
    capture.createdAt = KestraneMac::CaptureQueueDate::from(createdAt);
    capture.updatedAt = capture.createdAt;
    return capture;
}

// The rows' ids, in order.
inline QStringList itemIDs(const std::vector<KestraneMac::ArtifactListItem>& items)
{
    QStringList ids;
    for (const auto& item : items)
        ids << item.id();
    return ids;
}

// Puts the account's real document domain, online, in place of the recording
// one (a ModelHarness configure step); answers it.
inline KestraneMac::ArtifactDocumentDomain* useRealDocumentDomain(KestraneMac::MacAppModel::Collaborators& c,
                                                                  ModelHarness& made)
{
    auto built = std::make_unique<KestraneMac::ArtifactDocumentDomain>(made.api.get(), c.vocabularyFiles,
                                                                      made.folder.filePath(QStringLiteral("Documents")));
    built->setConnectivity(true, true);
    KestraneMac::ArtifactDocumentDomain* domain = built.get();
    c.artifactDocuments = KestraneMac::documentDomainSessionOf(std::move(built));
    return domain;
}

// One page of the artifact list; a cursor announces a further page.
inline KestraneTestSupport::ScriptedResponse artifactListPage(const std::vector<KestraneMac::Artifact>& artifacts,
                                                              std::optional<QString> cursor = std::nullopt)
{
    KestraneMac::ArtifactListResponse page;
    page.artifacts = artifacts;
    page.cursor = cursor;
    page.hasMore = cursor.has_value();
    page.totalCount = static_cast<std::int64_t>(artifacts.size());
    return KestraneTestSupport::ScriptedResponse::json(200, KestraneFoundation::encodeJSONBytes(page));
}

// The query items of the artifact searches the server received, in order of arrival.
inline std::vector<QUrlQuery> artifactSearches(const KestraneTestSupport::LoopbackHTTPServer& server)
{
    std::vector<QUrlQuery> queries;
    for (const auto& request : server.requests("GET", QStringLiteral("/api/v3/artifacts")))
        queries.emplace_back(request.query);
    return queries;
}

} // namespace MacAppModelTestSupport
