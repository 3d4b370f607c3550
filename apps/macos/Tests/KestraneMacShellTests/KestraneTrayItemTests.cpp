// The tray item: which meeting is next, which pending status counts, and the
// clock that moves only while recording or while a meeting is upcoming.
#include <KestraneMac/Shell/KestraneTrayItem.h>

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

namespace KestraneTrayItemTests {

using KestraneMac::CalendarEvent;
using KestraneMac::CapturePhase;
using KestraneMac::KestraneTrayItem;
using KestraneMac::PendingCaptureStatus;

const QDateTime trayTestNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

CalendarEvent trayTestEvent(const QString& id, const QString& startAt, bool allDay = false)
{
    CalendarEvent event;
    event.eventId = id;
    event.title = QStringLiteral("Meeting ") + id;
    event.startAt = startAt;
    event.endAt = startAt;
    event.allDay = allDay;
    return event;
}

QString trayTestAt(qint64 seconds, bool fractional = false)
{
    return trayTestNow.addSecs(seconds).toString(fractional ? Qt::ISODateWithMs : Qt::ISODate);
}

TEST(TrayItem, NextMeetingIsTheFirstTimedOneStartingLater)
{
    const std::vector<CalendarEvent> events{
        trayTestEvent("allday", trayTestAt(600), true), trayTestEvent("now", trayTestAt(0)),
        trayTestEvent("unreadable", QStringLiteral("tomorrow")), trayTestEvent("later", trayTestAt(3600)),
        trayTestEvent("sooner", trayTestAt(60, true)),
    };
    EXPECT_EQ(KestraneTrayItem::nextMeeting(events, trayTestNow)->eventId, QStringLiteral("later"));
    EXPECT_EQ(KestraneTrayItem::nextMeeting({events[4]}, trayTestNow)->eventId, QStringLiteral("sooner"));
    EXPECT_EQ(KestraneTrayItem::nextMeeting({events[0], events[1]}, trayTestNow), std::nullopt);

    EXPECT_EQ(KestraneTrayItem::pendingStatus({PendingCaptureStatus::failed, PendingCaptureStatus::uploading}),
              PendingCaptureStatus::uploading);
    EXPECT_EQ(KestraneTrayItem::pendingStatus({PendingCaptureStatus::failed}), std::nullopt);
    EXPECT_EQ(KestraneTrayItem::pendingStatus({}), std::nullopt);
}

TEST(TrayItem, ClockMovesOnlyWhileRecordingOrAMeetingIsUpcoming)
{
    KestraneTrayItem::Inputs inputs;
    inputs.capturePhase = CapturePhase::Paused{trayTestNow.addSecs(-100), trayTestNow.addSecs(-40), 0};
    KestraneTrayItem item([&] { return inputs; }, [] { return trayTestNow; });
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Paused 01:00"));
    item.tick(trayTestNow.addSecs(5));
    EXPECT_EQ(item.now(), trayTestNow);

    inputs.capturePhase = CapturePhase::Recording{trayTestNow.addSecs(-60), 0};
    item.tick(trayTestNow.addSecs(5));
    EXPECT_EQ(item.now(), trayTestNow.addSecs(5));
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("01:05"));
    EXPECT_EQ(item.presentation().accessibilityLabel, QStringLiteral("Kestrane, recording, elapsed 01:05"));

    inputs.capturePhase = CapturePhase::Idle{};
    inputs.pendingStatuses = {PendingCaptureStatus::failed, PendingCaptureStatus::processing};
    item.refresh();
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Generating notes"));

    inputs.pendingStatuses.clear();
    inputs.calendarEvents = {trayTestEvent("a", trayTestAt(5 + 300))};
    item.tick(trayTestNow.addSecs(10));
    EXPECT_EQ(item.now(), trayTestNow.addSecs(10));
    EXPECT_EQ(item.icon()->toolTip(), QStringLiteral("Meeting a \u00b7 in 4m"));
}

} // namespace KestraneTrayItemTests
