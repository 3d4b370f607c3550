#pragma once

#include <KestraneMac/Models/SharedArtifactLink.h>

#include <KestraneFoundation/Cancellation.h>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <exception>

namespace KestraneMac {

class KestraneAPIClient;

// How creating a share link ends and what an incoming share link opens.
namespace ArtifactShareCoordinator {

// The words of a failure, or the offline fallback when the service could not
// be reached. Never a link.
ArtifactShareResult classify(const std::exception_ptr& error);

// Asks the service for the artifact's public link. Never fails: every error
// ends in a failure text or the offline fallback.
QCoro::Task<ArtifactShareResult> createShareLink(KestraneAPIClient& client, QString artifactID,
                                                 KestraneFoundation::RequestContext context = {});

// What a share link opens: the artifact inside the application when a user is
// signed in and the service names its target, else the public page. Never fails.
QCoro::Task<SharedArtifactLinkOutcome> resolve(KestraneAPIClient& client, bool signedIn, QString token, QUrl link,
                                               KestraneFoundation::RequestContext context = {});

} // namespace ArtifactShareCoordinator

} // namespace KestraneMac
