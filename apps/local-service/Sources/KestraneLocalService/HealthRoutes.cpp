#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

namespace KestraneLocalService {

using namespace KestraneFoundation;

// GET /health, and the control endpoint tests use to make the next requests
// of a path fail: POST /__local/failures {method, path, status, body?, count?}.
void registerHealthRoutes(LocalService& service)
{
    service.route<>(QStringLiteral("/health"), QHttpServerRequest::Method::Get, [](const QHttpServerRequest&) {
        return jsonResponse(R"({"status":"ok"})");
    });

    service.http().route(QStringLiteral("/__local/failures"), QHttpServerRequest::Method::Post,
                         [&service](const QHttpServerRequest& request) {
                             try {
                                 const Json body = parseJSON(request.body());
                                 const auto method = decodeMember<QString>(body, "method", {});
                                 const auto path = decodeMember<QString>(body, "path", {});
                                 const auto status = decodeMember<int>(body, "status", {});
                                 const auto count = decodeOptionalMember<int>(body, "count", {}).value_or(1);
                                 const auto text = decodeOptionalMember<Json>(body, "body", {});
                                 const QByteArray bytes = text ? (text->is_string() ? QByteArray::fromStdString(text->get<std::string>())
                                                                                    : serializeJSON(*text))
                                                               : QByteArray(R"({"error":"injected failure"})");
                                 service.injectFailure(method.toUtf8(), path, status, bytes, count);
                                 return jsonResponse(R"({"success":true})");
                             } catch (const std::exception& e) {
                                 return errorResponse(QHttpServerResponder::StatusCode::BadRequest, QString::fromUtf8(e.what()));
                             }
                         });
}

} // namespace KestraneLocalService
