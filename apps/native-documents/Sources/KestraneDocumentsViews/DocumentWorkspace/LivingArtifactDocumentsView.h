#pragma once

#include <KestraneDocuments/CaptureActivity/CaptureTaskActivity.h>
#include <KestraneDocuments/CaptureLifecycleModels/DocumentOriginalVideo.h>
#include <KestraneDocuments/DocumentModels/DocumentRole.h>
#include <KestraneDocuments/DocumentPresentation/DocumentTitleDraft.h>
#include <KestraneDocuments/DocumentWorkspace/LivingArtifactPageRules.h>

#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspaceOptions.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QAbstractButton;
class QAction;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace KestraneDocuments {
class LifecycleTask;
}

namespace KestraneDocumentsViews {

class DocumentPaneLayout;
class KestraneSheetFrame;

// The page of one living artifact: its output and live-notes documents, one
// editing pane each, of which the role in view shows; role tabs outside
// review, the review notice or processing card in review, the capture's
// stuck lifecycle requests and the page's actions. It presents the Files &
// sources and the publication sheets. While it is shown and the scene is
// active it keeps its controllers' foreground work running and drives the
// capture's task poller.
class LivingArtifactDocumentsView final : public QWidget {
    Q_OBJECT

public:
    // A value the host holds and the page may write.
    template <class T>
    struct Binding {
        T value;
        std::function<void(T)> set;
    };

    enum class Sheet { sources, publish };

    struct Inputs {
        std::shared_ptr<KestraneDocuments::ArtifactDocumentController> output;
        std::shared_ptr<KestraneDocuments::ArtifactDocumentController> liveNotes;
        std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle;
        // Seeds the page's role; later values do not reset it.
        KestraneDocuments::DocumentRole initialRole = KestraneDocuments::DocumentRole::output;
        bool active = false;
        // The capture's task poller; not owned.
        QPointer<KestraneDocuments::CaptureTaskActivity> activity;
        bool showsTaskDetails = false;
        bool recording = false;
        bool hasAction = false;
        std::optional<KestraneDocuments::DocumentSnapshot> preparedOutput;
        bool scrollable = true;
        bool showsActions = true;
        std::function<void()> continueCapture;
        std::function<void()> linkSource;
        std::function<void()> configureDestinations;
        std::function<void(KestraneDocuments::DocumentRole)> exportDocument;
        std::shared_ptr<KestraneDocuments::DocumentVocabularyController> vocabulary;
        // Each new value asks once.
        std::optional<QUuid> addNoteRequest;
        std::shared_ptr<KestraneDocuments::DocumentAttachmentController> attachments;
        bool showsPrimaryActions = true;
        // Each new value opens the publication sheet once.
        std::optional<QUuid> publicationRequest;
        std::optional<Binding<KestraneDocuments::DocumentRole>> activeRole;
        // Given: the page reviews a finished capture.
        std::optional<Binding<std::optional<KestraneDocuments::DocumentRole>>> reviewSelection;
        // Each new command acts once.
        std::optional<KestraneDocuments::DocumentReviewCommand> reviewCommand;
        std::optional<KestraneDocuments::DocumentReviewProcessing> reviewProcessing;
        double bottomOverlayClearance = 0;
        std::function<void(bool hidden)> onTabBarHiddenChange;
        std::optional<KestraneDocuments::DocumentOriginalVideo> originalVideo;
        // Builds the footer under each pane's document; may be empty.
        std::function<QWidget*()> footer;
    };

    LivingArtifactDocumentsView(const DocumentEnvironment& environment, Inputs inputs,
                                ArtifactDocumentWorkspaceFactory makeWorkspace, QWidget* parent = nullptr);
    ~LivingArtifactDocumentsView() override;

    // The host's new values: the page reacts to what changed.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }

    KestraneDocuments::LivingArtifactPageRules rules() const;
    KestraneDocuments::DocumentRole visibleRole() const { return rules().visibleRole(); }
    KestraneDocuments::DocumentReviewPresentation reviewPresentation() const { return rules().reviewPresentation(); }
    bool isProcessing() const { return rules().isProcessing(); }
    // Makes the role the one shown: the review's choice in review, else the
    // page's role (and the host's, when it holds one).
    void selectRole(KestraneDocuments::DocumentRole role);

    KestraneDocuments::DocumentRole role() const { return m_role; }
    std::optional<Sheet> sheet() const { return m_sheet; }
    void setSheet(std::optional<Sheet> sheet);
    KestraneSheetFrame* presentedSheet() const { return m_sheetFrame; }
    const std::optional<KestraneDocuments::DocumentReadinessIssue>& requestedIssue() const { return m_requestedIssue; }

