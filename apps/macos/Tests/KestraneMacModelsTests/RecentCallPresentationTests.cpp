/*
 * Checks how call artifacts and contacts turn into the rows of a recent calls list. The tests
 * build artifacts from JSON, decode them and pass them to RecentCallPresentation::make, to its
 * detail and timeLabel functions, or to the contact lookup in CallContactPresentation. Most are
 * tables of cases in which each case overrides a few members of one base artifact, so a failure
 * names the rule that broke. The tests share no state, and the time label test passes in its own
 * current time, zone and locale, so it does not depend on the machine's settings.
 */
#include <KestraneMacTestSupport/RecordTestSupport.h>

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/RecentCallPresentation.h>
#include <KestraneMac/Models/TelephonyRecords.h>

#include <gtest/gtest.h>

#include <QTimeZone>

using namespace KestraneMac;
using namespace KestraneMacTests;

namespace {

// The extra members are written last, so a case can replace what is set here, such as the type,
// title or timestamp, as well as add members. Going through JSON also runs each case through the
// real decoder.
Artifact recentCallArtifact(const std::string& id, const std::string& timestamp, Json extra = Json::object())
{
    Json j = minimalArtifactJSON();
    j["artifactId"] = id;
    j["type"] = "call_recording";
    j["source"] = "inbound_call";
    j["title"] = "Call " + id;
    j["timestamp"] = timestamp;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        j[it.key()] = it.value();
    return decodeJSON<Artifact>(j);
}

// Without the fourth argument phoneNumbers stays unset, which is not the same as an empty list.
PhoneContact recentCallContact(const QString& id, const QString& name, std::optional<QString> number,
                               std::optional<std::vector<QString>> more = std::nullopt)
{
    PhoneContact contact;
    contact.contactId = id;
    contact.name = name;
    contact.phoneNumber = std::move(number);
    contact.phoneNumbers = std::move(more);
    return contact;
}

} // namespace

// The plain note and the "Call_Recording" artifact must both drop out, since the type is compared
// with its case. The latter has the newest date of all, so accepting it would put it first and
// fail the comparison. The two ties share a timestamp and must keep their input order, which an
// unstable sort would not promise.
TEST(RecentCallPresentation, RowsAreCallsNewestFirstInAStableOrder)
{
    Json note = minimalArtifactJSON();
    std::vector<Artifact> artifacts{
        recentCallArtifact("old", "2026-03-01T10:00:00Z"),
        decodeJSON<Artifact>(note),
        recentCallArtifact("upper", "2026-03-09T10:00:00Z", {{"type", "Call_Recording"}}),
        recentCallArtifact("tieA", "2026-03-05T10:00:00Z"),
        recentCallArtifact("undated", "not a date", {{"createdAt", "also not"}}),
        recentCallArtifact("tieB", "2026-03-05T10:00:00Z"),
        recentCallArtifact("new", "2026-03-06T10:00:00Z", {{"source", "outbound_call"}}),
    };
    const auto rows = RecentCallPresentation::make(artifacts, {});
    std::vector<QString> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<QString>{"new", "tieA", "tieB", "old", "undated"}));
    // Row 0 is "new", the one artifact with the source "outbound_call"; row 1 is "tieA", which
    // keeps the inbound default.
    EXPECT_TRUE(rows[0].isOutgoing);
    EXPECT_FALSE(rows[1].isOutgoing);
    EXPECT_TRUE(RecentCallPresentation::make({decodeJSON<Artifact>(note)}, {}).empty());
}

