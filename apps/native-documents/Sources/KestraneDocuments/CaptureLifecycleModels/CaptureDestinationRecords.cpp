/*
 * Builds a new bind request from a destination already received, reusing its stored ids and the
 * selector found in its requirements, and throws the same contract error code for each reason it
 * cannot.
 */
#include <KestraneDocuments/CaptureLifecycleModels/CaptureDestinationRecords.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

namespace KestraneDocuments {

BindDestinationRequest DestinationResponse::requirementsRefreshRequest(const QUuid& operationID) const
{
    if (!active)
        throwContractInvalid("destination_requirements_selector");
    const auto selector = requirements.find(QStringLiteral("selector"));
    if (selector == requirements.end())
        throwContractInvalid("destination_requirements_selector");
    // An empty selector object passes this check; only a value of another kind gives null and is
    // refused.
    const DocumentJSON::Object* members = selector->second.objectValue();
    if (!members)
        throwContractInvalid("destination_requirements_selector");
    return BindDestinationRequest{operationID, definitionBindingId, projectId, connectionId, projectExternalLinkId,
                                  *members};
}

} // namespace KestraneDocuments
