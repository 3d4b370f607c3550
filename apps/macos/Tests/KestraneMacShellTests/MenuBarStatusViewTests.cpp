// The tray item's popup driven by object name against a model double: idle
// and recording content, the upcoming and recent sections, the quit button's
// safety, and a gallery of both states.
#include <KestraneMac/Shell/MenuBarStatusView.h>
#include <KestraneDesignSystem/KestraneTheme.h>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace MenuBarStatusViewTests {

using KestraneMac::Artifact;
using KestraneMac::CalendarEvent;
using KestraneMac::CaptureMode;
using KestraneMac::CapturePhase;
using KestraneMac::DesktopDestination;
using KestraneMac::MenuBarStatusView;

const QDateTime menuTestNow = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

class MenuBarTestModel final : public KestraneMac::MenuBarStatusModel {
public:
    bool isAuthenticated() const override { return signedIn; }
    bool hasVisibleActiveCapture() const override
    {
        return phase.is<CapturePhase::Recording>() || phase.is<CapturePhase::Paused>();
    }
    CapturePhase capturePhase() const override { return phase; }
    QString captureTitle() const override { return title; }
    std::vector<CalendarEvent> calendarEvents() const override { return events; }
    std::vector<Artifact> feedArtifacts() const override { return feed; }
    std::optional<QString> callContactName(const Artifact&) const override { return std::nullopt; }
    bool canTerminateSafely() const override { return !hasVisibleActiveCapture(); }
    QString blockedTerminationMessage() const override
    {
        return QStringLiteral("Finish or discard the current capture before quitting Kestrane.");
    }
    DesktopDestination destination() const override { return where; }
    void setDestination(DesktopDestination d) override
    {
        where = d;
        ++destinationWrites;
    }
    void setLiveCaptureSelected(bool selected) override { liveSelected = selected; }
    void setSelectedItemID(const QString& id) override { selectedID = id; }
    void quickStartCapture(CaptureMode mode) override { quickStarts.push_back(mode); }
    void presentCapture(CaptureMode mode) override { presented.push_back(mode); }
    void captureCalendarEvent(const CalendarEvent& event, bool join) override { joined.push_back({event.eventId, join}); }
    void toggleCapturePause() override { ++toggles; }
    void finishCapture() override { ++finishes; }

    bool signedIn = true;
    CapturePhase phase;
    QString title;
    std::vector<CalendarEvent> events;
    std::vector<Artifact> feed;
    DesktopDestination where = DesktopDestination::feed;
    int destinationWrites = 0;
    bool liveSelected = true;
    QString selectedID;
    std::vector<CaptureMode> quickStarts;
    std::vector<CaptureMode> presented;
    std::vector<std::pair<QString, bool>> joined;
    int toggles = 0;
    int finishes = 0;
};

CalendarEvent menuTestEvent(const QString& id, qint64 startIn, qint64 endIn, bool allDay = false, bool join = false)
{
    CalendarEvent event;
    event.eventId = id;
    event.title = QStringLiteral("Event ") + id;
    event.startAt = menuTestNow.addSecs(startIn).toString(Qt::ISODate);
    event.endAt = menuTestNow.addSecs(endIn).toString(Qt::ISODate);
    event.allDay = allDay;
    if (join)
        event.joinUrl = QUrl(QStringLiteral("https://meet.google.com/abc"));
    return event;
}

Artifact menuTestArtifact(const QString& id, const QString& type = QStringLiteral("meeting"))
{
    Artifact artifact;
    artifact.artifactId = id;
    artifact.type = type;
    artifact.title = QStringLiteral("Note ") + id;
    artifact.contactName = QStringLiteral("  Ada Lovelace \n");
    return artifact;
}

struct MenuBarHarness {
    MenuBarHarness()
        : view(model, {[this] { ++forwards; }, [this] { ++quits; }, [this] { return now; }, QStringLiteral("Kestrane Local")})
    {
    }
    template <class T = QWidget>
    T* child(const QString& name)
    {
        QCoreApplication::processEvents(); // lets replaced content go
        for (T* found : view.findChildren<T*>(name))
            if (found->isVisibleTo(&view))
                return found;
        return nullptr;
    }
    MenuBarTestModel model;
    QDateTime now = menuTestNow;
    int forwards = 0;
    int quits = 0;
    MenuBarStatusView view;
};

