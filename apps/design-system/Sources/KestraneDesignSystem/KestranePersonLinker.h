#pragma once

#include <QList>
#include <QString>

#include <optional>

class QTextDocument;
class QTextDocumentFragment;

namespace KestraneMac {

// What person linking reads of a person: the identifier (compared exactly)
// and the display name. Records of people (a note's people) convert with
// KestranePersonLinker::references().
struct KestranePersonReference {
    QString personId;
    std::optional<QString> name;

    bool operator==(const KestranePersonReference&) const = default;
};

// Finds the names of a note's people in generated text and links each
// occurrence to its person. Names are matched whole, ignoring case and
// diacritics, by the full name and by first and last name when only one person
// has that name; a single name misspelt by one letter still links when it can
// only mean one person.
namespace KestranePersonLinker {

struct Match {
    // Positions count user-perceived characters of the searched text.
    qsizetype start = 0;
    qsizetype length = 0;
    KestranePersonReference person;

    bool operator==(const Match&) const = default;
};

QList<Match> matches(const QString& text, const QList<KestranePersonReference>& people);

// Sets a person link over every match in the document's text, replacing any
// link there and keeping every other attribute.
void applyLinks(QTextDocument& document, const QList<KestranePersonReference>& people);
QTextDocumentFragment applyingLinks(const QTextDocumentFragment& text, const QList<KestranePersonReference>& people);

// The link of a person: "kestrane-person://" and the identifier, percent-
// encoded so that an identifier holding "/", "@" or ":" stays one whole host
// and cannot be read as another person's. None for an empty identifier.
std::optional<QString> personLink(const QString& personId);
// The identifier a person link carries, or none when the text is not a
// person link or carries no identifier.
std::optional<QString> personId(const QString& link);

inline constexpr char scheme[] = "kestrane-person";

// Levenshtein distance over characters (canonically equivalent ones equal).
int editDistance(const QString& a, const QString& b);

template <typename Person>
QList<KestranePersonReference> references(const QList<Person>& people)
{
    QList<KestranePersonReference> result;
    result.reserve(people.size());
    for (const Person& person : people)
        result.append({person.personId, person.name});
    return result;
}

} // namespace KestranePersonLinker

} // namespace KestraneMac