// The display name is taken from the first source that gives one: the artifact's contact name, the
// matched contact, the formatted number, then the title. The avatar name is filled only from a
// real name, so it stays empty when a number or title is shown. A ten-digit number with a leading
// +1 is shown as "(415) 555-0123", while twelve digits are left alone.
TEST(RecentCallPresentation, NamesAndAvatarNames)
{
    const auto ada = recentCallContact("c1", "Ada", QStringLiteral("415-555-0123"));
    struct Case {
        const char* name;
        Json extra;
        std::vector<PhoneContact> contacts;
        QString displayName;
        QString avatarName;
    };
    const std::vector<Case> cases{
        {"trimmed contact name", {{"contactName", "\t Bo \t"}}, {}, "Bo", "Bo"},
        {"blank name falls to the contact", {{"contactName", "   "}, {"phoneNumber", "+1 (415) 555-0123"}}, {ada}, "Ada", "Ada"},
        {"blank name, no contact: the formatted number",
         {{"contactName", "   "}, {"phoneNumber", "+1 (415) 555-0123"}}, {}, "(415) 555-0123", ""},
        {"twelve digits stay as they are", {{"phoneNumber", "441234567890"}}, {}, "441234567890", ""},
        {"nothing but the title", Json::object(), {}, "Call x", ""},
        {"empty number falls to the title", {{"phoneNumber", ""}}, {}, "Call x", ""},
        {"a line break is a name, not an avatar", {{"contactName", "\n"}}, {}, "\n", ""},
    };
    for (const auto& c : cases) {
        // The id is "x" in each case, so a row that falls back to its title reads "Call x".
        const auto rows = RecentCallPresentation::make({recentCallArtifact("x", "2026-03-01T10:00:00Z", c.extra)}, c.contacts);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].displayName, c.displayName) << c.name;
        EXPECT_EQ(rows[0].avatarName, c.avatarName) << c.name;
    }
}

// Minutes are rounded to the nearest: 89 s is 1.48 and gives 1, 90 s is 1.5 and gives 2, 150 s is
// 2.5 and gives 3. Thirty seconds read "<1 min", while half a second or 1e300 adds no length at
// all. A missed call shows no length either, even with 95 s recorded. Status ignores case, but a
// tag must match exactly.
TEST(RecentCallPresentation, SecondaryLines)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    struct Case {
        const char* name;
        Json extra;
        QString detail;
        bool missed;
    };
    const std::vector<Case> cases{
        {"missed call of 95 s", {{"status", "missed"}, {"duration", 95}}, "Missed", true},
        {"capital status", {{"status", "MISSED"}}, "Missed", true},
        {"tag with a capital is no mark", {{"tags", {"Missed"}}, {"duration", 90}}, "Incoming" + dot + "2 min", false},
        {"outgoing, short, summarized",
         {{"source", "outbound_call"}, {"duration", 30}, {"processing", {{"summary", " sum "}}}},
         "Outgoing" + dot + "<1 min" + dot + "summarized", false},
        {"a blank summary is none", {{"duration", 30}, {"processing", {{"summary", " \n"}}}}, "Incoming" + dot + "<1 min", false},
        {"voicemail of 150 s", {{"status", "voicemail"}, {"duration", 150}}, "Voicemail" + dot + "3 min", false},
        {"voicemail tag on a missed call", {{"tags", {"voicemail", "missed"}}, {"duration", 150}}, "Voicemail", true},
        {"half a second", {{"duration", 0.5}}, "Incoming", false},
        {"89 s rounds down", {{"duration", 89}}, "Incoming" + dot + "1 min", false},
        {"absurd length", {{"duration", 1e300}}, "Incoming", false},
    };
    for (const auto& c : cases) {
        const auto artifact = recentCallArtifact("x", "2026-03-01T10:00:00Z", c.extra);
        // The text and the missed flag are checked apart because they can disagree: a call tagged
        // both voicemail and missed reads "Voicemail" but still counts as missed.
        EXPECT_EQ(RecentCallPresentation::detail(artifact), c.detail) << c.name;
        EXPECT_EQ(RecentCallPresentation::make({artifact}, {}).at(0).isMissed, c.missed) << c.name;
    }
}

