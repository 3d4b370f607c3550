// The account's document domain: its failure classification.
#include <KestraneMac/Documents/ArtifactDocumentDomain.h>
#include <KestraneMac/Networking/KestraneAPIError.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

#include <KestraneFoundation/AtomicFile.h>
#include <KestraneFoundation/Cancellation.h>
#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct ArtifactDocumentDomainClassifyCase {
    const char* name;
    std::exception_ptr error;
    KestraneDocuments::DocumentFailure expected;
};

} // namespace

TEST(ArtifactDocumentDomainClassify, MapsEveryErrorToOneFailureKind)
{
    using KestraneDocuments::DocumentContractError;
    using KestraneDocuments::DocumentFailure;
    using KestraneMac::KestraneAPIError;
    const auto http = [](int status) { return std::make_exception_ptr(KestraneAPIError::httpError(status, QStringLiteral("x"))); };
    const auto of = [](auto error) { return std::make_exception_ptr(error); };

    const ArtifactDocumentDomainClassifyCase cases[] = {
        {"corrupt durable work", of(DocumentContractError::corruptDurableWork()), DocumentFailure::storage},
        {"contract invalid", of(DocumentContractError::invalid("vocabulary_scope")), DocumentFailure::invalid},
        {"contract inactive", of(DocumentContractError::inactive()), DocumentFailure::invalid},
        {"operation collision", of(DocumentContractError::operationCollision()), DocumentFailure::invalid},
        {"decoding error", of(KestraneFoundation::JSONDecodingError("$.revision", "missing required member")),
         DocumentFailure::invalid},
        {"malformed JSON", [] {
             try {
                 KestraneFoundation::parseJSON(QByteArray("{oops"));
             } catch (...) {
                 return std::current_exception();
             }
             return std::exception_ptr();
         }(), DocumentFailure::invalid},
        {"401", http(401), DocumentFailure::unauthorized},
        {"403", http(403), DocumentFailure::unauthorized},
        {"404", http(404), DocumentFailure::notFound},
        {"409", http(409), DocumentFailure::conflict},
        {"429", http(429), DocumentFailure::retryable},
        {"500", http(500), DocumentFailure::retryable},
        {"503", http(503), DocumentFailure::retryable},
        {"400", http(400), DocumentFailure::invalid},
        {"402", http(402), DocumentFailure::invalid},
        {"405", http(405), DocumentFailure::invalid},
        {"408", http(408), DocumentFailure::invalid},
        {"410", http(410), DocumentFailure::invalid},
        {"422", http(422), DocumentFailure::invalid},
        {"499", http(499), DocumentFailure::invalid},
        {"302", http(302), DocumentFailure::invalid},
        {"server message", of(KestraneAPIError::serverMessage(QStringLiteral("busy"))), DocumentFailure::retryable},
        {"invalid response", of(KestraneAPIError::invalidResponse()), DocumentFailure::retryable},
        {"missing token", of(KestraneAPIError::missingAuthToken()), DocumentFailure::unauthorized},
        {"connection lost", of(KestraneAPIError::networkUnavailable()), DocumentFailure::offline},
        {"timed out", of(KestraneAPIError::requestTimedOut()), DocumentFailure::retryable},
        {"cancellation", of(KestraneFoundation::CancellationError()), DocumentFailure::storage},
        {"file system", of(KestraneFoundation::FileWriteError("no space left on device")), DocumentFailure::storage},
        {"transport passed through", of(KestraneMac::NetworkTransportError(6, QStringLiteral("TLS"))), DocumentFailure::storage},
        {"anything else", of(std::runtime_error("?")), DocumentFailure::storage},
        {"not an exception", of(42), DocumentFailure::storage},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error) << c.name;
        EXPECT_EQ(KestraneMac::ArtifactDocumentDomain::classify(c.error), c.expected) << c.name;
    }
}
