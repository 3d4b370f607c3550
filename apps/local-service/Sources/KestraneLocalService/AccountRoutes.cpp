#include <KestraneLocalService/AccountChangeFeed.h>
#include <KestraneLocalService/AccountData.h>

#include <QSqlQuery>

namespace KestraneLocalService {

using namespace KestraneFoundation;
using Status = QHttpServerResponder::StatusCode;

namespace {

Json profileJSON(LocalService& service, const QString& userId)
{
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT user_id, email, name, avatar, organization_id, phone_number, device_phone_number, "
                       "device_phone_validated, phone_number_mode FROM user_profiles WHERE user_id = ?"),
        {userId});
    Json user = Json::object();
    if (!q.next())
        return user;
    user["userId"] = q.value(0).toString().toStdString();
    user["email"] = q.value(1).toString().toStdString();
    user["name"] = q.value(2).toString().toStdString();
    putIfPresent(user, "avatar", q.value(3));
    putIfPresent(user, "organizationId", q.value(4));
    putIfPresent(user, "phoneNumber", q.value(5));
    putIfPresent(user, "devicePhoneNumber", q.value(6));
    if (!q.value(7).isNull())
        user["devicePhoneValidated"] = q.value(7).toInt() != 0;
    putIfPresent(user, "phoneNumberMode", q.value(8));
    return user;
}

Json settingsJSON(LocalService& service, const QString& userId)
{
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT has_recording, save_capture_recordings, playback_capture_recordings, save_call_recordings "
                       "FROM user_settings WHERE user_id = ?"),
        {userId});
    Json settings = Json::object();
    if (q.next() && q.value(0).toInt() != 0) {
        Json recording = Json::object();
        const char* keys[] = {"saveCaptureRecordings", "playbackCaptureRecordings", "saveCallRecordings"};
        for (int i = 0; i < 3; ++i) {
            if (!q.value(i + 1).isNull())
                recording[keys[i]] = q.value(i + 1).toInt() != 0;
        }
        settings["recording"] = recording;
    }
    return Json{{"settings", settings}};
}

Json directoryJSON(LocalService& service, const AccountUser& user, const std::optional<QString>& search)
{
    QSqlQuery q = search
        ? service.database().run(QStringLiteral("SELECT user_id, name, email FROM directory_users WHERE organization_id = ? "
                                                "AND (instr(lower(name), lower(?)) > 0 OR instr(lower(email), lower(?)) > 0) "
                                                "ORDER BY name, user_id"),
                                 {user.organizationId, *search, *search})
        : service.database().run(
              QStringLiteral("SELECT user_id, name, email FROM directory_users WHERE organization_id = ? ORDER BY name, user_id"),
              {user.organizationId});
    Json users = Json::array();
    while (q.next())
        users.push_back({{"userId", q.value(0).toString().toStdString()},
                         {"name", q.value(1).toString().toStdString()},
                         {"email", q.value(2).toString().toStdString()}});
    const auto count = static_cast<qint64>(users.size());
    return Json{{"users", std::move(users)}, {"totalCount", count}};
}

Json organizationSelectionJSON(LocalService& service, const AccountUser& user)
{
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT o.active_project_id, o.active_project_unavailable, p.status, p.archived_at "
                       "FROM project_organization o LEFT JOIN projects p "
                       "ON p.project_id = o.active_project_id AND p.organization_id = ? WHERE o.user_id = ?"),
        {user.organizationId, user.userId});
    Json body = Json::object();
    bool unavailable = false;
    if (q.next() && !q.value(0).isNull()) {
        body["activeProjectId"] = q.value(0).toString().toStdString();
        // A project that is gone, archived or not active is not available to new captures.
        unavailable = q.value(1).toInt() != 0 || q.value(2).isNull() || !q.value(3).isNull()
            || q.value(2).toString() != QLatin1String("active");
    }
    body["activeProjectUnavailable"] = unavailable;
    return body;
}

// The user a control request names; controls are for tests on this machine only.
std::optional<QString> controlUser(LocalService& service, const Json& body)
{
    const auto userId = decodeMember<QString>(body, "userId", {});
    if (!service.database().scalar(QStringLiteral("SELECT 1 FROM user_profiles WHERE user_id = ?"), {userId}))
        return std::nullopt;
    return userId;
}

QVariant optionalFlag(const Json& object, const char* key)
{
    const auto flag = decodeOptionalMember<bool>(object, key, {});
    return flag ? QVariant(*flag ? 1 : 0) : QVariant(QMetaType(QMetaType::Int));
}

