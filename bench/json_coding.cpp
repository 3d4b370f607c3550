// Decoding records through the declarative coder, against parsing the same
// bytes into a JSON tree alone (the floor any decoder pays).
#include "BenchSummary.h"

#include <KestraneFoundation/JSONCoding.h>

#include <QElapsedTimer>

#include <cstdio>

using namespace KestraneFoundation;

namespace {

// Declares two record types whose jsonFields() pair each JSON key with a member, then serializes
// 20,000 records and times parsing alone against decoding the same bytes into a Page. Item covers
// text, optional, integer, date and list members.
struct Item {
    QString id;
    std::optional<QString> title;
    qint64 size = 0;
    QDateTime createdAt;
    std::vector<QString> tags;
    static auto jsonFields()
    {
        return std::tuple{field("id", &Item::id), field("title", &Item::title), field("size", &Item::size),
                          field("createdAt", &Item::createdAt), field("tags", &Item::tags)};
    }
};

struct Page {
    std::vector<Item> items;
    static auto jsonFields() { return std::tuple{field("items", &Page::items)}; }
};

} // namespace

int main()
{
    Json items = Json::array();
    for (int i = 0; i < 20000; ++i) {
        // The sizes are far beyond 32 bits, so they need the qint64 member.
        items.push_back({{"id", "item-" + std::to_string(i)}, {"title", "Title " + std::to_string(i)},
                         {"size", 1234567890123LL + i}, {"createdAt", "2026-12-16T04:02:19Z"},
                         {"tags", {"a", "b", "c"}}});
    }
    const QByteArray bytes = serializeJSON(Json{{"items", items}});
    const int rounds = 5;

    QElapsedTimer t;
    t.start();
    // Each parse adds 1, the single top-level key, and each decode adds 20,000, so five rounds
    // give 100,005. The exit code uses the sum, which keeps the work from being optimized away.
    std::size_t sink = 0;
    for (int r = 0; r < rounds; ++r)
        sink += parseJSON(bytes).size();
    // A mean over the rounds, not the best one.
    const double parseMs = t.nsecsElapsed() / 1e6 / rounds;

    t.restart();
    for (int r = 0; r < rounds; ++r)
        sink += decodeJSONBytes<Page>(bytes).items.size();
    const double decodeMs = t.nsecsElapsed() / 1e6 / rounds;

    std::printf("payload: %lld bytes, 20000 records\n", static_cast<long long>(bytes.size()));
    std::printf("reference parse only:   %8.2f ms\n", parseMs);
    std::printf("parse + record decode:  %8.2f ms (%.2fx the reference)\n", decodeMs, decodeMs / parseMs);
    BenchSummary::print("json_coding", decodeMs, parseMs, "ms");
    return sink == 0 ? 1 : 0;
}