    // The action row's rules over the controllers.
    bool hasDestinations() const;
    bool isSubmitted() const;
    QString submissionTitle() const;
    bool canExport() const;

    // The panes as the factory made them: output, live notes, placeholder.
    QWidget* outputPane() const { return m_outputPane.widget; }
    QWidget* liveNotesPane() const { return m_liveNotesPane.widget; }
    DocumentPaneLayout* paneLayout() const { return m_paneLayout; }
    // Whether the controllers' foreground work is held open now.
    bool isObservingForeground() const { return m_observation != nullptr; }
    KestraneDocuments::CaptureTaskActivity* foregroundActivity() const { return m_foregroundActivity; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Pane {
        QWidget* widget = nullptr;
        ArtifactDocumentWorkspaceOptions options;
    };

    void follow(const Inputs& previous);
    void render();
    void renderTabs(const KestraneDocuments::LivingArtifactPageRules& rules);
    void renderNotice(const KestraneDocuments::LivingArtifactPageRules& rules);
    void renderPanes(const KestraneDocuments::LivingArtifactPageRules& rules);
    void makeActions();
    void renderActions();
    ArtifactDocumentWorkspaceOptions paneOptions(KestraneDocuments::DocumentRole role,
                                                 const KestraneDocuments::LivingArtifactPageRules& rules) const;
    void placePane(Pane& pane, ArtifactDocumentWorkspaceOptions options);
    DocumentEnvironment contentEnvironment() const;
    // The environment of one pane, kept while it stays the same so that an
    // unchanged pane is not made again.
    std::shared_ptr<const DocumentEnvironment> paneEnvironment(KestraneDocuments::DocumentRole role,
                                                               const KestraneDocuments::LivingArtifactPageRules& rules) const;

    bool sceneActive() const;
    bool foreground() const { return m_shown && sceneActive(); }
    void updateObservation();
    void handOverPoller();
    void startPoller();
    void stopPoller();
    void sceneChanged(bool active);
    void reactToProcessing();
    void presentSheet();
    void sheetFinished(KestraneSheetFrame* frame);

    DocumentEnvironment m_environment;
    Inputs m_inputs;
    ArtifactDocumentWorkspaceFactory m_makeWorkspace;
    mutable std::shared_ptr<const DocumentEnvironment> m_outputEnvironment;
    mutable std::shared_ptr<const DocumentEnvironment> m_liveNotesEnvironment;
    KestraneDocuments::DocumentRole m_role;
    std::optional<Sheet> m_sheet;
    std::function<void()> m_afterSheetDismiss;
    std::optional<KestraneDocuments::DocumentReadinessIssue> m_requestedIssue;
    QPointer<KestraneDocuments::CaptureTaskActivity> m_foregroundActivity;
    // The capture identity the poller hand-over last ran for.
    std::optional<std::optional<QUuid>> m_handedOverCapture;
    std::optional<bool> m_lastProcessing;

    bool m_shown = false;
    std::shared_ptr<KestraneDocuments::LifecycleTask> m_observation;
    QString m_observedArtifact;
    QPointer<KestraneSheetFrame> m_sheetFrame;
    bool m_rendering = false;

    QVBoxLayout* m_column = nullptr;
    QWidget* m_tabs = nullptr;
    QAbstractButton* m_liveNotesTab = nullptr;
    QAbstractButton* m_outputTab = nullptr;
    QWidget* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QAbstractButton* m_viewOutput = nullptr;
    QWidget* m_processingCard = nullptr;
    QWidget* m_panes = nullptr;
    DocumentPaneLayout* m_paneLayout = nullptr;
    Pane m_outputPane;
    Pane m_liveNotesPane;
    QWidget* m_placeholderPane = nullptr;
    QWidget* m_pendingOperations = nullptr;
    QWidget* m_actions = nullptr;
    QHBoxLayout* m_actionRow = nullptr;
    // The row's actions are made once and shown as the page allows: a render
    // between a press and its release keeps the button being pressed.
    QPushButton* m_sourcesAction = nullptr;
    QPushButton* m_continueAction = nullptr;
    QToolButton* m_moreAction = nullptr;
    QAction* m_setUpItem = nullptr;
    QPushButton* m_setUpAction = nullptr;
    QPushButton* m_submitAction = nullptr;
    std::vector<QMetaObject::Connection> m_controllerConnections;
};

} // namespace KestraneDocumentsViews
