#pragma once

#include <KestraneMac/Models/Artifact.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QGridLayout;
class QLabel;

namespace KestraneMac {

class KestraneTextLabel;

// A month of reporting days: a header that pages between months, a grid of
// day buttons under fixed Sunday-first weekday letters, each with the number
// of notes that carry its day, and a note while the counts cover only the
// loaded pages. The month is always the calendar month in UTC, so the grid,
// its title and its day keys agree in any time zone. The host owns the month
// and the picked day; the calendar writes them through its bindings.
//
// Object names: "reportingCalendar.previous", ".next", ".title",
// ".weekday.<0-6>", ".blank.<n>", ".day.<d>", ".note".
class ReportingCalendar final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        // Any instant inside the shown month.
        QDateTime month;
        std::optional<QString> selectedDay;
        // The host's loaded results: only their reporting dates are read.
        const std::vector<Artifact>* artifacts = nullptr;
        bool incomplete = false;
    };
    struct Bindings {
        std::function<void(QDateTime)> setMonth;
        std::function<void(std::optional<QString>)> setSelectedDay;
    };

    explicit ReportingCalendar(Bindings bindings, const QLocale& locale = QLocale(), QWidget* parent = nullptr);

    // Draws the inputs again; the grid is rebuilt only when the month,
    // counts, pick or completeness changed.
    void setInputs(const Inputs& inputs);

    // ---- The month's arithmetic, in the Gregorian calendar at UTC
    // Midnight UTC of the first day of the month that holds `month`; `month`
    // itself when it is no valid instant.
    static QDateTime start(const QDateTime& month);
    // The number of days of that month; 28 when it cannot be told.
    static int dayCount(const QDateTime& month);
    // Blank cells before day 1: 0 for a Sunday up to 6 for a Saturday.
    static int leading(const QDateTime& month);
    // "yyyy-MM-dd" of day `day` of the month; the key of the start when the
    // day cannot be reached.
    static QString key(const QDateTime& month, int day);
    // The first instant of the month `months` away; `month` unchanged when it
    // cannot be computed.
    static QDateTime moved(const QDateTime& month, int months);
    // How many artifacts carry each reporting date, exactly as stored.
    static std::map<QString, int> counts(const std::vector<Artifact>& artifacts);
    // The day cell's accessible name: "2025-03-14, 2 loaded notes".
    static QString dayLabel(const QString& key, int count, bool incomplete);

    QString title() const;
    // Pages by `months` through the month binding.
    void move(int months);

private:
    void rebuild();

    Bindings m_bindings;
    QLocale m_locale;
    QDateTime m_month;
    std::optional<QString> m_selectedDay;
    std::map<QString, int> m_counts;
    bool m_incomplete = false;
    bool m_built = false;

    QLabel* m_title;
    QWidget* m_grid;
    QGridLayout* m_cells;
    KestraneTextLabel* m_note;
};

// One day of the calendar: its number over its count, filled when picked.
class ReportingCalendarDay final : public QAbstractButton {
    Q_OBJECT

public:
    ReportingCalendarDay(int day, int count, bool selected, QWidget* parent = nullptr);

    int day() const { return m_day; }
    int count() const { return m_count; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_day;
    int m_count;
};

} // namespace KestraneMac
