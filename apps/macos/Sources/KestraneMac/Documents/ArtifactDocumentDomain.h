#pragma once

#include <KestraneDocuments/DocumentRepository/DocumentFailure.h>

#include <exception>

namespace KestraneMac {

// The signed-in account's entry to the documents package.
class ArtifactDocumentDomain {
public:
    // The failure kind of any error, given to every component the domain
    // builds: contract and decoding errors are invalid, service errors go by
    // their status or kind, and anything else (file-system errors of the
    // document storage, cancellation, transport errors the client passes
    // through) is storage. Pure; callable from any thread.
    static KestraneDocuments::DocumentFailure classify(std::exception_ptr error);
};

} // namespace KestraneMac
