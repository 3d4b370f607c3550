/*
 * Declares a form card as a widget that works on a shared screen model and capture coordinator,
 * both held by reference. The decisions about what to offer and how to word it are static
 * functions that take their data as arguments, so they can be called without building a widget.
 * The private methods belong to one instance and its child widgets. The members keep the clock,
 * the dismissed suggestion and pointers to those children.
 */
#pragma once

#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/CalendarRecords.h>
#include <KestraneMac/Models/CaptureRecords.h>
#include <KestraneMac/Models/UserProfile.h>

#include <KestraneFoundation/Injectables.h>

#include <QWidget>

#include <optional>
#include <vector>

// Forward declarations are enough here because the class holds these Qt types only as pointers.
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace KestraneMac {

class CaptureCoordinator;
class CaptureScreenModel;

// The "People" card of the new-capture form: the user, who else is expected
// (from a nearby calendar event, the organization directory or typed in), all
// kept in the capture's meeting context.
class CapturePeopleEditor final : public QWidget {
    Q_OBJECT

public:
    // The model and the coordinator are stored as references, so both must outlive the editor.
    CapturePeopleEditor(CaptureScreenModel& model, CaptureCoordinator& capture, KestraneFoundation::Clock clock = {},
                        QWidget* parent = nullptr);

    // The rules of the card, as pure functions.
    // The non-all-day event starting closest to now, less than two hours away.
    static std::optional<CalendarEvent> suggestedEvent(const std::vector<CalendarEvent>& events, const QDateTime& now);
    static std::vector<OrgDirectoryUser> availableDirectoryUsers(const std::vector<OrgDirectoryUser>& users,
                                                                 const std::optional<UserProfile>& profile,
                                                                 const std::optional<ArtifactCaptureContext>& context);
    static bool canAddManualPerson(const QString& name, const QString& email);
    static QString countText(CaptureMode mode, const std::optional<ArtifactCaptureContext>& context);
    static QString participantTitle(const ArtifactMeetingParticipant& participant);
    // The optional lets a caller tell "no subtitle" from a subtitle text.
    static std::optional<QString> participantSubtitle(const ArtifactMeetingParticipant& participant);
    static QString removeLabel(const ArtifactMeetingParticipant& participant);
    static QString suggestionTitle(const CalendarEvent& event);

    // Returns a reference into the widget, so a caller that needs the value after the editor is
    // gone must copy it.
    const std::optional<QString>& dismissedCalendarSuggestionID() const { return m_dismissedCalendarSuggestionID; }

protected:
    // Qt calls this each time the widget is shown, not just the first time.
    void showEvent(QShowEvent* event) override;
    // Sees events only from objects this editor has been installed on as an event filter.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<CalendarEvent> visibleSuggestedEvent() const;
    void rebuild();
    void updateHeader();
    void updateAddEnabled();
    void addUser(const OrgDirectoryUser& user);
    void addManualPerson();
    void remove(const ArtifactMeetingParticipant& participant);
    void accept(const CalendarEvent& event);
    void loadDirectoryUnlessVoiceNote();

    CaptureScreenModel& m_model;
    CaptureCoordinator& m_capture;
    KestraneFoundation::Clock m_clock;
    // Holds one ID, so at most one dismissed event is remembered at a time; it is empty at first.
    std::optional<QString> m_dismissedCalendarSuggestionID;
    bool m_appeared = false;
    QLabel* m_subtitle = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_userName = nullptr;
    QLabel* m_userEmail = nullptr;
    QWidget* m_userRow = nullptr;
    QWidget* m_meetingPart = nullptr;
    QVBoxLayout* m_dynamic = nullptr;
    QWidget* m_dynamicContent = nullptr;
    QLineEdit* m_manualName = nullptr;
    QLineEdit* m_manualEmail = nullptr;
    QPushButton* m_add = nullptr;
};

} // namespace KestraneMac
