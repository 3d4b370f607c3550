// The choice for the next living capture: which writes are announced, the
// reporting date it sends, and the day string in a zone.
#include <KestraneMac/Documents/LivingCaptureSelection.h>

#include <KestraneTestSupport/ManualClock.h>

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using KestraneMac::LivingCaptureDate;
using KestraneMac::LivingCaptureSelection;

// Half an hour before midnight UTC, so the day depends on the zone: 18:30 on 1 March in New York,
// 00:30 on 2 March in Berlin, 08:30 on 2 March in Tokyo.
const QDateTime livingSelectionLateEvening(QDate(2024, 3, 1), QTime(23, 30), Qt::UTC);
const QUuid livingSelectionVersion(QStringLiteral("{1c9f8e2a-3b4d-4e5f-8a6b-7c8d9e0f1a2b}"));
const QUuid livingSelectionOtherVersion(QStringLiteral("{8f14e45f-ceea-4e1b-9a61-3c8d2b1f0a11}"));
const QUuid livingSelectionDefinition(QStringLiteral("{b1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d}"));

// A selection over a clock and a system zone the test moves, with every
// announcement it makes written down in order.
struct LivingSelectionFixture {
    // The clock and the zone must be declared before the selection, which is built from both and
    // reads them for its initial values.
    KestraneTestSupport::ManualClock clock{livingSelectionLateEvening};
    // The selection's zone function holds its own share of this string, so assigning to
    // *systemZone changes what the next read returns without touching the selection.
    std::shared_ptr<QString> systemZone = std::make_shared<QString>(QStringLiteral("Europe/Berlin"));
    LivingCaptureSelection selection{clock.clock(), [zone = systemZone] { return *zone; }};
    std::vector<std::string> announced;

    LivingSelectionFixture()
    {
        // Makes one slot per signal that appends the given name. The connections are made after
        // the selection is built, so its initial values are not recorded. The slots keep `this`,
        // so the fixture has to stay where it was constructed.
        const auto record = [this](const char* name) { return [this, name] { announced.emplace_back(name); }; };
        QObject::connect(&selection, &LivingCaptureSelection::actionVersionIDChanged, record("version"));
        QObject::connect(&selection, &LivingCaptureSelection::actionDefinitionIDChanged, record("definition"));
        QObject::connect(&selection, &LivingCaptureSelection::documentTitleChanged, record("title"));
        QObject::connect(&selection, &LivingCaptureSelection::reportingDateChanged, record("date"));
        QObject::connect(&selection, &LivingCaptureSelection::reportingTimezoneChanged, record("zone"));
        QObject::connect(&selection, &LivingCaptureSelection::usesCustomReportingDateChanged, record("custom"));
    }

    // A document type chosen, the way the configuration writes it.
    void choose()
    {
        // The definition is written before the version here, yet reset() announces the version
        // first. The order expected in the cases below is that of reset(), not of these writes.
        selection.setActionDefinitionID(livingSelectionDefinition);
        selection.setActionVersionID(livingSelectionVersion);
        selection.setDocumentTitle(QStringLiteral("Site inspection"));
    }
};

} // namespace

