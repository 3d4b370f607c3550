#pragma once

#include <KestraneMac/Models/CallStateRecords.h>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace KestraneMac {

struct Artifact;
struct PhoneContact;

// Which phone contact a call artifact belongs to.
namespace CallContactPresentation {
// The contact the artifact names by id; else the only contact one of whose
// numbers matches a phone-number-like text of the artifact (its number,
// contact name or title). None when no contact, or several, match.
std::optional<PhoneContact> contact(const Artifact& artifact, const std::vector<PhoneContact>& contacts);
} // namespace CallContactPresentation

// The recent calls of the phone, made afresh from the artifact list.
namespace RecentCallPresentation {
// Call artifacts as rows, newest first (equal dates keep their order).
std::vector<RecentCall> make(const std::vector<Artifact>& artifacts, const std::vector<PhoneContact>& contacts);
// The name shown for the call: its contact name, the contact's, its number, its title.
QString displayName(const Artifact& artifact, const std::optional<PhoneContact>& contact);
// "Outgoing · 2 min · summarized" and the like.
QString detail(const Artifact& artifact);
bool hasSummary(const Artifact& artifact);
// Today: the short time; the six days before and any later day: the
// abbreviated weekday; earlier: "M/d/yy". Days are those of the time zone.
QString timeLabel(const QDateTime& date, const QDateTime& now, const QTimeZone& timeZone, const QLocale& locale);
} // namespace RecentCallPresentation

} // namespace KestraneMac
