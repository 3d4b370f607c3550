/*
 * Keeps telephony state per account in SQL tables and hands it out as JSON. ensureSchema has to
 * run first, because the other methods query the tables it creates. credentials sets up the
 * account's line through ensureLine and then issues a SIP login, which loginUser later checks by
 * digest. Parked calls, carried calls and log entries are written one at a time and come back
 * together through state. A store object holds nothing but a reference to the service, so several
 * of them on one service see the same rows.
 */
#include <KestraneLocalService/TelephonyStore.h>

#include <KestraneLocalService/AccountData.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace {

// Fills the buffer as 32-bit words, so bytes must be a multiple of 4: a remainder would stay
// uninitialized. Base64 turns 3 bytes into 4 characters, so 12 bytes give 16 characters and 24
// give 32, with no padding in either case.
QString telephonyRandomText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Passwords are kept as their SHA-256 with a salt of the login, never in clear.
QString telephonyPasswordDigest(const QString& sipUsername, const QString& sipPassword)
{
    // The login goes into the hash, so a digest is only valid together with the exact user name it
    // was made for. Changing a stored sip_username without issuing a new password would lock the
    // device out.
    return QString::fromLatin1(
        QCryptographicHash::hash((sipUsername + QLatin1Char(':') + sipPassword).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Reads columns by position, so the query must stand on a row and select call_control_id,
// from_number, to_number, created_at, state and bridge_attempt_id in that order. parkedCall and
// state both depend on this; a column added in the middle of either SELECT would shift the values.
Json telephonyParkedJSON(const QSqlQuery& q)
{
    Json call = Json::object();
    call["callControlId"] = q.value(0).toString().toStdString();
    putIfPresent(call, "from", q.value(1));
    putIfPresent(call, "to", q.value(2));
    call["createdAt"] = q.value(3).toString().toStdString();
    call["state"] = q.value(4).toString().toStdString();
    putIfPresent(call, "bridgeAttemptId", q.value(5));
    return call;
}

} // namespace

// Existing tables and their rows are kept, since each statement is IF NOT EXISTS. For the same
// reason, a column added here does not reach a database that already has the table. A failure ends
// the process through qFatal.
void TelephonyStore::ensureSchema(LocalService& service)
{
    QString error;
    const bool ok = service.database().ensureSchema(
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS telephony_lines (user_id TEXT PRIMARY KEY, phone_number TEXT, "
                           "routing_subdomain TEXT, ready INTEGER NOT NULL, inbound_ready INTEGER, outbound_ready INTEGER, "
                           "issues_json TEXT)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS telephony_devices (user_id TEXT NOT NULL, device_id TEXT NOT NULL, "
                           "sip_username TEXT NOT NULL UNIQUE, password_digest TEXT NOT NULL, "
                           "PRIMARY KEY (user_id, device_id))"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS telephony_presence (user_id TEXT NOT NULL, device_id TEXT NOT NULL, "
                           "app_version TEXT NOT NULL, build_number INTEGER NOT NULL, readiness_state TEXT NOT NULL, "
                           "updated_at TEXT NOT NULL, PRIMARY KEY (user_id, device_id))"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS telephony_parked_calls (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "call_control_id TEXT NOT NULL UNIQUE, user_id TEXT NOT NULL, from_number TEXT, to_number TEXT, "
                           "created_at TEXT NOT NULL, state TEXT NOT NULL, bridge_attempt_id TEXT)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS telephony_calls (call_control_id TEXT PRIMARY KEY, "
                           "user_id TEXT NOT NULL, call_json TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS telephony_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "user_id TEXT NOT NULL, kind TEXT NOT NULL, detail_json TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS telephony_contacts (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "user_id TEXT NOT NULL, contact_json TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS telephony_seeded (user_id TEXT PRIMARY KEY)"),
        },
        &error);
    if (!ok)
        qFatal("telephony schema: %s", qPrintable(error));
}

// The row in telephony_seeded, not the line itself, decides whether anything is done.
// telephony_contacts has no unique key on the contact, so without this marker each call would add
// the samples again. It also means that sample contacts deleted later do not come back.
void TelephonyStore::ensureLine(const QString& userId)
{
    auto& db = m_service.database();
    if (db.scalar(QStringLiteral("SELECT 1 FROM telephony_seeded WHERE user_id = ?"), {userId}))
        return;
    db.run(QStringLiteral("INSERT INTO telephony_seeded (user_id) VALUES (?)"), {userId});
    // OR IGNORE leaves a line that already exists for the account as it is; only the contacts
    // below are then added.
    db.run(QStringLiteral("INSERT OR IGNORE INTO telephony_lines (user_id, phone_number, routing_subdomain, ready, "
                          "inbound_ready, outbound_ready) VALUES (?, '+14155550100', 'kestrane-local', 1, 1, 1)"),
           {userId});
    const char* sample[][3] = {
        {"Dana Whitfield", "+14155550134", "Whitfield Engineering"},
        {"Marcus Ortega", "(415) 555-0188", "Ortega Design"},
        {"Priya Raman", "+1 415 555 0161", ""},
    };
    for (const auto& contact : sample) {
        Json c = Json::object();
        c["contactId"] = newIdentifier().toStdString();
        c["name"] = contact[0];
        c["phoneNumber"] = contact[1];
        // An empty third entry means no company, and the member is left out instead of being
        // written as an empty string.
        if (*contact[2])
            c["company"] = contact[2];
        db.run(QStringLiteral("INSERT INTO telephony_contacts (user_id, contact_json) VALUES (?, ?)"),
               {userId, QString::fromUtf8(serializeJSON(c))});
    }
}

// The user name stays the same for an account and device pair, while the password is new on each
// call. Only its digest is stored, so the returned JSON is the one place where the password can be
// read.
Json TelephonyStore::credentials(const QString& userId, const QString& deviceId)
{
    // Has to come before the SELECT below, which takes for granted that the account has a line
    // row.
    ensureLine(userId);
    auto& db = m_service.database();
    QSqlQuery line = db.run(QStringLiteral("SELECT phone_number, routing_subdomain FROM telephony_lines WHERE user_id = ?"), {userId});
    line.next();
    // A device asking again gets a fresh password for its login: the old one stops working.
    QString username;
    if (const auto known = db.scalar(QStringLiteral("SELECT sip_username FROM telephony_devices WHERE user_id = ? AND device_id = ?"),
                                     {userId, deviceId}))
        username = known->toString();
    else
        username = QStringLiteral("gencred") + telephonyRandomText(12).toLower().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
    const QString password = telephonyRandomText(24);
    // The primary key is the account and device pair, so a repeated request replaces the digest in
    // place of adding a second row. sip_username is UNIQUE as well, which lets loginUser find one
    // account from the name alone.
    db.run(QStringLiteral("INSERT OR REPLACE INTO telephony_devices (user_id, device_id, sip_username, password_digest) "
                          "VALUES (?, ?, ?, ?)"),
           {userId, deviceId, username, telephonyPasswordDigest(username, password)});
    Json c = Json::object();
    c["sipUsername"] = username.toStdString();
    c["sipPassword"] = password.toStdString();
    c["connectionId"] = "local-connection";
    putIfPresent(c, "phoneNumber", line.value(0));
    putIfPresent(c, "routingAppSipSubdomain", line.value(1));
    c["deviceId"] = deviceId.toStdString();
    return c;
}

// Hashes the given name and password the way credentials did and compares the digests. An unknown
// name and a wrong password both give nullopt, so the caller cannot tell them apart.
std::optional<QString> TelephonyStore::loginUser(const QString& sipUsername, const QString& sipPassword)
{
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT user_id, password_digest FROM telephony_devices WHERE sip_username = ?"), {sipUsername});
    if (!q.next() || q.value(1).toString() != telephonyPasswordDigest(sipUsername, sipPassword))
        return std::nullopt;
    return q.value(0).toString();
}

void TelephonyStore::record(const QString& userId, const QString& kind, const Json& detail)
{
    m_service.database().run(QStringLiteral("INSERT INTO telephony_log (user_id, kind, detail_json) VALUES (?, ?, ?)"),
                             {userId, kind, QString::fromUtf8(serializeJSON(detail))});
}

QString TelephonyStore::park(const QString& userId, const QString& from, const QString& to)
{
    // The identifier is made here and returned; parkedCall and setParkedState need it to find the
    // call again.
    const QString id = QStringLiteral("v3:parked-") + newIdentifier();
    // An empty number is stored as NULL instead of empty text. bridge_attempt_id is not listed and
    // so starts as NULL too.
    m_service.database().run(QStringLiteral("INSERT INTO telephony_parked_calls (call_control_id, user_id, from_number, "
                                            "to_number, created_at, state) VALUES (?, ?, ?, ?, ?, 'parked')"),
                             {id, userId, from.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(from),
                              to.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(to), nowText()});
    return id;
}

// Matches the account as well as the call, so asking for another account's parked call gives
// nullopt, just like an unknown id.
std::optional<Json> TelephonyStore::parkedCall(const QString& userId, const QString& callControlId)
{
    QSqlQuery q = m_service.database().run(
        QStringLiteral("SELECT call_control_id, from_number, to_number, created_at, state, bridge_attempt_id "
                       "FROM telephony_parked_calls WHERE user_id = ? AND call_control_id = ?"),
        {userId, callControlId});
    if (!q.next())
        return std::nullopt;
    return telephonyParkedJSON(q);
}

// Matches by call id alone and stores whatever text it is given, so callers must check the account
// and the allowed change of state themselves. An unknown id updates no row and is not reported.
void TelephonyStore::setParkedState(const QString& callControlId, const QString& state)
{
    m_service.database().run(QStringLiteral("UPDATE telephony_parked_calls SET state = ? WHERE call_control_id = ?"),
                             {state, callControlId});
}

// The call must carry a string callControlId, otherwise at() or get() throws before anything is
// written. Saving a known id replaces the whole JSON, so callers pass the full call and not just
// the changed members.
void TelephonyStore::saveCall(const QString& userId, const Json& call)
{
    m_service.database().run(
        QStringLiteral("INSERT OR REPLACE INTO telephony_calls (call_control_id, user_id, call_json) VALUES (?, ?, ?)"),
        {QString::fromStdString(call.at("callControlId").get<std::string>()), userId, QString::fromUtf8(serializeJSON(call))});
}

std::optional<Json> TelephonyStore::call(const QString& callControlId)
{
    const auto json = m_service.database().scalar(QStringLiteral("SELECT call_json FROM telephony_calls WHERE call_control_id = ?"),
                                                  {callControlId});
    if (!json)
        return std::nullopt;
    return parseJSON(json->toByteArray());
}

// The call-control id is tried first, as it is the primary key. Only when that finds nothing is
// callId looked up inside the stored JSON, so a call saved without a callId can be found by its
// control id only.
std::optional<Json> TelephonyStore::callByAnyId(const QString& id)
{
    if (auto found = call(id))
        return found;
    const auto json = m_service.database().scalar(
        QStringLiteral("SELECT call_json FROM telephony_calls WHERE json_extract(call_json, '$.callId') = ?"), {id});
    if (!json)
        return std::nullopt;
    return parseJSON(json->toByteArray());
}

// Takes a snapshot of presence, parked calls, carried calls and log. An account with no rows gets
// four empty arrays, not missing members. The line and the contacts are not part of it.
Json TelephonyStore::state(const QString& userId)
{
    auto& db = m_service.database();
    Json state = Json::object();
    Json presence = Json::array();
    QSqlQuery p = db.run(QStringLiteral("SELECT device_id, app_version, build_number, readiness_state FROM telephony_presence "
                                        "WHERE user_id = ? ORDER BY device_id"),
                         {userId});
    while (p.next())
        presence.push_back({{"deviceId", p.value(0).toString().toStdString()},
                            {"appVersion", p.value(1).toString().toStdString()},
                            {"buildNumber", p.value(2).toLongLong()},
                            {"readinessState", p.value(3).toString().toStdString()}});
    state["presence"] = std::move(presence);
    Json parked = Json::array();
    QSqlQuery q = db.run(QStringLiteral("SELECT call_control_id, from_number, to_number, created_at, state, bridge_attempt_id "
                                        "FROM telephony_parked_calls WHERE user_id = ? ORDER BY seq"),
                         {userId});
    while (q.next())
        parked.push_back(telephonyParkedJSON(q));
    state["parkedCalls"] = std::move(parked);
    Json calls = Json::array();
    // REPLACE in saveCall deletes the old row and inserts a new one with a higher rowid, so this
    // order follows the last save. Saving A, then B, then A again lists B before A.
    QSqlQuery c = db.run(QStringLiteral("SELECT call_json FROM telephony_calls WHERE user_id = ? ORDER BY rowid"), {userId});
    while (c.next())
        calls.push_back(parseJSON(c.value(0).toByteArray()));
    state["calls"] = std::move(calls);
    Json log = Json::array();
    QSqlQuery l = db.run(QStringLiteral("SELECT kind, detail_json FROM telephony_log WHERE user_id = ? ORDER BY seq"), {userId});
    while (l.next())
        log.push_back({{"kind", l.value(0).toString().toStdString()}, {"detail", parseJSON(l.value(1).toByteArray())}});
    state["log"] = std::move(log);
    return state;
}

} // namespace KestraneLocalService
