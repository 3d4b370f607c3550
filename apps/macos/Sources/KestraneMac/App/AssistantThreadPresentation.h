#pragma once
// What the assistant's chat list shows of a thread: whether it matches the
// search, its title, its day group and its time label. Pure: the instant,
// zone and locale are given.
#include <KestraneMac/Models/AgentThreads.h>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <map>
#include <optional>
#include <vector>

namespace KestraneMac {

enum class AssistantThreadSection { today, earlier };

namespace AssistantThreadPresentation {

// "Today", "Earlier"; and back (none for any other text).
QString sectionTitle(AssistantThreadSection section);
std::optional<AssistantThreadSection> sectionNamed(const QString& title);

// The threads whose title or stored preview contains the trimmed query
// (letter case ignored), in their order; all of them for a blank query.
std::vector<AgentThreadSummary> filtered(const std::vector<AgentThreadSummary>& threads, const QString& query,
                                         const std::map<QString, QString>& previews);
// The trimmed title, "New chat" when there is none.
QString title(const AgentThreadSummary& thread);
// Days are those of the zone.
AssistantThreadSection section(const AgentThreadSummary& thread, const QDateTime& now, const QTimeZone& zone);
// The time today, "Yesterday", the weekday within a week, else month and day;
// empty for a thread whose update does not read as an instant.
QString timeLabel(const AgentThreadSummary& thread, const QDateTime& now, const QTimeZone& zone, const QLocale& locale);

} // namespace AssistantThreadPresentation

} // namespace KestraneMac
