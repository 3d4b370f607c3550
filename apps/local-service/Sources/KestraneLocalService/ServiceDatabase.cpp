#include <KestraneLocalService/ServiceDatabase.h>

#include <QSqlError>
#include <QUuid>

namespace KestraneLocalService {

ServiceDatabase::~ServiceDatabase()
{
    if (!m_connectionName.isEmpty()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

bool ServiceDatabase::open(const QString& filePath, QString* error)
{
    m_connectionName = QStringLiteral("kestrane-local-service-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(filePath);
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    // Commits survive the process being killed without a disk flush each;
    // only a machine crash may lose the last ones, which a stand-in can afford.
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    return true;
}

bool ServiceDatabase::ensureSchema(const QStringList& statements, QString* error)
{
    for (const QString& sql : statements) {
        QSqlQuery q(m_db);
        if (!q.exec(sql)) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

QSqlQuery ServiceDatabase::run(const QString& sql, const QVariantList& values)
{
    QSqlQuery q(m_db);
    // A statement SQLite refuses to prepare would otherwise only say "No query" when run.
    if (!q.prepare(sql)) {
        qWarning("local service query failed; error=%s", qPrintable(q.lastError().text()));
        return q;
    }
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        qWarning("local service query failed; error=%s", qPrintable(q.lastError().text()));
    return q;
}

std::optional<QVariant> ServiceDatabase::scalar(const QString& sql, const QVariantList& values)
{
    QSqlQuery q = run(sql, values);
    if (q.next())
        return q.value(0);
    return std::nullopt;
}

} // namespace KestraneLocalService
