/*
 * Converts a document value between its state-and-data pair and JSON. Both writers hand one member
 * list to different sinks, one building a Json object and the other appending text, so members and
 * order agree. The rule tying state to data is enforced on reading, not on writing.
 */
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
    // The rule runs one way: "unanswered" with the number 5 fails, while "answered" with an
    // explicit null passes.
    if ((value.state == DocumentValueState::unanswered || value.state == DocumentValueState::notApplicable)
        && !value.data.isNull())
        throwContractInvalid("empty_value");
    return value;
}

namespace {

template <class Sink>
void writeValueMembers(const DocumentValue& value, Sink& o)
{
    o.member("state", value.state);
    o.member("data", value.data);
}

} // namespace

Json DocumentValue::toJSON() const
{
    return jsonObject([this](auto& o) { writeValueMembers(*this, o); });
}

void DocumentValue::appendJSON(std::string& out) const
{
    appendJSONObject(out, [this](auto& o) { writeValueMembers(*this, o); });
}

} // namespace KestraneDocuments
