/*
 * Keeps the choices for the next capture and turns the chosen date into day text. The setters all
 * go through write(), which stores the value and then emits that field's signal if it differed,
 * while the constructor and reset() draw the date and zone from the same two injected sources.
 * reportingDateValue() combines version, custom flag, date and zone, and leaves the formatting to
 * LivingCaptureDate::string().
 */
#include <KestraneMac/Documents/LivingCaptureSelection.h>

#include <QTimeZone>

namespace KestraneMac {

// The zone decides the day: 2024-03-01 02:30 UTC read in America/New_York, five hours behind, is
// 21:30 the evening before and gives "2024-02-29".
QString LivingCaptureDate::string(const QDateTime& date, const QString& timezone)
{
    if (!date.isValid())
        return QString();
    QTimeZone zone(timezone.toUtf8());
    if (!zone.isValid())
        zone = QTimeZone(0);
    // QDate is proleptic Gregorian whatever the system's calendar, and the
    // digits are written here, never by a locale.
    const QDate day = date.toTimeZone(zone).date();
    // Before year 1 the year of its era is written, as a date formatter does.
    const int year = day.year() < 0 ? -day.year() : day.year();
    return QString::asprintf("%04d-%02d-%02d", year, day.month(), day.day());
}

QString LivingCaptureSelection::systemTimezone()
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

QString LivingCaptureSelection::ordinaryTitle()
{
    return QStringLiteral("Ordinary capture");
}

// The later initialisers call m_now and m_currentTimezone, which the class declares first, because
// the parameters have already been moved from.
LivingCaptureSelection::LivingCaptureSelection(KestraneFoundation::Clock now, TimezoneSource currentTimezone,
                                               QObject* parent)
    : QObject(parent)
    , m_now(std::move(now))
    , m_currentTimezone(std::move(currentTimezone))
    , m_documentTitle(ordinaryTitle())
    , m_reportingDate(m_now())
    , m_reportingTimezone(m_currentTimezone())
{
}

template <class T>
void LivingCaptureSelection::write(T& field, T value, void (LivingCaptureSelection::*changed)())
{
    // Compared before the move below replaces the old value; the signal follows the store, so a
    // slot calling the getter reads the new one.
    const bool differs = !(field == value);
    // An equal value is stored too (a date may be the same instant in another zone).
    field = std::move(value);
    if (differs)
        emit(this->*changed)();
}

// Each setter signals on its own, so a slot run by an early one still sees the later fields
// unreset. With the version cleared first, reportingDateValue() already gives none by then.
void LivingCaptureSelection::reset()
{
    setActionVersionID(std::nullopt);
    setActionDefinitionID(std::nullopt);
    setDocumentTitle(ordinaryTitle());
    setReportingDate(m_now());
    setUsesCustomReportingDate(false);
    setReportingTimezone(m_currentTimezone());
}

void LivingCaptureSelection::setActionVersionID(std::optional<QUuid> value)
{
    write(m_actionVersionID, std::move(value), &LivingCaptureSelection::actionVersionIDChanged);
}

void LivingCaptureSelection::setActionDefinitionID(std::optional<QUuid> value)
{
    write(m_actionDefinitionID, std::move(value), &LivingCaptureSelection::actionDefinitionIDChanged);
}

void LivingCaptureSelection::setDocumentTitle(QString value)
{
    write(m_documentTitle, std::move(value), &LivingCaptureSelection::documentTitleChanged);
}

void LivingCaptureSelection::setReportingDate(QDateTime value)
{
    write(m_reportingDate, std::move(value), &LivingCaptureSelection::reportingDateChanged);
}

void LivingCaptureSelection::setReportingTimezone(QString value)
{
    write(m_reportingTimezone, std::move(value), &LivingCaptureSelection::reportingTimezoneChanged);
}

void LivingCaptureSelection::setUsesCustomReportingDate(bool value)
{
    write(m_usesCustomReportingDate, value, &LivingCaptureSelection::usesCustomReportingDateChanged);
}

std::optional<QString> LivingCaptureSelection::reportingDateValue() const
{
    if (!m_actionVersionID || !m_usesCustomReportingDate)
        return std::nullopt;
    // Formatted at each call, so a new zone can move the day while the date stays the same. An
    // invalid date gives a present but empty text, not nullopt.
    return LivingCaptureDate::string(m_reportingDate, m_reportingTimezone);
}

} // namespace KestraneMac
