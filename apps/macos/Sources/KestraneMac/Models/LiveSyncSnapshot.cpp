#include <KestraneMac/Models/LiveSyncSnapshot.h>

namespace KestraneMac {

using KestraneFoundation::Json;
using KestraneFoundation::JSONPath;

Json StringSetCoder::encode(const std::set<QString>& values) const
{
    Json array = Json::array();
    for (const QString& value : values)
        array.push_back(value.toStdString());
    return array;
}

std::set<QString> StringSetCoder::decode(const Json& json, const JSONPath& path) const
{
    if (!json.is_array())
        KestraneFoundation::throwJSONTypeMismatch(path, "array", json);
    std::set<QString> values;
    for (std::size_t i = 0; i < json.size(); ++i)
        values.insert(KestraneFoundation::decodeJSON<QString>(json[i], path.index(i)));
    return values;
}

} // namespace KestraneMac
