#pragma once

#include <KestraneDocuments/ArtifactEvents/ArtifactEventStream.h>

#include <KestraneFoundation/HTTPByteStream.h>

class QNetworkAccessManager;

namespace KestraneMac {

class KestraneAPIClient;
struct APIRequest;

// A built service request as a byte-stream request: the request's timeout
// becomes the stream's idle timeout.
KestraneFoundation::HTTPStreamRequest streamRequest(const APIRequest& request);

// The request operation of artifact change feeds: each call binds the request
// to the given account and builds it as artifactEventRequest does. The client
// must outlive the operation's calls.
KestraneDocuments::ArtifactEventRequestOperation artifactEventRequestOperation(KestraneAPIClient* client);

// One artifact's change feed for the account over the client and the session.
KestraneDocuments::ArtifactEventStream artifactEventStream(KestraneAPIClient* client, QNetworkAccessManager* session,
                                                           QString accountID, QString artifactID);

} // namespace KestraneMac
