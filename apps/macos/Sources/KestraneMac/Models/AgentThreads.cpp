/*
 * Joins message parts into display text, picks the card a step shows, and hashes the thread
 * records through one shared helper.
 */
#include <KestraneMac/Models/AgentThreads.h>

#include <KestraneMac/Models/RecordHashing.h>

namespace KestraneMac {

QString agentDisplayText(const std::vector<AgentPart>& parts)
{
    QStringList texts;
    for (const auto& part : parts) {
        // A text that is present but empty still counts: "a", "" and "b" give "a", a blank line,
        // then "b", while a part without text adds no line.
        if (part.text)
            texts.append(*part.text);
    }
    return texts.join(QLatin1Char('\n'));
}

std::optional<AgentToolCard> AgentStep::timelineToolCard() const
{
    if (type != QLatin1String("tool"))
        return std::nullopt;
    // May still be empty, since a "tool" step need not carry a card.
    return tool;
}

std::size_t qHash(const AgentThreadSummary& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(const AgentPart& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(const AgentMessage& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(const AgentStep& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

std::size_t qHash(const AgentTurn& value, std::size_t seed) noexcept
{
    return RecordHashing::hashRecord(value, seed);
}

} // namespace KestraneMac
