/*
 * Turns assistant thread summaries into what a thread list shows: sections, titles, time labels
 * and search results. The functions hold no state; the caller passes in the current time, zone and
 * locale, and both dates are brought into that zone before their days are compared. A thread whose
 * updatedAt text gives no date falls under Earlier and has an empty time label. Search looks at
 * the displayed title, so "new chat" finds untitled threads.
 */
#include <KestraneMac/App/AssistantThreadPresentation.h>

#include <KestraneFoundation/DateCoding.h>
#include <KestranePlatform/LocalizedDateFormatter.h>

namespace KestraneMac::AssistantThreadPresentation {

namespace {

std::optional<QDateTime> threadDate(const AgentThreadSummary& thread)
{
    return KestraneFoundation::parseISO8601(thread.updatedAt);
}

} // namespace

QString sectionTitle(AssistantThreadSection section)
{
    return section == AssistantThreadSection::today ? QStringLiteral("Today") : QStringLiteral("Earlier");
}

std::optional<AssistantThreadSection> sectionNamed(const QString& title)
{
    // Compares against sectionTitle itself, so the two directions cannot drift apart. A new
    // section must be added to this list.
    for (const auto section : {AssistantThreadSection::today, AssistantThreadSection::earlier})
        if (sectionTitle(section) == title)
            return section;
    return std::nullopt;
}

std::vector<AgentThreadSummary> filtered(const std::vector<AgentThreadSummary>& threads, const QString& query,
                                         const std::map<QString, QString>& previews)
{
    const QString needle = query.trimmed();
    if (needle.isEmpty())
        return threads;
    std::vector<AgentThreadSummary> kept;
    for (const auto& thread : threads) {
        const auto preview = previews.find(thread.id);
        // A match in either the title or the cached preview is enough; a thread without a preview
        // is judged by its title alone.
        if (title(thread).contains(needle, Qt::CaseInsensitive)
            || (preview != previews.end() && preview->second.contains(needle, Qt::CaseInsensitive)))
            kept.push_back(thread);
    }
    return kept;
}

QString title(const AgentThreadSummary& thread)
{
    const QString trimmed = thread.title.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("New chat") : trimmed;
}

AssistantThreadSection section(const AgentThreadSummary& thread, const QDateTime& now, const QTimeZone& zone)
{
    const auto date = threadDate(thread);
    if (date && date->toTimeZone(zone).date() == now.toTimeZone(zone).date())
        return AssistantThreadSection::today;
    return AssistantThreadSection::earlier;
}

QString timeLabel(const AgentThreadSummary& thread, const QDateTime& now, const QTimeZone& zone, const QLocale& locale)
{
    const auto date = threadDate(thread);
    if (!date)
        return {};
    const QDateTime local = date->toTimeZone(zone);
    const QDateTime current = now.toTimeZone(zone);
    const auto& formatter = KestranePlatform::LocalizedDateFormatter::shared(locale, zone);
    if (local.date() == current.date())
        return formatter.hourMinute(*date, true);
    if (local.date() == current.date().addDays(-1))
        return QStringLiteral("Yesterday");
    // Whole days elapsed; a date after now counts as no day at all.
    if (local <= current) {
        qint64 days = local.date().daysTo(current.date());
        // A day counts only once its full 24 hours have passed on the clock. From Monday 15:00 to
        // the next Monday 10:00 is 7 calendar days but 6 whole ones, so the weekday is shown; at
        // 15:00 it becomes 7 and the month and day take over.
        if (current.time() < local.time())
            --days;
        if (days >= 0 && days <= 6)
            return formatter.abbreviatedWeekday(*date);
    }
    return formatter.abbreviatedMonthDay(*date);
}

} // namespace KestraneMac::AssistantThreadPresentation
