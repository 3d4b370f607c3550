#pragma once

#include <KestraneMac/Models/Artifact.h>

#include <KestraneDocuments/CaptureActions/CaptureActionDefinition.h>
#include <KestraneDocuments/CaptureLifecycleAPI/CaptureLifecycleReceipt.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureDestinationRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>

#include <KestraneDocumentsViews/DestinationSetup/DocumentDestinationSetupView.h>

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QFrame;
class QVBoxLayout;

namespace KestraneDocuments {
class ArtifactDocumentController;
class CaptureLifecycleController;
class DocumentAttachmentController;
class DocumentVocabularyController;
class LifecycleTask;
}

namespace KestraneDocumentsViews {
class LivingArtifactDocumentsView;
}

namespace KestraneMac {

class MacAppModel;

// The artifact's bound destinations and the operation ids of its accepted
// apply-action commands, in ascending order: what decides, together with
// the pinned action, whether the artifact has a document type.
struct DocumentActionContext {
    std::vector<KestraneDocuments::DestinationResponse> destinations;
    std::vector<QString> appliedOperationIDs;

    DocumentActionContext() = default;
    DocumentActionContext(const QString& artifactID, std::vector<KestraneDocuments::DestinationResponse> destinations,
                          const std::map<QString, KestraneDocuments::CaptureLifecycleReceipt>& receipts);
    bool operator==(const DocumentActionContext&) const = default;
};

// The key of the pinned action's load: a new context or attempt loads again.
struct DocumentActionReload {
    DocumentActionContext context;
    int attempt = 0;
    bool operator==(const DocumentActionReload&) const = default;
};

// The controllers opened for the artifact; only made when at least the
// output and lifecycle controllers could be opened.
struct WorkspaceDocuments {
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> output;
    std::shared_ptr<KestraneDocuments::ArtifactDocumentController> liveNotes;
    std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle;
    std::shared_ptr<KestraneDocuments::DocumentAttachmentController> attachments;
};

// One living artifact: its output and live-notes documents on the documents
// package's page, a menu of its sources and of recent notes to link (when
// active, i.e. inside the workspace of the capture that produces it), and
// the sources, link and destination sheets. Its controllers come from the
// account's document domain, which owns them; the workspace holds them only
// while it shows, and opens them again when the account changes.
//
// Object names, all under "livingWorkspace.": opening, documents, header,
// menu; the popup "livingWorkspace.sourcesMenu" with sourcesRow, source.<input
// id>, noLinkedFiles, recentTitle, recent.<artifact id>, seeMore; the sheets
// "livingWorkspace.sheet.sources", "livingSourcePicker" and "livingDestination".
class LivingArtifactWorkspace final : public QWidget {
    Q_OBJECT

public:
    enum class Sheet { sources, link, destination };
    static QString rawValue(Sheet sheet);
    static std::optional<Sheet> sheetNamed(const QString& rawValue);

    struct Inputs {
        QString artifactID;
        std::optional<QUuid> captureID;
        QString creatorID;
        std::optional<QString> actionVersionID;
        std::optional<QString> projectID;
        bool captureRecording = false;
        bool active = false;
        bool recording = false;
        bool scrollable = true;
        std::function<void()> continueCapture;
    };

    struct Seams {
        KestraneDocumentsViews::DestinationSetupViewSeams destinationSetup;
    };

    LivingArtifactWorkspace(MacAppModel& model, Inputs inputs, Seams seams = {}, QWidget* parent = nullptr);
    ~LivingArtifactWorkspace() override;

    // What the artifact detail page hands a passive workspace of a server
    // artifact: its ids, project and action version; the host adds whether
    // its recording counts as a capture recording and the continue action.
    static Inputs passiveInputs(const Artifact& artifact, bool captureRecording, std::function<void()> continueCapture);

    // The first three notes of the list that are neither the artifact itself
    // nor the source of one of its active inputs.
    static std::vector<Artifact> recentNotes(const std::vector<Artifact>& notes, const QString& artifactID,
                                             const std::vector<KestraneDocuments::ArtifactInputDescriptor>& inputs);
    // Whether the artifact has a document type.
    static bool hasAction(const std::optional<QString>& actionVersionID, bool pinned, const DocumentActionContext& context);
    bool hasAction() const;
    DocumentActionContext actionContext() const;

    // The host's changes.
    void setRecording(bool recording);
    void setProjectID(const std::optional<QString>& projectID);
    const Inputs& inputs() const { return m_inputs; }

    // ---- View state
    const std::optional<WorkspaceDocuments>& documents() const { return m_documents; }
    const std::optional<KestraneDocuments::CapturePinnedAction>& pinnedAction() const { return m_pinnedAction; }
    const std::shared_ptr<KestraneDocuments::DocumentVocabularyController>& vocabulary() const { return m_vocabulary; }
    int actionReload() const { return m_actionReload; }
    std::optional<Sheet> sheet() const { return m_sheet; }
    // Shows the sheet for the value (replacing one that shows), or none.
    void setSheet(std::optional<Sheet> sheet);
    QDialog* presentedSheet() const { return m_sheetDialog; }
    bool showsSourcesMenu() const;
    void setShowsSourcesMenu(bool shows);
    QFrame* sourcesMenu() const { return m_menu; }
    KestraneDocumentsViews::LivingArtifactDocumentsView* page() const { return m_page; }

private:
    QString openingKey() const;
    void followAccount();
    void openControllers();
    void showDocuments();
    void restartActionReload();
    void updatePage();
    void rebuildMenu();
    void attachRecent(const QString& noteID);
    void sheetFinished(QDialog* dialog);
    static QCoro::Task<void> reloadAction(QPointer<LivingArtifactWorkspace> self, MacAppModel* model, QString artifactID,
                                          std::stop_token stop);

    MacAppModel& m_model;
    Inputs m_inputs;
    Seams m_seams;
    QString m_openedKey;

    std::optional<WorkspaceDocuments> m_documents;
    std::optional<KestraneDocuments::CapturePinnedAction> m_pinnedAction;
    std::shared_ptr<KestraneDocuments::DocumentVocabularyController> m_vocabulary;
    int m_actionReload = 0;
    std::optional<DocumentActionReload> m_reloadKey;
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_reloadTask;
    std::optional<Sheet> m_sheet;
    std::vector<QMetaObject::Connection> m_lifecycleConnections;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_opening = nullptr;
    QWidget* m_documentsStack = nullptr;
    KestraneDocumentsViews::LivingArtifactDocumentsView* m_page = nullptr;
    QFrame* m_menu = nullptr;
    QPointer<QDialog> m_sheetDialog;
};

} // namespace KestraneMac
