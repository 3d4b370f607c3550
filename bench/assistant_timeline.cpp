// A 5,000-delta assistant turn applied to a 500-entry timeline as the
// assistant model applies it: each delta read from its event, stored and
// published (the whole timeline copied, ordered and compared with the last
// publication), against a plain copy, sort and comparison of the same entries.
#include "BenchSummary.h"

#include <KestraneMac/Models/AssistantTimeline.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Writes the thread as JSON text and decodes it. Each turn holds one question and one answer, so
// 500 entries come from 250 turns, and an odd count would lose its last entry to the integer
// division.
KestraneMac::AgentThreadView benchThreadView(int entries)
{
    std::string turns = "[";
    for (int i = 0; i < entries / 2; ++i) {
        const std::string n = std::to_string(i);
        // The text goes into the JSON without escaping, so it must hold no quotes or backslashes.
        // The id is the prefix and the turn number: "u" in turn 3 gives "u3".
        const auto message = [&](const char* id, const char* role, const std::string& text) {
            return std::string(R"({"id":")") + id + n + R"(","role":")" + role + R"(","parts":[{"type":"text","text":")" + text
                   + R"("}],"status":"COMPLETED","createdAt":"2026-01-01T00:00:00Z"})";
        };
        // The comma goes before every turn but the first, which keeps the array valid JSON.
        turns += (i ? "," : "") + std::string(R"({"id":"turn-)") + n + R"(","status":"COMPLETED","userMessage":)"
                 + message("u", "user", "Question number " + n + " about the site walk?") + R"(,"steps":[],"assistantMessage":)"
                 + message("a", "assistant", "An answer of a few sentences to question " + n + ", as the assistant wrote it.")
                 + "}";
    }
    turns += "]";
    return KestraneFoundation::decodeJSONBytes<KestraneMac::AgentThreadView>(
        QByteArray::fromStdString(R"({"thread":{"id":"t","status":"ACTIVE","source":"MACOS_ASSISTANT","createdAt":"x","updatedAt":"x"},"turns":)"
                                  + turns + "}"));
}

} // namespace

int main()
{
    constexpr int timelineEntries = 500;
    constexpr int deltas = 5000;
    const KestraneMac::AgentThreadView view = benchThreadView(timelineEntries);
    // The events are prepared before the timer starts, so building their payloads is not measured.
    // They are numbered from 1, and their texts, "word 0" to "word 4999", add up to 43,890
    // characters.
    std::vector<KestraneMac::AgentStreamEvent> events;
    for (int i = 0; i < deltas; ++i)
        events.push_back({QStringLiteral("item_delta"), i + 1,
                          QByteArray(R"({"turnId":"turn-new","textDelta":"word )") + QByteArray::number(i) + "\"}"});

    // The model's path: apply, then publish.
    KestraneMac::AssistantTimeline timeline;
    // The history, the new question and a first publication all come before the timer, so
    // published already holds the older entries and the loop measures the deltas alone.
    timeline.render(view);
    timeline.storeOptimisticMessage(QStringLiteral("The new question"));
    std::vector<KestraneMac::AssistantTimelineEntry> published;
    timeline.publishInto(published);
    QElapsedTimer timer;
    timer.start();
    std::size_t publications = 0;
    // A publication is attempted only when apply reports true, and it counts only when publishInto
    // reports true as well.
    for (const auto& event : events) {
        if (timeline.apply(event, QStringLiteral("turn-new")))
            publications += timeline.publishInto(published) ? 1 : 0;
    }
    const double modelMicros = static_cast<double>(timer.nsecsElapsed()) / 1e3 / deltas;

    // The reference: the same entries copied, sorted and compared once per delta.
    std::vector<KestraneMac::AssistantTimelineEntry> source = published;
    // The entries are put in reverse so the sort has real work to do. Only the copies are sorted,
    // so each round starts from the reversed order again.
    std::reverse(source.begin(), source.end());
    std::vector<KestraneMac::AssistantTimelineEntry> last = published;
    timer.restart();
    std::size_t changes = 0;
    for (int i = 0; i < deltas; ++i) {
        // After the reversal the front is the entry published last. Adding one character to it
        // each round gives the comparison below a difference to find.
        source.front().text += QStringLiteral("x");
        std::vector<KestraneMac::AssistantTimelineEntry> copy = source;
        std::stable_sort(copy.begin(), copy.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
        if (copy != last) {
            // The sorted copy can be moved from, since the next round makes a fresh one out of
            // source.
            last = std::move(copy);
            ++changes;
        }
    }
    const double plainMicros = static_cast<double>(timer.nsecsElapsed()) / 1e3 / deltas;

    std::printf("%d deltas on a %zu-entry timeline: %.1f us per delta (%zu publications, reply of %lld characters)\n", deltas,
                published.size(), modelMicros, publications, static_cast<long long>(published.back().text.size()));
    std::printf("plain copy, sort and comparison of the same entries: %.1f us per delta (%zu changes)\n", plainMicros, changes);
    std::printf("ratio: %.2fx (goal: within 3x)\n", modelMicros / plainMicros);
    BenchSummary::ratio("assistant_timeline", modelMicros, plainMicros, "us", 3);
    return 0;
}
