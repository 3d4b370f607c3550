#include <KestraneAssistantSkills/AssistantSkills/AssistantSkill.h>

#include <KestraneFoundation/TextMetrics.h>

#include <QHashFunctions>
#include <QRegularExpression>

#include <algorithm>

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

// Whether a word of the text (a maximal run of letters and number
// characters, by code point) starts with the prefix. Runs on every keystroke
// for every skill, so it compares in place instead of copying words out.
bool skillAnyWordStartsWith(QStringView text, QStringView prefix)
{
    // A word holds only letters and numbers, so no word starts with a prefix
    // holding anything else.
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char32_t scalar = prefix[i].unicode();
        if (prefix[i].isHighSurrogate() && i + 1 < prefix.size() && prefix[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(prefix[i], prefix[i + 1]);
            ++i;
        }
        if (QChar::isSurrogate(scalar) || !QChar::isLetterOrNumber(scalar))
            return false;
    }
    bool previousInWord = false;
    for (qsizetype i = 0; i < text.size();) {
        char32_t scalar = text[i].unicode();
        qsizetype units = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            units = 2;
        }
        const bool inWord = !QChar::isSurrogate(scalar) && QChar::isLetterOrNumber(scalar);
        if (inWord && !previousInWord && text.mid(i).startsWith(prefix))
            return true;
        previousInWord = inWord;
        i += units;
    }
    return false;
}

// Whether the lower-cased text contains (or starts with) the query. Plain
// ASCII text, the usual case, lowers one unit to one unit and is compared in
// place; any other text is lowered in full first.
bool skillLoweredHas(QStringView text, QStringView query, bool atStartOnly)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar unit) { return unit.unicode() < 0x80; });
    if (!ascii) {
        const QString lowered = text.toString().toLower();
        return atStartOnly ? lowered.startsWith(query) : lowered.contains(query);
    }
    const qsizetype last = atStartOnly ? 0 : text.size() - query.size();
    for (qsizetype start = 0; start <= last; ++start) {
        qsizetype k = 0;
        while (k < query.size() && start + k < text.size()) {
            const char16_t unit = text[start + k].unicode();
            const char16_t lowered = unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
            if (lowered != query[k].unicode())
                break;
            ++k;
        }
        if (k == query.size())
            return true;
    }
    return false;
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
    return matchRank(query, KestraneFoundation::graphemeClusterCount(query));
}

std::optional<int> AssistantSkill::matchRank(const QString& query, qsizetype queryCharacters) const
{
    if (query.isEmpty())
        return 0;
    if (query.contains(QLatin1Char('/'))) {
        if (skillLoweredHas(QStringView(invocation).mid(1), query, true))
            return 0;
        return std::nullopt;
    }
    if (command.startsWith(query))
        return 0;
    const QString lowerName = name.toLower();
    if (lowerName.startsWith(query))
        return 1;
    if (skillAnyWordStartsWith(lowerName, query) || skillAnyWordStartsWith(command, query))
        return 2;
    if (queryCharacters >= 2 && (lowerName.contains(query) || command.contains(query)))
        return 3;
    if (queryCharacters >= 3
        && (skillLoweredHas(QStringView(invocation).mid(1), query, true) || skillLoweredHas(description, query, false)))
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
