#pragma once

#include <KestraneDocumentsViews/DocumentWorkspace/ArtifactDocumentWorkspaceOptions.h>
#include <KestraneDocumentsViews/DocumentWorkspace/NewDocumentNoteSheet.h>
#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <KestraneDocuments/CaptureActivity/CaptureMissingField.h>
#include <KestraneDocuments/DocumentModels/DocumentFieldFocus.h>
#include <KestraneDocuments/DocumentRepository/ArtifactDocumentProjection.h>
#include <KestraneDocuments/DocumentWorkspace/DocumentWorkspaceStatusLine.h>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace KestraneDocumentsViews {

class ArtifactDocumentView;
class CaptureListeningCanvas;
class CaptureTaskDisclosure;
class DocumentRecoveryCard;
class KestraneSheetFrame;

// The editing surface of one document: a column with the page heading, the
// task disclosure, the status row, a recovery card per edit that needs the
// user, the toolbar, the document (or why it cannot show, or a placeholder),
// the choice lists' state and the host's footer; the status row pinned above
// while a capture runs; the listening canvas over the still empty document of
// a capture; the missing-field dock's inputs published to the page; and the
// source, new-note and delivery sheets. It keeps only view state: everything
// else it reads from the controllers it is given, and every edit goes to them.
class ArtifactDocumentWorkspace final : public QWidget {
    Q_OBJECT

public:
    ArtifactDocumentWorkspace(ArtifactDocumentWorkspaceOptions options, const DocumentEnvironment& environment = {},
                              QWidget* parent = nullptr);
    ~ArtifactDocumentWorkspace() override;

    // Makes workspaces in the given environment, for the hosts that embed one.
    static ArtifactDocumentWorkspaceFactory factory(DocumentEnvironment environment = {});

    const ArtifactDocumentWorkspaceOptions& options() const { return m_options; }

    // ---- Host requests: each change is the request
    void setRequestedIssue(std::optional<KestraneDocuments::DocumentReadinessIssue> issue);
    void setAddNoteRequest(std::optional<QUuid> request);
    void setKeyboardVisible(bool visible);
    // ---- Host changes taken in place
    void setPinsStatus(bool pins);
    void setRecording(bool recording);
    void setTabBarHiddenChange(std::function<void(bool hidden)> change);
    // What moves while a capture runs and is reviewed: whether it has an
    // action to guide it, the review's processing, and the output a live-notes
    // surface looks to with its issue jump.
    void setCaptureGuidance(bool guidance);
    // The capture starts or stops being active: the document below turns in
    // place between its live and its resting form.
    void setActiveCapture(bool active);
    void setReview(bool savedReview, bool processing);
    void setOutput(std::shared_ptr<KestraneDocuments::ArtifactDocumentController> output,
                   std::function<void(const KestraneDocuments::DocumentReadinessIssue&)> selectIssue);

    // ---- Derived, on every read
    std::optional<KestraneDocuments::DocumentSnapshot> currentDocument() const;
    bool hasContent() const;
    bool showsListening() const;
    bool pinnedStatus() const;
    std::map<QUuid, KestraneDocuments::DocumentFieldOptions> fieldOptions(
        const KestraneDocuments::DocumentSnapshot& snapshot) const;
    std::vector<KestraneDocuments::CaptureMissingField> missingFields() const;
    std::vector<KestraneDocuments::CaptureMissingField> notSentFields() const;
    // The not-sent list when it is not empty, else the missing list.
    std::vector<KestraneDocuments::CaptureMissingField> dockFields() const;
    KestraneDocuments::DocumentWorkspaceStatusLine statusLine() const;
    double bottomClearance() const;

    // ---- Actions
    void focusIssue(const KestraneDocuments::DocumentReadinessIssue& issue);
    void navigate(const KestraneDocuments::CaptureMissingField& field);
    // Opens a row's or section's delivery: the details of a sent one, the
    // dock's entry of one that was not sent. Offered only while some
    // delivery state is known.
    void openDelivery(const QUuid& id);
    void editCurrentField(const KestraneDocuments::CaptureMissingField& field);
    bool canEditMissingField() const;
    void revealDocument();
    void setMissingDockHeight(int height);

    // ---- View state
    const std::optional<KestraneDocuments::DocumentFieldFocus>& fieldFocus() const { return m_fieldFocus; }
    const std::optional<KestraneDocuments::DocumentFieldFocus>& scrollRequest() const { return m_scrollRequest; }
    const std::optional<QUuid>& focusedIssue() const { return m_focusedIssue; }
    const KestraneDocuments::CaptureMissingSelection& missingSelection() const { return m_missingSelection; }
    const std::optional<NewDocumentNote>& noteDraft() const { return m_noteDraft; }
    bool documentRevealed() const { return m_documentRevealed; }
    int missingDockHeight() const { return m_missingDockHeight; }

