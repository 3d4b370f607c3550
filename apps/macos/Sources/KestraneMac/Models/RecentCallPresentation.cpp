/*
 * Turns the artifact list into the rows of recent calls and words their labels. make() picks out
 * the call recordings, sorts them by date and, for each one, first looks up the phone contact;
 * that result then feeds both the display name and the avatar name. The functions keep no state of
 * their own, so the rows depend on the lists passed in. timeLabel() stands apart from make(): the
 * row carries the raw date, and the label is worked out from a given current time, time zone and
 * locale.
 */
#include <KestraneMac/Models/RecentCallPresentation.h>

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/TelephonyRecords.h>
#include <KestraneSupport/PhoneNumberFormatter.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace KestraneMac {

namespace {

const QString recentCallType = QStringLiteral("call_recording");
const QString recentCallOutboundSource = QStringLiteral("outbound_call");

bool recentCallHasTag(const Artifact& artifact, const QString& tag)
{
    return std::find(artifact.tags.begin(), artifact.tags.end(), tag) != artifact.tags.end();
}

// The status is compared without regard to case, but the tag has to be exactly "missed": a status
// "Missed" counts, a tag "Missed" does not.
bool recentCallIsMissed(const Artifact& artifact)
{
    const QString missed = QStringLiteral("missed");
    return artifact.status.toLower() == missed || recentCallHasTag(artifact, missed);
}

// Spaces and tabs only: a line break in a contact name is kept.
QString recentCallTrimSpacesAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A text that reads as a phone number: ten digits or more, and nothing but
// digits, white space and + ( ) . -
bool callContactIsNumberCandidate(const QString& text)
{
    // Cheap first test that also turns away empty text, which would otherwise pass the loop below
    // without meeting a wrong character.
    if (PhoneNumberFormatter::digitCount(text) < 10)
        return false;
    // A character here is a string that may hold more than one QChar, so its size is checked
    // before it is treated as a single one.
    for (const QString& character : PhoneNumberFormatter::characters(text)) {
        if (PhoneNumberFormatter::isDigit(character))
            continue;
        if (character.size() == 1) {
            const QChar c = character.front();
            if (c.isSpace() || QStringLiteral("+().-").contains(c))
                continue;
        }
        // A carriage return and line feed can arrive together as one character of size two, which
        // the single QChar test above does not cover.
        if (character == QStringLiteral("\r\n"))
            continue;
        return false;
    }
    return true;
}

} // namespace

std::optional<PhoneContact> CallContactPresentation::contact(const Artifact& artifact, const std::vector<PhoneContact>& contacts)
{
    // An id that is not in the list does not end the search; the call then falls through to
    // matching by number.
    if (artifact.contactId) {
        for (const auto& candidate : contacts) {
            if (candidate.contactId == *artifact.contactId)
                return candidate;
        }
    }
    QStringList numbers;
    // The name and title are tried too, because either may hold just a number. "Call with 555 010
    // 0199" is no candidate, since its letters rule it out.
    const std::optional<QString> texts[] = {artifact.phoneNumber, artifact.contactName, artifact.title};
    for (const std::optional<QString>& text : texts) {
        if (text && callContactIsNumberCandidate(*text))
            numbers.append(*text);
    }
    if (numbers.isEmpty())
        return std::nullopt;
    std::optional<PhoneContact> found;
    for (const auto& candidate : contacts) {
        const auto own = candidate.allNumbers();
        // One contact counts once, however many of its numbers match, so a contact that lists the
        // same number twice does not become ambiguous.
        const bool matches = std::any_of(own.begin(), own.end(), [&](const QString& number) {
            return std::any_of(numbers.begin(), numbers.end(),
                               [&](const QString& callNumber) { return PhoneNumberFormatter::matches(number, callNumber); });
        });
        if (!matches)
            continue;
        if (found)
            return std::nullopt; // two contacts share the number: neither is the caller
        found = candidate;
    }
    return found;
}

