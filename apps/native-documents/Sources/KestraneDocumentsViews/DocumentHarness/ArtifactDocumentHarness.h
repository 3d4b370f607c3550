#pragma once

#include <KestraneDocuments/DocumentOperations/DocumentAddress.h>
#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspaceOptions.h>

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace KestraneDocuments {
class ArtifactDocumentController;
}

namespace KestraneDocumentsViews {

using KestraneDocuments::ArtifactDocumentController;
using KestraneDocuments::DocumentRole;

// A self-contained surface for the two documents of one artifact: a picker
// between the output and the live notes, the chosen document in the
// workspace, and that controller's foreground work running only while the
// harness is on screen and the application's scene is active.
class ArtifactDocumentHarness : public QWidget {
    Q_OBJECT
public:
    using ControllerSource = std::function<std::shared_ptr<ArtifactDocumentController>(DocumentRole role)>;
    using WorkspaceFactory = ArtifactDocumentWorkspaceFactory;

    ArtifactDocumentHarness(std::function<void()> continueCapture, ControllerSource makeController,
                            WorkspaceFactory makeWorkspace, QWidget* parent = nullptr);
    ~ArtifactDocumentHarness() override;

    DocumentRole role() const { return m_role; }
    const std::shared_ptr<ArtifactDocumentController>& controller() const { return m_controller; }

    // The application's scene became active or not (connected to its scene
    // activity).
    void scenePhaseChanged(bool active);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void choose(DocumentRole role);
    void runRoleTask();
    void rebuildContent();

    std::function<void()> m_continueCapture;
    ControllerSource m_makeController;
    WorkspaceFactory m_makeWorkspace;
    DocumentRole m_role = DocumentRole::output;
    std::shared_ptr<ArtifactDocumentController> m_controller;
    QVBoxLayout* m_layout = nullptr;
    QAbstractButton* m_output = nullptr;
    QAbstractButton* m_liveNotes = nullptr;
    QWidget* m_content = nullptr;
};

} // namespace KestraneDocumentsViews
