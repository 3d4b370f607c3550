/*
 * Takes the account id from a bearer token by cutting the header into its three dot-separated
 * parts, decoding the middle one and returning its "sub" member.
 */
#include <KestraneLocalService/RequestAccount.h>

#include <KestraneFoundation/JSONCoding.h>

namespace KestraneLocalService {

std::optional<QString> requestAccount(const QHttpServerRequest& request)
{
    const QByteArray header = request.value(QByteArrayLiteral("Authorization"));
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    // mid(7) drops the seven characters of "Bearer ", matched above with exact case and one space.
    const QList<QByteArray> parts = header.mid(7).split('.');
    if (parts.size() != 3)
        return std::nullopt;
    const auto payload = QByteArray::fromBase64Encoding(parts[1], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!payload)
        return std::nullopt;
    // Text that does not parse and a "sub" of another type both throw; callers get none for
    // either.
    try {
        const auto json = KestraneFoundation::parseJSON(*payload);
        const auto subject = KestraneFoundation::decodeOptionalMember<QString>(json, "sub", {});
        if (!subject || subject->isEmpty())
            return std::nullopt;
        return subject;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace KestraneLocalService
