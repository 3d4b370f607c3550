#pragma once

#include <KestraneDocuments/DocumentAPI/DocumentRequestOperation.h>

namespace KestraneMac {

class KestraneAPIClient;

// How the documents package reaches the service: it never builds URLs, hosts
// or credentials itself; the account's document domain hands it these
// operations over the application's API client.
namespace DocumentTransport {

// Every call goes straight to the client's documentRequest with the same
// values; its answer or its error comes back unchanged. A client that is gone
// makes every call fail with CancellationError.
KestraneDocuments::DocumentRequestOperation requestOperation(KestraneAPIClient* client);
} // namespace DocumentTransport

} // namespace KestraneMac
