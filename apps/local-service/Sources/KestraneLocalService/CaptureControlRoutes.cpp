/*
 * Keeps two SQL tables, one of requested capture evaluations and one of per-account capture
 * switches, and opens both to tests through /__local routes. Registration creates the tables
 * first, then the handlers write and read them through the service's database. The record and
 * lookup functions work on the same tables, so other route code can add an evaluation or ask for
 * an account's switches without going over HTTP. No state is held outside the database and the
 * service's start options.
 */
#include <KestraneLocalService/CaptureControlRecords.h>
#include <KestraneLocalService/LocalService.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QSqlQuery>

namespace KestraneLocalService {

namespace CaptureControlRoutesDetail {

using Status = QHttpServerResponder::StatusCode;

// POST /__local/living-captures {account, livingCapturesEnabled, unifiedCaptureEnabled}
QHttpServerResponse switchLivingCaptures(LocalService& service, const QHttpServerRequest& request)
{
    // Whatever std::exception is raised inside, by the parse, the decoding or the write, ends as a
    // 400 carrying its text.
    try {
        const KestraneFoundation::Json body = KestraneFoundation::parseJSON(request.body());
        const auto account = KestraneFoundation::decodeMember<QString>(body, "account", {});
        const auto living = KestraneFoundation::decodeMember<bool>(body, "livingCapturesEnabled", {});
        const auto unified = KestraneFoundation::decodeMember<bool>(body, "unifiedCaptureEnabled", {});
        // The account is the primary key, so a later post replaces both switches together and none
        // is kept from before.
        service.database().run(QStringLiteral("INSERT OR REPLACE INTO living_capture_availability (account, living, unified)"
                                              " VALUES (?, ?, ?)"),
                               {account, living ? 1 : 0, unified ? 1 : 0});
        return QHttpServerResponse(Status::NoContent);
    } catch (const std::exception& error) {
        return QHttpServerResponse(QByteArrayLiteral("text/plain"), QByteArray(error.what()), Status::BadRequest);
    }
}

// GET /__local/capture-evaluations: every evaluation asked for, in order.
QHttpServerResponse listEvaluations(LocalService& service)
{
    KestraneFoundation::Json list = KestraneFoundation::Json::array();
    // Ordering by rowid gives the order of insertion; a replay ignored on insert keeps the place
    // of its first request.
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT account, capture_id, operation_id, trigger FROM capture_evaluations ORDER BY rowid"));
    while (q.next()) {
        list.push_back(KestraneFoundation::Json{{"account", q.value(0).toString().toStdString()},
                                                {"captureId", q.value(1).toString().toStdString()},
                                                {"operationId", q.value(2).toString().toStdString()},
                                                {"trigger", q.value(3).toString().toStdString()}});
    }
    return QHttpServerResponse(QByteArrayLiteral("application/json"),
                               KestraneFoundation::serializeJSON(KestraneFoundation::Json{{"evaluations", list}}));
}

} // namespace CaptureControlRoutesDetail

void ensureCaptureControlSchema(LocalService& service)
{
    QString error;
    // The composite primary key on evaluations is what lets the insert below ignore replays. A
    // schema failure ends the process through qFatal, as the routes cannot work without these
    // tables.
    if (!service.database().ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS capture_evaluations (account TEXT NOT NULL, capture_id TEXT NOT NULL,"
                            " operation_id TEXT NOT NULL, trigger TEXT NOT NULL, PRIMARY KEY (account, operation_id))"),
             QStringLiteral("CREATE TABLE IF NOT EXISTS living_capture_availability (account TEXT PRIMARY KEY,"
                            " living INTEGER NOT NULL, unified INTEGER NOT NULL)")},
            &error))
        qFatal("local service capture control schema failed; error=%s", qPrintable(error));
}

void recordCaptureEvaluation(LocalService& service, const QString& account, const QString& captureID,
                             const QString& operationID, const QString& trigger)
{
    // The first row wins: a second call with the same account and operation id leaves the stored
    // capture and trigger as they were, even if it names others.
    service.database().run(QStringLiteral("INSERT OR IGNORE INTO capture_evaluations (account, capture_id, operation_id, trigger)"
                                          " VALUES (?, ?, ?, ?)"),
                           {account, captureID, operationID, trigger});
}

LivingCaptureAvailability livingCaptureAvailability(LocalService& service, const QString& account)
{
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT living, unified FROM living_capture_availability WHERE account = ?"), {account});
    // No row means the account was never switched, so the single start option answers for both
    // flags.
    if (!q.next()) {
        const bool offered = service.options().livingCapturesByDefault;
        return {offered, offered};
    }
    return {q.value(0).toInt() != 0, q.value(1).toInt() != 0};
}

void registerCaptureControlRoutes(LocalService& service)
{
    // The tables have to exist before a handler can run its queries.
    ensureCaptureControlSchema(service);
    using M = QHttpServerRequest::Method;
    // The handlers hold the service by reference, so it must outlive its routes.
    service.route<>(QStringLiteral("/__local/living-captures"), M::Post, [&service](const QHttpServerRequest& request) {
        return CaptureControlRoutesDetail::switchLivingCaptures(service, request);
    });
    service.route<>(QStringLiteral("/__local/capture-evaluations"), M::Get,
                    [&service](const QHttpServerRequest&) { return CaptureControlRoutesDetail::listEvaluations(service); });
}

} // namespace KestraneLocalService
