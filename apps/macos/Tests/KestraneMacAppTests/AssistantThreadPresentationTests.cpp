// The chat list's rules at fixed instants, zones and locales.
#include <KestraneMac/App/AssistantThreadPresentation.h>
#include <KestraneMac/App/ArtifactAssistantComposerModel.h>

#include <KestraneMacTestSupport/MacAppModelTestSupport.h>

#include <gtest/gtest.h>

namespace AssistantThreadPresentationTests {

namespace Presentation = KestraneMac::AssistantThreadPresentation;
using KestraneMac::AgentThreadSummary;
using KestraneMac::AssistantThreadSection;

// Checks how chat threads are titled, searched, grouped by day and given a time label, and when
// the application model hands out composers. Hand-made summaries go through the presentation
// functions, and tables of cases pair each input with its exact result. The current instant, zone
// and locale are passed in as arguments, so the results do not depend on the clock or settings of
// the machine. The last test uses a model harness instead and compares composers before and after
// a profile is set.
AgentThreadSummary thread(const char* id, std::optional<QString> title, const char* updatedAt = "")
{
    AgentThreadSummary summary;
    summary.id = QString::fromLatin1(id);
    summary.title = std::move(title);
    summary.updatedAt = QString::fromLatin1(updatedAt);
    return summary;
}

std::vector<QString> ids(const std::vector<AgentThreadSummary>& threads)
{
    // Keeps the input order, so comparing against a list checks the order of the results as well
    // as which threads matched.
    std::vector<QString> out;
    for (const auto& t : threads)
        out.push_back(t.id);
    return out;
}

TEST(AssistantThreadPresentation, TitlesAndSearch)
{
    // The titles cover the ways to have none (missing, or only whitespace) and one with padding
    // that must be trimmed. The ids double as bait for the search below.
    const std::vector<AgentThreadSummary> threads{thread("budget", QStringLiteral("Budget")), thread("untitled", std::nullopt),
                                                  thread("blank", QStringLiteral(" \n ")), thread("plan", QStringLiteral("  Plan  "))};
    EXPECT_EQ(Presentation::title(threads[1]), QStringLiteral("New chat"));
    EXPECT_EQ(Presentation::title(threads[2]), QStringLiteral("New chat"));
    EXPECT_EQ(Presentation::title(threads[3]), QStringLiteral("Plan"));

    const std::map<QString, QString> previews{{"plan", "Call the plumber"}, {"budget", "numbers"}};
    struct Case {
        const char* query;
        std::vector<QString> expected;
    };
    // A query of only whitespace keeps every thread. Matching trims the query, ignores case and
    // also sees the fallback title, so "NEW CHAT" finds both untitled threads. For "b", "budget"
    // matches by title and "plan" through "plumber" in its preview. The thread whose id is "blank"
    // stays out, because ids are not searched.
    const std::vector<Case> cases = {
        {" \n ", {"budget", "untitled", "blank", "plan"}},
        {"NEW CHAT", {"untitled", "blank"}},
        {" plumber ", {"plan"}},
        {"b", {"budget", "plan"}},
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids(Presentation::filtered(threads, QString::fromUtf8(c.query), previews)), c.expected);
    }
    EXPECT_EQ(Presentation::sectionNamed(QStringLiteral("Earlier")), AssistantThreadSection::earlier);
    // Names are matched exactly: the lowercase form gives no section rather than a near match.
    EXPECT_FALSE(Presentation::sectionNamed(QStringLiteral("today")));
}

TEST(AssistantThreadPresentation, SectionsAndTimeLabelsAtFixedInstants)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone newYork("America/New_York");
    // The US time format puts this narrow no-break space before AM and PM; an ordinary space in
    // the expected label would not compare equal.
    const QString narrow = QString(QChar(0x202F));
    // Thursday 7 March 2024, 00:30 in Berlin.
    const QDateTime now(QDate(2024, 3, 7), QTime(0, 30), berlin);
    struct Case {
        const char* updatedAt;
        QTimeZone zone;
        QLocale locale;
        AssistantThreadSection section;
        QString label;
    };
    // Days are calendar days in the given zone, not spans of 24 hours. 22:50Z is 23:50 on the 6th
    // in Berlin, only 40 minutes before now, yet it reads "Yesterday". Monday the 4th still gets a
    // weekday, while 29 February, exactly seven days back and also a Thursday, gets a date. A
    // later day such as 8 March counts as earlier and shows its date, and text that is no
    // timestamp gives an empty label.
    const std::vector<Case> cases = {
        {"2024-03-06T23:10:00Z", berlin, us, AssistantThreadSection::today, "12:10" + narrow + "AM"},
        {"2024-03-06T23:10:00.250Z", berlin, german, AssistantThreadSection::today, "00:10"},
        {"2024-03-06T22:50:00Z", berlin, us, AssistantThreadSection::earlier, "Yesterday"},
        {"2024-03-06T22:50:00Z", berlin, german, AssistantThreadSection::earlier, "Yesterday"},
        {"2024-03-04T10:00:00Z", berlin, us, AssistantThreadSection::earlier, "Mon"},
        {"2024-03-04T10:00:00Z", berlin, german, AssistantThreadSection::earlier, "Mo"},
        {"2024-02-29T00:30:00+01:00", berlin, us, AssistantThreadSection::earlier, "Feb 29"},
        {"2024-02-29T00:30:00+01:00", berlin, german, AssistantThreadSection::earlier, "29. Feb."},
        {"2024-03-08T09:00:00Z", berlin, us, AssistantThreadSection::earlier, "Mar 8"},
        // In New York it is still the 6th: the same instants fall on other days.
        {"2024-03-06T22:50:00Z", newYork, us, AssistantThreadSection::today, "5:50" + narrow + "PM"},
        {"2024-03-05T12:00:00Z", newYork, us, AssistantThreadSection::earlier, "Yesterday"},
        {"", berlin, us, AssistantThreadSection::earlier, ""},
        {"soon", berlin, us, AssistantThreadSection::earlier, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.updatedAt) + " " + c.zone.id().toStdString() + " " + c.locale.name().toStdString());
        const auto summary = thread("t", std::nullopt, c.updatedAt);
        EXPECT_EQ(Presentation::section(summary, now, c.zone), c.section);
        EXPECT_EQ(Presentation::timeLabel(summary, now, c.zone, c.locale), c.label);
    }
}

TEST(AssistantThreadPresentation, TheApplicationModelMakesComposersOnlyForASignedInProfile)
{
    MacAppModelTestSupport::ModelHarness harness;
    // No profile has been set at this point, so the model returns nothing instead of a composer
    // without a user.
    EXPECT_FALSE(harness.model->makeArtifactAssistantComposer(QStringLiteral("note-1")));
    KestraneMac::UserProfile profile;
    profile.userId = QStringLiteral("user-7");
    harness.model->setProfile(profile);
    const auto first = harness.model->makeArtifactAssistantComposer(QStringLiteral("note-1"));
    const auto second = harness.model->makeArtifactAssistantComposer(QStringLiteral("note-1"));
    // Stops the test here if either is missing, since the next lines dereference both.
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id(), second->id()) << "a new composer per call";
    EXPECT_EQ(first->artifactID(), QStringLiteral("note-1"));
}

} // namespace AssistantThreadPresentationTests
