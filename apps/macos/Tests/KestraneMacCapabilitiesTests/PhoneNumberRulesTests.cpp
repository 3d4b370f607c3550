/*
 * Fixes, in tables of input and expected output, how phone numbers are grouped for display,
 * reduced to a dialable form and compared, and which number a user may call from. The formatter
 * tests cover North American numbers, other numbers, text without digits and digits of other
 * scripts. The eligibility table combines a user's number mode, numbers and verification with an
 * optional fallback number. The cases are independent and share no state, so rows can be added or
 * moved freely.
 */
#include <KestraneMac/Capabilities/MacFeatureCapabilityPolicy.h>
#include <KestraneMac/Models/UserProfile.h>
#include <KestraneSupport/PhoneNumberFormatter.h>

#include <gtest/gtest.h>

namespace {

using KestraneMac::MacPhoneEligibility;
using KestraneMac::UserProfile;
namespace Formatter = KestraneMac::PhoneNumberFormatter;

TEST(PhoneNumberFormatterTests, DialPadGroupsWhatIsTyped)
{
    // Grouping grows with the typing: up to three digits stay bare, four to seven give "(415)
    // 5550", and from eight a hyphen follows the sixth digit. A leading 1 counts as the country
    // code only at eleven digits, so "1415" is shown as "(141) 5". Other lengths, and text with
    // characters such as * or +, stay as typed.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"415", "415"},
        {"4155", "(415) 5"},
        {"4155550", "(415) 5550"},
        {"41555501", "(415) 555-01"},
        {"4155550123", "(415) 555-0123"},
        {"14155550123", "+1 (415) 555-0123"},
        {"24155550123", "24155550123"},
        {"1415", "(141) 5"},
        {"*67", "*67"},
        {"415#", "415#"},
        {"+14155550123", "+14155550123"},
        {"442079460958", "442079460958"},
    };
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(Formatter::dialerDisplay(QString::fromUtf8(typed)), QString::fromUtf8(shown)) << typed;
}

TEST(PhoneNumberFormatterTests, DisplayAndNormalisedForms)
{
    // Unlike the dial pad, this form accepts punctuation and drops the country code 1. Numbers
    // that do not come to ten national digits are returned exactly as written.
    const std::pair<const char*, const char*> displays[] = {
        {"+1 (415) 555-0123", "(415) 555-0123"}, {"4155550123", "(415) 555-0123"},
        {"1.415.555.0123", "(415) 555-0123"},    {"+44 20 7946 0958", "+44 20 7946 0958"},
        {"555-0123", "555-0123"},
    };
    for (const auto& [number, shown] : displays)
        EXPECT_EQ(Formatter::display(QString::fromUtf8(number)), QString::fromUtf8(shown)) << number;

    // Ten digits get "+1", eleven starting with 1 get only "+", and other lengths get "+" before
    // whatever digits there are, so "555-0123" becomes "+5550123". Text without digits gives no
    // value.
    const std::pair<const char*, std::optional<QString>> normalised[] = {
        {"(415) 555-0123", QStringLiteral("+14155550123")},
        {"1 415 555 0123", QStringLiteral("+14155550123")},
        {"+44 20 7946 0958", QStringLiteral("+442079460958")},
        {"555-0123", QStringLiteral("+5550123")},
        {"", std::nullopt},
        {"call me", std::nullopt},
    };
    for (const auto& [number, expected] : normalised)
        EXPECT_EQ(Formatter::e164(QString::fromUtf8(number)), expected) << number;
}

