// Reading a large document snapshot the way the document client does (parse,
// decode into records, validate), against a bare parse of the same bytes.
#include "BenchSummary.h"

#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>

#include <KestraneFoundation/JSONCoding.h>
#include <KestraneFoundation/UUIDText.h>

#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace KestraneDocuments;
using KestraneFoundation::Json;

namespace {

// Builds one large snapshot as JSON, from cells and evidence up through items and sections, and
// serializes it once before any timing. Each round then times a bare parse of those bytes and a
// full decode with validation, and the fastest round of each is reported. Every record gets its
// own new id, while the titles, keys and values follow from the item index.
std::string newId()
{
    return KestraneFoundation::upperUUIDString(KestraneFoundation::makeUUID()).toStdString();
}

// Wraps data as an answered value. Null data stays in the object as an explicit null, which is
// what table items send.
Json value(const Json& data)
{
    return {{"state", "answered"}, {"data", data}};
}

// Gives a 4.5 s span that starts i seconds in: i = 2 covers 2000 to 6500 ms. Spans of neighbouring
// indexes overlap by 3.5 s, and each call makes new ids, so equal indexes still give distinct
// evidence.
Json evidence(int i)
{
    return {{"id", newId()},
            {"locator",
             {{"sourceKind", "transcript"},
              {"sourceId", newId()},
              {"sourceRevision", 3},
              {"recordingSessionId", newId()},
              {"startMs", i * 1000},
              {"endMs", i * 1000 + 4500}}},
            {"relationship", "supports"},
            {"status", "available"},
            {"sourceTitle", "Walk-through " + std::to_string(i)}};
}

// Every third item a table with three rows of three cells, the others notes
// or selects; every item with two pieces of evidence.
Json item(int i)
{
    Json definition;
    // Starts as an empty array, not null, so that notes and selects still send a list of rows.
    Json rows = Json::array();
    Json data;
    // Over indexes 0 to 1999 this gives 667 tables, 667 notes and 666 selects, and so 2,001 rows
    // with 6,003 cells.
    if (i % 3 == 0) {
        // Shared by the workers and hours columns, which differ only in key and label.
        const Json column = {{"type", "integer"}, {"required", false}, {"allowsNotApplicable", false}, {"minimum", 0}};
        definition = {{"type", "table"},
                      {"required", true},
                      {"allowsNotApplicable", false},
                      {"columns",
                       {{{"key", "trade"}, {"label", "Trade"}, {"definition", {{"type", "note"}, {"required", true}, {"allowsNotApplicable", false}, {"format", "plain_text"}, {"maxLength", 200}}}},
                        {{"key", "workers"}, {"label", "Workers"}, {"definition", column}},
                        {{"key", "hours"}, {"label", "Hours"}, {"definition", column}}}},
                      {"minRows", 0},
                      {"maxRows", 50}};
        for (int r = 0; r < 3; ++r) {
            // Only the trade cell carries an owner, so decoding meets cells both with and without
            // that key. Workers run 4, 5, 6 over the three rows.
            rows.push_back({{"id", newId()},
                            {"position", r},
                            {"cells",
                             {{{"id", newId()}, {"columnKey", "trade"}, {"value", value("Electrical crew " + std::to_string(r))}, {"revision", 2}, {"owner", "user"}},
                              {{"id", newId()}, {"columnKey", "workers"}, {"value", value(4 + r)}, {"revision", 1}},
                              {{"id", newId()}, {"columnKey", "hours"}, {"value", value(7.5)}, {"revision", 1}}}}});
        }
        // A table's content is in its rows, so its own value has no data.
        data = nullptr;
    } else if (i % 3 == 1) {
        definition = {{"type", "note"}, {"required", false}, {"allowsNotApplicable", true}, {"format", "markdown"}, {"maxLength", 4000}};
        data = "Crews poured the level " + std::to_string(i) + " slab before the rain; inspection passed.";
    } else {
        definition = {{"type", "single_select"},
                      {"required", true},
                      {"allowsNotApplicable", false},
                      {"options", {{{"id", "clear"}, {"label", "Clear"}}, {{"id", "rain"}, {"label", "Rain"}}, {{"id", "snow"}, {"label", "Snow"}}}},
                      {"defaultOptionId", "clear"}};
        // Must be one of the option ids above; it differs from the default, so the answer is not
        // just the default repeated.
        data = "rain";
    }
    return {{"id", newId()},
            {"stableKey", "item_" + std::to_string(i)},
            {"title", "Item " + std::to_string(i)},
            {"position", i},
            {"definition", definition},
            {"definitionRevision", 1},
            {"definitionOwner", "action"},
            {"value", value(data)},
            {"valueRevision", 4},
            {"valueOwner", "evaluator"},
            {"rows", rows},
            {"hidden", false},
            {"active", true},
            {"evidence", {evidence(i), evidence(i + 1)}},
            {"titleEditable", false}};
}

} // namespace

