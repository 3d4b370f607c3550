/*
 * Provides what the account endpoints share: resolving a request to a user, creating the tables,
 * filling in a new user's data, and paging lists. A request is first resolved to a user, from the
 * profile table or else the sign-in settings, and that user is then passed to the seeding step,
 * which writes the profile that later requests find. The schema has to exist before either step
 * runs, as both query its tables. The paging helpers form a pair: the cursor one writes into an
 * answer is the offset the other reads from the next request.
 */
#include <KestraneLocalService/AccountData.h>

#include <KestraneLocalService/LocalAuth.h>

#include <KestraneFoundation/DateCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QDateTime>
#include <QSqlQuery>

namespace KestraneLocalService {

using namespace KestraneFoundation;

namespace {

// Colleagues every organisation starts with, so the directory and the people
// sheets have someone to offer.
struct SeedColleague {
    const char* userId;
    const char* name;
    const char* email;
};
// The "seed-" prefix of the ids matters: seeding looks for it to tell whether an organisation
// already has these colleagues. The first entry also becomes a member of the organisation's first
// project.
constexpr SeedColleague seedColleagues[] = {
    {"seed-dana-whitfield", "Dana Whitfield", "dana.whitfield@example.com"},
    {"seed-marcus-ortega", "Marcus Ortega", "marcus.ortega@example.com"},
    {"seed-priya-raman", "Priya Raman", "priya.raman@example.com"},
};

// Every account of this service belongs to the one organisation it stands in for.
const QString localOrganizationID = QStringLiteral("local-organization");

QString accountName(const LocalAccount& account)
{
    if (account.fullName && !account.fullName->trimmed().isEmpty())
        return *account.fullName;
    return account.email.section(QLatin1Char('@'), 0, 0);
}

} // namespace

// Writes nothing to the profile table itself. Once seeding has stored a profile, that row answers
// from then on, so a later change of name or email in the sign-in settings does not show here. An
// authorised id found in neither place gives no user.
std::optional<AccountUser> requestUser(LocalService& service, const QHttpServerRequest& request)
{
    const auto userId = authorizedUserID(service, request);
    if (!userId)
        return std::nullopt;
    QSqlQuery q = service.database().run(
        QStringLiteral("SELECT email, name, organization_id FROM user_profiles WHERE user_id = ?"), {*userId});
    if (q.next())
        return AccountUser{*userId, q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
    // First sight of the user: their account in the sign-in settings names them.
    const AuthSettings settings = AuthSettings::loadOrCreate(service.options().dataDirectory);
    const LocalAccount* account = settings.findByUserID(*userId);
    if (!account)
        return std::nullopt;
    return AccountUser{*userId, account->email, accountName(*account), localOrganizationID};
}

QString nowText() { return formatISO8601(QDateTime::currentDateTimeUtc()); }

QString taskCreatedText(const QDateTime& when) { return formatISO8601WithFractionalSeconds(when); }

QString newIdentifier() { return lowerUUIDString(makeUUID()); }

// Only NULL leaves the member out; an empty string is still written. Every value is stored as JSON
// text, so a numeric column would arrive as a string.
void putIfPresent(Json& object, const char* key, const QVariant& value)
{
    if (!value.isNull())
        object[key] = value.toString().toStdString();
}

// The null variant keeps the string type, so it binds as SQL NULL and not as an empty text.
QVariant nullableText(const std::optional<QString>& text)
{
    return text ? QVariant(*text) : QVariant(QMetaType(QMetaType::QString));
}

// IF NOT EXISTS leaves a table that is already there untouched, so adding a column to a statement
// here does not add it to an existing database. The autoincrementing seq columns record insertion
// order, which queries use for sorting.
void ensureAccountSchema(LocalService& service)
{
    QString error;
    const bool ok = service.database().ensureSchema(
        {
            QStringLiteral("CREATE TABLE IF NOT EXISTS user_profiles (user_id TEXT PRIMARY KEY, email TEXT NOT NULL, "
                           "name TEXT NOT NULL, avatar TEXT, organization_id TEXT, phone_number TEXT, "
                           "device_phone_number TEXT, device_phone_validated INTEGER, phone_number_mode TEXT)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS user_settings (user_id TEXT PRIMARY KEY, has_recording INTEGER NOT NULL, "
                           "save_capture_recordings INTEGER, playback_capture_recordings INTEGER, save_call_recordings INTEGER)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS directory_users (organization_id TEXT NOT NULL, user_id TEXT NOT NULL, "
                           "name TEXT NOT NULL, email TEXT NOT NULL, PRIMARY KEY (organization_id, user_id))"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS project_organization (user_id TEXT PRIMARY KEY, active_project_id TEXT, "
                           "active_project_unavailable INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS projects (seq INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL UNIQUE, "
                           "organization_id TEXT NOT NULL, creator_user_id TEXT NOT NULL, name TEXT NOT NULL, address_text TEXT, "
                           "status TEXT NOT NULL, latest_activity_at TEXT, archived_at TEXT, created_at TEXT NOT NULL, "
                           "updated_at TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS project_members (seq INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL, "
                           "user_id TEXT NOT NULL, name TEXT NOT NULL, email TEXT NOT NULL, role TEXT NOT NULL, "
                           "added_at TEXT NOT NULL, UNIQUE (project_id, user_id))"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS project_artifact_links (seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "project_id TEXT NOT NULL, artifact_id TEXT NOT NULL, source TEXT NOT NULL, linked_at TEXT NOT NULL, "
                           "UNIQUE (project_id, artifact_id))"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS account_tasks (seq INTEGER PRIMARY KEY AUTOINCREMENT, task_id TEXT NOT NULL UNIQUE, "
                           "owner_user_id TEXT NOT NULL, title TEXT NOT NULL, completed INTEGER NOT NULL, completed_at TEXT, "
                           "due_at TEXT, urgency INTEGER, assigned_to TEXT, assignee_person_id TEXT, source TEXT, "
                           "artifact_id TEXT, call_id TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS calendar_connections (user_id TEXT PRIMARY KEY, connected INTEGER NOT NULL, "
                           "email TEXT, status TEXT NOT NULL, error TEXT)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS calendar_events (seq INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL, "
                           "event_id TEXT NOT NULL, event_json TEXT NOT NULL, UNIQUE (user_id, event_id))"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS calendar_oauth_states (state TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
                           "created_at_ms INTEGER NOT NULL)"),
        },
        &error);
    // The endpoints cannot work without these tables, so a failure ends the process here instead
    // of surfacing in later queries.
    if (!ok)
        qFatal("local service account schema failed; error=%s", qPrintable(error));
}

// Runs for each authorised request that goes through userRoute, so the usual case must stay cheap:
// the profile row marks a seeded user and ends the call at once. The rest happens in one
// transaction, so that the marker is committed together with the data it stands for. Otherwise an
// interruption could leave a profile whose remaining data would never be filled in.
void ensureAccountSeeded(LocalService& service, const AccountUser& user)
{
    ServiceDatabase& db = service.database();
    if (db.scalar(QStringLiteral("SELECT 1 FROM user_profiles WHERE user_id = ?"), {user.userId}))
        return;

    const QString now = nowText();
    db.connection().transaction();
    db.run(QStringLiteral("INSERT INTO user_profiles (user_id, email, name, organization_id) VALUES (?, ?, ?, ?)"),
           {user.userId, user.email, user.name, user.organizationId});
    db.run(QStringLiteral("INSERT INTO user_settings (user_id, has_recording, save_capture_recordings, "
                          "playback_capture_recordings, save_call_recordings) VALUES (?, 1, 1, 1, 0)"),
           {user.userId});
    // The user may be listed already: the first seeding of the local organisation enters every
    // sign-in account, including people who have not yet made a request.
    db.run(QStringLiteral("INSERT OR IGNORE INTO directory_users (organization_id, user_id, name, email) VALUES (?, ?, ?, ?)"),
           {user.organizationId, user.userId, user.name, user.email});

    // The organisation counts as new while its directory holds no seeded colleague. This user's
    // own entry, added just above, therefore does not affect the test unless its id has that
    // prefix.
    const bool newOrganization =
        !db.scalar(QStringLiteral("SELECT 1 FROM directory_users WHERE organization_id = ? AND user_id LIKE 'seed-%'"),
                   {user.organizationId});
    if (newOrganization) {
        // The sign-in accounts belong to the local organisation, so they are not entered into the
        // directory of another one.
        if (user.organizationId == localOrganizationID) {
            for (const LocalAccount& account : AuthSettings::loadOrCreate(service.options().dataDirectory).accounts)
                db.run(QStringLiteral("INSERT OR IGNORE INTO directory_users (organization_id, user_id, name, email) VALUES (?, ?, ?, ?)"),
                       {user.organizationId, account.userId, accountName(account), account.email});
        }
        for (const auto& colleague : seedColleagues)
            db.run(QStringLiteral("INSERT OR IGNORE INTO directory_users (organization_id, user_id, name, email) VALUES (?, ?, ?, ?)"),
                   {user.organizationId, QString::fromLatin1(colleague.userId), QString::fromLatin1(colleague.name),
                    QString::fromLatin1(colleague.email)});
    }

    // The organisation's first project, with its first user as owner.
    auto firstProject = db.scalar(QStringLiteral("SELECT project_id FROM projects WHERE organization_id = ? ORDER BY seq LIMIT 1"),
                                  {user.organizationId});
    // Only the first user seeded in an organisation without projects creates one; for later users
    // the query above finds the project with the lowest seq.
    if (!firstProject) {
        const QString projectId = newIdentifier();
        db.run(QStringLiteral("INSERT INTO projects (project_id, organization_id, creator_user_id, name, address_text, status, "
                              "latest_activity_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'active', ?, ?, ?)"),
               {projectId, user.organizationId, user.userId, QStringLiteral("North Yard Renovation"),
                QStringLiteral("40 Harbour Road"), now, now, now});
        db.run(QStringLiteral("INSERT INTO project_members (project_id, user_id, name, email, role, added_at) VALUES (?, ?, ?, ?, 'owner', ?)"),
               {projectId, user.userId, user.name, user.email, now});
        const auto& colleague = seedColleagues[0];
        db.run(QStringLiteral("INSERT INTO project_members (project_id, user_id, name, email, role, added_at) VALUES (?, ?, ?, ?, 'member', ?)"),
               {projectId, QString::fromLatin1(colleague.userId), QString::fromLatin1(colleague.name),
                QString::fromLatin1(colleague.email), now});
        firstProject = projectId;
    }
    // The project id is set by now, either from the query or from the branch above, so
    // dereferencing it is sound. A selection the user already has is kept.
    db.run(QStringLiteral("INSERT OR IGNORE INTO project_organization (user_id, active_project_id, active_project_unavailable) "
                          "VALUES (?, ?, 0)"),
           {user.userId, firstProject->toString()});

    const QString tomorrow = formatISO8601(QDateTime::currentDateTimeUtc().addDays(1));
    const QString taskCreated = taskCreatedText(QDateTime::currentDateTimeUtc());
    db.run(QStringLiteral("INSERT INTO account_tasks (task_id, owner_user_id, title, completed, due_at, urgency, source, "
                          "created_at, updated_at) VALUES (?, ?, ?, 0, ?, 2, 'seed', ?, ?)"),
           {newIdentifier(), user.userId, QStringLiteral("Send the revised schedule to the site team"), tomorrow, taskCreated, now});
    // The due date and urgency are left out and so are NULL, which gives the new user one task
    // with a deadline and one without.
    db.run(QStringLiteral("INSERT INTO account_tasks (task_id, owner_user_id, title, completed, source, created_at, updated_at) "
                          "VALUES (?, ?, ?, 0, 'seed', ?, ?)"),
           {newIdentifier(), user.userId, QStringLiteral("Confirm the concrete delivery window"), taskCreated, now});

    db.run(QStringLiteral("INSERT OR IGNORE INTO calendar_connections (user_id, connected, status) VALUES (?, 0, 'not_connected')"),
           {user.userId});
    // Called while the transaction is still open, so what it writes over this connection is
    // committed together with the profile.
    if (service.options().sampleNotes)
        seedSampleNotes(service, user);
    db.connection().commit();
}

// A limit that is present but empty, not a number or below 1 is an error, while one that is too
// large is quietly lowered: with the default maximum, 500 becomes 100. Without a limit the page
// keeps its default of 50. The error pointer is written without a check and must not be null.
std::optional<PageRequest> pageRequest(const QUrlQuery& query, QString* error, int maxLimit)
{
    PageRequest page;
    if (query.hasQueryItem(QStringLiteral("limit"))) {
        bool ok = false;
        const int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit < 1) {
            *error = QStringLiteral("limit must be a positive integer.");
            return std::nullopt;
        }
        page.limit = std::min(limit, maxLimit);
    }
    const QString cursor = query.queryItemValue(QStringLiteral("cursor"));
    // A missing cursor and an empty one both mean the first page, at offset 0.
    if (!cursor.isEmpty()) {
        bool ok = false;
        page.offset = cursor.toLongLong(&ok);
        if (!ok || page.offset < 0) {
            *error = QStringLiteral("Invalid cursor.");
            return std::nullopt;
        }
    }
    return page;
}

// Expects the total of the whole listing, not of this page. With offset 50, 50 items and a total
// of 120, the next offset is 100, so the body carries cursor "100" and hasMore true. The following
// page of 20 items reaches 120 and carries no cursor.
Json pageJSON(const char* key, Json items, const PageRequest& page, qint64 totalCount)
{
    Json body = Json::object();
    // The items must be counted before they are moved into the body on the next line.
    const qint64 next = page.offset + static_cast<qint64>(items.size());
    body[key] = std::move(items);
    const bool hasMore = next < totalCount;
    if (hasMore)
        body["cursor"] = QString::number(next).toStdString();
    body["totalCount"] = totalCount;
    body["hasMore"] = hasMore;
    return body;
}

} // namespace KestraneLocalService
