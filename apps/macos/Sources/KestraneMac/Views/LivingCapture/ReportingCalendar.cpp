/*
 * Shows one month as a grid of day buttons, each with the number of artifacts reported on that
 * day. The month arithmetic is done in UTC, and a day is identified by a text key that is compared
 * with the artifacts' reporting dates and the selected day. The view does not change its own month
 * or selection: clicks go out through the bindings, and the owner answers with setInputs, which
 * rebuilds the grid when something visible has changed.
 */
#include <KestraneMac/Views/LivingCapture/ReportingCalendar.h>

#include <KestraneDesignSystem/KestraneColor.h>
#include <KestraneDesignSystem/KestraneFont.h>
#include <KestraneDesignSystem/KestraneIconButton.h>
#include <KestraneDesignSystem/KestraneShape.h>
#include <KestraneDesignSystem/KestraneTextLabel.h>
#include <KestraneMac/Documents/LivingCaptureSelection.h>

#include <KestranePlatform/LocalizedDateFormatter.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimeZone>
#include <QVBoxLayout>

namespace KestraneMac {

namespace {

// Blank cells and day buttons share this height, so the rows line up.
constexpr int reportingCalendarCellHeight = 38;

QLabel* reportingCalendarLetter(const QString& letter, int position, QWidget* parent)
{
    auto* label = new QLabel(letter, parent);
    // The name uses the column position because the letters S and T each occur twice in a week.
    label->setObjectName(QStringLiteral("reportingCalendar.weekday.%1").arg(position));
    label->setFont(KestraneFont::system(10));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, KestraneColor::textSecondary());
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

// ---- The month's arithmetic

QDateTime ReportingCalendar::start(const QDateTime& month)
{
    if (!month.isValid())
        return month;
    // The month is the one the instant falls in under UTC. 00:30 on 1 March 2024 at +02:00 is
    // 22:30 on 29 February in UTC, so the result is 1 February.
    const QDate day = month.toUTC().date();
    return QDateTime(QDate(day.year(), day.month(), 1), QTime(0, 0), QTimeZone::utc());
}

int ReportingCalendar::dayCount(const QDateTime& month)
{
    // An invalid month still gives a grid of four full weeks, as leading returns 0 for it.
    if (!month.isValid())
        return 28;
    return month.toUTC().date().daysInMonth();
}

// The number of empty cells before day 1. 1 March 2024 is a Friday, so 5 % 7 leaves five blanks,
// while a month that starts on a Sunday gives 7 % 7 and leaves none.
int ReportingCalendar::leading(const QDateTime& month)
{
    const QDateTime first = start(month);
    if (!first.isValid())
        return 0;
    // Qt counts Monday as 1 and Sunday as 7; the grid starts on Sunday.
    return first.toUTC().date().dayOfWeek() % 7;
}

// `day` counts from 1 and is not checked against the month's length: day 31 of February 2024 would
// run on to 2 March. rebuild stays within dayCount. The text has to match the form of
// Artifact::reportingDate, or the lookup in the counts finds nothing.
QString ReportingCalendar::key(const QDateTime& month, int day)
{
    const QDateTime first = start(month);
    QDateTime date = first.addDays(day - 1);
    if (!date.isValid())
        date = first;
    return LivingCaptureDate::string(date, QStringLiteral("UTC"));
}

// Steps from the first of the month, because addMonths shortens a day that the target month lacks.
// An invalid result gives back the month passed in, which move treats as nothing to do.
QDateTime ReportingCalendar::moved(const QDateTime& month, int months)
{
    const QDateTime next = start(month).addMonths(months);
    return next.isValid() ? next : month;
}

// Artifacts without a reporting date are skipped. The map covers every month present in the list
// and holds only days with at least one artifact, so a missing key means zero.
std::map<QString, int> ReportingCalendar::counts(const std::vector<Artifact>& artifacts)
{
    std::map<QString, int> counts;
    for (const Artifact& artifact : artifacts) {
        if (artifact.reportingDate)
            ++counts[*artifact.reportingDate];
    }
    return counts;
}

// With a count of 3 the label ends in "3 notes", or "3 loaded notes" while more results may still
// follow.
QString ReportingCalendar::dayLabel(const QString& key, int count, bool incomplete)
{
    return QStringLiteral("%1, %2%3 notes").arg(key).arg(count).arg(incomplete ? QStringLiteral(" loaded") : QString());
}

// ---- The view

ReportingCalendar::ReportingCalendar(Bindings bindings, const QLocale& locale, QWidget* parent)
    : QWidget(parent), m_bindings(std::move(bindings)), m_locale(locale)
{
    setObjectName(QStringLiteral("reportingCalendar"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* previous = new KestraneIconButton(QStringLiteral("chevron.left"), QStringLiteral("Previous month"), false, 24, this);
    previous->setObjectName(QStringLiteral("reportingCalendar.previous"));
    connect(previous, &QAbstractButton::clicked, this, [this] { move(-1); });
    auto* next = new KestraneIconButton(QStringLiteral("chevron.right"), QStringLiteral("Next month"), false, 24, this);
    next->setObjectName(QStringLiteral("reportingCalendar.next"));
    connect(next, &QAbstractButton::clicked, this, [this] { move(1); });
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("reportingCalendar.title"));
    m_title->setFont(KestraneFont::ktInterfaceEmphasis());
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, KestraneColor::textPrimary());
    m_title->setPalette(titlePalette);
    header->addWidget(previous);
    header->addStretch(1);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(next);
    stack->addLayout(header);

    m_grid = new QWidget(this);
    m_cells = new QGridLayout(m_grid);
    m_cells->setContentsMargins(0, 0, 0, 0);
    m_cells->setHorizontalSpacing(3);
    m_cells->setVerticalSpacing(3);
    for (int column = 0; column < 7; ++column) {
        m_cells->setColumnMinimumWidth(column, 10);
        m_cells->setColumnStretch(column, 1);
    }
    stack->addWidget(m_grid);

    m_note = new KestraneTextLabel(QStringLiteral("Counts show loaded results. Load more below."), this);
    m_note->setObjectName(QStringLiteral("reportingCalendar.note"));
    m_note->setFont(KestraneFont::system(10));
    m_note->setColor(KestraneColor::textSecondary());
    m_note->setAlignment(Qt::AlignHCenter);
    m_note->hide();
    stack->addWidget(m_note);
}

QString ReportingCalendar::title() const
{
    return m_title->text();
}

// Only asks the owner for the new month. m_month and the grid stay as they are until setInputs
// brings the change back.
void ReportingCalendar::move(int months)
{
    const QDateTime next = moved(m_month, months);
    if (next != m_month && m_bindings.setMonth)
        m_bindings.setMonth(next);
}

void ReportingCalendar::setInputs(const Inputs& inputs)
{
    std::map<QString, int> counted = inputs.artifacts ? counts(*inputs.artifacts) : std::map<QString, int>();
    // Skips the rebuild when the grid would look the same, which keeps the existing day buttons
    // alive. m_built makes the first call draw even if its inputs equal the initial values. The
    // counts are compared as a whole, so a change in another month rebuilds too.
    if (m_built && start(inputs.month) == start(m_month) && inputs.selectedDay == m_selectedDay
        && inputs.incomplete == m_incomplete && counted == m_counts) {
        // The instant may differ within the same month, so it is stored even though nothing is
        // redrawn.
        m_month = inputs.month;
        return;
    }
    m_month = inputs.month;
    m_selectedDay = inputs.selectedDay;
    m_incomplete = inputs.incomplete;
    m_counts = std::move(counted);
    rebuild();
}

void ReportingCalendar::rebuild()
{
    m_built = true;
    const QDateTime first = start(m_month);
    // `first` is midnight UTC, so the title is formatted in UTC as well. A zone behind UTC would
    // name the previous month.
    m_title->setText(KestranePlatform::LocalizedDateFormatter::shared(m_locale, QTimeZone::utc()).monthYear(first));
    m_note->setVisible(m_incomplete);

    // A click on a day redraws the grid from inside that day's signal: the
    // old cells leave the grid now and are deleted once the signal is done.
    while (QLayoutItem* item = m_cells->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller. Deleting the item does not delete its
        // widget, which is why the widget gets its own deleteLater.
        delete item;
    }
    // Sunday comes first, in step with the offset that leading computes.
    static const char* const letters[] = {"S", "M", "T", "W", "T", "F", "S"};
    for (int column = 0; column < 7; ++column)
        m_cells->addWidget(reportingCalendarLetter(QString::fromLatin1(letters[column]), column, m_grid), 0, column);

    // One running index covers blanks and days, and row 0 holds the letters, hence the 1 added to
    // the row. In March 2024, day 1 is cell 5 (row 1, column 5), day 3 is cell 7 (row 2, column 0)
    // and day 31 is cell 35 (row 6, column 0).
    int cell = 0;
    const int blanks = leading(m_month);
    for (; cell < blanks; ++cell) {
        auto* blank = new QWidget(m_grid);
        blank->setObjectName(QStringLiteral("reportingCalendar.blank.%1").arg(cell));
        blank->setFixedHeight(reportingCalendarCellHeight);
        blank->setAccessibleName(QString());
        m_cells->addWidget(blank, 1 + cell / 7, cell % 7);
    }
    const int days = dayCount(m_month);
    for (int day = 1; day <= days; ++day, ++cell) {
        const QString dayKey = key(m_month, day);
        const auto found = m_counts.find(dayKey);
        const int count = found == m_counts.end() ? 0 : found->second;
        auto* button = new ReportingCalendarDay(day, count, m_selectedDay == dayKey, m_grid);
        button->setAccessibleName(dayLabel(dayKey, count, m_incomplete));
        connect(button, &QAbstractButton::clicked, this, [this, dayKey] {
            if (!m_bindings.setSelectedDay)
                return;
            // Clicking the selected day again clears the selection. The test uses m_selectedDay
            // because a checkable button has already flipped its own checked state when clicked
            // arrives.
            if (m_selectedDay == dayKey)
                m_bindings.setSelectedDay(std::nullopt);
            else
                m_bindings.setSelectedDay(dayKey);
        });
        m_cells->addWidget(button, 1 + cell / 7, cell % 7);
    }
}

// ---- A day

ReportingCalendarDay::ReportingCalendarDay(int day, int count, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_day(day), m_count(count)
{
    setObjectName(QStringLiteral("reportingCalendar.day.%1").arg(day));
    // Checked is how the picked day reads to assistive technology.
    setCheckable(true);
    // Has to follow setCheckable, since setChecked does nothing on a button that is not checkable.
    setChecked(selected);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // paintEvent draws the number from m_day, so this text is not what appears on screen.
    setText(QString::number(day));
}

// The vertical size policy is Fixed, so the height given here is the height the button gets. The
// width is only a preference, as the columns stretch equally.
QSize ReportingCalendarDay::sizeHint() const
{
    return {28, reportingCalendarCellHeight};
}

// The width matches the minimum column width set on the grid, so the buttons do not stop the
// calendar from narrowing.
QSize ReportingCalendarDay::minimumSizeHint() const
{
    return {10, reportingCalendarCellHeight};
}

void ReportingCalendarDay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    KestraneShape::fill(painter, KestraneShape::continuousRoundedRect(QRectF(rect()), 8),
                        selected ? KestraneColor::interactiveFill() : KestraneColor::canvas());
    const QColor ink = selected ? KestraneColor::interactiveOnFill() : KestraneColor::textPrimary();
    const QFont number = KestraneFont::system(12, m_count > 0 ? QFont::DemiBold : QFont::Normal);
    const QFont countFont = KestraneFont::system(9);
    const QFontMetricsF numberMetrics(number);
    const QFontMetricsF countMetrics(countFont);
    // The count line takes up room even when the count is zero, so day numbers sit at the same
    // height across a row. With line heights of 15 and 11, the content is 28 tall and starts 5
    // below the top of a cell of 38.
    const qreal contentHeight = numberMetrics.height() + 2 + countMetrics.height();
    const qreal top = (height() - contentHeight) / 2;
    painter.setPen(ink);
    painter.setFont(number);
    painter.drawText(QRectF(0, top, width(), numberMetrics.height()), Qt::AlignCenter, QString::number(m_day));
    painter.setFont(countFont);
    painter.drawText(QRectF(0, top + numberMetrics.height() + 2, width(), countMetrics.height()), Qt::AlignCenter,
                     m_count > 0 ? QString::number(m_count) : QStringLiteral(" "));
}

} // namespace KestraneMac
