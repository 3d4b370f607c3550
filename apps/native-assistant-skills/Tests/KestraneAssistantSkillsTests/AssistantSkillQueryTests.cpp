// Slash commands in composer text: grammar, caret token, rewrite, ranking and
// the active command.
#include <KestraneAssistantSkills/AssistantSkillComposerField/AssistantSkillQuery.h>
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>

#include <gtest/gtest.h>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::AssistantSkillQuery;
using KestraneAssistantSkills::AssistantSkillToken;
using KestraneAssistantSkills::SkillLibrary;
using KestraneAssistantSkills::SkillTextRange;

namespace {

// Builds a skill whose invocation follows from its scope and command. Scope organization is
// shortened to org there, so command plan gives /org/plan, while other scopes are used as they
// stand, as in /personal/report.
AssistantSkill querySkill(const QString& id, const QString& name, const QString& command, const QString& scope,
                          const QString& description = {})
{
    const QString qualifier = scope == QLatin1String("organization") ? QStringLiteral("org") : scope;
    return {id, name, command, description, QStringLiteral("p"), scope, std::nullopt, 1, true,
            QLatin1Char('/') + qualifier + QLatin1Char('/') + command};
}

// Keeps the order of the skills, so a comparison checks ranking as well as membership.
QStringList queryIDs(const std::vector<AssistantSkill>& skills)
{
    QStringList ids;
    for (const auto& skill : skills)
        ids << skill.id;
    return ids;
}

} // namespace

TEST(AssistantSkillQuery, CommandGrammar)
{
    // Each expected command holds its range as start and length, then the optional qualifier and
    // the name. The range takes in the slash and the qualifier but no trailing punctuation:
    // "/plan)." gives start 0 and length 5.
    struct Case {
        QString text;
        std::vector<AssistantSkillQuery::Command> commands;
    };
    // Forty-eight letters is the longest name accepted here, a range of 49 with the slash. One
    // letter more yields no command at all, not a shortened one.
    const QString long48 = QString(48, QLatin1Char('a'));
    // A command must start the text or follow whitespace, and a no-break space counts. In the
    // two-line case "go " puts the first slash at 3, its 11 units end at 14, and the line break
    // puts the second at 15.
    const std::vector<Case> cases{
        {"/plan", {{{0, 5}, std::nullopt, "plan"}}},
        {"/plan).", {{{0, 5}, std::nullopt, "plan"}}},
        {"/plan, then", {{{0, 5}, std::nullopt, "plan"}}},
        {"go /org/plan-2\n/personal/x", {{{3, 11}, "org", "plan-2"}, {{15, 11}, "personal", "x"}}},
        {"a\u00A0/plan", {{{2, 5}, std::nullopt, "plan"}}},
        {"/" + long48, {{{0, 49}, std::nullopt, long48}}},
        {"/" + long48 + "a", {}},
        {"(/plan)", {}},
        {"/Summarize", {}},
        {"/summary_2", {}},
        {"/plan/x", {}},
        {"a/plan", {}},
        {"/plan-", {{{0, 6}, std::nullopt, "plan-"}}},
        {"/", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssistantSkillQuery::commands(c.text), c.commands) << c.text.toStdString();
        EXPECT_EQ(AssistantSkillQuery::hasCommand(c.text), !c.commands.empty()) << c.text.toStdString();
    }
}

TEST(AssistantSkillQuery, SlashWords)
{
    // A slash word is looser than a command: capitals, underscores and a lone slash count, as long
    // as the slash begins a word. The slashes in "a/b and/or" stand inside words and do not.
    EXPECT_TRUE(AssistantSkillQuery::hasSlashWord(QStringLiteral("see /Weird_word")));
    EXPECT_TRUE(AssistantSkillQuery::hasSlashWord(QStringLiteral("\n/")));
    EXPECT_FALSE(AssistantSkillQuery::hasSlashWord(QStringLiteral("a/b and/or")));
    EXPECT_FALSE(AssistantSkillQuery::hasSlashWord(QString()));
}

