/*
 * Finds people's names in text and turns them into links. matches() builds a table of unambiguous
 * aliases, searches for them with one regular expression, then compares the remaining words for
 * small misspellings. Its results count characters, while QString, regular expressions and
 * QTextCursor count UTF-16 units, so CharacterIndex converts offsets on the way in and back again
 * in applyLinks(). The links written there come from personLink(), and personId() reads the
 * identifier back out of them.
 */
#include "KestranePersonLinker.h"

#include "KestraneTextCharacters.h"

#include <QGuiApplication>
#include <QMap>
#include <QPalette>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace KestraneMac::KestranePersonLinker {

namespace Text = KestraneTextCharacters;

namespace {

// Has to start with the header's scheme constant, which KestranePersonOpenURLAction compares
// before it calls personId().
const QString linkPrefix = QStringLiteral("kestrane-person://");

// Each folded alias with the one person it stands for; aliases shared by
// different people are dropped.
QMap<QString, KestranePersonReference> uniqueAliases(const QList<KestranePersonReference>& people)
{
    QMap<QString, QList<KestranePersonReference>> listed;
    for (const KestranePersonReference& person : people) {
        if (!person.name)
            continue;
        const QString name = Text::trimmedWhitespace(*person.name);
        if (Text::count(name) < 2)
            continue;
        const QStringList words = Text::splitOnWhitespace(name);
        QStringList aliases{name};
        // "Ana Maria Silva" is listed under the full name, "Ana" and "Silva"; middle words get no
        // alias.
        if (words.size() >= 2) {
            aliases.append(words.first());
            aliases.append(words.last());
        }
        for (const QString& alias : aliases) {
            // Counted per alias, so "Bo Li" is found by the full name but not by "Bo" or "Li".
            if (Text::count(alias) >= 3)
                listed[Text::folded(alias)].append(person);
        }
    }
    QMap<QString, KestranePersonReference> unique;
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
        // Compares identifiers rather than entries, so a person listed twice, or whose first and
        // last words are the same, does not conflict with themselves.
        const QString& id = it.value().first().personId;
        const bool single = std::all_of(it.value().cbegin(), it.value().cend(),
                                        [&](const KestranePersonReference& p) { return p.personId == id; });
        if (single)
            unique.insert(it.key(), it.value().first());
    }
    return unique;
}

// Maps UTF-16 offsets of a text to character positions; only offsets on
// character boundaries have one.
class CharacterIndex {
public:
    explicit CharacterIndex(const QString& text)
    {
        const QList<QStringView> characters = Text::characters(text);
        m_starts.reserve(characters.size() + 1);
        // The subtraction needs views that point into text itself, not into a copy.
        for (const QStringView character : characters)
            m_starts.push_back(character.data() - text.data());
        // The end of the text counts as a boundary, so a match reaching it has an end position.
        // For "e", a combining accent and "x", the starts are 0, 2 and 3, and offset 1 has no
        // position.
        m_starts.push_back(text.size());
    }

    std::optional<qsizetype> position(qsizetype offset) const
    {
        const auto found = std::lower_bound(m_starts.begin(), m_starts.end(), offset);
        if (found == m_starts.end() || *found != offset)
            return std::nullopt;
        return found - m_starts.begin();
    }

    // Accepts 0 up to and including count(); at() throws beyond that.
    qsizetype offset(qsizetype position) const { return m_starts.at(size_t(position)); }
    qsizetype count() const { return qsizetype(m_starts.size()) - 1; }

private:
    std::vector<qsizetype> m_starts;
};

bool overlaps(const Match& a, qsizetype start, qsizetype length)
{
    // Ranges are half-open: one covering 0 to 4 does not overlap one starting at 4.
    return a.length > 0 && length > 0 && a.start < start + length && start < a.start + a.length;
}

} // namespace

int editDistance(const QString& a, const QString& b)
{
    const QList<QStringView> left = Text::characters(a);
    const QList<QStringView> right = Text::characters(b);
    // Two rows of the distance table are enough. previous[j] holds the distance from the
    // characters of a handled so far to the first j of b, which at the start is j insertions.
    std::vector<int> previous(size_t(right.size()) + 1);
    std::vector<int> current(size_t(right.size()) + 1);
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= left.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= right.size(); ++j) {
            const int substitution = Text::equivalent(left.at(i - 1), right.at(j - 1)) ? 0 : 1;
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j) - 1] + 1,
                                           previous[size_t(j) - 1] + substitution});
        }
        // The finished row ends up in previous, so the result is read there; with an empty a it is
        // still the starting row, giving the length of b.
        std::swap(previous, current);
    }
    return previous[size_t(right.size())];
}