std::vector<RecentCall> RecentCallPresentation::make(const std::vector<Artifact>& artifacts,
                                                     const std::vector<PhoneContact>& contacts)
{
    // These pointers refer into the caller's vector, which therefore must not change while the
    // rows are made.
    std::vector<const Artifact*> calls;
    for (const auto& artifact : artifacts) {
        if (artifact.type == recentCallType)
            calls.push_back(&artifact);
    }
    std::vector<std::pair<QDateTime, const Artifact*>> dated;
    dated.reserve(calls.size());
    // The date is taken once per call, so the sort and the finished row use the same value.
    for (const auto* call : calls)
        dated.emplace_back(call->displayDate(), call);
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::vector<RecentCall> rows;
    rows.reserve(dated.size());
    for (const auto& [date, call] : dated) {
        const auto contact = CallContactPresentation::contact(*call, contacts);
        RecentCall row;
        row.id = call->artifactId;
        row.displayName = displayName(*call, contact);
        row.phoneNumber = call->phoneNumber;
        row.detail = detail(*call);
        row.isMissed = recentCallIsMissed(*call);
        row.isOutgoing = call->source == recentCallOutboundSource;
        row.date = date;
        // The order differs from displayName(), which prefers the artifact's own contact name.
        // With "Office" on the artifact and "Head Office" on the contact, the row reads "Office"
        // but the avatar uses "Head Office". With neither name, avatarName keeps its default.
        if (contact)
            row.avatarName = contact->name;
        else if (call->contactName)
            row.avatarName = call->contactName->trimmed();
        rows.push_back(std::move(row));
    }
    return rows;
}

QString RecentCallPresentation::displayName(const Artifact& artifact, const std::optional<PhoneContact>& contact)
{
    if (artifact.contactName) {
        const QString trimmed = recentCallTrimSpacesAndTabs(*artifact.contactName);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    // Reached when the artifact's contact name is absent or consists only of spaces and tabs.
    if (contact)
        return contact->name;
    if (artifact.phoneNumber && !artifact.phoneNumber->isEmpty())
        return PhoneNumberFormatter::display(*artifact.phoneNumber);
    return artifact.title;
}

QString RecentCallPresentation::detail(const Artifact& artifact)
{
    QStringList parts;
    const bool missed = recentCallIsMissed(artifact);
    const QString voicemail = QStringLiteral("voicemail");
    // Voicemail is tested before missed, so a call marked as both reads "Voicemail". It still gets
    // no length, because the test below looks at missed on its own.
    if (artifact.type == recentCallType && (artifact.status.toLower() == voicemail || recentCallHasTag(artifact, voicemail)))
        parts << QStringLiteral("Voicemail");
    else if (missed)
        parts << QStringLiteral("Missed");
    else if (artifact.source == recentCallOutboundSource)
        parts << QStringLiteral("Outgoing");
    else
        parts << QStringLiteral("Incoming");

    // Lengths under one second are left out. 59 seconds gives "<1 min", 89 gives 1.48 and so "1
    // min", and 90 gives 1.5 and so "2 min".
    if (artifact.duration && *artifact.duration >= 1 && !missed) {
        const double seconds = *artifact.duration;
        if (seconds < 60) {
            parts << QStringLiteral("<1 min");
        } else {
            const double minutes = std::round(seconds / 60.0); // halves away from zero
            // A length no real call has gets no text rather than an overflow.
            if (minutes < double(std::numeric_limits<qint64>::max()))
                parts << QStringLiteral("%1 min").arg(qint64(minutes));
        }
    }
    if (hasSummary(artifact))
        parts << QStringLiteral("summarized");
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool RecentCallPresentation::hasSummary(const Artifact& artifact)
{
    // Each step guards the next: processing and summary may both be absent, and a summary of white
    // space alone counts as none.
    return artifact.processing && artifact.processing->summary && !artifact.processing->summary->trimmed().isEmpty();
}

QString RecentCallPresentation::timeLabel(const QDateTime& date, const QDateTime& now, const QTimeZone& timeZone,
                                          const QLocale& locale)
{
    auto& formatter = KestranePlatform::LocalizedDateFormatter::shared(locale, timeZone);
    const QDate today = now.toTimeZone(timeZone).date();
    if (date.toTimeZone(timeZone).date() == today)
        return formatter.shortTime(date);
    // If today is the 10th, the window opens at the start of the 4th. The 3rd falls on the same
    // weekday as today, so it gets the numeric date instead. An invalid start of day also leads to
    // the numeric date.
    const QDateTime sixDaysBefore = today.addDays(-6).startOfDay(timeZone);
    if (sixDaysBefore.isValid() && date >= sixDaysBefore)
        return formatter.abbreviatedWeekday(date);
    return formatter.numericMonthDayShortYear(date);
}

} // namespace KestraneMac
