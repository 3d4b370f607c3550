#pragma once

#include <QString>

#include <optional>

namespace KestraneMac {

// The path (and query) of one service request, built from fixed parts and
// encoded variable parts:
//
//   APIPath("/api/v3/artifacts").segment(artifactID).literal("people").text()
//   APIPath("/api/v3/tasks").query("artifactId", id).query("cursor", cursor).text()
//
// Every identifier becomes exactly one path segment; every query value stays
// one value, whatever characters it holds.
class APIPath {
public:
    // A fixed path such as "/api/v3/artifacts", used as written.
    explicit APIPath(QString fixedPath) : m_path(std::move(fixedPath)) {}

    // Appends "/" and a fixed part ("people", "sessions/begin").
    APIPath& literal(const QString& fixedPart);
    // Appends "/" and the identifier as one encoded segment. Throws
    // KestraneAPIError::invalidResponse for an empty identifier, "." or "..",
    // which no encoding keeps a single segment.
    APIPath& segment(const QString& identifier);
    // Adds name=value; an absent value adds nothing.
    APIPath& query(const QString& name, const QString& value);
    APIPath& query(const QString& name, const std::optional<QString>& value);
    APIPath& query(const QString& name, qint64 value);

    QString text() const;

    // One path segment: letters, digits and - . _ ~ ! $ & ' ( ) * + , = : @
    // stay; every other UTF-8 byte (also "/", "?", "#", "%", ";") becomes %XX.
    static QString encodeSegment(const QString& identifier);
    // One query name or value: letters, digits and - . _ ~ ! $ ' ( ) * , ; : @ / ?
    // stay; every other UTF-8 byte (also "+", "&", "=", "#", "%") becomes %XX.
    static QString encodeQueryComponent(const QString& value);

private:
    QString m_path;
    QString m_query;
};

} // namespace KestraneMac
