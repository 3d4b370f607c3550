/*
 * Answers lookups over a loaded library: how a skill is written, which skills match a query, and
 * which slash command in a text names a skill. The held skills are read, not changed. Parsing is
 * left to AssistantSkillQuery and match ranking to AssistantSkill, while the ordering and scope
 * rules live here.
 */
#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>

#include <KestraneAssistantSkills/AssistantSkillComposerField/AssistantSkillQuery.h>

#include <KestraneFoundation/TextMetrics.h>

#include <algorithm>

namespace KestraneAssistantSkills {

namespace {

int skillLibraryScopeOrder(const QString& scope)
{
    if (scope == QLatin1String("personal"))
        return 0;
    if (scope == QLatin1String("project"))
        return 1;
    return 2;
}

bool skillLibraryIsBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar unit) { return AssistantSkillQuery::isComposerWhitespace(unit); });
}

} // namespace

QString SkillLibrary::invocation(const AssistantSkill& skill) const
{
    if (defaultSkillIds && std::find(defaultSkillIds->begin(), defaultSkillIds->end(), skill.id) != defaultSkillIds->end())
        return QLatin1Char('/') + skill.command;
    return skill.invocation;
}

std::vector<AssistantSkill> SkillLibrary::suggestions(const QString& query) const
{
    struct Ranked {
        int rank;
        const AssistantSkill* skill;
    };
    // Pointers into skills spare copies while sorting and stay valid because this const method
    // leaves the vector alone.
    std::vector<Ranked> ranked;
    const qsizetype queryCharacters = KestraneFoundation::graphemeClusterCount(query);
    for (const auto& skill : skills) {
        if (const auto rank = skill.matchRank(query, queryCharacters))
            ranked.push_back({*rank, &skill});
    }
    // Lower rank first, then command, then personal before project before other scopes; full ties
    // keep library order because the sort is stable.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.skill->command != b.skill->command)
            return a.skill->command < b.skill->command;
        return skillLibraryScopeOrder(a.skill->scope) < skillLibraryScopeOrder(b.skill->scope);
    });
    std::vector<AssistantSkill> result;
    result.reserve(ranked.size());
    for (const auto& entry : ranked)
        result.push_back(*entry.skill);
    return result;
}

std::optional<SkillTextRange> SkillLibrary::activeCommand(const QString& text) const
{
    const auto entries = AssistantSkillQuery::commands(text);
    // If both parse as commands and only bar is known, "/foo /bar" gives nothing because the
    // unknown one leads, while "try /foo /bar" gives the range of /bar.
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        // A command without a scope matches a skill of any scope; the short form org stands for
        // the stored organization.
        std::optional<QString> scope = entry.scope;
        if (scope == QLatin1String("org"))
            scope = QStringLiteral("organization");
        const bool active = std::any_of(skills.begin(), skills.end(), [&](const AssistantSkill& skill) {
            return skill.command == entry.command && (!scope || skill.scope == *scope);
        });
        if (active)
            return entry.range;
        // An unknown command leading the message means the message is not a
        // skill invocation at all, whatever follows.
        if (index == 0 && skillLibraryIsBlank(text.left(entry.range.location)))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace KestraneAssistantSkills
