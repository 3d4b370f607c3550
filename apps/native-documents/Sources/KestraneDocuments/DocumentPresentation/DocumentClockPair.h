#pragma once

#include <KestraneDocuments/DocumentModels/DocumentDefinition.h>
#include <KestraneDocuments/DocumentModels/DocumentSnapshot.h>
#include <KestraneDocuments/DocumentOperations/DocumentChange.h>

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

namespace KestraneDocuments {

// A time of day a repeatable group keeps in two integer columns, "<x>_hour"
// and "<x>_minute". Its instant is that time on 1 January 2001 in the given
// zone; the date means nothing. Identified by the hour column's key.
struct DocumentClockPair {
    DocumentColumn hour;
    DocumentColumn minute;

    struct Cells {
        DocumentCell hour;
        DocumentCell minute;
    };

    // Every pair among a group's columns, in the order of their hour columns.
    static std::vector<DocumentClockPair> pairs(const std::vector<DocumentColumn>& columns);
    // The whole number from 0 to maximum an answered value holds, if any.
    static std::optional<int> integer(const DocumentValue& value, int maximum);

    QString label() const;
    std::optional<Cells> cells(const DocumentRow& row) const;
    std::optional<QDateTime> date(const DocumentRow& row, const QTimeZone& timeZone) const;
    QString display(const DocumentRow& row, const QLocale& locale, const QTimeZone& timeZone) const;
    // Two set-value changes, hour first, writing the values into the pair's cells.
    std::vector<DocumentChange> changes(const QUuid& itemID, const DocumentRow& row,
                                        const std::vector<DocumentValue>& values) const;
    // The changes that store a picked time, or clear the pair without one.
    std::vector<DocumentChange> changes(const QUuid& itemID, const DocumentRow& row,
                                        const std::optional<QDateTime>& selection, const QTimeZone& timeZone) const;

    bool operator==(const DocumentClockPair&) const = default;
};

} // namespace KestraneDocuments
