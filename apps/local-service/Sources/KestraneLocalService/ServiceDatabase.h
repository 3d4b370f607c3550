#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace KestraneLocalService {

// The service's SQLite database in its data folder. Statements take bound
// values only; no caller text is spliced into SQL.
class ServiceDatabase {
public:
    ServiceDatabase() = default;
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase&) = delete;
    ServiceDatabase& operator=(const ServiceDatabase&) = delete;

    bool open(const QString& filePath, QString* error);
    // Runs each statement once (CREATE TABLE IF NOT EXISTS and the like).
    bool ensureSchema(const QStringList& statements, QString* error);
    // Prepares, binds positionally and runs; the query is returned for reading.
    QSqlQuery run(const QString& sql, const QVariantList& values = {});
    // The first column of the first row, if any.
    std::optional<QVariant> scalar(const QString& sql, const QVariantList& values = {});
    QSqlDatabase& connection() { return m_db; }

private:
    QString m_connectionName;
    QSqlDatabase m_db;
};

} // namespace KestraneLocalService