// A known contact id wins over any number. Otherwise the digits are compared, with punctuation and
// a leading +1 set aside, and exactly one contact must own them. A contact name or title can serve
// as the number too, provided it holds no letters.
TEST(RecentCallPresentation, ContactMatching)
{
    const auto ada = recentCallContact("c1", "Ada", QStringLiteral("(415) 555-0123"));
    const auto bo = recentCallContact("c2", "Bo", std::nullopt, std::vector<QString>{"999", "+1 415 555 0199"});
    // Twin has Ada's number written without punctuation, so a lookup by that number alone finds
    // two owners and must give nobody.
    const auto twin = recentCallContact("c3", "Twin", QStringLiteral("4155550123"));
    struct Case {
        const char* name;
        Json extra;
        std::vector<PhoneContact> contacts;
        std::optional<QString> contactId;
    };
    const std::vector<Case> cases{
        {"by id before numbers", {{"contactId", "c3"}, {"phoneNumber", "4155550199"}}, {ada, bo, twin}, "c3"},
        {"unknown id falls back to numbers", {{"contactId", "zz"}, {"phoneNumber", "4155550199"}}, {ada, bo}, "c2"},
        {"by a further number", {{"phoneNumber", "415.555.0199"}}, {ada, bo}, "c2"},
        {"a shared number matches nobody", {{"phoneNumber", "4155550123"}}, {ada, bo, twin}, std::nullopt},
        {"a shared number with an id", {{"contactId", "c1"}, {"phoneNumber", "4155550123"}}, {ada, twin}, "c1"},
        {"title with letters is no number", {{"title", "Call with 415 555 0123"}}, {ada}, std::nullopt},
        {"a formatted title is", {{"title", "+1 415 555 0123"}}, {ada}, "c1"},
        {"contact name as a number", {{"contactName", "415 555\n0123"}}, {ada}, "c1"},
        {"nine digits are too few", {{"phoneNumber", "555 0123 4"}}, {recentCallContact("c9", "N", "5550123 4")}, std::nullopt},
        {"no contacts", {{"phoneNumber", "4155550123"}}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = CallContactPresentation::contact(recentCallArtifact("x", "2026-03-01T10:00:00Z", c.extra), c.contacts);
        // Comparing ids as optionals lets one check cover both a wrong contact and an unexpected
        // match.
        EXPECT_EQ(found ? std::optional<QString>(found->contactId) : std::nullopt, c.contactId) << c.name;
    }
}

// Today gives a clock time, the six days before it and tomorrow give a weekday, and older dates
// are written out. The limits follow calendar days, not blocks of 24 hours.
TEST(RecentCallPresentation, TimeLabelsInAFixedLocaleAndZone)
{
    const QTimeZone zone("America/Los_Angeles");
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    // Friday 13 March 2026, 18:00 local time.
    const QDateTime now(QDate(2026, 3, 13), QTime(18, 0), zone);
    struct Case {
        const char* name;
        QDateTime date;
        QString label;
    };
    // Daylight saving time starts on 8 March 2026 in this zone, inside the six-day window.
    // Counting back 6 x 24 hours from midnight on the 13th would land at 23:00 on the 6th, and the
    // "a second earlier" case at 23:59:59 would wrongly read "Fri".
    const std::vector<Case> cases{
        {"today", QDateTime(QDate(2026, 3, 13), QTime(15, 42), zone), "3:42\u202FPM"},
        {"yesterday", QDateTime(QDate(2026, 3, 12), QTime(23, 59), zone), "Thu"},
        {"start of the sixth day back", QDateTime(QDate(2026, 3, 7), QTime(0, 0), zone), "Sat"},
        {"a second earlier", QDateTime(QDate(2026, 3, 6), QTime(23, 59, 59), zone), "3/6/26"},
        {"tomorrow", QDateTime(QDate(2026, 3, 14), QTime(9, 0), zone), "Sat"},
        {"long ago", QDateTime(QDate(2025, 11, 2), QTime(9, 0), zone), "11/2/25"},
    };
    for (const auto& c : cases) {
        QString label = RecentCallPresentation::timeLabel(c.date, now, zone, locale);
        // ICU versions differ on the space before the day period.
        label.replace(QChar(0x202F), QChar(0x202F)).replace(QLatin1Char(' '), QChar(0x202F));
        EXPECT_EQ(label, c.label) << c.name;
    }
    // A day is the zone's day: 01:00 in Tokyo the next morning is "today" there.
    const QTimeZone tokyo("Asia/Tokyo");
    // 18:00 in Los Angeles is 10:00 the next morning in Tokyo, so an hour later is 11:00 there but
    // 19:00 in Los Angeles. "AM" can therefore come only from the zone argument, not from the zone
    // the date carries. Taking the last two characters avoids the varying space.
    EXPECT_EQ(RecentCallPresentation::timeLabel(now.addSecs(3600), now, tokyo, locale).right(2), "AM");
}