QList<Match> matches(const QString& text, const QList<KestranePersonReference>& people)
{
    const QMap<QString, KestranePersonReference> aliases = uniqueAliases(people);
    // Without aliases the alternation below would be empty and match between characters.
    if (aliases.isEmpty())
        return {};
    const CharacterIndex index(text);

    // Exact pass: all aliases in one alternation, longest first, so the
    // longest alias wins where several start at one place.
    QStringList keys = aliases.keys();
    std::stable_sort(keys.begin(), keys.end(),
                     [](const QString& a, const QString& b) { return Text::count(a) > Text::count(b); });
    QStringList escaped;
    for (const QString& key : keys)
        escaped.append(QRegularExpression::escape(key));
    // The lookarounds keep "Ann" from matching inside "Annette" or "Ann_2". Keys are escaped
    // because a name may hold characters such as '.' that mean something in a pattern.
    const QRegularExpression exact(QStringLiteral("(?<![\\p{L}\\p{N}_])(?:") + escaped.join(QLatin1Char('|'))
                                       + QStringLiteral(")(?![\\p{L}\\p{N}_])"),
                                   QRegularExpression::CaseInsensitiveOption);
    if (!exact.isValid())
        return {};

    QList<Match> found;
    for (auto it = exact.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto person = aliases.constFind(Text::folded(match.captured(0)));
        const auto start = index.position(match.capturedStart(0));
        const auto end = index.position(match.capturedEnd(0));
        // A match that starts or ends inside a character cannot be expressed as positions and is
        // dropped.
        if (person == aliases.cend() || !start || !end)
            continue;
        found.append({*start, *end - *start, *person});
    }

    // Approximate pass: words one edit away from exactly one person's
    // single-word alias.
    QList<QPair<QString, KestranePersonReference>> singleWords;
    for (auto it = aliases.cbegin(); it != aliases.cend(); ++it) {
        // Aliases of three characters take part in the exact pass only.
        if (!it.key().contains(QLatin1Char(' ')) && Text::count(it.key()) > 3)
            singleWords.append({it.key(), it.value()});
    }
    const QRegularExpression word(QStringLiteral("[\\p{L}][\\p{L}'\u2019-]{3,}"));
    if (word.isValid() && !singleWords.isEmpty()) {
        for (auto it = word.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const auto start = index.position(match.capturedStart(0));
            const auto end = index.position(match.capturedEnd(0));
            if (!start || !end)
                continue;
            const qsizetype length = *end - *start;
            // Words the exact pass already linked are left alone, which keeps the matches from
            // overlapping.
            if (std::any_of(found.cbegin(), found.cend(), [&](const Match& m) { return overlaps(m, *start, length); }))
                continue;
            const QString folded = Text::folded(match.captured(0));
            const qsizetype foldedCount = Text::count(folded);
            std::optional<KestranePersonReference> candidate;
            bool ambiguous = false;
            for (const auto& [alias, person] : singleWords) {
                // The lengths differ by at most the edit distance, so this cheap test spares most
                // of the work. "martn" is one edit from "martin" and passes; "jonh" is two from
                // "john", as a swap counts as two substitutions.
                if (std::abs(Text::count(alias) - foldedCount) > 1 || editDistance(alias, folded) > 1)
                    continue;
                // Two aliases of one person do not compete. With "Marta" and "Maria" as different
                // people, "Marla" is one edit from both and stays unlinked.
                if (candidate && candidate->personId != person.personId)
                    ambiguous = true;
                if (!candidate)
                    candidate = person;
            }
            if (candidate && !ambiguous)
                found.append({*start, length, *candidate});
        }
    }

    // Approximate matches were appended after the exact ones; sorting restores text order.
    std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) { return a.start < b.start; });
    return found;
}

std::optional<QString> personLink(const QString& personId)
{
    if (personId.isEmpty())
        return std::nullopt;
    return linkPrefix + QString::fromLatin1(QUrl::toPercentEncoding(personId));
}

std::optional<QString> personId(const QString& link)
{
    if (!link.startsWith(linkPrefix))
        return std::nullopt;
    QString host = link.mid(linkPrefix.size());
    // Cut before decoding: "a%2Fb" must come back as "a/b", and decoding first would shorten it to
    // "a".
    const qsizetype end = host.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0)
        host.truncate(end);
    const QString id = QUrl::fromPercentEncoding(host.toUtf8());
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void applyLinks(QTextDocument& document, const QList<KestranePersonReference>& people)
{
    // The document's plain text has one UTF-16 unit per cursor position.
    const QString plain = document.toPlainText();
    const CharacterIndex index(plain);
    // characterCount() includes the final paragraph separator, so the last valid cursor position
    // is one less.
    const int lastPosition = document.characterCount() - 1;
    // The matches are computed once up front; setting formats leaves the text unchanged, so their
    // offsets hold throughout the loop.
    for (const Match& match : matches(plain, people)) {
        if (match.start + match.length > index.count())
            continue;
        const qsizetype from = index.offset(match.start);
        const qsizetype to = index.offset(match.start + match.length);
        const auto link = personLink(match.person.personId);
        if (!link || to > lastPosition)
            continue;
        QTextCursor cursor(&document);
        cursor.setPosition(int(from));
        cursor.setPosition(int(to), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setAnchor(true);
        format.setAnchorHref(*link);
        // Person links look like the text's other links.
        format.setForeground(QGuiApplication::palette().link());
        cursor.mergeCharFormat(format);
    }
}

QTextDocumentFragment applyingLinks(const QTextDocumentFragment& text, const QList<KestranePersonReference>& people)
{
    // A fragment cannot be edited in place, so the links are set in a temporary document and
    // copied out as a new fragment.
    QTextDocument document;
    QTextCursor(&document).insertFragment(text);
    applyLinks(document, people);
    return QTextDocumentFragment(&document);
}

} // namespace KestraneMac::KestranePersonLinker
