#pragma once

#include <KestraneMac/Views/CaptureGuide/CaptureGuideViewEnvironment.h>
#include <KestraneMac/Views/MeetingWorkspace/MeetingWorkspaceRules.h>

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace KestraneMac {

class CaptureElapsedTicker;
class CaptureGuideInspectorState;
class LiveTranscriptDrawer;
class MeetingWorkspaceModel;
class NewProjectSheet;
class ProjectPickerPopover;
namespace ScreenParts {
class Dot;
}

// What the notes region hands the living artifact workspace.
struct LivingArtifactWorkspaceInputs {
    QString artifactID;
    std::optional<QUuid> captureID;
    QString creatorID;
    std::optional<QString> actionVersionID;
    std::optional<QString> projectID;
    bool recording = false;
    // Whether the note is a recording whose capture preferences apply.
    bool captureRecording = false;
    // Continues the capture; none where it may not be continued.
    std::function<void()> continueCapture;
};

// The living artifact workspace of a living capture, made by whoever provides
// it; the notes region keeps it while the same artifact shows and feeds it the
// recording flag.
class LivingArtifactWorkspaceSlot {
public:
    virtual ~LivingArtifactWorkspaceSlot() = default;
    virtual QWidget* widget() = 0;
    virtual void setRecording(bool recording) = 0;
    virtual void setProjectID(const std::optional<QString>& projectID) = 0;
};
using LivingArtifactWorkspaceFactory =
    std::function<std::unique_ptr<LivingArtifactWorkspaceSlot>(const LivingArtifactWorkspaceInputs&, QWidget* parent)>;

// What the meeting workspace is given besides its model.
struct MeetingWorkspaceViewSeams {
    // The live-notes views' environment; without a coordinator the live-notes
    // guide shows its placeholder.
    CaptureGuideViewEnvironment guides;
    // Makes the living artifact workspace of a living capture; without one
    // the notes region keeps to the live-notes guide and the user's notes.
    LivingArtifactWorkspaceFactory makeLivingWorkspace;
    // The process's launch arguments; QCoreApplication::arguments() when none.
    std::optional<QStringList> arguments;
    // The clock of the capture's time, shared with the floating recorder so
    // that both show one figure; the workspace reads its model's clock each
    // second when none.
    QPointer<CaptureElapsedTicker> ticker;
};

// The full-window screen of the capture in progress, for every capture mode:
// the title, project, microphone and speaker-name controls; the notes (a
// living capture's live notes, or the live-notes guide and the user's own
// notes); the live transcript drawer; the capture controls with the timer;
// and a private assistant chat about the meeting. Made afresh each time the
// model presents it; "Back" (Ctrl+[) returns to the main window and leaves
// the capture running.
//
// Object names, all under "meetingWorkspace.": back, title, project, audio,
// names, notes, status, openMyNotes, document.liveNotes, document.myNotes,
// liveNotesPlaceholder, canvas, living, drawer, answer, error, error.text,
// retry, start, pause, timer, transcriptToggle, finish, suggestion, composer,
// send, sending, consent; the sheets "meetingWorkspace.personalNote" (with
// ".editor" and ".done") and "newProject"; the popovers "projectPicker" and
// "speakerIdentification".
class MeetingWorkspaceView final : public QWidget {
    Q_OBJECT

public:
    using Seams = MeetingWorkspaceViewSeams;

    using ActiveDocument = MeetingWorkspaceRules::ActiveDocument;

    explicit MeetingWorkspaceView(MeetingWorkspaceModel& model, Seams seams = {}, QWidget* parent = nullptr);
    // Leaving runs a pending save at once.
    ~MeetingWorkspaceView() override;

    // ---- View state, for the host and tests
    bool showsLiveTranscript() const { return m_showsLiveTranscript; }
    ActiveDocument activeDocument() const { return m_activeDocument; }
    bool hasPendingSave() const { return bool(m_pendingSave); }
    const std::optional<QString>& meetingStatusResponse() const { return m_meetingStatusResponse; }
    struct AssistantRequest {
        QString prompt;
        QString previewResponse;
        QString idempotencyKey;
        bool operator==(const AssistantRequest&) const = default;
    };
    const std::optional<AssistantRequest>& lastAssistantRequest() const { return m_lastAssistantRequest; }
    QDialog* personalNoteSheet() const;
    NewProjectSheet* newProjectSheet() const;
    ProjectPickerPopover* projectPicker() const;
    QWidget* identificationDetails() const { return m_identification; }
    QMenu* microphoneMenu() const { return m_audioMenu; }
    // Redraws the timer from the model's clock; the one-second timer calls it.
    void refreshTimer();

    // Speaker identification popover content, as texts.
    struct IdentificationRow {
        QString symbol;
        QString title;
        QString detail;
        bool operator==(const IdentificationRow&) const = default;
    };

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildHeader();
    void buildNotesRegion();
    void buildDock();
    void render();
    void renderHeader();
    void renderNotes();
    void renderDock();
    void renderAssistant();

    void back();
    void start();
    void finish();
    void toggleTranscript();
    void setShowsLiveTranscript(bool shows);
    void phaseChanged();
    void noteChanged();
    void titleChanged();
    void modelNoteChanged();
    void canvasEdited();

    // Debounced saving: one pending save at a time, run 0.7 s after the last
    // change, or at once when the workspace is left.
    void scheduleSave(std::function<QCoro::Task<void>()> save);
    void flushPendingSave();
    QCoro::Task<void> runDebounce(std::stop_token stop);

    void restartRefreshLoop();
    QCoro::Task<void> refreshLoop(std::stop_token stop);

    void sendSuggestedPrompt();
    void sendComposer();
    void send(const QString& prompt, const QString& previewResponse);
    void retryAssistantRequest();

    void openProjectPicker();
    void openNewProject();
    void createProject();
    void showPersonalNote();
    void toggleIdentificationDetails();
    void rebuildMicrophoneMenu();

    MeetingWorkspaceModel& m_model;
    Seams m_seams;

    bool m_showsLiveTranscript = false;
    ActiveDocument m_activeDocument = ActiveDocument::liveNotes;
    bool m_wasActive = false;
    bool m_didStartPrivateChat = false;
    std::optional<QString> m_meetingStatusResponse;
    std::optional<QString> m_previewAssistantResponse;
    std::optional<AssistantRequest> m_lastAssistantRequest;
    QString m_projectSearch;
    QString m_newProjectName;
    QString m_lastNote;
    QString m_lastTitle;
    bool m_editingCanvas = false;

    std::function<QCoro::Task<void>()> m_pendingSave;
    std::uint64_t m_pendingSaveEpoch = 0;
    std::unique_ptr<std::stop_source> m_debounceStop;
    std::optional<QCoro::Task<void>> m_debounceTask;
    std::unique_ptr<std::stop_source> m_refreshStop;
    std::optional<QCoro::Task<void>> m_refreshTask;
    std::optional<QString> m_refreshKey;

    // Header
    QLineEdit* m_title = nullptr;
    QPushButton* m_project = nullptr;
    QToolButton* m_audio = nullptr;
    QMenu* m_audioMenu = nullptr;
    QPushButton* m_names = nullptr;
    // Notes
    QStackedWidget* m_notes = nullptr;
    QWidget* m_legacy = nullptr;
    QWidget* m_segments = nullptr;
    QPushButton* m_liveNotesSegment = nullptr;
    QPushButton* m_myNotesSegment = nullptr;
    QStackedWidget* m_legacyContent = nullptr;
    QWidget* m_guidePage = nullptr;
    QLabel* m_guideStatus = nullptr;
    QWidget* m_guideSection = nullptr;
    QString m_guideCaptureID;
    QWidget* m_placeholder = nullptr;
    QPlainTextEdit* m_canvas = nullptr;
    QWidget* m_livingPage = nullptr;
    QLabel* m_livingStatus = nullptr;
    QPushButton* m_openMyNotes = nullptr;
    std::unique_ptr<LivingArtifactWorkspaceSlot> m_living;
    std::optional<MeetingWorkspaceRules::LivingNotesTarget> m_livingTarget;
    CaptureGuideInspectorState* m_inspectorState = nullptr;
    QPointer<QDialog> m_inspector;
    // Dock
    LiveTranscriptDrawer* m_drawer = nullptr;
    QLabel* m_answer = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_startForm = nullptr;
    QPushButton* m_start = nullptr;
    QWidget* m_transport = nullptr;
    QPushButton* m_pause = nullptr;
    QLabel* m_timer = nullptr;
    ScreenParts::Dot* m_timerDot = nullptr;
    QLabel* m_transcriptWaveform = nullptr;
    QLabel* m_transcriptChevron = nullptr;
    QTimer* m_tick = nullptr;
    QPushButton* m_transcriptToggle = nullptr;
    QPushButton* m_finish = nullptr;
    QPushButton* m_suggestion = nullptr;
    QLineEdit* m_composer = nullptr;
    QPushButton* m_send = nullptr;
    QProgressBar* m_sending = nullptr;
    QLabel* m_consent = nullptr;
    // Sheets and popovers
    QPointer<QDialog> m_personalNote;
    QPointer<NewProjectSheet> m_newProject;
    QPointer<ProjectPickerPopover> m_projectPicker;
    QPointer<QWidget> m_identification;
};

// The rows of the speaker identification popover after its title.
std::vector<MeetingWorkspaceView::IdentificationRow>
speakerIdentificationRows(bool usesChrome, bool hasIdentities, const QStringList& calendarCandidates,
                          const QStringList& speakers);

} // namespace KestraneMac
