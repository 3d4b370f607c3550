#pragma once

#include <KestraneFoundation/Injectables.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace KestraneMac {

// The day string of reporting dates and of the notes feed's day keys.
class LivingCaptureDate {
public:
    // "yyyy-MM-dd" of `date` in the zone named `timezone` (Gregorian calendar,
    // ASCII digits, whatever the user's locale); a name that is no known zone
    // counts as offset zero. An invalid date gives the empty text.
    static QString string(const QDateTime& date, const QString& timezone);
};

// The user's choice for the next living capture: the document type (a
// capture action and its current version), its title, and the reporting date
// in its zone. One per document domain, reset at each tear-down and whenever a
// new capture is set up. A write always stores; its signal is emitted only
// when the value really changed. Main thread only.
class LivingCaptureSelection final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString documentTitle READ documentTitle WRITE setDocumentTitle NOTIFY documentTitleChanged)
    Q_PROPERTY(QDateTime reportingDate READ reportingDate WRITE setReportingDate NOTIFY reportingDateChanged)
    Q_PROPERTY(QString reportingTimezone READ reportingTimezone WRITE setReportingTimezone NOTIFY reportingTimezoneChanged)
    Q_PROPERTY(bool usesCustomReportingDate READ usesCustomReportingDate WRITE setUsesCustomReportingDate NOTIFY
                   usesCustomReportingDateChanged)

public:
    // The zone identifier in effect now.
    using TimezoneSource = std::function<QString()>;
    static QString systemTimezone();

    // Starts at the initial values: no action, "Ordinary capture", now in the
    // current zone, no custom date.
    explicit LivingCaptureSelection(KestraneFoundation::Clock now = KestraneFoundation::systemClock(),
                                    TimezoneSource currentTimezone = systemTimezone, QObject* parent = nullptr);

    static QString ordinaryTitle();

    // Back to the initial values, written in this order: version, definition,
    // title, date, custom flag, zone.
    void reset();

    const std::optional<QUuid>& actionVersionID() const { return m_actionVersionID; }
    void setActionVersionID(std::optional<QUuid> value);
    const std::optional<QUuid>& actionDefinitionID() const { return m_actionDefinitionID; }
    void setActionDefinitionID(std::optional<QUuid> value);
    const QString& documentTitle() const { return m_documentTitle; }
    void setDocumentTitle(QString value);
    const QDateTime& reportingDate() const { return m_reportingDate; }
    void setReportingDate(QDateTime value);
    const QString& reportingTimezone() const { return m_reportingTimezone; }
    void setReportingTimezone(QString value);
    bool usesCustomReportingDate() const { return m_usesCustomReportingDate; }
    void setUsesCustomReportingDate(bool value);

    // The reporting date to send with a new living capture: only with an
    // action version chosen and a custom date set.
    std::optional<QString> reportingDateValue() const;

signals:
    void actionVersionIDChanged();
    void actionDefinitionIDChanged();
    void documentTitleChanged();
    void reportingDateChanged();
    void reportingTimezoneChanged();
    void usesCustomReportingDateChanged();

private:
    template <class T>
    void write(T& field, T value, void (LivingCaptureSelection::*changed)());

    KestraneFoundation::Clock m_now;
    TimezoneSource m_currentTimezone;
    std::optional<QUuid> m_actionVersionID;
    std::optional<QUuid> m_actionDefinitionID;
    QString m_documentTitle;
    QDateTime m_reportingDate;
    QString m_reportingTimezone;
    bool m_usesCustomReportingDate = false;
};

} // namespace KestraneMac
