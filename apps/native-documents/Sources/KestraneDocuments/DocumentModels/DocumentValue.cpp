#include <KestraneDocuments/DocumentModels/DocumentValue.h>

#include <KestraneDocuments/DocumentModels/DocumentContractError.h>

namespace KestraneDocuments {

using namespace KestraneFoundation;

const DocumentValue DocumentValue::unanswered{DocumentValueState::unanswered, DocumentJSON::null()};

DocumentValue DocumentValue::fromJSON(const Json& json, const JSONPath& path)
{
    if (!json.is_object())
        throwJSONTypeMismatch(path, "object", json);
    DocumentValue value;
    value.state = decodeMember<DocumentValueState>(json, "state", path);
    // "data" must be present; an explicit null is the null value.
    const auto it = json.find("data");
    if (it == json.end())
        throwJSONError(path.member("data"), "missing required member");
    value.data = DocumentJSON::fromJSON(*it, path.member("data"));
    if ((value.state == DocumentValueState::unanswered || value.state == DocumentValueState::notApplicable)
        && !value.data.isNull())
        throwContractInvalid("empty_value");
    return value;
}

Json DocumentValue::toJSON() const
{
    Json object = Json::object();
    object["state"] = wireString(state);
    object["data"] = data.toJSON();
    return object;
}

} // namespace KestraneDocuments
