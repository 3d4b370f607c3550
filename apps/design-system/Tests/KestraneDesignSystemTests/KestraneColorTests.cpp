/*
 * Pins the colour and font tokens to their values and to their relations with each other. Tokens
 * are functions returning a reference to one stored colour, so the tests can compare addresses as
 * well as values: an alias must be the same object as its target, while tokens that merely look
 * alike must stay apart. The font tests separate what a token asks for from what the system
 * resolves it to.
 */
#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>

#include <gtest/gtest.h>

#include <QFontInfo>

#include <thread>
#include <vector>

using namespace KestraneMac;

namespace {

// Holds the accessor rather than the colour, so the token is fetched inside the loop under its own
// trace. The expected value is red, green and blue without alpha.
struct BaseToken {
    const char* name;
    const QColor& (*token)();
    QRgb rgb;
};

// Keeps both accessors so that their returned references can be compared by address.
struct AliasToken {
    const char* name;
    const QColor& (*alias)();
    const QColor& (*target)();
};

} // namespace

TEST(KestraneColorTests, BaseTokensHoldTheirExactSRGBValues)
{
    const BaseToken tokens[] = {
        {"canvasNSColor", KestraneColor::canvasNSColor, 0xFFFFFF},
        {"canvas", KestraneColor::canvas, 0xFFFFFF},
        {"surfaceRaised", KestraneColor::surfaceRaised, 0xFFFFFF},
        {"surfaceInset", KestraneColor::surfaceInset, 0xE9ECEA},
        {"borderHairline", KestraneColor::borderHairline, 0xD8DDDA},
        {"textPrimary", KestraneColor::textPrimary, 0x223C2D},
        {"textSecondary", KestraneColor::textSecondary, 0x5C6B65},
        {"interactiveFill", KestraneColor::interactiveFill, 0x223C2D},
        {"interactiveOnFill", KestraneColor::interactiveOnFill, 0xFFFFFF},
        {"interactiveQuiet", KestraneColor::interactiveQuiet, 0x27704F},
        {"recoveryAction", KestraneColor::recoveryAction, 0x09100C},
        {"accent", KestraneColor::accent, 0x6FAC8D},
        {"onAccent", KestraneColor::onAccent, 0x223C2D},
        {"destructive", KestraneColor::destructive, 0xB8433A},
        {"statusPending", KestraneColor::statusPending, 0xE0A458},
        {"success", KestraneColor::success, 0x27704F},
    };
    for (const auto& token : tokens) {
        SCOPED_TRACE(token.name);
        const QColor& color = token.token();
        EXPECT_EQ(color.spec(), QColor::Rgb);
        // rgb() carries alpha in its top byte, so accent reads as 0xFF6FAC8D. The mask strips that
        // to 0x6FAC8D, and alpha gets its own check below.
        EXPECT_EQ(color.rgb() & 0xFFFFFF, token.rgb);
        EXPECT_EQ(color.alpha(), 255);
    }
}

TEST(KestraneColorTests, AliasesAreTheVeryTokenTheyNameAndEqualValuesStaySeparate)
{
    const AliasToken aliases[] = {
        {"surface", KestraneColor::surface, KestraneColor::surfaceRaised},
        {"card", KestraneColor::card, KestraneColor::surfaceRaised},
        {"inset", KestraneColor::inset, KestraneColor::surfaceInset},
        {"background", KestraneColor::background, KestraneColor::canvas},
        {"sheet", KestraneColor::sheet, KestraneColor::surfaceRaised},
        {"textTertiary", KestraneColor::textTertiary, KestraneColor::textSecondary},
        {"textHeading", KestraneColor::textHeading, KestraneColor::textPrimary},
        {"interactiveFillFixed", KestraneColor::interactiveFillFixed, KestraneColor::interactiveFill},
        {"recording", KestraneColor::recording, KestraneColor::accent},
        {"warning", KestraneColor::warning, KestraneColor::textPrimary},
        {"warningFill", KestraneColor::warningFill, KestraneColor::statusPending},
        {"focusRing", KestraneColor::focusRing, KestraneColor::interactiveQuiet},
    };
    for (const auto& alias : aliases) {
        SCOPED_TRACE(alias.name);
        // Addresses are compared because an alias holding a copy would pass an equality check
        // today and drift apart once its target was changed.
        EXPECT_EQ(&alias.alias(), &alias.target());
    }

    // Same value, separate tokens: changing one must not change the other.
    EXPECT_NE(&KestraneColor::textPrimary(), &KestraneColor::interactiveFill());
    EXPECT_NE(&KestraneColor::textPrimary(), &KestraneColor::onAccent());
    EXPECT_NE(&KestraneColor::interactiveQuiet(), &KestraneColor::success());
    EXPECT_NE(&KestraneColor::surfaceRaised(), &KestraneColor::interactiveOnFill());
    EXPECT_NE(&KestraneColor::canvas(), &KestraneColor::canvasNSColor());
    // The counterpart of the address check above: two objects, yet equal in value.
    EXPECT_EQ(KestraneColor::canvas(), KestraneColor::canvasNSColor());

    // The amber lives in statusPending; warning is the dark text colour.
    EXPECT_EQ(KestraneColor::warning().rgb() & 0xFFFFFF, 0x223C2Du);
    EXPECT_EQ(KestraneColor::onAccent().rgb() & 0xFFFFFF, 0x223C2Du);
}

