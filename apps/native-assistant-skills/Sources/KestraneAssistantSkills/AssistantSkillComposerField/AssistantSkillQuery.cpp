/*
 * Finds slash commands in composer text in two ways: token walks outward from the caret to the
 * word being typed, while commands scans the whole text for well-formed commands.
 * AssistantSkillToken::applying later swaps the word at the token's range for an invocation, so it
 * needs the same text the token was made from. Nothing is kept between calls except the compiled
 * expression.
 */
#include <KestraneAssistantSkills/AssistantSkillComposerField/AssistantSkillQuery.h>

#include <QRegularExpression>

namespace KestraneAssistantSkills {

namespace {

// Compiled once and shared: the rules run on every keystroke.
const QRegularExpression& skillCommandExpression()
{
    // Trailing punctuation is only looked at, not matched: "See /org/plan-a, please" gives range
    // {4, 11}, scope "org" and command "plan-a". "/etc/hosts" gives nothing, because a slash may
    // not follow the name.
    static const QRegularExpression expression(
        QStringLiteral("(?<!\\S)/(?:(personal|project|org)/)?([a-z][a-z0-9-]{0,47})(?=[.,;:!?)]*(?:\\s|$))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

} // namespace

bool AssistantSkillQuery::isComposerWhitespace(QChar unit)
{
    return !unit.isSurrogate() && unit.isSpace();
}

std::optional<AssistantSkillToken> AssistantSkillQuery::token(const QString& text, SkillTextRange selection)
{
    if (selection.length != 0 || selection.location <= 0 || selection.location > text.size())
        return std::nullopt;
    const qsizetype caret = selection.location;
    qsizetype start = caret;
    while (start > 0 && !isComposerWhitespace(text[start - 1]))
        --start;
    if (start >= caret || text[start] != QLatin1Char('/'))
        return std::nullopt;
    // The range runs on past the caret but the query stops at it: "/plan x" with the caret at 4
    // gives the query "pla" and the range {0, 5}.
    qsizetype end = caret;
    while (end < text.size() && !isComposerWhitespace(text[end]))
        ++end;
    bool leading = true;
    for (qsizetype i = 0; i < start && leading; ++i)
        leading = isComposerWhitespace(text[i]);
    return AssistantSkillToken{text.mid(start + 1, caret - start - 1).toLower(), {start, end - start}, leading};
}

std::vector<AssistantSkillQuery::Command> AssistantSkillQuery::commands(const QString& text)
{
    std::vector<Command> result;
    const auto& expression = skillCommandExpression();
    if (!expression.isValid())
        return result;
    auto it = expression.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        Command entry;
        entry.range = {match.capturedStart(0), match.capturedLength(0)};
        // An absent qualifier has start -1, so "/plan" leaves the scope unset instead of empty.
        if (match.capturedStart(1) >= 0)
            entry.scope = match.captured(1);
        entry.command = match.captured(2);
        result.push_back(std::move(entry));
    }
    return result;
}

bool AssistantSkillQuery::hasCommand(const QString& text)
{
    return !commands(text).empty();
}

// Looser than hasCommand: a lone "/" or "/Plan" counts here, though neither is a well-formed
// command.
bool AssistantSkillQuery::hasSlashWord(const QString& text)
{
    bool atWordStart = true;
    for (const QChar unit : text) {
        if (isComposerWhitespace(unit)) {
            atWordStart = true;
            continue;
        }
        if (atWordStart && unit == QLatin1Char('/'))
            return true;
        atWordStart = false;
    }
    return false;
}

AssistantSkillToken::Applied AssistantSkillToken::applying(const QString& invocation, const QString& text) const
{
    const qsizetype end = range.end();
    const bool blankFollows = end < text.size() && AssistantSkillQuery::isComposerWhitespace(text[end]);
    QString result = text;
    result.replace(range.location, range.length, blankFollows ? invocation : invocation + QLatin1Char(' '));
    // The 1 steps over the blank, found or added: "/pl now" with "/plan" becomes "/plan now" with
    // the cursor at 6.
    return {result, range.location + invocation.size() + 1};
}

} // namespace KestraneAssistantSkills
