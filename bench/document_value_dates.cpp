// Value texts of 10,000 answered date and date-time fields through the
// presentation rules (parse the stored text, then format for the locale and
// zone), against formatting the same instants with one reused ICU format.
#include "BenchSummary.h"

#include <KestraneDocuments/DocumentModels/DocumentFieldOptions.h>
#include <KestraneDocuments/DocumentPresentation/DocumentPresentation.h>
#include <KestraneDocuments/DocumentPresentation/DocumentTemporal.h>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <vector>

// Builds 10,000 answered fields, dates at even indexes and date-times at odd ones, then times the
// presentation rules over them and one ICU format over the instants parsed from the same texts.
// Both loops run after a warm-up call and add up text lengths, so their results are used and can
// be printed. The two times end in a ratio with a goal of 2.
int main()
{
    using namespace KestraneDocuments;
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const QTimeZone zone("America/New_York");
    constexpr int count = 10000;

    DocumentDefinition date;
    date.type = DocumentComponentKind::date;
    DocumentDefinition datetime;
    datetime.type = DocumentComponentKind::datetime;
    // Definitions are held by pointer, so date and datetime must outlive this vector.
    std::vector<std::pair<DocumentValue, const DocumentDefinition*>> values;
    std::vector<QDateTime> instants;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0), QTimeZone::utc());
    for (int i = 0; i < count; ++i) {
        // Steps of 3737 s (1 h 2 min 17 s) vary the time of day: field 1 is 2024-01-01T09:02:17Z
        // and the last falls on 2025-03-08, so both standard and daylight time in New York occur.
        const QDateTime instant = start.addSecs(i * 3737LL);
        const bool isDate = i % 2 == 0;
        const QString text = isDate ? instant.date().toString(Qt::ISODate)
                                    : instant.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
        values.push_back({{DocumentValueState::answered, DocumentJSON::fromString(text)}, isDate ? &date : &datetime});
        // Taken from the text rather than from instant, since a date text has dropped its time of
        // day; the dereference relies on every generated text parsing.
        instants.push_back(*DocumentTemporal::parse(text, isDate ? date.type : datetime.type, zone));
    }
    const DocumentFieldOptions options;

    // Warm both paths once so neither pays for loading locale data.
    DocumentPresentation::value(values[1].first, *values[1].second, options, locale, zone);

    QElapsedTimer timer;
    timer.start();
    qsizetype rulesLength = 0;
    for (const auto& [value, definition] : values)
        rulesLength += DocumentPresentation::value(value, *definition, options, locale, zone).size();
    const double rulesMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icu::Locale("en_US")));
    // The format takes ownership of the zone, so nothing here deletes it.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("America/New_York"));
    icu::UnicodeString warm;
    format->format(static_cast<UDate>(instants[0].toMSecsSinceEpoch()), warm);
    timer.restart();
    qsizetype icuLength = 0;
    for (const auto& instant : instants) {
        // A fresh string each time, because format() appends to what it is given.
        icu::UnicodeString text;
        format->format(static_cast<UDate>(instant.toMSecsSinceEpoch()), text);
        icuLength += text.length();
    }
    const double icuMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    std::printf("value texts of %d date and date-time values: %.2f ms (%lld characters)\n", count, rulesMs,
                static_cast<long long>(rulesLength));
    std::printf("one reused ICU DateFormat on the same instants: %.2f ms (%lld characters)\n", icuMs,
                static_cast<long long>(icuLength));
    std::printf("ratio: %.2fx (goal: within 2x)\n", rulesMs / icuMs);
    BenchSummary::ratio("document_value_dates", rulesMs, icuMs, "ms", 2);
    return 0;
}