TEST(PhoneNumberFormatterTests, MatchingComparesTheLastTenDigits)
{
    struct Case {
        const char* first;
        const char* second;
        bool matches;
    };
    // "+44 20 7946 0958" and "020 7946 0958" both end in 2079460958 and match. Seven digits do not
    // match a longer number that ends in them, and a side without digits matches nothing, not even
    // another empty one.
    const Case cases[] = {
        {"+1 (415) 555-0123", "4155550123", true}, {"14155550123", "415.555.0123", true},
        {"+44 20 7946 0958", "020 7946 0958", true}, {"555-0123", "415-555-0123", false},
        {"", "", false},                             {"n/a", "4155550123", false},
        {"4155550123", "n/a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Formatter::matches(QString::fromUtf8(c.first), QString::fromUtf8(c.second)), c.matches)
            << c.first << " / " << c.second;
}

TEST(PhoneNumberFormatterTests, DigitsOfOtherScriptsStayAsWritten)
{
    // Ten Arabic-Indic digits: grouped like ASCII digits, kept as written.
    const QString arabic = QString::fromUtf8("٤١٥٥٥٥٠١٢٣");
    EXPECT_EQ(Formatter::display(arabic), QString::fromUtf8("(٤١٥) ٥٥٥-٠١٢٣"));
    // The prefix is ASCII while the digits keep their own script, so the result mixes both.
    EXPECT_EQ(Formatter::e164(arabic), QString::fromUtf8("+1٤١٥٥٥٥٠١٢٣"));
    EXPECT_EQ(Formatter::dialerDisplay(arabic), QString::fromUtf8("(٤١٥) ٥٥٥-٠١٢٣"));
    // Digits are compared as characters, not by value: the same number in two scripts does not
    // match, but it matches itself.
    EXPECT_FALSE(Formatter::matches(arabic, QStringLiteral("4155550123")));
    EXPECT_TRUE(Formatter::matches(arabic, arabic));
}

// Builds a profile with only the fields that decide eligibility. Three of the four arguments are
// optional strings, so the order matters: mode, managed number, verification, own number.
UserProfile phoneRulesProfile(std::optional<QString> mode, std::optional<QString> managed,
                              std::optional<bool> validated, std::optional<QString> own)
{
    UserProfile profile;
    profile.userId = QStringLiteral("user-1");
    profile.phoneNumberMode = std::move(mode);
    profile.phoneNumber = std::move(managed);
    profile.devicePhoneValidated = validated;
    profile.devicePhoneNumber = std::move(own);
    return profile;
}

TEST(OutboundPhoneEligibilityTests, TableOfProfiles)
{
    // The mode is compared exactly; the last row changes only its letter case and is treated as
    // own-number mode.
    const QString managedMode = QStringLiteral("kestrane_number");
    struct Case {
        const char* name;
        std::optional<UserProfile> profile;
        std::optional<QString> fallback;
        MacPhoneEligibility expected;
    };
    // In managed mode the managed number comes first and the fallback second; the user's own
    // number is not used even when verified. In the other mode verification is checked before the
    // number, so an unverified number gives needsVerifiedPhone while a verified one without digits
    // gives numberNotReady. Without a profile the fallback does not help.
    const Case cases[] = {
        {"no profile", std::nullopt, QStringLiteral("+15550001111"), MacPhoneEligibility::needsVerifiedPhone()},
        {"managed number wins over fallback",
         phoneRulesProfile(managedMode, QStringLiteral("(415) 555-0123"), std::nullopt, std::nullopt),
         QStringLiteral("+19995550000"), MacPhoneEligibility::eligible(QStringLiteral("+14155550123"))},
        {"managed mode uses the fallback", phoneRulesProfile(managedMode, std::nullopt, std::nullopt, std::nullopt),
         QStringLiteral("1-999-555-0000"), MacPhoneEligibility::eligible(QStringLiteral("+19995550000"))},
        {"managed mode without any number, own number verified",
         phoneRulesProfile(managedMode, std::nullopt, true, QStringLiteral("4155550123")), std::nullopt,
         MacPhoneEligibility::numberNotReady()},
        {"managed number without digits", phoneRulesProfile(managedMode, QStringLiteral("pending"), true, {}),
         std::nullopt, MacPhoneEligibility::numberNotReady()},
        {"own number, verification absent",
         phoneRulesProfile(std::nullopt, std::nullopt, std::nullopt, QStringLiteral("4155550123")), std::nullopt,
         MacPhoneEligibility::needsVerifiedPhone()},
        {"own number, not verified",
         phoneRulesProfile(QStringLiteral("own_number"), std::nullopt, false, QStringLiteral("4155550123")),
         std::nullopt, MacPhoneEligibility::needsVerifiedPhone()},
        {"own number verified without digits",
         phoneRulesProfile(std::nullopt, std::nullopt, true, QStringLiteral("(---)")), std::nullopt,
         MacPhoneEligibility::numberNotReady()},
        {"own number verified but missing", phoneRulesProfile(std::nullopt, std::nullopt, true, std::nullopt),
         std::nullopt, MacPhoneEligibility::numberNotReady()},
        {"own number of ten digits with punctuation",
         phoneRulesProfile(std::nullopt, std::nullopt, true, QStringLiteral("(415) 555-0123")), std::nullopt,
         MacPhoneEligibility::eligible(QStringLiteral("+14155550123"))},
        {"own number of eleven digits",
         phoneRulesProfile(std::nullopt, std::nullopt, true, QStringLiteral("1 415 555 0123")), std::nullopt,
         MacPhoneEligibility::eligible(QStringLiteral("+14155550123"))},
        {"mode differing in letter case is own-number mode",
         phoneRulesProfile(QStringLiteral("Kestrane_Number"), QStringLiteral("4155550123"), std::nullopt,
                           std::nullopt),
         std::nullopt, MacPhoneEligibility::needsVerifiedPhone()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KestraneMac::MacFeatureCapabilityPolicy::outboundPhoneEligibility(c.profile, c.fallback),
                  c.expected)
            << c.name;
    }
}

} // namespace
