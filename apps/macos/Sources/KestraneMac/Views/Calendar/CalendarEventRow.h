#pragma once

#include <KestraneMac/Models/CalendarRecords.h>

#include <QLocale>
#include <QPointer>
#include <QTimeZone>
#include <QWidget>

#include <optional>

class QPushButton;

namespace KestraneMac {

class MacAppModel;
struct CapturePhase;

// One meeting of the calendar screen, drawn as a card: its times, an accent
// bar, the title with who and where, and the one button that captures it
// (joining first when it has a link). Object name "calendar.event.<eventId>".
class CalendarEventRow final : public QWidget {
    Q_OBJECT

public:
    CalendarEventRow(MacAppModel& model, CalendarEvent event, const QLocale& locale, const QTimeZone& timeZone,
                     QWidget* parent = nullptr);

    // "All day", "—" without a readable start, else the short start time.
    static QString timeText(const CalendarEvent& event, const QLocale& locale, const QTimeZone& timeZone);
    // The short end time of a timed event whose end can be read.
    static std::optional<QString> endTimeText(const CalendarEvent& event, const QLocale& locale,
                                              const QTimeZone& timeZone);
    // "N people" when anyone is invited.
    static std::optional<QString> attendeeText(const CalendarEvent& event);
    // The location, unless it is a link ("http…", case-sensitive).
    static std::optional<QString> locationText(const CalendarEvent& event);
    static QString captureTitle(const CalendarEvent& event);
    // Captures start only while no other capture is busy.
    static bool capturesAllowed(const CapturePhase& phase);

private:
    void updateCaptureButton();

    QPointer<MacAppModel> m_model;
    CalendarEvent m_event;
    QPushButton* m_capture = nullptr;
};

} // namespace KestraneMac
