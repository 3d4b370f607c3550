#include <KestraneMac/Documents/ArtifactDocumentDomain.h>

#include <KestraneMac/Networking/KestraneAPIError.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/JSONCoding.h>

namespace KestraneMac {

using KestraneDocuments::DocumentFailure;

namespace {

DocumentFailure artifactDocumentDomainClassifyService(const KestraneAPIError& error)
{
    switch (error.kind()) {
    case KestraneAPIError::Kind::httpError: {
        const qint64 status = error.statusCode();
        if (status == 401 || status == 403)
            return DocumentFailure::unauthorized;
        if (status == 404)
            return DocumentFailure::notFound;
        if (status == 409)
            return DocumentFailure::conflict;
        if (status == 429 || status >= 500)
            return DocumentFailure::retryable;
        return DocumentFailure::invalid;
    }
    case KestraneAPIError::Kind::serverMessage:
    case KestraneAPIError::Kind::invalidResponse:
    case KestraneAPIError::Kind::requestTimedOut:
        return DocumentFailure::retryable;
    case KestraneAPIError::Kind::missingAuthToken:
        return DocumentFailure::unauthorized;
    case KestraneAPIError::Kind::networkUnavailable:
        return DocumentFailure::offline;
    }
    return DocumentFailure::storage;
}

} // namespace

DocumentFailure ArtifactDocumentDomain::classify(std::exception_ptr error)
{
    if (!error)
        return DocumentFailure::storage;
    try {
        std::rethrow_exception(error);
    } catch (const KestraneDocuments::DocumentContractError& e) {
        return e.kind() == KestraneDocuments::DocumentContractError::Kind::corruptDurableWork ? DocumentFailure::storage
                                                                                            : DocumentFailure::invalid;
    } catch (const KestraneFoundation::JSONDecodingError&) {
        return DocumentFailure::invalid;
    } catch (const nlohmann::json::exception&) {
        // The JSON library's own errors (malformed text, a value of the wrong
        // type) are decoding errors too.
        return DocumentFailure::invalid;
    } catch (const KestraneAPIError& e) {
        return artifactDocumentDomainClassifyService(e);
    } catch (...) {
        return DocumentFailure::storage;
    }
}

} // namespace KestraneMac
