#pragma once

#include <KestraneDocuments/CaptureLifecycleModels/CaptureInputRecords.h>
#include <KestraneDocuments/CaptureLifecycleModels/DocumentOriginalVideo.h>
#include <KestraneDocuments/DocumentSources/DocumentSourceContext.h>
#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace KestraneMac {
class KestraneAlert;
}

namespace KestraneDocuments {
class ArtifactDocumentController;
class CaptureLifecycleController;
struct RecordingSessionResponse;
}

namespace KestraneDocumentsViews {

class DocumentLinkedSourcesList;
class DocumentSheetStack;
class KestraneSheetFrame;

// The "Files & sources" sheet of a living artifact: scoped to one source
// context, only that context's sources; otherwise the lifecycle's pending
// work and failure, the notes linked to the capture (link and unlink), the
// earlier live notes read only, and the capture's recordings with their play
// and retry controls. It hosts the players of a recording and of the original
// video. Evidence chosen inside it opens as a page of the sheet.
class DocumentSourcesView final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        std::optional<KestraneDocuments::DocumentOriginalVideo> originalVideo;
        std::shared_ptr<KestraneDocuments::CaptureLifecycleController> lifecycle;
        std::shared_ptr<KestraneDocuments::ArtifactDocumentController> document;
        std::shared_ptr<KestraneDocuments::ArtifactDocumentController> historicalNotes;
        bool canManageSources = false;
        std::function<void()> linkSource;
        std::optional<KestraneDocuments::DocumentSourceContext> context;
        bool playbackBlocked = false;
    };

    DocumentSourcesView(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent = nullptr);
    ~DocumentSourcesView() override;

    const Inputs& inputs() const { return m_inputs; }
    DocumentSheetStack* pages() const { return m_stack; }
    DocumentLinkedSourcesList* linkedSources() const { return m_linked; }
    // The unlink question while it shows.
    KestraneMac::KestraneAlert* unlinkConfirmation() const;
    const std::optional<KestraneDocuments::ArtifactInputDescriptor>& excluding() const { return m_excluding; }
    KestraneSheetFrame* playerSheet() const { return m_player; }

    // Opens a source context as a page of the sheet.
    void select(const KestraneDocuments::DocumentSourceContext& context);
    // Call when the recording permission may have changed: a change reaches
    // the lifecycle controller, and open source players recheck it.
    void playbackPermissionMayHaveChanged();
    // The sheet's close action: recording playback ends, the sheet goes.
    void close();

    // Presents the view in its full-size sheet, opened without blocking.
    static KestraneSheetFrame* present(const DocumentEnvironment& environment, Inputs inputs, QWidget* parent);

signals:
    // The view asks its host to dismiss it (after an inspection).
    void dismissRequested();

private:
    QWidget* rootPage();
    QWidget* scopedSources(const KestraneDocuments::DocumentSourceContext& context);
    QWidget* captureHistory();
    QWidget* recordings();
    QWidget* recordingRow(const KestraneDocuments::RecordingSessionResponse& session);
    void rebuild();
    void inspect(const KestraneDocuments::ArtifactInputDescriptor& input);
    void askToUnlink(const KestraneDocuments::ArtifactInputDescriptor& input);
    void openEarlierLiveNotes();
    void followPlayers();
    // The open sources' players ask for the permission again.
    void recheckSourcePlayback();
    void dismiss();

    DocumentEnvironment m_environment;
    DocumentEnvironment m_contentEnvironment;
    Inputs m_inputs;
    DocumentSheetStack* m_stack = nullptr;
    QVBoxLayout* m_root = nullptr;
    DocumentLinkedSourcesList* m_linked = nullptr;
    std::optional<KestraneDocuments::ArtifactInputDescriptor> m_excluding;
    QPointer<KestraneMac::KestraneAlert> m_confirmation;
    std::optional<KestraneDocuments::RecordingPlaybackPermission> m_permission;
    QPointer<KestraneSheetFrame> m_player;
    // Which response the open player shows: "recording:<id>" or "video:<id>".
    QString m_playerKey;
};

} // namespace KestraneDocumentsViews
