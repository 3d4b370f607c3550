/*
 * Reads and writes one coverage record through a single field list shared by both directions, so
 * the JSON keys of the two cannot drift apart. Reading fills the members first and checks the
 * result afterwards; writing checks nothing.
 */
#include <KestraneDocuments/DocumentModels/DocumentSourceCoverage.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>
#include <KestraneDocuments/DocumentModels/RecordCoding.h>

namespace KestraneDocuments {

using namespace KestraneFoundation;

namespace {
auto coverageFields()
{
    using C = DocumentSourceCoverage;
    return std::tuple{field("sourceKind", &C::sourceKind), field("sourceId", &C::sourceId),
                      field("revision", &C::revision), field("offset", &C::offset).orDefault()};
}
} // namespace

DocumentSourceCoverage DocumentSourceCoverage::fromJSON(const Json& json, const JSONPath& path)
{
    auto coverage = decodeRecordFields<DocumentSourceCoverage>(json, path, coverageFields());
    // Zero passes for both numbers, but -1 in either, or an empty kind or identifier, rejects the
    // whole record.
    if (coverage.sourceKind.isEmpty() || coverage.sourceId.isEmpty() || coverage.revision < 0 || coverage.offset < 0)
        throwContractInvalid("coverage");
    return coverage;
}

Json DocumentSourceCoverage::toJSON() const
{
    return encodeRecordFields(*this, coverageFields());
}

} // namespace KestraneDocuments
