#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>

#include <KestraneFoundation/TextMetrics.h>

#include <QHashFunctions>
#include <QRegularExpression>

namespace KestraneAssistantSkills {

namespace {

// The slash token a user may have typed at the very start of the composer:
// leading blanks, "/", the rest of the word and at most one blank after it.
const QRegularExpression& skillLeadingSlashToken()
{
    static const QRegularExpression expression(QStringLiteral("\\A\\s*/\\S*\\s?"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return expression;
}

// Maximal runs of letters and number characters, by code point.
bool skillAnyWordStartsWith(const QString& text, const QString& prefix)
{
    QString word;
    const auto scalars = text.toUcs4();
    for (qsizetype i = 0;; ++i) {
        const bool more = i < scalars.size();
        const char32_t scalar = more ? scalars[i] : 0;
        if (more && QChar::isLetterOrNumber(scalar)) {
            word += QString::fromUcs4(&scalar, 1);
            continue;
        }
        if (!word.isEmpty() && word.startsWith(prefix))
            return true;
        word.clear();
        if (!more)
            return false;
    }
}

} // namespace

QString AssistantSkill::scopeLabel() const
{
    QString label;
    label.reserve(scope.size());
    bool wordStart = true;
    for (const char32_t scalar : scope.toUcs4()) {
        const QString piece = QString::fromUcs4(&scalar, 1);
        if (QChar::isSpace(scalar)) {
            label += piece;
            wordStart = true;
            continue;
        }
        label += wordStart ? piece.toUpper() : piece.toLower();
        wordStart = false;
    }
    return label;
}

QString AssistantSkill::inserting(const QString& composerText, const std::optional<QString>& invocationOverride) const
{
    const auto match = skillLeadingSlashToken().match(composerText);
    const QString rest = match.hasMatch() ? composerText.mid(match.capturedEnd()) : composerText;
    return invocationOverride.value_or(invocation) + QLatin1Char(' ') + rest;
}

std::optional<int> AssistantSkill::matchRank(const QString& query) const
{
    if (query.isEmpty())
        return 0;
    const QString inv = invocation.mid(1).toLower();
    if (query.contains(QLatin1Char('/'))) {
        if (inv.startsWith(query))
            return 0;
        return std::nullopt;
    }
    const QString lowerName = name.toLower();
    if (command.startsWith(query))
        return 0;
    if (lowerName.startsWith(query))
        return 1;
    if (skillAnyWordStartsWith(lowerName + QLatin1Char(' ') + command, query))
        return 2;
    const auto length = KestraneFoundation::graphemeClusterCount(query);
    if (length >= 2 && (lowerName.contains(query) || command.contains(query)))
        return 3;
    if (length >= 3 && (inv.startsWith(query) || description.toLower().contains(query)))
        return 4;
    return std::nullopt;
}

size_t qHash(const AssistantSkill& skill, size_t seed)
{
    return qHashMulti(seed, skill.id, skill.name, skill.command, skill.description, skill.prompt, skill.scope,
                      skill.projectId.value_or(QString()), skill.projectId.has_value(), skill.revision,
                      skill.canEdit, skill.invocation);
}

} // namespace KestraneAssistantSkills
