// Drafts: how they are made, validated, measured and written.
#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>

#include <KestraneFoundation/JSONCoding.h>

#include <gtest/gtest.h>

using KestraneAssistantSkills::AssistantSkill;
using KestraneAssistantSkills::SkillDraft;

namespace {

// Passes the validity checks as it stands, so a case that changes one field shows what that field
// does. Scope is left at its default and no project is set.
SkillDraft draftValid()
{
    SkillDraft draft;
    draft.name = QStringLiteral("Summary");
    draft.command = QStringLiteral("sum");
    draft.prompt = QStringLiteral("Summarise.");
    return draft;
}

// Builds a project skill with id A, project P and revision 4, values that differ from a blank
// draft's. A test can then tell whether scope, project and revision were carried over or dropped.
AssistantSkill draftSkill(const QString& name, const QString& command)
{
    return {QStringLiteral("A"), name, command, QStringLiteral("desc"), QStringLiteral("prompt"),
            QStringLiteral("project"), QStringLiteral("P"), 4, true, QLatin1Char('/') + command};
}

// Each flag is 2 code points, 4 UTF-16 units and 8 UTF-8 bytes, but one visible character. That
// makes a count of flags show which unit a limit is measured in.
QString draftFlags(int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"); // a flag: two regional indicators
    return text;
}

} // namespace