TEST(LivingCaptureSelection, StartsAtItsInitialValues)
{
    LivingSelectionFixture f;
    EXPECT_FALSE(f.selection.actionVersionID());
    EXPECT_FALSE(f.selection.actionDefinitionID());
    EXPECT_EQ(f.selection.documentTitle(), QStringLiteral("Ordinary capture"));
    // The initial date is the clock's reading at construction, not a fixed default.
    EXPECT_EQ(f.selection.reportingDate(), livingSelectionLateEvening);
    EXPECT_EQ(f.selection.reportingTimezone(), QStringLiteral("Europe/Berlin"));
    EXPECT_FALSE(f.selection.usesCustomReportingDate());
    // No day is offered at first: neither a type nor the custom date is set.
    EXPECT_FALSE(f.selection.reportingDateValue());

    // The default zone is the system's own identifier.
    const LivingCaptureSelection system;
    EXPECT_EQ(system.reportingTimezone(), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

struct LivingSelectionWriteCase {
    const char* name;
    // Brings the selection into its starting state; may be empty when the defaults will do.
    std::function<void(LivingSelectionFixture&)> before;
    std::function<void(LivingSelectionFixture&)> write;
    // The exact names expected from `write`, in order; empty means the write must stay silent.
    std::vector<std::string> announced;
};

class LivingCaptureSelectionWrites : public ::testing::TestWithParam<LivingSelectionWriteCase> {};

TEST_P(LivingCaptureSelectionWrites, AnnounceOnlyRealChanges)
{
    const LivingSelectionWriteCase& c = GetParam();
    LivingSelectionFixture f;
    // Calling an empty std::function throws, and many cases leave this one empty.
    if (c.before)
        c.before(f);
    // Drops what `before` announced, so the comparison covers the write alone. Comparing whole
    // vectors checks order and repeats as well as names.
    f.announced.clear();
    c.write(f);
    EXPECT_EQ(f.announced, c.announced);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Cases, LivingCaptureSelectionWrites,
    ::testing::Values(
        LivingSelectionWriteCase{"SameTitle", {}, [](auto& f) { f.selection.setDocumentTitle(QStringLiteral("Ordinary capture")); }, {}},
        LivingSelectionWriteCase{"OtherTitle", {}, [](auto& f) { f.selection.setDocumentTitle(QStringLiteral("Daily log")); }, {"title"}},
        LivingSelectionWriteCase{"AbsentVersionAgain", {}, [](auto& f) { f.selection.setActionVersionID(std::nullopt); }, {}},
        LivingSelectionWriteCase{"SameVersion", [](auto& f) { f.selection.setActionVersionID(livingSelectionVersion); },
                                 [](auto& f) { f.selection.setActionVersionID(livingSelectionVersion); }, {}},
        LivingSelectionWriteCase{"FirstVersion", {}, [](auto& f) { f.selection.setActionVersionID(livingSelectionVersion); }, {"version"}},
        LivingSelectionWriteCase{"OtherVersion", [](auto& f) { f.selection.setActionVersionID(livingSelectionVersion); },
                                 [](auto& f) { f.selection.setActionVersionID(livingSelectionOtherVersion); }, {"version"}},
        LivingSelectionWriteCase{"VersionCleared", [](auto& f) { f.selection.setActionVersionID(livingSelectionVersion); },
                                 [](auto& f) { f.selection.setActionVersionID(std::nullopt); }, {"version"}},
        LivingSelectionWriteCase{"SameInstantInAnotherZone", {},
                                 [](auto& f) {
                                     // 23:30 UTC and 08:30 the next day in Tokyo are one instant.
                                     // Dates are compared by instant, so nothing is announced
                                     // although the zone of the value differs.
                                     f.selection.setReportingDate(
                                         livingSelectionLateEvening.toTimeZone(QTimeZone(QByteArrayLiteral("Asia/Tokyo"))));
                                 },
                                 {}},
        LivingSelectionWriteCase{"OtherInstant", {}, [](auto& f) { f.selection.setReportingDate(livingSelectionLateEvening.addSecs(1)); }, {"date"}},
        LivingSelectionWriteCase{"CustomFlagUnchanged", {}, [](auto& f) { f.selection.setUsesCustomReportingDate(false); }, {}},
        LivingSelectionWriteCase{"ResetAtDefaultsWithTheClockStill", {}, [](auto& f) { f.selection.reset(); }, {}},
        LivingSelectionWriteCase{"ResetAtDefaultsLater", {},
                                 [](auto& f) {
                                     // reset() takes the clock's reading again: 23:35 replaces
                                     // 23:30, so the date is announced although all else was at
                                     // its default. With the clock still, as in the case above,
                                     // even that is silent.
                                     f.clock.advance(std::chrono::minutes(5));
                                     f.selection.reset();
                                 },
                                 {"date"}},
        LivingSelectionWriteCase{"ResetOfAChosenTypeWithoutCustomDate", [](auto& f) { f.choose(); },
                                 [](auto& f) { f.selection.reset(); }, {"version", "definition", "title"}},
        LivingSelectionWriteCase{"ResetOfEverything",
                                 [](auto& f) {
                                     // Moves all six values away from what reset() will set, so
                                     // each is announced once. The date is three days back, on 27
                                     // February. The zone changes without a setter: reset() reads
                                     // the system zone anew and finds New York where the selection
                                     // still had Berlin.
                                     f.choose();
                                     f.selection.setUsesCustomReportingDate(true);
                                     f.selection.setReportingDate(livingSelectionLateEvening.addDays(-3));
                                     *f.systemZone = QStringLiteral("America/New_York");
                                 },
                                 [](auto& f) { f.selection.reset(); },
                                 {"version", "definition", "title", "date", "custom", "zone"}}),
    [](const ::testing::TestParamInfo<LivingSelectionWriteCase>& info) { return std::string(info.param.name); });

// Silence must not mean that the write was skipped: the value keeps the zone it was given, even
// when the instant is unchanged.
TEST(LivingCaptureSelection, AWriteThatAnnouncesNothingIsStillStored)
{
    LivingSelectionFixture f;
    const QDateTime tokyo = livingSelectionLateEvening.toTimeZone(QTimeZone(QByteArrayLiteral("Asia/Tokyo")));
    f.selection.setReportingDate(tokyo);
    EXPECT_TRUE(f.announced.empty());
    // Comparing the two dates would prove nothing, since QDateTime's equality looks at the
    // instant; the zones have to be compared themselves.
    EXPECT_EQ(f.selection.reportingDate().timeZone(), tokyo.timeZone());
}

// The day needs two things at once, a chosen version and the custom flag. The steps take away one,
// then the other, and finally reset both.
TEST(LivingCaptureSelection, TheReportingDateIsSentOnlyForAChosenTypeWithACustomDate)
{
    LivingSelectionFixture f;
    f.selection.setReportingTimezone(QStringLiteral("Asia/Tokyo"));
    f.selection.setUsesCustomReportingDate(true);
    EXPECT_FALSE(f.selection.reportingDateValue()) << "no document type chosen";

    // Choosing a type makes it appear without touching the flag.
    f.announced.clear();
    f.selection.setActionVersionID(livingSelectionVersion);
    // The day turns up through this one write, and only the version is announced. Whoever displays
    // the day has to follow the version as well as the date, the zone and the flag.
    EXPECT_EQ(f.announced, std::vector<std::string>{"version"});
    // 23:30 UTC on 1 March is 08:30 on 2 March in Tokyo, the zone set above.
    EXPECT_EQ(f.selection.reportingDateValue(), QStringLiteral("2024-03-02"));

    // The type is still chosen here, so the missing day is due to the flag alone.
    f.selection.setUsesCustomReportingDate(false);
    EXPECT_FALSE(f.selection.reportingDateValue());

    f.selection.setUsesCustomReportingDate(true);
    f.selection.reset();
    EXPECT_FALSE(f.selection.reportingDateValue());
}

TEST(LivingCaptureSelection, TheZoneTakenAtTheLastResetHoldsUntilTheNext)
{
    LivingSelectionFixture f;
    *f.systemZone = QStringLiteral("Asia/Tokyo");
    // The selection was built while the system was in Berlin, so it takes a reset to pick up
    // Tokyo.
    f.selection.reset();
    // The reset also cleared the type and the flag, and without both of them there is no day to
    // compare.
    f.selection.setActionVersionID(livingSelectionVersion);
    f.selection.setUsesCustomReportingDate(true);

    // The system moves to New York: the choice still reads in Tokyo time.
    *f.systemZone = QStringLiteral("America/New_York");
    EXPECT_EQ(f.selection.reportingTimezone(), QStringLiteral("Asia/Tokyo"));
    EXPECT_EQ(f.selection.reportingDateValue(), QStringLiteral("2024-03-02"));

    // The second reset picks up New York, where the same instant is 18:30 on 1 March, so the day
    // goes back by one.
    f.selection.reset();
    f.selection.setActionVersionID(livingSelectionVersion);
    f.selection.setUsesCustomReportingDate(true);
    EXPECT_EQ(f.selection.reportingTimezone(), QStringLiteral("America/New_York"));
    EXPECT_EQ(f.selection.reportingDateValue(), QStringLiteral("2024-03-01"));
}

struct LivingCaptureDayCase {
    // May carry any zone of its own; only the moment it stands for matters.
    QDateTime instant;
    // A zone identifier, or text that names no zone.
    const char* zone;
    const char* day;
};

class LivingCaptureDayString : public ::testing::TestWithParam<LivingCaptureDayCase> {};

TEST_P(LivingCaptureDayString, IsTheCalendarDayInTheNamedZone)
{
    const LivingCaptureDayCase& c = GetParam();
    // The message gives the instant and the zone because the cases have no names of their own.
    EXPECT_EQ(LivingCaptureDate::string(c.instant, QString::fromUtf8(c.zone)), QString::fromUtf8(c.day))
        << c.instant.toString(Qt::ISODate).toStdString() << " in " << c.zone;
}

// Worked through: 02:00 UTC on 2 March is 21:00 on 1 March in New York; 18:45 UTC plus 5:30 is
// 00:15 the next day in Kolkata; 15:00 UTC on 31 December is midnight, and so already the new
// year, in Tokyo; 08:30 in Tokyo on 2 March is 23:30 UTC the day before. The last case shows a
// year below 1000 padded to four digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LivingCaptureDayString,
    ::testing::Values(LivingCaptureDayCase{livingSelectionLateEvening, "America/New_York", "2024-03-01"},
                      LivingCaptureDayCase{livingSelectionLateEvening, "Asia/Tokyo", "2024-03-02"},
                      LivingCaptureDayCase{livingSelectionLateEvening, "UTC", "2024-03-01"},
                      // Names of no zone read as offset zero, exactly like UTC.
                      LivingCaptureDayCase{livingSelectionLateEvening, "Mars/Base", "2024-03-01"},
                      LivingCaptureDayCase{livingSelectionLateEvening, "", "2024-03-01"},
                      LivingCaptureDayCase{QDateTime(QDate(2024, 3, 2), QTime(2, 0), Qt::UTC), "Mars/Base", "2024-03-02"},
                      LivingCaptureDayCase{QDateTime(QDate(2024, 3, 2), QTime(2, 0), Qt::UTC), "America/New_York", "2024-03-01"},
                      // A half-hour zone, and a new year that has begun only in Tokyo.
                      LivingCaptureDayCase{QDateTime(QDate(2024, 3, 1), QTime(18, 45), Qt::UTC), "Asia/Kolkata", "2024-03-02"},
                      LivingCaptureDayCase{QDateTime(QDate(2024, 12, 31), QTime(15, 0), Qt::UTC), "Asia/Tokyo", "2025-01-01"},
                      // The instant counts, not the zone the value was made in.
                      LivingCaptureDayCase{QDateTime(QDate(2024, 3, 2), QTime(8, 30), QTimeZone(QByteArrayLiteral("Asia/Tokyo"))),
                                           "UTC", "2024-03-01"},
                      LivingCaptureDayCase{QDateTime(QDate(987, 6, 5), QTime(12, 0), Qt::UTC), "UTC", "0987-06-05"}));

TEST(LivingCaptureDayText, HasASCIIDigitsAndTheGregorianYearWhateverTheLocale)
{
    // Locales with their own digits or a non-Gregorian default calendar.
    for (const QLocale& locale : {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Persian, QLocale::Iran),
                                  QLocale(QLocale::Thai, QLocale::Thailand), QLocale(QLocale::Japanese, QLocale::Japan),
                                  QLocale(QLocale::Hindi, QLocale::India)}) {
        // The default locale applies to the whole process, so any formatting that falls back on it
        // would change its output from here on.
        QLocale::setDefault(locale);
        // The day string is data and not display text: Arabic digits, or the Thai Buddhist year
        // 2567 for 2024, would make it a different value.
        EXPECT_EQ(LivingCaptureDate::string(livingSelectionLateEvening, QStringLiteral("Asia/Tokyo")), QStringLiteral("2024-03-02"))
            << locale.name().toStdString();
    }
    // Puts the C locale in place for the tests that run later. A failed EXPECT above does not end
    // the test, so this line is still reached.
    QLocale::setDefault(QLocale::c());
}

TEST(LivingCaptureDayText, AnInvalidDateGivesNoDay)
{
    // An invalid date gives an empty string instead of some default day. The comparison treats
    // null and empty strings as equal, so it does not tell which of the two is returned.
    EXPECT_EQ(LivingCaptureDate::string(QDateTime(), QStringLiteral("UTC")), QString());
}
