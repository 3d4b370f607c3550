/*
 * Registers the HTTP routes of the telephony part of the local service and holds the handlers
 * behind them. Account routes get their user from userRoute and act on that user's line, calls and
 * contacts, while the /__local/ control routes take a userId from the request and set up or
 * inspect the same state. Both sides meet only in the database and TelephonyStore, so a call
 * parked through a control route is what the pending, bridge-ready and call-reject routes then
 * work on. Handlers refuse a request by throwing RouteError inside guarded. The schema has to
 * exist before a handler runs, so registration creates it first.
 */
#include <KestraneLocalService/AccountData.h>
#include <KestraneLocalService/ArtifactStore.h>
#include <KestraneLocalService/TelephonyStore.h>

#include <QSqlQuery>

namespace KestraneLocalService {

using namespace KestraneFoundation;
using Status = QHttpServerResponder::StatusCode;

namespace {

// The device id of a telephony query, required.
QString telephonyDeviceQuery(const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    // A missing platform reads as an empty string and is refused like a wrong one.
    if (query.queryItemValue(QStringLiteral("platform")) != QLatin1String("desktop"))
        throw RouteError(Status::BadRequest, QStringLiteral("platform must be desktop."));
    // FullyDecoded matters for ids holding escaped characters: "a%25b" arrives as "a%b", where the
    // default decoding would keep the "%25". A plus sign stays a plus sign.
    const QString device = query.queryItemValue(QStringLiteral("deviceId"), QUrl::FullyDecoded);
    if (device.isEmpty())
        throw RouteError(Status::BadRequest, QStringLiteral("deviceId is required."));
    return device;
}

// Reads a string member and answers 400 when it is empty, so callers can rely on a non-empty
// result. The bridge handler depends on that when it compares attempt ids.
QString telephonyRequiredText(const Json& body, const char* key)
{
    const auto text = decodeMember<QString>(body, key, {});
    if (text.isEmpty())
        throw RouteError(Status::BadRequest, QStringLiteral("%1 is required.").arg(QLatin1String(key)));
    return text;
}

// Builds the readiness answer from the user's line row. The row must exist already: the readiness
// route calls ensureLine beforehand and the line control does so through telephonyControlUser. SQL
// NULL means not stated, and such a member is left out instead of being sent as false. A row with
// ready 1, inbound_ready 0 and the other two NULL gives {"ready": true, "inboundReady": false}.
Json telephonyReadinessJSON(LocalService& service, const QString& userId)
{
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT ready, inbound_ready, outbound_ready, issues_json FROM telephony_lines WHERE user_id = ?"), {userId});
    Json readiness = Json::object();
    q.next();
    readiness["ready"] = q.value(0).toInt() != 0;
    if (!q.value(1).isNull())
        readiness["inboundReady"] = q.value(1).toInt() != 0;
    if (!q.value(2).isNull())
        readiness["outboundReady"] = q.value(2).toInt() != 0;
    if (!q.value(3).isNull())
        readiness["issues"] = parseJSON(q.value(3).toByteArray());
    return readiness;
}

Json telephonySuccess(const char* message) { return Json{{"success", true}, {"message", message}}; }

// Serves both the PUT and the DELETE of desktop presence, told apart by withdraw. The body has to
// agree with the verb: "ready" when announcing, "not_ready" when withdrawing, anything else is a
// 400 before the table or the log is touched.
QHttpServerResponse telephonyPresence(LocalService& service, const AccountUser& user, const Json& body, bool withdraw)
{
    TelephonyStore store(service);
    const QString device = telephonyRequiredText(body, "deviceId");
    const auto version = decodeMember<QString>(body, "appVersion", {});
    const auto build = decodeMember<std::int64_t>(body, "buildNumber", {});
    const auto readiness = decodeMember<QString>(body, "readinessState", {});
    if (readiness != (withdraw ? QLatin1String("not_ready") : QLatin1String("ready")))
        throw RouteError(Status::BadRequest, QStringLiteral("Unexpected readinessState."));
    // A withdrawal writes a row as well, with readiness_state "not_ready" and a fresh time,
    // instead of deleting one, so the last word from the device stays on record.
    service.database().run(QStringLiteral("INSERT OR REPLACE INTO telephony_presence (user_id, device_id, app_version, "
                                          "build_number, readiness_state, updated_at) VALUES (?, ?, ?, ?, ?, ?)"),
                           {user.userId, device, version, qint64(build), readiness, nowText()});
    store.record(user.userId, withdraw ? QStringLiteral("presence-withdrawn") : QStringLiteral("presence"), body);
    return jsonAnswer(telephonySuccess(withdraw ? "Presence withdrawn" : "Presence updated"));
}

// Lets one bridge attempt claim a parked call and starts its transfer. The first attempt moves the
// call from "parked" to "bridging" and leaves its id there. The same id again gets a success
// without a second transfer, and a different id gets 409.
QHttpServerResponse telephonyBridgeReady(LocalService& service, const AccountUser& user, const Json& body)
{
    TelephonyStore store(service);
    const QString id = telephonyRequiredText(body, "callControlId");
    const QString attempt = telephonyRequiredText(body, "bridgeAttemptId");
    if (decodeMember<QString>(body, "platform", {}) != QLatin1String("web")
        || decodeMember<QString>(body, "device", {}) != QLatin1String("web"))
        throw RouteError(Status::BadRequest, QStringLiteral("platform and device must be web."));
    // Logged before the lookup, so attempts that end in 404 or 409 show up in the request log too.
    store.record(user.userId, QStringLiteral("bridge-ready"), body);
    const auto parked = store.parkedCall(user.userId, id);
    if (!parked)
        throw RouteError(Status::NotFound, QStringLiteral("No such parked call."));
    const QString state = QString::fromStdString(parked->at("state").get<std::string>());
    // An unclaimed call yields an empty string here. The attempt id was required to be non-empty,
    // so the two cannot match by accident.
    const QString claimedBy = QString::fromStdString(parked->value("bridgeAttemptId", std::string()));
    // A replay of the same attempt is answered alike and transfers nothing twice.
    if (claimedBy == attempt)
        return jsonAnswer(telephonySuccess("Bridge already under way"));
    // This test has to follow the replay check: a repeated attempt finds the call already in
    // "bridging" and would otherwise be refused with 409.
    if (state != QLatin1String("parked"))
        throw RouteError(Status::Conflict, QStringLiteral("The call is no longer waiting."));
    // The claim is stored before the transfer starts, so a replay arriving afterwards finds its
    // own attempt id. The statement filters by call id alone; that the call belongs to this user
    // was settled by parkedCall above.
    service.database().run(QStringLiteral("UPDATE telephony_parked_calls SET state = 'bridging', bridge_attempt_id = ? "
                                          "WHERE call_control_id = ?"),
                           {attempt, id});
    telephonyStartTransfer(service, user.userId, id);
    return jsonAnswer(telephonySuccess("Bridge started"));
}

// Turns a call down, whether it is still in the parked table or already a call of its own. The
// parked table is asked first; only when it has no match is the id looked up among the calls and
// the peer side hung up.
QHttpServerResponse telephonyReject(LocalService& service, const AccountUser& user, const Json& body)
{
    TelephonyStore store(service);
    const QString id = telephonyRequiredText(body, "callControlId");
    const QString intent = decodeMember<QString>(body, "intent", {});
    const auto attempt = decodeOptionalMember<QString>(body, "bridgeAttemptId", {});
    if (intent != QLatin1String("decline") && intent != QLatin1String("abort_bridge"))
        throw RouteError(Status::BadRequest, QStringLiteral("intent must be decline or abort_bridge."));
    // An abort has to say which attempt it ends, since the ownership check below can only compare
    // an id that was given. A decline may leave it out.
    if (intent == QLatin1String("abort_bridge") && !attempt)
        throw RouteError(Status::BadRequest, QStringLiteral("abort_bridge names its bridgeAttemptId."));
    store.record(user.userId, QStringLiteral("call-reject"), body);
    if (const auto parked = store.parkedCall(user.userId, id)) {
        // Once the call has left "parked", a given attempt id must be the one that claimed it.
        // With attempt "A" bridging, an abort naming "B" gets 409 and one naming "A" releases the
        // call. While the call is still parked nobody holds it, so a differing id does no harm,
        // and a decline without an id skips the check.
        if (attempt && parked->value("bridgeAttemptId", std::string()) != attempt->toStdString()
            && parked->at("state") != "parked")
            throw RouteError(Status::Conflict, QStringLiteral("Another attempt holds the call."));
        store.setParkedState(id, QStringLiteral("rejected"));
        return jsonAnswer(telephonySuccess("Call released"));
    }
    const auto call = store.callByAnyId(id);
    // callByAnyId is not given the user, so ownership is checked here. A call of another account
    // gets the same 404 as an unknown one, which does not reveal that it exists.
    if (!call || call->value("userId", std::string()) != user.userId.toStdString())
        throw RouteError(Status::NotFound, QStringLiteral("No such call."));
    // The hang-up uses the call's own callControlId and not the id from the body, because the
    // lookup may have matched on a different id of the call.
    telephonyPeerHangUp(service, QString::fromStdString(call->at("callControlId").get<std::string>()), QStringLiteral("rejected"));
    return jsonAnswer(telephonySuccess("Call declined"));
}

// Switches the AI flag of a call by loading its JSON, changing the one member and saving the whole
// object back, so its other members are kept. Calls of other accounts are answered with 404, as in
// telephonyReject.
QHttpServerResponse telephonySetAI(LocalService& service, const AccountUser& user, const Json& body)
{
    TelephonyStore store(service);
    const QString id = telephonyRequiredText(body, "callControlId");
    const bool enabled = decodeMember<bool>(body, "aiEnabled", {});
    store.record(user.userId, QStringLiteral("set-ai"), body);
    auto call = store.callByAnyId(id);
    if (!call || call->value("userId", std::string()) != user.userId.toStdString())
        throw RouteError(Status::NotFound, QStringLiteral("No such call."));
    (*call)["aiEnabled"] = enabled;
    store.saveCall(user.userId, *call);
    return jsonAnswer(telephonySuccess(enabled ? "AI on" : "AI off"));
}

QHttpServerResponse telephonyContacts(LocalService& service, const AccountUser& user, const QHttpServerRequest& request)
{
    TelephonyStore(service).ensureLine(user.userId);
    QString error;
    // A page that cannot be read comes back empty with the reason in error, which becomes the text
    // of the 400.
    const auto page = pageRequest(request.query(), &error, 200);
    if (!page)
        throw RouteError(Status::BadRequest, error);
    auto& db = service.database();
    // The total counts all contacts of the user, not those on the page: with 450 contacts, limit
    // 100 and offset 400 the page holds 50 while the total stays 450. COUNT(*) gives a row even
    // when there are no contacts, hence the dereference without a test.
    const qint64 total = db.scalar(QStringLiteral("SELECT COUNT(*) FROM telephony_contacts WHERE user_id = ?"), {user.userId})
                             ->toLongLong();
    // Ordering by seq keeps successive pages consistent; without an order, LIMIT and OFFSET could
    // repeat or skip contacts.
    QSqlQuery q = db.run(QStringLiteral("SELECT contact_json FROM telephony_contacts WHERE user_id = ? ORDER BY seq LIMIT ? OFFSET ?"),
                         {user.userId, page->limit, page->offset});
    Json contacts = Json::array();
    while (q.next())
        contacts.push_back(parseJSON(q.value(0).toByteArray()));
    return jsonAnswer(pageJSON("contacts", std::move(contacts), *page, total));
}

// The account a control names; 404 otherwise.
QString telephonyControlUser(LocalService& service, const Json& body)
{
    const auto userId = decodeMember<QString>(body, "userId", {});
    if (!service.database().scalar(QStringLiteral("SELECT 1 FROM user_profiles WHERE user_id = ?"), {userId}))
        throw RouteError(Status::NotFound, QStringLiteral("Unknown user."));
    // The user is checked first, so that no line is set up for an unknown account. The controls
    // then rely on the line row being there: an UPDATE that matches no row changes nothing and
    // reports no error.
    TelephonyStore(service).ensureLine(userId);
    return userId;
}

// POST /__local/telephony/line {userId, phoneNumber?, routingAppSipSubdomain?, ready?,
// inboundReady?, outboundReady?, issues?}: a member given (null included) replaces the line's.
QHttpServerResponse telephonyLineControl(LocalService& service, const Json& body)
{
    const QString userId = telephonyControlUser(service, body);
    auto& db = service.database();
    const std::pair<const char*, const char*> texts[] = {{"phoneNumber", "phone_number"},
                                                         {"routingAppSipSubdomain", "routing_subdomain"}};
    for (const auto& [key, column] : texts) {
        // contains separates a member that was left out, which keeps the column, from one given as
        // null, which clears it.
        if (body.contains(key))
            // Column names come from the fixed table above, never from the request.
            db.run(QStringLiteral("UPDATE telephony_lines SET %1 = ? WHERE user_id = ?").arg(QLatin1String(column)),
                   {nullableText(decodeOptionalMember<QString>(body, key, {})), userId});
    }
    const std::pair<const char*, const char*> flags[] = {
        {"ready", "ready"}, {"inboundReady", "inbound_ready"}, {"outboundReady", "outbound_ready"}};
    for (const auto& [key, column] : flags) {
        if (!body.contains(key))
            continue;
        const auto flag = decodeOptionalMember<bool>(body, key, {});
        // ready has no unstated form, because the readiness answer includes it in every case, so
        // null is refused here while the other two flags accept it. The string_view makes this a
        // comparison of characters; comparing the bare pointers would not be reliable.
        if (!flag && std::string_view(key) == "ready")
            throw RouteError(Status::BadRequest, QStringLiteral("ready cannot be cleared."));
        // The typed null QVariant is bound as SQL NULL. So inboundReady false stores 0 and is
        // answered as false, while inboundReady null stores NULL and drops the member from the
        // answer.
        db.run(QStringLiteral("UPDATE telephony_lines SET %1 = ? WHERE user_id = ?").arg(QLatin1String(column)),
               {flag ? QVariant(*flag ? 1 : 0) : QVariant(QMetaType(QMetaType::Int)), userId});
    }
    if (body.contains("issues")) {
        // Decoding to a list of strings checks the shape and tells null from a list; the text
        // stored is serialized from the body's own member. An empty list is stored as a list, not
        // as NULL.
        const auto issues = decodeOptionalMember<std::vector<QString>>(body, "issues", {});
        db.run(QStringLiteral("UPDATE telephony_lines SET issues_json = ? WHERE user_id = ?"),
               {issues ? QVariant(QString::fromUtf8(serializeJSON(body.at("issues")))) : QVariant(QMetaType(QMetaType::QString)),
                userId});
    }
    // Read back from the table, so the answer shows the whole readiness after the change,
    // including flags this request did not mention.
    return jsonAnswer(telephonyReadinessJSON(service, userId));
}

} // namespace

// Called once the service exists. The handlers capture service by reference, so it has to outlive
// the routes registered here.
void registerTelephonyRoutes(LocalService& service)
{
    using Method = QHttpServerRequest::Method;
    TelephonyStore::ensureSchema(service);

    userRoute<>(service, QStringLiteral("/telnyx/user-token"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return guarded([&] {
                        const QString device = telephonyDeviceQuery(request);
                        // Only the exact text "true" passes; "1" or "True" is a 400, as is leaving
                        // v3 out.
                        if (request.query().queryItemValue(QStringLiteral("v3")) != QLatin1String("true"))
                            throw RouteError(Status::BadRequest, QStringLiteral("v3 must be true."));
                        TelephonyStore store(service);
                        // The log keeps the device, never the login.
                        store.record(user.userId, QStringLiteral("credentials"), Json{{"deviceId", device.toStdString()}});
                        return jsonAnswer(store.credentials(user.userId, device));
                    });
                });
    userRoute<>(service, QStringLiteral("/api/v3/telnyx/readiness"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return guarded([&] {
                        const QString device = telephonyDeviceQuery(request);
                        TelephonyStore store(service);
                        // Has to come before telephonyReadinessJSON, which reads the line row
                        // without checking that there is one.
                        store.ensureLine(user.userId);
                        store.record(user.userId, QStringLiteral("readiness"), Json{{"deviceId", device.toStdString()}});
                        return jsonAnswer(telephonyReadinessJSON(service, user.userId));
                    });
                });
    userRoute<>(service, QStringLiteral("/api/v3/calls/pending"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest&) {
                    // Lists just the calls nobody has claimed. One that has moved on to
                    // "bridging", "rejected" or "gone" no longer appears, and the rest come in seq
                    // order.
                    QSqlQuery q = service.database().run(
                        QStringLiteral("SELECT call_control_id, from_number, to_number, created_at FROM telephony_parked_calls "
                                       "WHERE user_id = ? AND state = 'parked' ORDER BY seq"),
                        {user.userId});
                    Json calls = Json::array();
                    while (q.next()) {
                        Json call{{"callControlId", q.value(0).toString().toStdString()}};
                        putIfPresent(call, "from", q.value(1));
                        putIfPresent(call, "to", q.value(2));
                        call["createdAt"] = q.value(3).toString().toStdString();
                        calls.push_back(std::move(call));
                    }
                    return jsonAnswer(Json{{"calls", std::move(calls)}});
                });
    userRoute<>(service, QStringLiteral("/api/v3/push/bridge-ready"), Method::Post,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return guarded([&] { return telephonyBridgeReady(service, user, requestObject(request)); });
                });
    userRoute<>(service, QStringLiteral("/api/v3/push/call-reject"), Method::Post,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return guarded([&] { return telephonyReject(service, user, requestObject(request)); });
                });
    userRoute<>(service, QStringLiteral("/telnyx/call-control/set-ai"), Method::Post,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return guarded([&] { return telephonySetAI(service, user, requestObject(request)); });
                });
    userRoute<>(service, QStringLiteral("/api/v3/telephony/desktop-presence"), Method::Put,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return guarded([&] { return telephonyPresence(service, user, requestObject(request), false); });
                });
    // Unlike many DELETE requests this one needs a JSON body, carrying the deviceId and the
    // readinessState "not_ready".
    userRoute<>(service, QStringLiteral("/api/v3/telephony/desktop-presence"), Method::Delete,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return guarded([&] { return telephonyPresence(service, user, requestObject(request), true); });
                });
    userRoute<>(service, QStringLiteral("/api/v3/contacts"), Method::Get,
                [&service](const AccountUser& user, const QHttpServerRequest& request) {
                    return guarded([&] { return telephonyContacts(service, user, request); });
                });

    service.route<>(QStringLiteral("/__local/telephony/line"), Method::Post, [&service](const QHttpServerRequest& request) {
        return guarded([&] { return telephonyLineControl(service, requestObject(request)); });
    });
    // POST /__local/telephony/park {userId, from?, to?} → {callControlId}: a caller waits for a desktop.
    service.route<>(QStringLiteral("/__local/telephony/park"), Method::Post, [&service](const QHttpServerRequest& request) {
        return guarded([&] {
            const Json body = requestObject(request);
            const QString userId = telephonyControlUser(service, body);
            // A caller number that is not given is passed on as a null QString.
            const QString id = TelephonyStore(service).park(userId, decodeOptionalMember<QString>(body, "from", {}).value_or(QString()),
                                                            decodeOptionalMember<QString>(body, "to", {}).value_or(QString()));
            return jsonAnswer(Json{{"callControlId", id.toStdString()}});
        });
    });
    // POST /__local/telephony/unpark {userId, callControlId}: the caller gave up.
    service.route<>(QStringLiteral("/__local/telephony/unpark"), Method::Post, [&service](const QHttpServerRequest& request) {
        return guarded([&] {
            const Json body = requestObject(request);
            const QString userId = telephonyControlUser(service, body);
            TelephonyStore store(service);
            const QString id = telephonyRequiredText(body, "callControlId");
            // setParkedState takes only the call id, so this lookup is what ties the call to the
            // named user.
            if (!store.parkedCall(userId, id))
                throw RouteError(Status::NotFound, QStringLiteral("No such parked call."));
            // The call is marked and not deleted; the new state is enough to take it off the
            // pending list and to make a later bridge attempt fail.
            store.setParkedState(id, QStringLiteral("gone"));
            return jsonAnswer(Json{{"success", true}});
        });
    });
    // PUT /__local/telephony/contacts {userId, contacts: [...]}: replaces the account's contacts.
    service.route<>(QStringLiteral("/__local/telephony/contacts"), Method::Put, [&service](const QHttpServerRequest& request) {
        return guarded([&] {
            const Json body = requestObject(request);
            const QString userId = telephonyControlUser(service, body);
            const auto contacts = decodeMember<Json>(body, "contacts", {});
            // Checked before the DELETE, so a body of the wrong shape leaves the stored contacts
            // as they were. An empty array is valid and clears them, with a count of 0.
            if (!contacts.is_array())
                throw RouteError(Status::BadRequest, QStringLiteral("contacts must be an array."));
            service.database().run(QStringLiteral("DELETE FROM telephony_contacts WHERE user_id = ?"), {userId});
            // Contacts are stored as given, without a check of their members. The INSERT leaves
            // seq to the database, and the contacts route pages by that column.
            for (const Json& contact : contacts)
                service.database().run(QStringLiteral("INSERT INTO telephony_contacts (user_id, contact_json) VALUES (?, ?)"),
                                       {userId, QString::fromUtf8(serializeJSON(contact))});
            return jsonAnswer(Json{{"count", contacts.size()}});
        });
    });
    // GET /__local/telephony/state?userId=: presence, parked calls, calls and the request log.
    service.route<>(QStringLiteral("/__local/telephony/state"), Method::Get, [&service](const QHttpServerRequest& request) {
        return guarded([&] {
            // Unlike the other controls, this one does not look the user up first, so an unknown
            // or missing userId is not turned into a 404 here.
            const QString userId = request.query().queryItemValue(QStringLiteral("userId"), QUrl::FullyDecoded);
            return jsonAnswer(TelephonyStore(service).state(userId));
        });
    });
    registerTelephonyPeer(service);
}

} // namespace KestraneLocalService