int main()
{
    const int itemCount = 2000;
    const int sectionCount = 20;
    Json sections = Json::array();
    for (int s = 0; s < sectionCount; ++s) {
        Json items = Json::array();
        // Integer division gives 100 items a section, so sectionCount must divide itemCount or the
        // printed total would be too high. The index passed on runs through the whole document:
        // section 3, item 7 is item 307, which keeps the stable keys unique and lets positions
        // continue from one section to the next.
        for (int i = 0; i < itemCount / sectionCount; ++i)
            items.push_back(item(s * (itemCount / sectionCount) + i));
        sections.push_back({{"id", newId()},
                            {"stableKey", "section_" + std::to_string(s)},
                            {"title", "Section " + std::to_string(s)},
                            {"position", s},
                            {"revision", 2},
                            {"items", items},
                            {"titleEditable", false}});
    }
    // The artifact id and role here are the ones passed to validated() below; change them
    // together.
    const Json snapshotJSON = {{"schemaVersion", 1},
                               {"id", newId()},
                               {"artifactId", "art_benchmark"},
                               {"role", "output"},
                               {"revision", 77},
                               {"sections", sections},
                               {"generation",
                                {{"status", "caught_up"},
                                 {"retryable", false},
                                 {"acceptedCoverage", {{{"sourceKind", "transcript"}, {"sourceId", "t1"}, {"revision", 3}, {"offset", 90000}}}},
                                 {"availableCoverage", {{{"sourceKind", "transcript"}, {"sourceId", "t1"}, {"revision", 3}, {"offset", 120000}}}}}}};
    const QByteArray bytes = KestraneFoundation::serializeJSON(snapshotJSON);
    // A view into bytes, not a copy, so bytes must stay alive and unchanged while the rounds run.
    const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const int rounds = 5;

    // Best of several rounds, so a busy machine disturbs the ratio less.
    double parseMs = 1e300;
    // Higher than any real timing, so the first round always replaces it.
    double decodeMs = 1e300;
    std::size_t sink = 0;
    QElapsedTimer t;
    for (int r = 0; r < rounds; ++r) {
        t.start();
        // The parsed tree is a temporary that dies at the end of this statement, so freeing it
        // counts towards the parse time.
        sink += nlohmann::json::parse(text).size();
        parseMs = std::min(parseMs, t.nsecsElapsed() / 1e6);

        t.start();
        // Lives until the end of the round, past the timer reading below, so freeing the snapshot
        // itself is not part of the decode time.
        const auto snapshot = KestraneFoundation::decodeJSONBytes<DocumentSnapshot>(bytes);
        snapshot.validated(QStringLiteral("art_benchmark"), DocumentRole::output);
        sink += snapshot.sections.size();
        decodeMs = std::min(decodeMs, t.nsecsElapsed() / 1e6);
    }

    std::printf("payload: %lld bytes, %d items in %d sections\n", static_cast<long long>(bytes.size()), itemCount,
                sectionCount);
    std::printf("bare nlohmann::json::parse:         %8.2f ms\n", parseMs);
    std::printf("parse + decode + validate snapshot: %8.2f ms (%.2fx the bare parse)\n", decodeMs,
                decodeMs / parseMs);
    BenchSummary::print("documents_snapshot", decodeMs, parseMs, "ms");
    // Each round adds 7 top-level keys and 20 sections, 135 over five rounds. Letting the exit
    // code depend on the sum keeps the compiler from dropping the timed work.
    return sink == 0 ? 1 : 0;
}