TEST(AssistantSkillQuery, TokenUnderTheCaret)
{
    struct Case {
        QString text;
        SkillTextRange selection;
        std::optional<AssistantSkillToken> token;
    };
    // The query is the lower-cased text between the slash and the caret, but the range covers the
    // whole word. With the caret at 8 in "hello /summary" the query is "s" and the range is start
    // 6, length 8. The final flag is true when nothing but whitespace comes before the slash.
    // There is no token for a non-empty selection, a caret before the slash, past the following
    // space or beyond the end of the text.
    const std::vector<Case> cases{
        {"hello /su", {9, 0}, AssistantSkillToken{"su", {6, 3}, false}},
        {"hello /summary", {8, 0}, AssistantSkillToken{"s", {6, 8}, false}},
        {"   /x", {5, 0}, AssistantSkillToken{"x", {3, 2}, true}},
        {"a /x", {4, 0}, AssistantSkillToken{"x", {2, 2}, false}},
        {"/", {1, 0}, AssistantSkillToken{"", {0, 1}, true}},
        {"\n/Proj next", {6, 0}, AssistantSkillToken{"proj", {1, 5}, true}},
        {"/project/su", {11, 0}, AssistantSkillToken{"project/su", {0, 11}, true}},
        {"/su ", {4, 0}, std::nullopt},
        {"/su", {0, 0}, std::nullopt},
        {"/su", {1, 1}, std::nullopt},
        {"/su", {4, 0}, std::nullopt},
        {"hello", {3, 0}, std::nullopt},
        {"a/b", {3, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssistantSkillQuery::token(c.text, c.selection), c.token)
            << c.text.toStdString() << " @" << c.selection.location;
}

TEST(AssistantSkillQuery, ApplyingAnInvocation)
{
    struct Case {
        QString text;
        qsizetype caret;
        QString invocation;
        AssistantSkillToken::Applied applied;
    };
    // The invocation replaces the whole word, even the part after the caret. A space is added at
    // the end of the text, while whitespace already there is kept, and the caret lands after it:
    // "/summarize" has 10 units, so the caret is at 11. In the line break case 3 plus 8 plus 1
    // gives 12.
    const std::vector<Case> cases{
        {"/su", 3, "/summarize", {"/summarize ", 11}},
        {"/su rest", 3, "/summarize", {"/summarize rest", 11}},
        {"/summary rest", 2, "/summarize", {"/summarize rest", 11}},
        {"hi /su\nnext", 6, "/org/sum", {"hi /org/sum\nnext", 12}},
        // A flag before the token: positions stay in UTF-16 units.
        {QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 /s"), 7, "/sum", {QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 /sum "), 10}},
    };
    for (const auto& c : cases) {
        const auto token = AssistantSkillQuery::token(c.text, {c.caret, 0});
        // Stops the test here, because the next line dereferences the token.
        ASSERT_TRUE(token.has_value()) << c.text.toStdString();
        EXPECT_EQ(token->applying(c.invocation, c.text), c.applied) << c.text.toStdString();
    }
}

