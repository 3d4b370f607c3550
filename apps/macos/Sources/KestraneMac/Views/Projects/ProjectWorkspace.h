#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/KestraneProject.h>
#include <KestraneMac/Views/Shared/ScreenPresence.h>

#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace KestraneMac {

class AssistantModel;
class KestraneLazyColumn;
class PhoneCoordinator;
class KestraneTextTab;
class MacAppModel;
class ProjectMeetingAssignmentSheet;

// The tabs of the project workspace; each one's title is its raw value.
enum class ProjectWorkspaceTab { meetings, tasks, documents, people };

// The main window's screen for one project: its name and sharing summary, a
// row of tabs and, under it, the meetings beside the selected meeting's detail
// or the tasks, documents or people. It shows the model's open project and its
// lists and keeps only the selected tab.
class ProjectWorkspace final : public QWidget {
    Q_OBJECT

public:
    // The detail column of the selected meeting, made by the application; the
    // model's detail column without live-notes engine or living workspace
    // when none.
    using DetailFactory = std::function<QWidget*(QWidget* parent)>;
    struct Seams {
        DetailFactory makeDetail;
        // The main assistant, which "Ask about this Project" opens on a new chat.
        QPointer<AssistantModel> assistant;
        // The phone, whose contacts name the callers of call rows.
        QPointer<PhoneCoordinator> phone;
        // The user's locale and zone when absent.
        std::optional<QLocale> locale;
        std::optional<QTimeZone> timeZone;
    };

    ProjectWorkspace(MacAppModel& model, Seams seams, QWidget* parent = nullptr);
    ~ProjectWorkspace() override;

    ProjectWorkspaceTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(ProjectWorkspaceTab tab);
    // "Add meeting": presents the assignment sheet, a new one each time.
    void showMeetingAssignment();
    bool showsMeetingAssignment() const { return m_assignment != nullptr; }
    ProjectMeetingAssignmentSheet* meetingAssignment() const { return m_assignment; }

    // "Ask about this Project": a new chat on the main assistant, which keeps
    // a conversation it is still busy with, and the assistant on screen.
    void askAboutProject();

    // Keeps the model's selection on a meeting of the project, or clears it
    // and the detail when the project has none.
    void selectFirstMeetingIfNeeded();

    static QString title(ProjectWorkspaceTab tab);
    static std::optional<ProjectWorkspaceTab> tab(const QString& rawValue);
    // The project's captures, calls and notes, in the model's order.
    static std::vector<Artifact> meetings(const std::vector<Artifact>& projectArtifacts);
    // "Shared with 3 members · 1 meeting".
    static QString projectSubtitle(const std::optional<KestraneProject>& project);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static QCoro::Task<void> load(QPointer<ProjectWorkspace> self);
    void renderHeader();
    void renderBody();
    void renderMeetings();
    void markSelectedMeeting();
    void startAtTop();
    void renderDetail();
    QLocale locale() const;
    QTimeZone timeZone() const;

    QPointer<MacAppModel> m_model;
    Seams m_seams;
    ProjectWorkspaceTab m_selectedTab = ProjectWorkspaceTab::meetings;
    OnScreenTask m_loading;

    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    std::vector<KestraneTextTab*> m_tabs;
    QStackedLayout* m_body = nullptr;
    QWidget* m_opening = nullptr;
    QWidget* m_meetingsTab = nullptr;
    QWidget* m_otherTab = nullptr;
    // One list for the workspace's life, beside the state shown without
    // meetings: a sync or a rename changes its rows, and it keeps its place
    // and the focused row.
    KestraneLazyColumn* m_meetingList = nullptr;
    QWidget* m_noMeetings = nullptr;
    // The meetings the rows show; empty until they are first shown, and
    // after the callers' names change.
    std::optional<std::vector<Artifact>> m_listedMeetings;
    QHBoxLayout* m_detailHolder = nullptr;
    QWidget* m_detail = nullptr;
    bool m_detailShowsMeeting = false;
    QPointer<ProjectMeetingAssignmentSheet> m_assignment;
};

} // namespace KestraneMac
