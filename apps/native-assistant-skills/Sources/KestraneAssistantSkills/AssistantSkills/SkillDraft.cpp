/*
 * Turns a skill into an editable draft, suggests a command from a name, and decides whether a
 * draft may be saved. Shared limits drive the cutting of copies, isValid and lengthIssue, so a
 * changed limit must also change the number written into its message and, for commands, into the
 * pattern. Name, description and prompt are counted in Unicode scalars; the command's length
 * message counts graphemes.
 */
#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>
#include <KestraneAssistantSkills/AssistantSkills/SkillTextLimits.h>

#include <KestraneFoundation/TextMetrics.h>

#include <QRegularExpression>

namespace KestraneAssistantSkills {

namespace {

constexpr qsizetype skillDraftNameLimit = 100;
constexpr qsizetype skillDraftCommandLimit = 48;
constexpr qsizetype skillDraftDescriptionLimit = 300;
constexpr qsizetype skillDraftPromptLimit = 16000;

const QRegularExpression& skillDraftCommandPattern()
{
    // The first letter plus up to 47 more characters make the 48 of skillDraftCommandLimit; \z,
    // unlike $, refuses a trailing newline.
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z][a-z0-9-]{0,47}\\z"));
    return pattern;
}

} // namespace

SkillDraft::SkillDraft(const std::optional<AssistantSkill>& skill, bool duplicate)
{
    if (!skill)
        return;
    description = skill->description;
    prompt = skill->prompt;
    if (duplicate) {
        // Cut to leave room for the suffixes, so a copy of a skill within the
        // limits stays within them.
        name = skillScalarPrefix(skill->name, skillDraftNameLimit - 5) + QStringLiteral(" copy");
        // At most 43 + 5 = 48 characters. Scope, project and revision keep their defaults, so the
        // copy is personal and new.
        command = skillGraphemePrefix(skill->command, skillDraftCommandLimit - 5) + QStringLiteral("-copy");
        return;
    }
    // Edited text is kept whole: an over-long saved name shows its length
    // message and waits for the user rather than being cut on the next save.
    name = skill->name;
    command = skill->command;
    scope = skill->scope;
    projectId = skill->projectId;
    expectedRevision = skill->revision;
}

// "2024 Sales Report!" becomes 2024-sales-report-, then sales-report- and finally sales-report; a
// name with no letter a to z gives an empty command, which isValid refuses.
QString SkillDraft::suggestedCommand(const QString& name)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression leading(QStringLiteral("^[^a-z]+"));
    static const QRegularExpression trailing(QStringLiteral("-+$"));
    QString command = name.toLower();
    command.replace(others, QStringLiteral("-"));
    command.remove(leading);
    command.truncate(skillDraftCommandLimit);
    // Done after the cut, since truncating at 48 can leave a dash at the end.
    command.remove(trailing);
    return command;
}

bool SkillDraft::hasValidCommand() const
{
    return skillDraftCommandPattern().match(command).hasMatch();
}

bool SkillDraft::isValid() const
{
    return !name.trimmed().isEmpty() && skillScalarCount(name) <= skillDraftNameLimit && hasValidCommand()
        && skillScalarCount(description) <= skillDraftDescriptionLimit && !prompt.trimmed().isEmpty()
        && skillScalarCount(prompt) <= skillDraftPromptLimit
        && (scope != QLatin1String("project") || projectId.has_value());
}

// Says nothing about a draft that is short enough but invalid in another way, such as one with an
// empty name.
std::optional<QString> SkillDraft::lengthIssue() const
{
    if (skillScalarCount(name) > skillDraftNameLimit)
        return QStringLiteral("Name must be 100 characters or fewer.");
    if (KestraneFoundation::graphemeClusterCount(command) > skillDraftCommandLimit)
        return QStringLiteral("Shortcut must be 48 characters or fewer.");
    if (skillScalarCount(description) > skillDraftDescriptionLimit)
        return QStringLiteral("Description must be 300 characters or fewer.");
    if (skillScalarCount(prompt) > skillDraftPromptLimit)
        return QStringLiteral("Instructions must be 16,000 characters or fewer.");
    return std::nullopt;
}

} // namespace KestraneAssistantSkills