TEST(AssistantSkillQuery, MatchRanks)
{
    const auto weekly = querySkill("W", "Weekly summary", "report", "personal", "Sends the Digest");
    struct Case {
        QString query;
        std::optional<int> rank;
    };
    // Lower ranks are better: 0 for a prefix of the command or of the qualified invocation, 1 for
    // a prefix of the name, 2 for the start of a later word, 3 for text inside the name or
    // command, 4 for text inside the description. An empty query ranks 0. Matches inside text need
    // three characters, so "mma" ranks 3 but "m" has no rank, though "summary" contains it.
    const std::vector<Case> cases{
        {"", 0},          {"rep", 0},   {"week", 1},     {"su", 2},          {"mma", 3},
        {"port", 3},      {"dig", 4},   {"personal/r", 0}, {"personal/re", 0}, {"project/re", std::nullopt},
        {"m", std::nullopt}, {"di", std::nullopt}, {"x", std::nullopt},
    };
    // A query with a slash is matched only against the invocation.
    for (const auto& c : cases)
        EXPECT_EQ(weekly.matchRank(c.query), c.rank) << c.query.toStdString();
    // The words of the name and the command count, split at any non-letter.
    const auto hyphenated = querySkill("H", QString::fromUtf8("Caf\xC3\xA9-notes"), "meet-up", "personal");
    EXPECT_EQ(hyphenated.matchRank(QStringLiteral("notes")), 2);
    EXPECT_EQ(hyphenated.matchRank(QStringLiteral("up")), 2);
    EXPECT_EQ(hyphenated.matchRank(QString::fromUtf8("caf\xC3\xA9")), 1);
    // No word starts with a hyphen: "-up" is only contained.
    EXPECT_EQ(hyphenated.matchRank(QStringLiteral("-up")), 3);
    // A letter beyond the first plane starts a word; lowering reaches
    // descriptions in any script.
    const auto wide = querySkill("B", QString::fromUtf8("x \xF0\x9D\x90\x80lpha"), "wide", "personal",
                                 QString::fromUtf8("Pr\xC3\xBC" "ft die \xC3\x9C" "BERGABE"));
    // The word starts with a surrogate pair, so a check of single UTF-16 units for letters would
    // miss it.
    EXPECT_EQ(wide.matchRank(QString::fromUtf8("\xF0\x9D\x90\x80lp")), 2);
    EXPECT_EQ(wide.matchRank(QString::fromUtf8("\xC3\xBC" "bergabe")), 4);
    EXPECT_EQ(wide.matchRank(QStringLiteral("ft die")), 4);
    EXPECT_EQ(wide.matchRank(QStringLiteral("FT DIE")), std::nullopt) << "the query is taken as lower-cased";
}

TEST(AssistantSkillQuery, SuggestionsAreRankedThenOrderedByCommandAndScope)
{
    SkillLibrary library;
    library.skills = {
        querySkill("org-plan", "Plan", "plan", "organization"),
        querySkill("project-plan", "Plan", "plan", "project"),
        querySkill("personal-plan", "Plan", "plan", "personal"),
        querySkill("agenda", "Planning agenda", "agenda", "personal"),
        querySkill("notes", "Notes", "notes", "personal", "plans ahead"),
        querySkill("review", "Review", "review", "team"),
    };
    // An empty query ranks every skill 0, which leaves the order to the command and then the
    // scope: personal, project, organization.
    EXPECT_EQ(queryIDs(library.suggestions(QString())),
              (QStringList{"agenda", "notes", "personal-plan", "project-plan", "org-plan", "review"}));
    // The three plan commands rank 0, "Planning agenda" ranks 1 by its name and notes ranks 4 by
    // its description. The review skill does not match and is left out.
    EXPECT_EQ(queryIDs(library.suggestions(QStringLiteral("plan"))),
              (QStringList{"personal-plan", "project-plan", "org-plan", "agenda", "notes"}));
    EXPECT_EQ(queryIDs(library.suggestions(QStringLiteral("project/pl"))), (QStringList{"project-plan"}));
    EXPECT_TRUE(library.suggestions(QStringLiteral("zz")).empty());
}

TEST(AssistantSkillQuery, ActiveCommand)
{
    SkillLibrary library;
    library.skills = {querySkill("P", "Plan", "plan", "personal"), querySkill("O", "Sum", "sum", "organization")};
    struct Case {
        QString text;
        std::optional<SkillTextRange> range;
    };
    // A text that opens with an unknown command has no active command, even if a known one
    // follows. After other words the unknown one is passed over: "Please " is 7 units, "/unknown"
    // 8 and " then " 6, so the range starts at 21. A qualifier must fit the skill's own scope, so
    // /personal/sum finds nothing while /org/sum does.
    const std::vector<Case> cases{
        {"/plan now", SkillTextRange{0, 5}},
        {"  /plan", SkillTextRange{2, 5}},
        {"/unknown then /plan", std::nullopt},
        {"Please /unknown then /plan", SkillTextRange{21, 5}},
        {"/org/sum", SkillTextRange{0, 8}},
        {"/personal/sum", std::nullopt},
        {"/org/plan", std::nullopt},
        {"Please /personal/plan.", SkillTextRange{7, 14}},
        {"no command here", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(library.activeCommand(c.text), c.range) << c.text.toStdString();
}
