// The capture guide event stream reader fed snapshot events near its size
// cap from memory, byte by byte through its parser and into snapshot
// records, against parsing the same JSON bytes into a tree alone.
#include "BenchSummary.h"

#include <KestraneMac/Models/CaptureGuideSnapshot.h>
#include <KestraneMac/Networking/APIRequest.h>
#include <KestraneMac/Networking/CaptureGuideEventStream.h>

#include <KestraneFoundation/HTTPByteStream.h>
#include <KestraneFoundation/JSONCoding.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>

using namespace KestraneMac;
using namespace KestraneFoundation;

namespace {

// One answer whose body is handed out in 16 KiB reads, as a socket would.
class CaptureGuideBenchStream final : public HTTPByteStream {
public:
    explicit CaptureGuideBenchStream(QByteArray body) : m_body(std::move(body)) {}
    std::optional<int> statusCode() const override { return 200; }
    std::optional<QByteArray> contentType() const override { return QByteArray("text/event-stream"); }
    std::optional<qint64> expectedContentLength() const override { return std::nullopt; }
    // Ignores the stop token and never suspends, so each await on it completes at once, without a
    // turn of the event loop.
    QCoro::Task<QByteArray> read(std::stop_token) override
    {
        // mid() cuts the last chunk short and gives an empty array once the offset reaches the
        // end, which is how the end of the body shows. A body of 40,000 bytes goes out as 16,384,
        // 16,384 and 7,232 bytes, then empty reads.
        const QByteArray chunk = m_body.mid(m_offset, 16384);
        m_offset += chunk.size();
        co_return chunk;
    }

private:
    QByteArray m_body;
    qsizetype m_offset = 0;
};

// A snapshot of 500 items whose details are `detail` characters long.
CaptureGuideSnapshot captureGuideBenchSnapshot(int detail)
{
    CaptureGuideSnapshot s = CaptureGuideSnapshot::placeholder(QStringLiteral("bench"));
    for (int section = 0; section < 5; ++section) {
        CaptureGuideSection sec;
        sec.id = QStringLiteral("section-%1").arg(section);
        sec.stableKey = sec.id;
        sec.title = QStringLiteral("Section");
        sec.semanticRole = QStringLiteral("observations");
        for (int i = 0; i < 100; ++i) {
            CaptureGuideItem item;
            // The section number keeps ids unique across the snapshot, from item-0-0 to item-4-99,
            // while position starts again at 0 in each section.
            item.id = QStringLiteral("item-%1-%2").arg(section).arg(i);
            item.stableKey = item.id;
            item.origin = QStringLiteral("evaluator");
            item.title = QStringLiteral("Observation %1").arg(i);
            item.detail = QString(detail, QLatin1Char('d'));
            item.position = i;
            item.component = CaptureGuideComponent::singleSelect({{QStringLiteral("a"), QStringLiteral("Low")},
                                                                  {QStringLiteral("b"), QStringLiteral("High")}},
                                                                 QStringLiteral("a"));
            CaptureGuideEvidence e;
            e.id = item.id + QStringLiteral("-e");
            e.sourceKind = QStringLiteral("transcript");
            e.sourceId = QStringLiteral("transcript-1000-2000");
            e.relationship = QStringLiteral("supports");
            e.sourceStatus = QStringLiteral("ready");
            e.startMs = 1000;
            e.endMs = 2000;
            item.evidence.push_back(e);
            sec.items.push_back(std::move(item));
        }
        s.sections.push_back(std::move(sec));
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The longest details whose event (its two lines) stays within the cap.
    QByteArray json;
    // Tries the longest details first. Each step takes 10 characters from each of 500 items, 5,000
    // in all, so the first fit lies close under the cap unless 1000 fits at once.
    for (int detail = 1000; detail > 0; detail -= 10) {
        json = encodeJSONBytes(captureGuideBenchSnapshot(detail));
        // 6 is the length of "data: " and 15 that of "event: snapshot"; the line ends are not
        // counted.
        if (json.size() + 6 + 15 <= CaptureGuideSSEParser::byteCap)
            break;
    }
    // The empty line ends the event. The JSON has to be free of raw line breaks, since one would
    // cut the data line short.
    const QByteArray event = "event: snapshot\r\ndata: " + json + "\r\n\r\n";
    const int events = 40;
    QByteArray body;
    for (int i = 0; i < events; ++i)
        body += event;

    QElapsedTimer t;
    t.start();
    std::size_t sink = 0;
    // Summing the sizes uses each parsed tree, and the exit code reads the sum, so the parses
    // cannot be optimized away.
    for (int i = 0; i < events; ++i)
        sink += parseJSON(json).size();
    // Nanoseconds to milliseconds, then per event: 200,000,000 ns over 40 events is 5 ms.
    const double parseMs = t.nsecsElapsed() / 1e6 / events;

    CaptureGuideEventStream stream = CaptureGuideEventStream::reading(
        [](QString, bool, RequestContext) -> QCoro::Task<APIRequest> { co_return APIRequest{}; },
        [body](HTTPStreamRequest, std::stop_token) -> QCoro::Task<std::unique_ptr<HTTPByteStream>> {
            co_return std::make_unique<CaptureGuideBenchStream>(body);
        });
    int received = 0;
    bool done = false;
    QEventLoop loop;
    t.restart();
    // The lambda is kept in a named variable because its coroutine reaches the captured references
    // through it, also after a suspension.
    auto reading = [&]() -> QCoro::Task<void> {
        auto task = stream(QStringLiteral("bench"), [&](CaptureGuideEvent e) -> QCoro::Task<void> {
            // Other kinds of event add nothing, so the count can be checked against the snapshots
            // sent.
            received += std::holds_alternative<CaptureGuideSnapshot>(e) ? 1 : 0;
            co_return;
        });
        // A failure must still reach the lines that set done and quit the loop, or main would wait
        // in exec() forever. It then shows as a short count.
        try {
            co_await std::move(task);
        } catch (const std::exception& e) {
            std::printf("stream failed: %s\n", e.what());
        }
        done = true;
        loop.quit();
    };
    auto running = reading();
    // The task starts running when called and may finish before this line. Its quit() then came
    // before exec() and had no effect, so entering the loop now would never return.
    if (!done)
        loop.exec();
    const double streamMs = t.nsecsElapsed() / 1e6 / events;

    std::printf("event: %lld bytes of JSON (cap %lld), %d events\n", static_cast<long long>(json.size()),
                static_cast<long long>(CaptureGuideSSEParser::byteCap), received);
    std::printf("reference bare JSON parse:     %8.3f ms per event\n", parseMs);
    std::printf("stream reader to snapshot:     %8.3f ms per event (%.2fx the reference, goal within 3x)\n", streamMs,
                streamMs / parseMs);
    BenchSummary::ratio("capture_guide_stream", streamMs, parseMs, "ms", 3);
    // Fails when the parses gave nothing or a snapshot count differs from the events sent; missing
    // the time goal does not change the exit code.
    return sink == 0 || received != events ? 1 : 0;
}
