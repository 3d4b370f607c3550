/*
 * Turns a note's people, speaker attributions and meeting participants into the rows of a list and
 * the names offered for a speaker. For the rows, people who share an e-mail are merged first, each
 * one left is joined to a speaker by speaker id, and speakers no person claims follow. The offered
 * names take a separate path, from a participant's name or, failing that, from the e-mail address.
 * Nothing is kept between calls but constant patterns and one word set.
 */
#include <KestraneMac/Views/ArtifactDetail/ArtifactPeoplePresentation.h>

#include <KestraneMac/Models/RecordCoding.h>

#include <QCollator>
#include <QHash>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace KestraneMac {

QString caseInsensitiveNormalized(const QString& text)
{
    // Every Unicode space separates words, a no-break space pasted from a calendar too.
    static const QRegularExpression whitespace(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    // Splitting without empty parts also trims: "  Ada   LOVELACE " gives "Ada" and "LOVELACE",
    // then "ada lovelace".
    return text.split(whitespace, Qt::SkipEmptyParts).join(QLatin1Char(' ')).toLower();
}

namespace {

// Two records count as the same person when these keys are equal, so case and outer spaces in an
// address make no difference. No key means a missing or blank address.
std::optional<QString> emailKey(const ArtifactPerson& person)
{
    if (const auto email = trimmedNonEmpty(person.email))
        return caseInsensitiveNormalized(*email);
    return std::nullopt;
}

int graphemeCount(const QString& text)
{
    // Counts what a reader sees as characters: an "e" followed by a combining accent is one here,
    // though its QString size is two.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool lettersOnly(const QString& text)
{
    for (const QChar c : text) {
        // Marks are let through for names whose accents are stored separately, while a digit or an
        // apostrophe fails the text. Empty text passes, so the caller checks the length as well.
        if (!c.isLetter() && !c.isMark())
            return false;
    }
    return true;
}

} // namespace

namespace ArtifactPersonPresentation {

std::vector<ArtifactPerson> visiblePeople(const std::vector<ArtifactPerson>& people)
{
    std::vector<ArtifactPerson> result;
    QHash<QString, std::size_t> positions;
    for (const auto& person : people) {
        const auto key = emailKey(person);
        // Without an address there is nothing to compare, so such people are all kept, even with
        // equal names.
        if (!key) {
            result.push_back(person);
            continue;
        }
        const auto found = positions.constFind(*key);
        if (found == positions.constEnd()) {
            // Stores the index the person is about to take. An index stays right when the vector
            // grows, where a pointer might not.
            positions.insert(*key, result.size());
            result.push_back(person);
            continue;
        }
        ArtifactPerson& kept = result[*found];
        // The user's own record wins over another's; if both or neither are the user's, a record
        // with a speaker replaces one without. Given A without a speaker, B with one and C the
        // user's own, B replaces A and C then replaces B, in the place A had in the list.
        const bool replaces = person.isSelf != kept.isSelf ? person.isSelf : (!kept.speakerId && person.speakerId);
        if (replaces)
            kept = person;
    }
    return result;
}

ArtifactPerson canonicalPerson(const ArtifactPerson& person, const std::vector<ArtifactPerson>& people)
{
    const auto key = emailKey(person);
    if (!key)
        return person;
    for (const auto& listed : visiblePeople(people)) {
        // The key is known to be present here, so a listed person without an address can't match.
        if (emailKey(listed) == key)
            return listed;
    }
    return person;
}

} // namespace ArtifactPersonPresentation

std::vector<ArtifactParticipantPresentation>
ArtifactParticipantPresentation::rows(const std::vector<ArtifactPerson>& people,
                                      const std::vector<ArtifactSpeakerAttribution>& attributions)
{
    QHash<QString, ArtifactSpeakerAttribution> bySpeaker;
    for (const auto& attribution : attributions) {
        // When a speaker has several attributions, the first one is joined to the person.
        if (!bySpeaker.contains(attribution.speakerId))
            bySpeaker.insert(attribution.speakerId, attribution);
    }
    QSet<QString> claimed;
    // Claims are read from all people, not just the visible ones, so a speaker whose record was
    // merged away does not come back as a row without a person.
    for (const auto& person : people) {
        if (person.speakerId)
            claimed.insert(*person.speakerId);
    }
    std::vector<ArtifactParticipantPresentation> rows;
    for (const auto& person : ArtifactPersonPresentation::visiblePeople(people)) {
        ArtifactParticipantPresentation row{person.personId, person, std::nullopt};
        if (person.speakerId) {
            if (const auto found = bySpeaker.constFind(*person.speakerId); found != bySpeaker.constEnd())
                row.attribution = *found;
        }
        rows.push_back(std::move(row));
    }
    for (const auto& attribution : attributions) {
        if (!claimed.contains(attribution.speakerId))
            rows.push_back({QStringLiteral("speaker-") + attribution.speakerId, std::nullopt, attribution});
    }
    return rows;
}

namespace SpeakerCandidatePresentation {

const QSet<QString>& genericMailboxNames()
{
    static const QSet<QString> words{
        QStringLiteral("admin"),   QStringLiteral("billing"), QStringLiteral("calendar"),      QStringLiteral("contact"),
        QStringLiteral("hello"),   QStringLiteral("help"),    QStringLiteral("info"),          QStringLiteral("meeting"),
        QStringLiteral("noreply"), QStringLiteral("no-reply"), QStringLiteral("notifications"), QStringLiteral("office"),
        QStringLiteral("ops"),     QStringLiteral("sales"),   QStringLiteral("support"),       QStringLiteral("team")};
    return words;
}

std::optional<QString> nameFromEmail(const std::optional<QString>& email)
{
    const auto trimmed = trimmedNonEmpty(email);
    if (!trimmed)
        return std::nullopt;
    const int at = trimmed->indexOf(QLatin1Char('@'));
    QStringList pieces = at < 0 ? QStringList{*trimmed} : QStringList{trimmed->left(at), trimmed->mid(at + 1)};
    pieces.removeAll(QString());
    if (pieces.isEmpty())
        return std::nullopt;
    const QString local = pieces.first();
    const int plus = local.indexOf(QLatin1Char('+'));
    QStringList plusPieces = plus < 0 ? QStringList{local} : QStringList{local.left(plus), local.mid(plus + 1)};
    plusPieces.removeAll(QString());
    const QString base = plusPieces.isEmpty() ? QString() : plusPieces.first();
    static const QRegularExpression separators(QStringLiteral("[._-]"));
    const QStringList parts = base.split(separators, Qt::SkipEmptyParts);
    // Before the "@", "ada.lovelace+work" loses its tag and splits into "ada" and "lovelace",
    // which ends as "Ada Lovelace". More than four parts are not taken for a name.
    if (parts.isEmpty() || parts.size() > 4)
        return std::nullopt;
    for (const auto& part : parts) {
        const int length = graphemeCount(part);
        // "j.lovelace" is refused because "j" has one character, and "ada99" because of its
        // digits.
        if (length < 2 || length > 30 || !lettersOnly(part))
            return std::nullopt;
    }
    const auto& generic = genericMailboxNames();
    // The whole base is tested as well as the single parts: "no-reply" would otherwise split into
    // "no" and "reply", neither of which is in the set.
    if (generic.contains(base.toLower()))
        return std::nullopt;
    QStringList words;
    for (const auto& part : parts) {
        if (generic.contains(part.toLower()))
            return std::nullopt;
        const QString lower = part.toLower();
        words << lower.left(1).toUpper() + lower.mid(1);
    }
    return words.join(QLatin1Char(' '));
}

QStringList names(const std::vector<ArtifactMeetingParticipant>& participants)
{
    QStringList names;
    for (const auto& participant : participants) {
        if (participant.isSelf)
            continue;
        // A participant without a response status still counts as present; only "declined", in any
        // case, leaves one out.
        if (participant.responseStatus && participant.responseStatus->toLower() == QLatin1String("declined"))
            continue;
        auto name = trimmedNonEmpty(participant.name);
        if (!name)
            name = nameFromEmail(participant.email);
        // Duplicates are dropped by exact text, so "Ada" and "ada" both stay.
        if (name && !names.contains(*name))
            names << *name;
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare as equal, and the stable sort leaves those in the
    // participants' order.
    std::stable_sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

} // namespace SpeakerCandidatePresentation

} // namespace KestraneMac
