#pragma once

#include <KestraneMac/Models/KestraneProject.h>

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace KestraneMac {

// A searchable list of projects in a popup: "My notes" first, then the
// projects whose name holds the search text, and "New Project". It keeps
// nothing but the search text its caller gives it; choosing or creating
// closes it.
//
// Object names: "projectPicker.search", "projectPicker.myNotes",
// "projectPicker.project.<projectId>", "projectPicker.empty",
// "projectPicker.newProject".
class ProjectPickerPopover final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(std::optional<QString>)> onSelect;
        std::function<void()> onCreate;
        // The search text as typed, for a caller that owns it.
        std::function<void(const QString&)> onSearchChanged;
    };

    ProjectPickerPopover(std::vector<KestraneProject> projects, std::optional<QString> selectedProjectID,
                         QString searchText, Actions actions, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    // The rows shown now, "My notes" first, by object name.
    QStringList rowNames() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildRows();

    std::vector<KestraneProject> m_projects;
    std::optional<QString> m_selected;
    Actions m_actions;
    QLineEdit* m_search = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
};

} // namespace KestraneMac
