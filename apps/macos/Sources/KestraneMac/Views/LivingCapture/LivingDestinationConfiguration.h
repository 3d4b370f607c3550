#pragma once

#include <KestraneDocumentsViews/DestinationSetup/DocumentDestinationSetupView.h>

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QComboBox;
class QPushButton;
class QStackedWidget;

namespace KestraneDocuments {
class CaptureLifecycleController;
class DestinationSetupController;
}

namespace KestraneMac {

class MacAppModel;

// The destination sheet of a living artifact: settles the project whose
// connections the destinations use (the artifact's own, else one chosen
// here), then shows the documents package's destination setup for the
// artifact and that project, retrying on its own after transient failures.
// Choosing a project does not move the artifact to it.
//
// Object names, all under "livingDestination.": stack, chooser, project,
// continue, cancel, setup.
class LivingDestinationConfiguration final : public QDialog {
    Q_OBJECT

public:
    using SetupSeams = KestraneDocumentsViews::DestinationSetupViewSeams;

    LivingDestinationConfiguration(MacAppModel& model, QString artifactID, std::optional<QString> projectID,
                                   std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle,
                                   SetupSeams seams = {}, QWidget* parent = nullptr);
    ~LivingDestinationConfiguration() override;

    const std::optional<QString>& selectedProjectID() const { return m_selectedProjectID; }
    const std::shared_ptr<KestraneDocuments::DestinationSetupController>& setup() const { return m_setup; }
    KestraneDocumentsViews::DocumentDestinationSetupView* setupView() const { return m_setupView; }

private:
    // Straight into the setup when the artifact has a project of its own.
    void settleProject();
    void chooseContinue();
    void showSetup(std::shared_ptr<KestraneDocuments::DestinationSetupController> setup);
    void fillProjects();
    void updateContinue();

    MacAppModel& m_model;
    QString m_artifactID;
    std::optional<QString> m_projectID;
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> m_lifecycle;
    SetupSeams m_seams;
    std::optional<QString> m_selectedProjectID;
    std::shared_ptr<KestraneDocuments::DestinationSetupController> m_setup;

    QStackedWidget* m_stack = nullptr;
    QWidget* m_chooser = nullptr;
    QComboBox* m_project = nullptr;
    QPushButton* m_continue = nullptr;
    QPointer<KestraneDocumentsViews::DocumentDestinationSetupView> m_setupView;
};

} // namespace KestraneMac