TEST(MenuBarStatusViewTests, UpcomingMeetingsAreTheFirstTwoTimedOnesNotOver)
{
    const std::vector<CalendarEvent> events{
        menuTestEvent("allday", 600, 4000, true),  menuTestEvent("started", -600, 1200), menuTestEvent("over", -3600, -60),
        menuTestEvent("a", 600, 1200),             menuTestEvent("b", 1200, 1800),      menuTestEvent("c", 1800, 2400),
    };
    const auto upcoming = MenuBarStatusView::upcomingEvents(events, menuTestNow);
    ASSERT_EQ(upcoming.size(), 2u);
    EXPECT_EQ(upcoming[0].eventId, QStringLiteral("started"));
    EXPECT_EQ(upcoming[1].eventId, QStringLiteral("a"));
    EXPECT_EQ(MenuBarStatusView::displayedCaptureTitle(QStringLiteral(" \n ")), QStringLiteral("Untitled capture"));
    EXPECT_EQ(MenuBarStatusView::displayedCaptureTitle(QStringLiteral(" Standup ")), QStringLiteral(" Standup "));
}

TEST(MenuBarStatusViewTests, IdleContentStartsCapturesAndOpensNotes)
{
    MenuBarHarness h;
    EXPECT_EQ(h.child("menuBarViewAll"), nullptr); // no events, no notes: no sections
    h.model.events = {menuTestEvent("x", 600, 1200, false, true), menuTestEvent("y", 900, 1500)};
    h.model.feed = {menuTestArtifact("1", QStringLiteral("call_recording")), menuTestArtifact("2"), menuTestArtifact("3")};
    emit h.model.changed();

    QTest::mouseClick(h.child<QPushButton>("menuBarCaptureMeeting"), Qt::LeftButton);
    QTest::mouseClick(h.child<QPushButton>("menuBarVoiceNote"), Qt::LeftButton);
    EXPECT_EQ(h.model.quickStarts, (std::vector<CaptureMode>{CaptureMode::meeting, CaptureMode::microphone}));
    EXPECT_EQ(h.forwards, 0);
    QTest::mouseClick(h.child<QPushButton>("menuBarCaptureInPerson"), Qt::LeftButton);
    EXPECT_EQ(h.model.presented, std::vector<CaptureMode>{CaptureMode::inPerson});
    EXPECT_EQ(h.forwards, 1);

    QTest::mouseClick(h.child<QPushButton>("menuBarMeeting-x"), Qt::LeftButton);
    QTest::mouseClick(h.child<QPushButton>("menuBarMeeting-y"), Qt::LeftButton);
    EXPECT_EQ(h.model.joined, (std::vector<std::pair<QString, bool>>{{"x", true}, {"y", false}}));

    EXPECT_NE(h.child("menuBarRecent-1"), nullptr);
    EXPECT_NE(h.child("menuBarRecentAvatar"), nullptr);
    EXPECT_EQ(h.child("menuBarRecent-3"), nullptr);
    h.model.where = DesktopDestination::calendar;
    QTest::mouseClick(h.child<QPushButton>("menuBarRecent-2"), Qt::LeftButton);
    EXPECT_EQ(h.model.where, DesktopDestination::feed);
    EXPECT_FALSE(h.model.liveSelected);
    EXPECT_EQ(h.model.selectedID, QStringLiteral("2"));

    // The gear does not rewrite a destination already shown.
    h.model.where = DesktopDestination::settings;
    const int writes = h.model.destinationWrites;
    QTest::mouseClick(h.child<QPushButton>("menuBarSettings"), Qt::LeftButton);
    EXPECT_EQ(h.model.destinationWrites, writes);
    EXPECT_EQ(h.child<QPushButton>("menuBarOpen")->text(), QStringLiteral("Open Kestrane Local"));
    EXPECT_EQ(h.child<QPushButton>("menuBarQuit")->toolTip(), QStringLiteral("Quit Kestrane Local"));
    QTest::mouseClick(h.child<QPushButton>("menuBarQuit"), Qt::LeftButton);
    EXPECT_EQ(h.quits, 1);

    h.model.signedIn = false;
    emit h.model.changed();
    EXPECT_FALSE(h.child<QPushButton>("menuBarCaptureMeeting")->isEnabled());
    EXPECT_FALSE(h.child<QPushButton>("menuBarVoiceNote")->isEnabled());
    EXPECT_NE(h.child("menuBarMeeting-x"), nullptr); // sections still show
}