// A background tint must keep the red, green and blue of its base and differ in alpha alone, so
// changing a base colour without its tint is caught here.
TEST(KestraneColorTests, BackgroundTokensAreTheirBaseAtSixteenPercent)
{
    const struct {
        const char* name;
        const QColor& tint;
        const QColor& base;
    } tints[] = {
        {"warningBackground", KestraneColor::warningBackground(), KestraneColor::statusPending()},
        {"successBackground", KestraneColor::successBackground(), KestraneColor::success()},
        {"destructiveBackground", KestraneColor::destructiveBackground(), KestraneColor::destructive()},
    };
    for (const auto& tint : tints) {
        SCOPED_TRACE(tint.name);
        EXPECT_EQ(tint.tint.rgb() & 0xFFFFFF, tint.base.rgb() & 0xFFFFFF);
        // The tolerance allows for rounding to eight bits but not for a whole step more: 41 / 255
        // is 0.1608 and passes, while 40 / 255 is 0.1569 and fails.
        EXPECT_NEAR(tint.tint.alphaF(), 0.16, 0.002);
    }
}

// Eight threads ask for the same token at once and must all get the same object, so building it on
// demand may not produce two copies.
TEST(KestraneColorTests, TokensReadFirstFromManyThreadsAreOneValue)
{
    // Sized before the threads start and never resized, so each thread can write its own slot
    // without a lock.
    std::vector<const QColor*> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &KestraneColor::destructiveBackground(); });
    // Joining every thread first makes their writes visible here before the slots are compared.
    for (auto& thread : threads)
        thread.join();
    for (const QColor* color : seen)
        EXPECT_EQ(color, seen.front());
}

TEST(KestraneFontTests, TypeTokensHaveFixedPixelSizesAndWeights)
{
    const struct {
        const char* name;
        QFont font;
        int pixels;
        QFont::Weight weight;
    } tokens[] = {
        {"ktPageTitle", KestraneFont::ktPageTitle(), 22, QFont::DemiBold},
        {"ktSectionTitle", KestraneFont::ktSectionTitle(), 13, QFont::Medium},
        {"ktSidebar", KestraneFont::ktSidebar(), 14, QFont::Normal},
        {"ktInterface", KestraneFont::ktInterface(), 13, QFont::Normal},
        {"ktInterfaceEmphasis", KestraneFont::ktInterfaceEmphasis(), 13, QFont::DemiBold},
        {"ktRowTitle", KestraneFont::ktRowTitle(), 14, QFont::DemiBold},
        {"ktSupporting", KestraneFont::ktSupporting(), 12, QFont::Normal},
    };
    for (const auto& token : tokens) {
        SCOPED_TRACE(token.name);
        // pixelSize() is -1 for a font sized in points, so this also catches a token that would
        // scale with the screen's DPI.
        EXPECT_EQ(token.font.pixelSize(), token.pixels);
        EXPECT_EQ(token.font.weight(), token.weight);
        // Checks the family the token requests, which holds whether or not Inter is installed.
        // value(0) gives an empty string for an empty list instead of failing.
        EXPECT_EQ(token.font.families().value(0), QStringLiteral("Inter"));
    }
}

TEST(KestraneFontTests, TheSystemFontIsInterWhenInstalledAndKeepsFractionalSizes)
{
    // QFontInfo describes the font actually matched, not the one requested, so this test needs
    // Inter to be available to the application.
    const QFontInfo info(KestraneFont::system(13));
    EXPECT_EQ(info.family(), QStringLiteral("Inter"));
    // QFont stores pixel sizes as whole numbers, so 12.5 survives only if the size is kept in
    // another form and read back through size(). The second case, 0.35 * 28 = 9.8, covers a size
    // computed from a proportion.
    EXPECT_NEAR(KestraneFont::size(KestraneFont::system(12.5)), 12.5, 0.01);
    EXPECT_NEAR(KestraneFont::size(KestraneFont::system(0.35 * 28)), 9.8, 0.01);
}