void registerAccountControls(LocalService& service)
{
    // PUT /__local/users/settings {userId, settings: {recording?: {three optional flags}}}
    service.route<>(QStringLiteral("/__local/users/settings"), QHttpServerRequest::Method::Put,
                    [&service](const QHttpServerRequest& request) {
                        try {
                            const Json body = parseJSON(request.body());
                            const auto userId = controlUser(service, body);
                            if (!userId)
                                return errorResponse(Status::NotFound, QStringLiteral("Unknown user."));
                            const Json settings = decodeMember<Json>(body, "settings", {});
                            const auto recording = decodeOptionalMember<Json>(settings, "recording", {});
                            const Json flags = recording.value_or(Json::object());
                            service.database().run(
                                QStringLiteral("UPDATE user_settings SET has_recording = ?, save_capture_recordings = ?, "
                                               "playback_capture_recordings = ?, save_call_recordings = ? WHERE user_id = ?"),
                                {recording ? 1 : 0, optionalFlag(flags, "saveCaptureRecordings"),
                                 optionalFlag(flags, "playbackCaptureRecordings"), optionalFlag(flags, "saveCallRecordings"),
                                 *userId});
                            publishAccountTopics(service, *userId, {QStringLiteral("access")});
                            return jsonResponse(serializeJSON(settingsJSON(service, *userId)));
                        } catch (const JSONDecodingError& e) {
                            return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
                        }
                    });

    // PATCH /__local/users/profile {userId, and any of the optional profile members; null clears}
    service.route<>(QStringLiteral("/__local/users/profile"), QHttpServerRequest::Method::Patch,
                    [&service](const QHttpServerRequest& request) {
                        try {
                            const Json body = parseJSON(request.body());
                            const auto userId = controlUser(service, body);
                            if (!userId)
                                return errorResponse(Status::NotFound, QStringLiteral("Unknown user."));
                            const std::pair<const char*, const char*> textColumns[] = {
                                {"avatar", "avatar"},
                                {"phoneNumber", "phone_number"},
                                {"devicePhoneNumber", "device_phone_number"},
                                {"phoneNumberMode", "phone_number_mode"},
                            };
                            for (const auto& [key, column] : textColumns) {
                                if (!body.contains(key))
                                    continue;
                                // Column names come from the fixed table above, never from the request.
                                service.database().run(QStringLiteral("UPDATE user_profiles SET %1 = ? WHERE user_id = ?")
                                                           .arg(QLatin1String(column)),
                                                       {nullableText(decodeOptionalMember<QString>(body, key, {})), *userId});
                            }
                            if (body.contains("devicePhoneValidated"))
                                service.database().run(
                                    QStringLiteral("UPDATE user_profiles SET device_phone_validated = ? WHERE user_id = ?"),
                                    {optionalFlag(body, "devicePhoneValidated"), *userId});
                            publishAccountTopics(service, *userId, {QStringLiteral("access")});
                            return jsonResponse(serializeJSON(Json{{"user", profileJSON(service, *userId)}}));
                        } catch (const JSONDecodingError& e) {
                            return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
                        }
                    });

    // PUT /__local/project-organization {userId, activeProjectId?, activeProjectUnavailable}
    service.route<>(QStringLiteral("/__local/project-organization"), QHttpServerRequest::Method::Put,
                    [&service](const QHttpServerRequest& request) {
                        try {
                            const Json body = parseJSON(request.body());
                            const auto userId = controlUser(service, body);
                            if (!userId)
                                return errorResponse(Status::NotFound, QStringLiteral("Unknown user."));
                            service.database().run(
                                QStringLiteral("UPDATE project_organization SET active_project_id = ?, "
                                               "active_project_unavailable = ? WHERE user_id = ?"),
                                {nullableText(decodeOptionalMember<QString>(body, "activeProjectId", {})),
                                 decodeMember<bool>(body, "activeProjectUnavailable", {}) ? 1 : 0, *userId});
                            publishAccountTopics(service, *userId, {QStringLiteral("access")});
                            return jsonResponse(R"({"success":true})");
                        } catch (const JSONDecodingError& e) {
                            return errorResponse(Status::BadRequest, QString::fromUtf8(e.what()));
                        }
                    });
}

} // namespace

// The signed-in user's account, the organisation directory and project
// selection, and with them the project, task and calendar groups.
void registerAccountRoutes(LocalService& service)
{
    ensureAccountSchema(service);

    userRoute<>(service, QStringLiteral("/api/v3/users/me"), QHttpServerRequest::Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    return jsonResponse(serializeJSON(Json{{"user", profileJSON(service, user.userId)}}));
                });

    userRoute<>(service, QStringLiteral("/api/v3/users/me/settings"), QHttpServerRequest::Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    return jsonResponse(serializeJSON(settingsJSON(service, user.userId)));
                });

    userRoute<>(service, QStringLiteral("/api/v3/users/directory"), QHttpServerRequest::Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    const QUrlQuery query = request.query();
                    std::optional<QString> search;
                    if (query.hasQueryItem(QStringLiteral("search"))) {
                        const QString text = query.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded);
                        if (!text.isEmpty())
                            search = text;
                    }
                    return jsonResponse(serializeJSON(directoryJSON(service, user, search)));
                });

    userRoute<>(service, QStringLiteral("/api/v3/project-organization"), QHttpServerRequest::Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    return jsonResponse(serializeJSON(organizationSelectionJSON(service, user)));
                });

    registerAccountControls(service);
    registerProjectRoutes(service);
    registerTaskRoutes(service);
    registerCalendarRoutes(service);
}

} // namespace KestraneLocalService