TEST(MenuBarStatusViewTests, RecordingContentPausesResumesAndFinishes)
{
    MenuBarHarness h;
    h.model.phase = CapturePhase::Recording{menuTestNow.addSecs(-3907), 0};
    h.model.title = QStringLiteral("  ");
    emit h.model.changed();
    EXPECT_NE(h.child("menuBarLivePill"), nullptr);
    EXPECT_EQ(h.child<QLabel>("menuBarElapsed")->text(), QStringLiteral("65:07"));
    EXPECT_EQ(h.child<QLabel>("menuBarCaptureTitle")->text(), QStringLiteral("Untitled capture"));
    EXPECT_EQ(h.child<QPushButton>("menuBarPause")->text(), QStringLiteral("Pause"));
    auto* quit = h.child<QPushButton>("menuBarQuit");
    EXPECT_FALSE(quit->isEnabled());
    EXPECT_EQ(quit->toolTip(), QStringLiteral("Finish or discard the current capture before quitting Kestrane."));
    QTest::mouseClick(h.child<QPushButton>("menuBarPause"), Qt::LeftButton);
    QTest::mouseClick(h.child<QPushButton>("menuBarFinish"), Qt::LeftButton);
    EXPECT_EQ(h.model.toggles, 1);
    EXPECT_EQ(h.model.finishes, 1);

    h.model.phase = CapturePhase::Paused{menuTestNow.addSecs(-100), menuTestNow.addSecs(-40), 0};
    emit h.model.changed();
    EXPECT_EQ(h.child<QPushButton>("menuBarPause")->text(), QStringLiteral("Resume"));
    EXPECT_EQ(h.child<QLabel>("menuBarElapsed")->text(), QStringLiteral("01:00"));

    h.model.phase = CapturePhase::Idle{};
    emit h.model.changed();
    EXPECT_EQ(h.child("menuBarLivePill"), nullptr);
    EXPECT_NE(h.child("menuBarCaptureMeeting"), nullptr);
}

TEST(MenuBarStatusViewTests, GalleryOfIdleAndRecording)
{
    KestraneMac::KestraneTheme::install();
    MenuBarHarness idle;
    idle.model.events = {menuTestEvent("x", 600, 1200, false, true), menuTestEvent("y", 900, 1500)};
    idle.model.feed = {menuTestArtifact("1", QStringLiteral("call_recording")), menuTestArtifact("2")};
    emit idle.model.changed();
    MenuBarHarness recording;
    recording.model.phase = CapturePhase::Recording{menuTestNow.addSecs(-3907), 0};
    recording.model.title = QStringLiteral("Design review");
    emit recording.model.changed();
    QWidget gallery;
    auto* row = new QHBoxLayout(&gallery);
    idle.view.setParent(&gallery);
    recording.view.setParent(&gallery);
    row->addWidget(&idle.view, 0, Qt::AlignTop);
    row->addWidget(&recording.view, 0, Qt::AlignTop);
    gallery.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
    QCoreApplication::processEvents();
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("menu-bar-status.png"));
    ASSERT_TRUE(gallery.grab().save(path));
    std::cout << "Menu-bar status written to " << path.toStdString() << std::endl;
    idle.view.setParent(nullptr);
    recording.view.setParent(nullptr);
}

} // namespace MenuBarStatusViewTests
