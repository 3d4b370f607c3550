#pragma once

#include <KestraneDesignSystem/KestraneSelectable.h>
#include <KestraneMac/Models/DesktopNavigation.h>
#include <KestraneMac/Updates/SidebarUpdateStatus.h>

#include <QDialog>
#include <QPointer>
#include <QPushButton>

#include <map>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;

namespace KestraneMac {

class CaptureSidebarButton;
class KestraneAvatar;
class KestraneLazyColumn;
class KestraneUpdateCoordinator;
class MacAppModel;
struct KestraneProject;
struct KestraneTask;
struct UserProfile;

// One row of the sidebar: a destination or a project, drawn in the sidebar
// style, carrying the selected trait while it stands for what the window
// shows, with a count at its trailing end.
class PrimarySidebarRow final : public QPushButton, public KestraneSelectable {
    Q_OBJECT

public:
    PrimarySidebarRow(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    bool isSelected() const override { return m_selected; }
    void setSelected(bool selected);
    // Destination rows: the capsule badge ("99+" past 99), none under 1.
    void setBadge(int count);
    // Project rows: the plain count, uncapped, none under 1.
    void setCount(int count);
    QString badgeText() const;

private:
    class Badge;
    Badge* m_badge;
    QLabel* m_count = nullptr;
    bool m_selected = false;
};

// The New Project sheet: a name field, "Cancel" and "Create". Create is
// enabled only for a name that is not blank while no project is being
// created; the sheet closes as the creation starts.
class PrimarySidebarNewProjectSheet final : public QDialog {
    Q_OBJECT

public:
    PrimarySidebarNewProjectSheet(MacAppModel& model, QString& projectName, QWidget* parent = nullptr);

    // The create step: a blank name leaves the sheet open; otherwise the
    // sheet closes and the model creates the project with the name as typed.
    void create();

private:
    void updateCreate();

    MacAppModel& m_model;
    QString& m_projectName;
    QLineEdit* m_name;
    QPushButton* m_create;
};

// The left column of the signed-in window: the brand, the capture button, the
// six destinations with their counts, the way back to a live capture, the
// account's projects, the update notice, settings and the signed-in account.
// It keeps only the New Project sheet's state; the rest follows the model.
//
// Object names, under "sidebar.": brand, destination.<raw value> (the rows),
// returnToLiveMeeting, projects.header, projects.new, projects.hint,
// projects.list, project.<projectId> (the rows), updateStatus, footer,
// footer.avatar, footer.name, footer.detail, newProjectSheet (with
// .name, .cancel and .create).
class PrimarySidebar final : public QWidget {
    Q_OBJECT

public:
    PrimarySidebar(MacAppModel& model, KestraneUpdateCoordinator& updates, SidebarUpdateStatus::Inputs updateInputs,
                   QWidget* parent = nullptr);
    ~PrimarySidebar() override;

    static constexpr int sidebarWidth = 232;

    // The destinations with a row in the list, in order (settings sits apart).
    static const std::vector<DesktopDestination>& listedDestinations();
    static QString symbolName(DesktopDestination destination);
    // The count a destination's badge shows: open tasks, library documents.
    static int badgeCount(DesktopDestination destination, const std::vector<KestraneTask>& tasks, std::size_t documents);
    // The badge's text: empty under 1, the count below 100, else "99+".
    static QString badgeText(int count);
    // The badge's inset at each side of its text.
    static int badgeInset(const QString& text);
    // The footer's lines and the avatar's name.
    static QString footerName(const std::optional<UserProfile>& profile);
    static QString footerDetail(const std::optional<UserProfile>& profile, const std::optional<QString>& readStatus);
    static QString avatarName(const std::optional<UserProfile>& profile);

    PrimarySidebarRow* destinationRow(DesktopDestination destination) const;
    CaptureSidebarButton* captureButton() const { return m_captureButton; }
    SidebarUpdateStatus* updateStatus() const { return m_updateStatus; }
    PrimarySidebarNewProjectSheet* newProjectSheet() const { return m_sheet; }
    bool isCreatingProject() const { return m_sheet != nullptr; }
    const QString& projectName() const { return m_projectName; }

    // The header button: empties the name and opens the sheet.
    void showNewProject();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildProjects();
    QWidget* buildFooter();
    void refreshDestinations();
    void refreshProjects();
    void refreshProjectSelection();
    void refreshFooter();

    MacAppModel& m_model;
    std::map<DesktopDestination, PrimarySidebarRow*> m_rows;
    CaptureSidebarButton* m_captureButton;
    QPushButton* m_returnRow = nullptr;
    QLabel* m_projectsHint = nullptr;
    KestraneLazyColumn* m_projectList = nullptr;
    SidebarUpdateStatus* m_updateStatus = nullptr;
    KestraneAvatar* m_avatar = nullptr;
    QLabel* m_footerName = nullptr;
    QLabel* m_footerDetail = nullptr;
    QString m_projectName;
    QPointer<PrimarySidebarNewProjectSheet> m_sheet;
};

} // namespace KestraneMac
