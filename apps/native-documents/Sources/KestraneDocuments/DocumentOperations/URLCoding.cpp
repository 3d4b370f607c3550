/*
 * Converts URLs to and from JSON strings, reporting bad input against its JSON path.
 */
#include <KestraneDocuments/DocumentOperations/URLCoding.h>

namespace KestraneDocuments {

using namespace KestraneFoundation;

Json URLCoder::encode(const QUrl& url) const
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

QUrl URLCoder::decode(const Json& json, const JSONPath& path) const
{
    if (!json.is_string())
        throwJSONTypeMismatch(path, "URL string", json);
    // This borrows the string held by json, which the type check above makes possible.
    const auto& text = json.get_ref<const std::string&>();
    // Strict mode rejects malformed text that Qt's default tolerant mode would try to repair.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid())
        throwJSONError(path, "malformed URL");
    return url;
}

} // namespace KestraneDocuments
