/*
 * Converts receipts to and from their journal form through one table of kind names. Writing goes
 * from the active alternative to its name; reading goes from the object's single key to an index
 * and from there to the record type.
 */
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>

#include <array>
#include <optional>

namespace KestraneDocuments {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

namespace {

// Must follow the order of Kind and Record. One name too many fails to compile, but a missing one
// leaves a null entry at the end.
constexpr std::array<const char*, std::variant_size_v<CaptureLifecycleReceipt::Record>> kindNames{
    "capture", "action", "captureProject", "session", "input", "destination", "submission", "publication",
};

template <std::size_t I = 0>
CaptureLifecycleReceipt decodeRecord(std::size_t index, const Json& value, const JSONPath& path)
{
    if constexpr (I < std::variant_size_v<CaptureLifecycleReceipt::Record>) {
        if (index == I) {
            using R = std::variant_alternative_t<I, CaptureLifecycleReceipt::Record>;
            return CaptureLifecycleReceipt(KestraneFoundation::decodeMember<R>(value, "_0", path));
        }
        return decodeRecord<I + 1>(index, value, path);
    } else {
        KestraneFoundation::throwJSONError(path, "unknown receipt kind");
    }
}

} // namespace

const char* CaptureLifecycleReceipt::kindName(Kind kind)
{
    return kindNames[static_cast<std::size_t>(kind)];
}

Json CaptureLifecycleReceipt::toJSON() const
{
    Json wrapper = Json::object();
    wrapper["_0"] = std::visit([](const auto& r) { return KestraneFoundation::encodeJSON(r); }, m_record);
    Json object = Json::object();
    object[kindName(kind())] = std::move(wrapper);
    return object;
}

CaptureLifecycleReceipt CaptureLifecycleReceipt::fromJSON(const Json& json, const JSONPath& path)
{
    const std::size_t found = KestraneFoundation::singleCaseKeyIndex(json, kindNames, path);
    const char* name = kindNames[found];
    return decodeRecord(found, json.at(name), path.member(name));
}

} // namespace KestraneDocuments
