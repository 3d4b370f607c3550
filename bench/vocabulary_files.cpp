// Writes and reads back a full choices cache file (64 lists of 1,000 options)
// through DocumentVocabularyFiles; printed beside it, as the reference, a bare
// nlohmann::json dump of the same records to a plain file and its read and
// parse back. Target: within 2x of the reference, in wall time and in CPU
// time of the whole process (its worker's included). Printed too: the
// flushes to disk (fsync calls, of a file or its folder) of each, where the
// reference makes none.
#include "BenchSummary.h"
#include "DurableWrites.h"

#include <KestraneDocuments/Vocabulary/DocumentVocabularyFiles.h>

#include <KestraneFoundation/JSONCoding.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace VocabularyFilesBench {

using KestraneDocuments::DocumentVocabularyFiles;
using KestraneFoundation::Json;

// Odd on purpose for the median: with 7 samples, the middle one after sorting is at index 3. It
// also divides the flush totals at the end of run().
constexpr int rounds = 7;

// Builds the input as JSON and decodes it into Record values, so the key names here have to match
// what decodeJSON expects for that type. Apart from the storedAt times, which follow now, the
// content is the same on every run. The counts 64 and 1000 are repeated as literals in the checks
// and printed text of run(), so change them together.
std::vector<DocumentVocabularyFiles::Record> records(const QDateTime& now)
{
    std::vector<DocumentVocabularyFiles::Record> out;
    for (int list = 0; list < 64; ++list) {
        Json options = Json::array();
        for (int i = 0; i < 1000; ++i)
            options.push_back({{"value", "person-" + std::to_string(list) + "-" + std::to_string(i)},
                               {"label", "Person number " + std::to_string(i) + " of list " + std::to_string(list)},
                               {"secondaryId", "S" + std::to_string(i)},
                               {"details", {{"email", "p" + std::to_string(i) + "@example.test"}, {"rank", i}}}});
        // totalCount is a literal and has to follow the bound of the option loop above.
        const Json page = {{"provider", "procore"},
                           {"connectionId", "11111111-2222-3333-4444-555555555555"},
                           {"projectId", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"},
                           {"externalProjectId", "ext"},
                           {"vocabularyType", "people" + std::to_string(list)},
                           {"options", options},
                           {"totalCount", 1000},
                           {"totalCountIsExact", true},
                           {"warnings", Json::array()},
                           {"fingerprint", "fp"},
                           {"freshnessMarker", "m"},
                           {"fetchedAt", "2026-01-01T00:00:00Z"},
                           {"expiresAt", "2026-01-02T00:00:00Z"},
                           {"stale", false}};
        // Only resolver differs from key to key, running from people0 to people63, and it matches
        // the page's vocabularyType. Without it all 64 records would share one key.
        const Json key = {{"provider", "procore"},
                          {"operationKey", "daily_log.create"},
                          {"operationSchemaVersion", 2},
                          {"connectionID", "11111111-2222-3333-4444-555555555555"},
                          {"projectID", "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"},
                          {"projectExternalLinkID", "99999999-8888-7777-6666-555555555555"},
                          {"resolver", "people" + std::to_string(list)}};
        // Each list is stored one second earlier than the one before: list 0 at now, list 63 at 63
        // seconds before now. No two records share a storedAt.
        out.push_back(KestraneFoundation::decodeJSON<DocumentVocabularyFiles::Record>(
            Json{{"key", key}, {"page", page}, {"storedAt", KestraneFoundation::secondsSinceReferenceDate(now) - list}}));
    }
    return out;
}

// Takes its argument by value, so sorting leaves the caller's samples in round order. The vector
// must not be empty. For an even count this gives the upper of the two middle values, not their
// mean.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run()
{
    // Declared before files, so it is destroyed after it, and the folder is removed only once
    // files is gone.
    QTemporaryDir folder;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto input = records(now);
    DocumentVocabularyFiles files(folder.filePath(QStringLiteral("choices")));

    std::vector<double> ours;
    std::vector<double> reference;
    std::vector<double> oursCPU;
    std::vector<double> referenceCPU;
    std::uint64_t oursFlushes = 0;
    std::uint64_t referenceFlushes = 0;
    // Both sides are measured back to back in every round, so a slow spell of the machine tends to
    // touch both and not just one.
    for (int round = 0; round < rounds; ++round) {
        // The caller hands over its own copy of the records, as the store does.
        auto handed = input;
        QElapsedTimer timer;
        // The CPU and flush counters are totals, so each side takes a starting value here and
        // subtracts it afterwards. The copy of the input is already made and is not measured.
        double cpu = BenchSummary::processCPUSeconds();
        std::uint64_t flushes = BenchDurableWrites::flushes();
        timer.start();
        // waitFor blocks until the coroutine has finished, so the write is complete before the
        // read starts and both fall inside the measured time.
        QCoro::waitFor(files.write(QStringLiteral("bench-account"), std::move(handed), now));
        const auto back = QCoro::waitFor(files.read(QStringLiteral("bench-account"), now));
        // Nanoseconds become milliseconds: 12,500,000 ns gives 12.5. CPU time comes in seconds,
        // hence the factor of 1000 below.
        ours.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        oursCPU.push_back((BenchSummary::processCPUSeconds() - cpu) * 1000);
        oursFlushes += BenchDurableWrites::flushes() - flushes;
        // Runs after the samples are taken, so it costs no measured time. The size is compared
        // first, which makes front() valid when it is reached. Only counts are compared, not
        // contents.
        if (back.size() != input.size() || back.front().page.options.size() != 1000)
            throw std::runtime_error("records did not round-trip");

        // The same records as bare JSON: dump, write, read, parse.
        const Json index = {{"version", 2},
                            {"accountID", "bench-account"},
                            {"records", KestraneFoundation::encodeJSON(input)}};
        // The index, with its encodeJSON call, is built before this point, so the reference pays
        // for text and file work but not for converting records to JSON.
        cpu = BenchSummary::processCPUSeconds();
        flushes = BenchDurableWrites::flushes();
        timer.restart();
        const std::string text = index.dump();
        QFile out(folder.filePath(QStringLiteral("bare.json")));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write");
        out.write(text.data(), static_cast<qint64>(text.size()));
        // Closing writes out what QFile still buffers, so the read below sees the whole text.
        out.close();
        QFile in(folder.filePath(QStringLiteral("bare.json")));
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read");
        const QByteArray bytes = in.readAll();
        const Json parsed = Json::parse(bytes.constData(), bytes.constData() + bytes.size());
        reference.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        referenceCPU.push_back((BenchSummary::processCPUSeconds() - cpu) * 1000);
        referenceFlushes += BenchDurableWrites::flushes() - flushes;
        if (parsed["records"].size() != 64)
            throw std::runtime_error("bare JSON did not round-trip");
    }
    const double a = median(ours);
    const double b = median(reference);
    std::printf("choices file, 64 lists x 1000 options (%lld bytes)\n",
                static_cast<long long>(QFile(files.filePath(QStringLiteral("bench-account"))).size()));
    std::printf("  DocumentVocabularyFiles write+read: %.1f ms (median of %d)\n", a, rounds);
    std::printf("  bare nlohmann::json dump+parse:     %.1f ms (reference)\n", b);
    std::printf("  ratio: %.2fx (goal: within 2x)\n", a / b);
    const double aCPU = median(oursCPU);
    const double bCPU = median(referenceCPU);
    std::printf("  in CPU time: %.1f ms against %.1f ms, ratio %.2fx (goal: within 2x)\n", aCPU, bCPU, aCPU / bCPU);
    BenchSummary::ratio("vocabulary_files", a, b, "ms", 2);
    BenchSummary::ratio("vocabulary_files.cpu", aCPU, bCPU, "ms", 2);
    // Flushes are averaged over the rounds, not taken as a median. The cast keeps the fraction: 15
    // flushes in 7 rounds give 2.14, where integer division would give 2.
    const double oursPerRound = static_cast<double>(oursFlushes) / rounds;
    const double referencePerRound = static_cast<double>(referenceFlushes) / rounds;
    std::printf("  flushes to disk per write+read: %.2f against %.2f\n", oursPerRound, referencePerRound);
    BenchSummary::print("vocabulary_files.flushes", oursPerRound, referencePerRound, "flushes");
    return 0;
}

} // namespace VocabularyFilesBench

int main(int argc, char** argv)
{
    // The application object has to exist before run(), because waitFor spins a Qt event loop
    // while it waits.
    QCoreApplication app(argc, argv);
    return VocabularyFilesBench::run();
}
