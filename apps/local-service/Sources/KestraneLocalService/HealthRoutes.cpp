#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

namespace KestraneLocalService {

using namespace KestraneFoundation;

// GET /health, and the control endpoint tests use to make the next requests
// of a path fail: POST /__local/failures {method?, path, status?, body?, delayMs?,
// hold?, drop?, count?, after?, handled?}; a path ending in "*" is a prefix, "after" lets
// that many matching requests through first, and "handled" lets the route do
// its work before its answer is replaced by the injected status (an answer lost
// on its way back). A held answer (the route's own, or
// the injected status) goes out only at POST /__local/failures/release, which
// sends every answer held so far.
void registerHealthRoutes(LocalService& service)
{
    service.route<>(QStringLiteral("/health"), QHttpServerRequest::Method::Get, [](const QHttpServerRequest&) {
        return jsonResponse(R"({"status":"ok"})");
    });

    service.http().route(QStringLiteral("/__local/failures"), QHttpServerRequest::Method::Delete,
                         [&service](const QHttpServerRequest&) {
                             service.clearInjectedFailures();
                             return jsonResponse(R"({"success":true})");
                         });

    service.http().route(QStringLiteral("/__local/failures/release"), QHttpServerRequest::Method::Post,
                         [&service](const QHttpServerRequest&) {
                             Json body = Json::object();
                             body["released"] = service.releaseHeldAnswers();
                             return jsonResponse(serializeJSON(body));
                         });

    service.http().route(QStringLiteral("/__local/failures"), QHttpServerRequest::Method::Post,
                         [&service](const QHttpServerRequest& request) {
                             try {
                                 const Json body = parseJSON(request.body());
                                 LocalService::InjectedFailure failure;
                                 failure.method = decodeOptionalMember<QString>(body, "method", {}).value_or(QString()).toUtf8();
                                 failure.path = decodeMember<QString>(body, "path", {});
                                 failure.status = decodeOptionalMember<int>(body, "status", {});
                                 failure.delayMs = decodeOptionalMember<int>(body, "delayMs", {}).value_or(0);
                                 failure.hold = decodeOptionalMember<bool>(body, "hold", {}).value_or(false);
                                 failure.drop = decodeOptionalMember<bool>(body, "drop", {}).value_or(false);
                                 failure.remaining = decodeOptionalMember<int>(body, "count", {}).value_or(1);
                                 failure.passing = decodeOptionalMember<int>(body, "after", {}).value_or(0);
                                 failure.handled = decodeOptionalMember<bool>(body, "handled", {}).value_or(false);
                                 const auto text = decodeOptionalMember<Json>(body, "body", {});
                                 failure.body = text ? (text->is_string() ? QByteArray::fromStdString(text->get<std::string>())
                                                                          : serializeJSON(*text))
                                                     : QByteArray(R"({"error":"injected failure"})");
                                 if (!failure.status && failure.delayMs <= 0 && !failure.hold && !failure.drop)
                                     throw std::invalid_argument("a status, a delay, a hold or a drop is required");
                                 if (failure.handled && !failure.status)
                                     throw std::invalid_argument("a handled request needs the status that replaces its answer");
                                 service.injectFailure(std::move(failure));
                                 return jsonResponse(R"({"success":true})");
                             } catch (const std::exception& e) {
                                 return errorResponse(QHttpServerResponder::StatusCode::BadRequest, QString::fromUtf8(e.what()));
                             }
                         });
}

} // namespace KestraneLocalService