    // ---- Parts, for hosts and tests
    ArtifactDocumentView* documentView() const { return m_documentView; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QWidget* column() const { return m_column; }
    KestraneSheetFrame* noteSheet() const;
    KestraneSheetFrame* deliverySheet() const;
    KestraneSheetFrame* sourceSheet() const;
    CaptureListeningCanvas* listeningCanvas() const { return m_listeningCanvas; }
    std::vector<DocumentRecoveryCard*> recoveryCards() const;
    // The environment the document below is built with.
    const DocumentEnvironment& documentEnvironment() const { return m_documentEnvironment; }

signals:
    // The surface drew its state anew.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct StatusRow;

    // The controller's projection, read once per change of it.
    const KestraneDocuments::ArtifactDocumentProjection& shownProjection() const;
    // The displayed document, else the placeholder.
    const KestraneDocuments::DocumentSnapshot* shownDocument() const;
    void scheduleRefresh();
    void refresh();
    void watchOutput();
    void appear();
    void updateEnvironment();
    void updateStatusRows(const KestraneDocuments::DocumentWorkspaceStatusLine& line);
    QWidget* buildStatusRow(const KestraneDocuments::DocumentWorkspaceStatusLine& line, QWidget* parent);
    void updateCards();
    void updateToolbar();
    void updateDocumentArea();
    void updateGuidance(const std::optional<KestraneDocuments::DocumentSnapshot>& displayed);
    void updateChoices(const std::optional<KestraneDocuments::DocumentSnapshot>& displayed);
    void updateListening();
    void updateTaskStatus();
    void updateDock();
    void reconcileDock(const std::vector<KestraneDocuments::CaptureMissingField>& fields);
    void prepareDocument();
    void prepareVocabulary();
    void openNoteDraft(NewDocumentNote draft);
    void closeNoteSheet();
    void saveNote(const QUuid& id, const QString& text);
    void presentSource();
    void retry();
    void openFirstIssue();
    void serveScrollRequest();
    void scrollTo(const QString& identity, double anchor);
    void setFieldFocus(std::optional<KestraneDocuments::DocumentFieldFocus> focus);

    ArtifactDocumentWorkspaceOptions m_options;
    DocumentEnvironment m_environment;
    DocumentEnvironment m_documentEnvironment;

    // View state
    std::optional<NewDocumentNote> m_noteDraft;
    std::optional<QUuid> m_sentRow;
    std::optional<KestraneDocuments::DocumentFieldFocus> m_fieldFocus;
    std::optional<QUuid> m_focusedIssue;
    bool m_documentRevealed = false;
    KestraneDocuments::CaptureMissingSelection m_missingSelection;
    std::optional<KestraneDocuments::DocumentFieldFocus> m_scrollRequest;
    int m_missingDockHeight = 0;
    std::optional<QUuid> m_navigationReady;
    bool m_keyboardVisible = false;

    // What the reactions compare against.
    bool m_appeared = false;
    bool m_refreshPending = false;
    mutable std::optional<KestraneDocuments::ArtifactDocumentProjection> m_projection;
    mutable bool m_projectionStale = false;
    std::optional<std::vector<KestraneDocuments::CaptureMissingField>> m_lastDockFields;
    std::optional<std::optional<std::int64_t>> m_preparedRevision;
    std::optional<std::pair<const void*, std::int64_t>> m_preparedContext;
    std::optional<QString> m_statusSignature;
    std::vector<QString> m_cardSignature;
    // The dock's fields and whether it could open the current one, as last published.
    std::optional<std::pair<std::vector<KestraneDocuments::CaptureMissingField>, bool>> m_publishedDock;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_pinnedRow = nullptr;
    QWidget* m_stage = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QWidget* m_heading = nullptr;
    QWidget* m_taskSlot = nullptr;
    CaptureTaskDisclosure* m_taskStatus = nullptr;
    QWidget* m_statusSlot = nullptr;
    QWidget* m_columnStatus = nullptr;
    QWidget* m_cards = nullptr;
    QWidget* m_toolbar = nullptr;
    QAbstractButton* m_continueCapture = nullptr;
    QWidget* m_guidance = nullptr;
    ArtifactDocumentView* m_documentView = nullptr;
    ArtifactDocumentView* m_placeholderView = nullptr;
    QLabel* m_unavailable = nullptr;
    QWidget* m_choices = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_listening = nullptr;
    QWidget* m_listeningStatus = nullptr;
    CaptureTaskDisclosure* m_listeningTaskStatus = nullptr;
    CaptureListeningCanvas* m_listeningCanvas = nullptr;
    QPointer<KestraneSheetFrame> m_noteSheet;
    QPointer<KestraneSheetFrame> m_deliverySheet;
    QPointer<KestraneSheetFrame> m_sourceSheet;
    // The document's own focus policy, put back once the listening canvas goes.
    Qt::FocusPolicy m_documentFocusPolicy = Qt::NoFocus;
};

} // namespace KestraneDocumentsViews
