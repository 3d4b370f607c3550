// Slash-command suggestions of a 1,000-skill library for every prefix of a
// typed word (one ranking and ordering per keystroke), against a plain
// case-insensitive containment scan of the same texts and a sort of the hits.
#include "BenchSummary.h"

#include <KestraneAssistantSkills/AssistantSkills/SkillLibrary.h>

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Three of the 28 words carry accented letters, so matching without regard to case has to handle
// more than ASCII.
const QStringList benchWords{
    QStringLiteral("weekly"),   QStringLiteral("report"),   QStringLiteral("site"),     QStringLiteral("walk"),
    QStringLiteral("summary"),  QStringLiteral("safety"),   QStringLiteral("inspection"), QStringLiteral("punch"),
    QStringLiteral("list"),     QStringLiteral("daily"),    QStringLiteral("log"),      QStringLiteral("client"),
    QStringLiteral("update"),   QStringLiteral("meeting"),  QStringLiteral("notes"),    QStringLiteral("action"),
    QStringLiteral("items"),    QStringLiteral("budget"),   QStringLiteral("review"),   QStringLiteral("schedule"),
    QStringLiteral("concrete"), QStringLiteral("delivery"), QStringLiteral("crew"),     QStringLiteral("handover"),
    QStringLiteral("Ünterlage"), QStringLiteral("café"),     QStringLiteral("sumário"),  QStringLiteral("risk"),
};

// Builds a repeatable library from index arithmetic alone. For i = 1 the words are punch, notes
// and review, giving the name "Punch notes 1", the command "punch-notes-1" and the invocation
// "/project/punch-notes-1".
KestraneAssistantSkills::SkillLibrary benchLibrary(int count)
{
    static const char* const scopes[] = {"personal", "project", "organization"};
    KestraneAssistantSkills::SkillLibrary library;
    for (int i = 0; i < count; ++i) {
        // The step 7 divides the list's 28 words, so the first word is one of weekly, punch, notes
        // and delivery. The steps 11 and 13 share no factor with 28, so the other two words pass
        // through the whole list.
        const QString& a = benchWords[(i * 7) % benchWords.size()];
        const QString& b = benchWords[(i * 11 + 3) % benchWords.size()];
        const QString& c = benchWords[(i * 13 + 5) % benchWords.size()];
        KestraneAssistantSkills::AssistantSkill skill;
        // The index fills the last twelve digits with leading zeros, so 42 ends in 000000000042
        // and no two skills share an id.
        skill.id = QStringLiteral("0E000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        skill.name = a.left(1).toUpper() + a.mid(1) + QLatin1Char(' ') + b + QLatin1Char(' ') + QString::number(i);
        // The trailing index makes every command unique, even where the same two words meet again.
        // The reference sort below relies on that to have no ties.
        skill.command = (a + QLatin1Char('-') + b + QLatin1Char('-') + QString::number(i)).toLower();
        skill.description = QStringLiteral("Drafts the %1 %2 from the %3 notes of the visit.").arg(b, c, a);
        skill.prompt = QStringLiteral("Write it.");
        skill.scope = QString::fromLatin1(scopes[i % 3]);
        skill.revision = 1;
        skill.canEdit = true;
        // The order follows the scopes array: remainder 0 is personal with a bare slash, 1 is
        // project and 2 is organization. The two must be changed together.
        const QString qualifier = i % 3 == 1 ? QStringLiteral("/project/") : i % 3 == 2 ? QStringLiteral("/org/") : QStringLiteral("/");
        skill.invocation = qualifier + skill.command;
        library.skills.push_back(std::move(skill));
    }
    return library;
}

} // namespace

int main()
{
    constexpr int skillCount = 1000;
    constexpr int rounds = 40;
    const auto library = benchLibrary(skillCount);
    const QStringList typed{QStringLiteral("summary"), QStringLiteral("inspection"), QStringLiteral("crew")};
    // Holds what a user would have typed after each key: "s", "su", "sum" and on to the full word.
    QStringList prefixes;
    for (const QString& word : typed) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            prefixes << word.left(n);
    }
    // The three words give 7 + 10 + 4 = 21 prefixes, so 40 rounds make 840 keystrokes. Both totals
    // are divided by this number, and both loops must therefore walk the same prefixes and rounds.
    const int keystrokes = static_cast<int>(prefixes.size()) * rounds;

    // Warm both paths (expression compilation, locale data).
    std::size_t warm = library.suggestions(prefixes.front()).size();

    QElapsedTimer timer;
    timer.start();
    // The hits are summed and printed at the end, which keeps the calls from being dropped as
    // unused work.
    std::size_t ranked = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& prefix : prefixes)
            ranked += library.suggestions(prefix).size();
    }
    const double rankedMicros = static_cast<double>(timer.nsecsElapsed()) / 1e3 / keystrokes;

    timer.restart();
    std::size_t scanned = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& prefix : prefixes) {
            // Collects pointers rather than skills, so the sort moves only addresses. They stay
            // valid because the library is const and outlives the loop. The list is built anew for
            // each prefix, so its allocations are part of the reference's cost.
            std::vector<const KestraneAssistantSkills::AssistantSkill*> hits;
            for (const auto& skill : library.skills) {
                // The test stops at the first text that matches, so a skill that does not match is
                // the dearest one: all three of its texts are searched.
                if (skill.name.contains(prefix, Qt::CaseInsensitive) || skill.command.contains(prefix, Qt::CaseInsensitive)
                    || skill.description.contains(prefix, Qt::CaseInsensitive))
                    hits.push_back(&skill);
            }
            // Commands are unique, so an unstable sort still gives one fixed order.
            std::sort(hits.begin(), hits.end(), [](const auto* x, const auto* y) { return x->command < y->command; });
            scanned += hits.size();
        }
    }
    const double scanMicros = static_cast<double>(timer.nsecsElapsed()) / 1e3 / keystrokes;

    // The warm count is the number of suggestions for the first prefix, "s", taken before the
    // timer started.
    std::printf("suggestions of %d skills for %lld prefixes x %d rounds: %.1f us per keystroke (%zu ranked, %zu warm)\n",
                skillCount, static_cast<long long>(prefixes.size()), rounds, rankedMicros, ranked, warm);
    std::printf("case-insensitive containment scan and sort of the same texts: %.1f us per keystroke (%zu hits)\n",
                scanMicros, scanned);
    std::printf("ratio: %.2fx (goal: within 3x)\n", rankedMicros / scanMicros);
    BenchSummary::ratio("assistant_skill_suggestions", rankedMicros, scanMicros, "us", 3);
    return 0;
}