TEST(SkillDraft, ValidityAndLengthMessages)
{
    // A case may be invalid and still have no issue: blank fields and a missing project block the
    // draft without a length message.
    struct Case {
        const char* label;
        std::function<void(SkillDraft&)> change;
        bool valid;
        std::optional<QString> issue;
    };
    const QString nameIssue = QStringLiteral("Name must be 100 characters or fewer.");
    const QString commandIssue = QStringLiteral("Shortcut must be 48 characters or fewer.");
    // Each limit is tried at its last allowed value and one past it. Lengths count code points: 50
    // flags make 100 and pass, 51 make 102 and fail, though both are far below 100 visible
    // characters. The prompt is measured untrimmed, so a blank, 15,999 letters and a blank come to
    // 16,001 and fail.
    const std::vector<Case> cases{
        {"valid", [](SkillDraft&) {}, true, std::nullopt},
        {"name 100", [](SkillDraft& d) { d.name = QString(100, QLatin1Char('n')); }, true, std::nullopt},
        {"name 101", [](SkillDraft& d) { d.name = QString(101, QLatin1Char('n')); }, false, nameIssue},
        {"51 flags", [](SkillDraft& d) { d.name = draftFlags(51); }, false, nameIssue},
        {"50 flags", [](SkillDraft& d) { d.name = draftFlags(50); }, true, std::nullopt},
        {"blank name", [](SkillDraft& d) { d.name = QStringLiteral(" \n\t\u2003"); }, false, std::nullopt},
        {"description 300", [](SkillDraft& d) { d.description = QString(300, QLatin1Char('d')); }, true, std::nullopt},
        {"description 301", [](SkillDraft& d) { d.description = QString(301, QLatin1Char('d')); }, false,
         QStringLiteral("Description must be 300 characters or fewer.")},
        {"prompt 16000", [](SkillDraft& d) { d.prompt = QString(16000, QLatin1Char('p')); }, true, std::nullopt},
        {"prompt blanks count",
         [](SkillDraft& d) { d.prompt = QLatin1Char(' ') + QString(15999, QLatin1Char('p')) + QLatin1Char(' '); },
         false, QStringLiteral("Instructions must be 16,000 characters or fewer.")},
        {"blank prompt", [](SkillDraft& d) { d.prompt = QStringLiteral("\n "); }, false, std::nullopt},
        {"shortcut 49", [](SkillDraft& d) { d.command = QString(49, QLatin1Char('a')); }, false, commandIssue},
        {"shortcut 48", [](SkillDraft& d) { d.command = QString(48, QLatin1Char('a')); }, true, std::nullopt},
        {"name before shortcut",
         [](SkillDraft& d) {
             // Both fields are one over their limits, 101 and 49, yet just one message comes back,
             // and the name's comes first.
             d.name = QString(101, QLatin1Char('n'));
             d.command = QString(49, QLatin1Char('a'));
         },
         false, nameIssue},
        {"project without id", [](SkillDraft& d) { d.scope = QStringLiteral("project"); }, false, std::nullopt},
        {"project with empty id",
         [](SkillDraft& d) {
             // The project id here is a null string inside a filled optional. That is enough to be
             // valid, so the check asks whether an id was set, not whether it holds text.
             d.scope = QStringLiteral("project");
             d.projectId = QString();
         },
         true, std::nullopt},
        {"unknown scope", [](SkillDraft& d) { d.scope = QStringLiteral("team"); }, true, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh draft for each case keeps one change from leaking into the next.
        auto draft = draftValid();
        c.change(draft);
        EXPECT_EQ(draft.isValid(), c.valid) << c.label;
        EXPECT_EQ(draft.lengthIssue(), c.issue) << c.label;
    }
}

TEST(SkillDraft, ShortcutPattern)
{
    // A single letter is enough, and a hyphen may stand last.
    for (const char* good : {"a", "sum-up", "a1", "sum-"}) {
        auto draft = draftValid();
        draft.command = QString::fromUtf8(good);
        EXPECT_TRUE(draft.hasValidCommand()) << good;
        EXPECT_TRUE(draft.isValid()) << good;
    }
    // The first character must be a lower-case ASCII letter. The entry with a final newline guards
    // against a pattern whose end anchor also matches just before a trailing line break.
    for (const char* bad : {"Sum", "1a", "-a", "a_b", "sum up", "", "sum\n", "\xC3\xA9t\xC3\xA9"}) {
        auto draft = draftValid();
        draft.command = QString::fromUtf8(bad);
        EXPECT_FALSE(draft.hasValidCommand()) << bad;
        EXPECT_FALSE(draft.isValid()) << bad;
        // A malformed shortcut is not a length problem, so the draft is invalid without any
        // message from the length check.
        EXPECT_FALSE(draft.lengthIssue().has_value()) << bad;
    }
}

TEST(SkillDraft, SuggestedCommand)
{
    // Four words of ten letters, each followed by a hyphen, take 44 characters of the shortcut.
    // The next four letters, abcd, fill it to 48 and the rest is dropped.
    const QString long60 = QStringLiteral("abcdefghij abcdefghij abcdefghij abcdefghij abcdef ghij");
    // Runs of other characters become one hyphen, and digits or hyphens before the first letter
    // are removed, so a name of digits alone gives nothing. Letters outside ASCII count as
    // separators too. In the last case 47 letters, a hyphen and b make 49; the cut to 48 leaves
    // the hyphen at the end, and it is trimmed.
    const std::vector<std::pair<QString, QString>> cases{
        {"Weekly Report!", "weekly-report"},
        {"  2024 Plan  ", "plan"},
        {QString::fromUtf8("\xC3\x9Cn\xC3\xAF" "code name"), "n-code-name"},
        {"123", ""},
        {QString::fromUtf8("\xC3\x89\xC3\x89"), ""},
        // The cut at 48 lands right after a hyphen, which then goes.
        {long60, "abcdefghij-abcdefghij-abcdefghij-abcdefghij-abcd"},
        {QString(47, QLatin1Char('a')) + QStringLiteral(" b"), QString(47, QLatin1Char('a'))},
    };
    for (const auto& [name, command] : cases) {
        EXPECT_EQ(SkillDraft::suggestedCommand(name), command) << name.toStdString();
        // An empty suggestion means that nothing usable was found. It would fail the shortcut
        // pattern, so just the non-empty ones are checked against it.
        if (!command.isEmpty()) {
            auto draft = draftValid();
            draft.command = SkillDraft::suggestedCommand(name);
            EXPECT_TRUE(draft.hasValidCommand()) << name.toStdString();
        }
    }
}

TEST(SkillDraft, MadeForEditing)
{
    // With no skill to copy, the duplicate flag makes no difference: no copy suffix is added to
    // the blank draft.
    EXPECT_EQ(SkillDraft(std::nullopt, true), SkillDraft());
    EXPECT_EQ(SkillDraft().scope, "personal");

    const auto skill = draftSkill(QStringLiteral("Summary"), QStringLiteral("sum"));
    // The second argument chooses between editing, false, and duplicating, true. Editing takes the
    // fields over as they are.
    const SkillDraft draft(skill, false);
    EXPECT_EQ(draft.name, "Summary");
    EXPECT_EQ(draft.command, "sum");
    EXPECT_EQ(draft.description, "desc");
    EXPECT_EQ(draft.prompt, "prompt");
    EXPECT_EQ(draft.scope, "project");
    EXPECT_EQ(draft.projectId, QStringLiteral("P"));
    // The skill's revision becomes the revision the draft expects to replace.
    EXPECT_EQ(draft.expectedRevision, 4);
}

TEST(SkillDraft, EditingAnOverLongSkillKeepsItsTextAndWaitsForTheUser)
{
    // Cutting here would make saving any other change shorten what the
    // service holds without the user seeing it.
    const QString longName = QString(100, QLatin1Char('n')) + QStringLiteral("e\u0301nd");
    // Two over the limit of 48, so name and shortcut are both too long at once. The name has 104
    // code points: 100 letters, then e, a combining accent, n and d.
    const QString longCommand = QString(50, QLatin1Char('c'));
    const SkillDraft draft(draftSkill(longName, longCommand), false);
    EXPECT_EQ(draft.name, longName);
    EXPECT_EQ(draft.command, longCommand);
    EXPECT_EQ(draft.lengthIssue(), QStringLiteral("Name must be 100 characters or fewer."));
    EXPECT_FALSE(draft.isValid());
}

TEST(SkillDraft, Duplicates)
{
    // A duplicate is a new personal skill, so the project and the expected revision are dropped
    // along with the link to the original.
    const SkillDraft copy(draftSkill(QStringLiteral("Summary"), QStringLiteral("sum")), true);
    EXPECT_EQ(copy.name, "Summary copy");
    EXPECT_EQ(copy.command, "sum-copy");
    EXPECT_EQ(copy.description, "desc");
    EXPECT_EQ(copy.prompt, "prompt");
    EXPECT_EQ(copy.scope, "personal");
    EXPECT_FALSE(copy.projectId.has_value());
    EXPECT_FALSE(copy.expectedRevision.has_value());

    // Cut to leave room for the suffixes; a flag is two scalars but one character.
    const SkillDraft full(draftSkill(draftFlags(50), QString(48, QLatin1Char('c'))), true);
    // The suffix takes 5 of the 100 code points and leaves 95. That is 47 whole flags, 94 code
    // points, plus the first half of the next flag, so the cut goes by code point and can split a
    // visible character.
    EXPECT_EQ(full.name, draftFlags(47) + QString::fromUtf8("\xF0\x9F\x87\xAB") + QStringLiteral(" copy"));
    // Of the 48 characters allowed, 5 go to the suffix and 43 letters remain.
    EXPECT_EQ(full.command, QString(43, QLatin1Char('c')) + QStringLiteral("-copy"));
    // Both results sit exactly on their limits, 95 + 5 = 100 and 43 + 5 = 48, so one character
    // more would be reported here.
    EXPECT_FALSE(full.lengthIssue().has_value());
    EXPECT_TRUE(full.isValid());
}

TEST(SkillDraft, Body)
{
    auto draft = draftValid();
    draft.name = QStringLiteral("  Summary  ");
    // Both sides are parsed before they are compared, so the spacing of the written text does not
    // matter.
    const auto body = KestraneFoundation::parseJSON(KestraneFoundation::encodeJSONBytes(draft));
    // The blanks around the name are sent untrimmed, and the empty description is still written.
    // The unset project and revision are left out rather than sent as null.
    EXPECT_EQ(body, KestraneFoundation::parseJSON(std::string_view(
                        R"({"name":"  Summary  ","command":"sum","description":"","prompt":"Summarise.","scope":"personal"})")));

    // Once they hold values, the two optional fields appear in the body.
    draft.scope = QStringLiteral("project");
    draft.projectId = QStringLiteral("P");
    draft.expectedRevision = 9;
    const auto update = KestraneFoundation::parseJSON(KestraneFoundation::encodeJSONBytes(draft));
    EXPECT_EQ(update["projectId"], "P");
    EXPECT_EQ(update["expectedRevision"], 9);
}
