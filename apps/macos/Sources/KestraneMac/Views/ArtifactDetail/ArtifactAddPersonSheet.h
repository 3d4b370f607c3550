#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/ArtifactPerson.h>
#include <KestraneMac/Models/UserProfile.h>

#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QDialog>

#include <functional>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace KestraneMac {

class MacAppModel;

// "Add a person": a colleague from the organization directory, or a typed
// name and optional e-mail, added to one note through the model. The model
// trims, adds, reloads the detail and shows its own alert on failure.
//
// Object names: "addPerson.close", "addPerson.directory" (shown while it
// offers anyone not on the note), rows "addPerson.user.<userId>", "addPerson.name",
// "addPerson.email", "addPerson.cancel", "addPerson.add".
class ArtifactAddPersonSheet final : public QDialog {
    Q_OBJECT

public:
    struct Operations {
        std::function<std::vector<OrgDirectoryUser>()> directoryUsers;
        // The people already on the note (of the selected detail).
        std::function<std::vector<ArtifactPerson>()> people;
        std::function<QCoro::Task<void>()> loadDirectory;
        std::function<QCoro::Task<bool>(Artifact, QString name, QString email)> addPerson;
        // Calls `changed` for as long as `receiver` lives whenever the
        // directory or the note's people change.
        std::function<void(QObject* receiver, std::function<void()> changed)> observe;
        // The model's; the sheet re-reads the directory when it changes.
        static Operations of(MacAppModel& model);
    };

    ArtifactAddPersonSheet(Artifact artifact, Operations operations, QWidget* parent = nullptr);

    // Directory users not yet on the note, in directory order.
    static std::vector<OrgDirectoryUser> offeredUsers(const std::vector<OrgDirectoryUser>& directory,
                                                      const std::vector<ArtifactPerson>& people);
    static bool canAdd(const QString& name, const QString& email, bool isSaving);

    // Re-reads the directory and the note's people.
    void refresh();
    bool isSaving() const { return m_isSaving; }

private:
    void save();
    void render();

    Artifact m_artifact;
    Operations m_operations;
    bool m_isSaving = false;
    QWidget* m_directory = nullptr;
    QScrollArea* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_email = nullptr;
    QPushButton* m_add = nullptr;
    KestraneFoundation::TaskSet m_tasks;
};

} // namespace KestraneMac
