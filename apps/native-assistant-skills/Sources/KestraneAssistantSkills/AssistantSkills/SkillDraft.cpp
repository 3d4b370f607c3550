#include <KestraneAssistantSkills/AssistantSkills/SkillDraft.h>

#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>

#include <KestraneFoundation/TextMetrics.h>

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace KestraneAssistantSkills {

namespace {

constexpr qsizetype skillDraftNameLimit = 100;
constexpr qsizetype skillDraftCommandLimit = 48;
constexpr qsizetype skillDraftDescriptionLimit = 300;
constexpr qsizetype skillDraftPromptLimit = 16000;

// Unicode scalar values: a surrogate pair is one.
qsizetype skillDraftScalarCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return count;
}

QString skillDraftScalarPrefix(const QString& text, qsizetype scalars)
{
    qsizetype i = 0;
    for (qsizetype count = 0; i < text.size() && count < scalars; ++i, ++count) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return text.left(i);
}

QString skillDraftGraphemePrefix(const QString& text, qsizetype clusters)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (count < clusters) {
        if (finder.toNextBoundary() < 0)
            return text;
        ++count;
    }
    return text.left(finder.position());
}

const QRegularExpression& skillDraftCommandPattern()
{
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
        name = skillDraftScalarPrefix(skill->name, skillDraftNameLimit - 5) + QStringLiteral(" copy");
        command = skillDraftGraphemePrefix(skill->command, skillDraftCommandLimit - 5) + QStringLiteral("-copy");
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

QString SkillDraft::suggestedCommand(const QString& name)
{
    static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    static const QRegularExpression leading(QStringLiteral("^[^a-z]+"));
    static const QRegularExpression trailing(QStringLiteral("-+$"));
    QString command = name.toLower();
    command.replace(others, QStringLiteral("-"));
    command.remove(leading);
    command.truncate(skillDraftCommandLimit);
    command.remove(trailing);
    return command;
}

bool SkillDraft::hasValidCommand() const
{
    return skillDraftCommandPattern().match(command).hasMatch();
}

bool SkillDraft::isValid() const
{
    return !name.trimmed().isEmpty() && skillDraftScalarCount(name) <= skillDraftNameLimit && hasValidCommand()
        && skillDraftScalarCount(description) <= skillDraftDescriptionLimit && !prompt.trimmed().isEmpty()
        && skillDraftScalarCount(prompt) <= skillDraftPromptLimit
        && (scope != QLatin1String("project") || projectId.has_value());
}

std::optional<QString> SkillDraft::lengthIssue() const
{
    if (skillDraftScalarCount(name) > skillDraftNameLimit)
        return QStringLiteral("Name must be 100 characters or fewer.");
    if (KestraneFoundation::graphemeClusterCount(command) > skillDraftCommandLimit)
        return QStringLiteral("Shortcut must be 48 characters or fewer.");
    if (skillDraftScalarCount(description) > skillDraftDescriptionLimit)
        return QStringLiteral("Description must be 300 characters or fewer.");
    if (skillDraftScalarCount(prompt) > skillDraftPromptLimit)
        return QStringLiteral("Instructions must be 16,000 characters or fewer.");
    return std::nullopt;
}

} // namespace KestraneAssistantSkills
