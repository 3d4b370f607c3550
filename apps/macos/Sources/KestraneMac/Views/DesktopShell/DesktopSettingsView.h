#pragma once

#include <KestraneMac/Models/CalendarRecords.h>

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class CalendarCoordinator;
class KestraneUpdateCoordinator;
class MacAppModel;

// The settings destination: one scrolling page of cards (capture
// permissions, older recordings on this computer, audio input, calendar,
// updates, archived captures, account) and the version line. It keeps no
// state; every card follows the model or the object it shows.
class DesktopSettingsView final : public QWidget {
    Q_OBJECT

public:
    struct Seams {
        // Asks the application to quit (which may refuse).
        std::function<void()> requestQuit;
        // The version line; the running build's when empty.
        std::function<QString()> versionLine;
        // The updates card's version line; the running build's when empty.
        std::function<QString()> buildInformation;
    };

    DesktopSettingsView(MacAppModel& model, KestraneUpdateCoordinator& updates, CalendarCoordinator* calendar,
                        Seams seams = {}, QWidget* parent = nullptr);

    // "Connect to see upcoming meetings and reminders.", the e-mail address,
    // or "Upcoming meetings are synced.".
    static QString calendarStatusText(const CalendarConnection& connection);
    // "Kestrane <version> · <service>" of the running build.
    static QString currentVersionLine();

private:
    QWidget* settingsCard(const QString& title, const QString& key, QWidget* content);
    void renderOlderRecordings();
    void renderCalendar();
    void renderArchived();
    void renderAccount();
    void renderSignOut();

    QPointer<MacAppModel> m_model;
    QPointer<CalendarCoordinator> m_calendar;
    Seams m_seams;
    QWidget* m_olderRecordings = nullptr;
    QLabel* m_calendarTitle = nullptr;
    QLabel* m_calendarStatus = nullptr;
    QPushButton* m_viewMeetings = nullptr;
    QPushButton* m_setUp = nullptr;
    QVBoxLayout* m_archived = nullptr;
    QLabel* m_accountName = nullptr;
    QPushButton* m_signOut = nullptr;
    QLabel* m_accountEmail = nullptr;
    QWidget* m_avatarSlot = nullptr;
};

} // namespace KestraneMac
