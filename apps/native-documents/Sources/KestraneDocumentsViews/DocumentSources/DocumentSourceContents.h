#pragma once

#include <KestraneDocuments/DocumentOperations/DocumentSourceResponse.h>
#include <KestraneDocuments/DocumentSources/DocumentSourcePlayback.h>
#include <KestraneDocuments/DocumentSources/RecordingPlaybackPermission.h>

#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace KestraneDocumentsViews {

class DocumentSourcePlayButton;
class KestraneSheetFrame;

using DocumentPlaybackPermissionProvider = std::function<KestraneDocuments::RecordingPlaybackPermission()>;
using DocumentEvidenceAction = std::function<void(const KestraneDocuments::DocumentEvidence&)>;

// The playback offer in a source's header: "Finish Capture to play" while the
// capture runs, the play button, "Audio unavailable", or nothing when the
// source does not play or capture audio is not permitted. The play button
// opens the player in a sheet, from the cited start to its end; the player
// closes when the permission it started under changes.
class DocumentSourcePlaybackControl final : public QWidget {
    Q_OBJECT

public:
    DocumentSourcePlaybackControl(const DocumentEnvironment& environment, KestraneDocuments::DocumentSourceResponse source,
                                  bool blocked, DocumentPlaybackPermissionProvider permission, QWidget* parent = nullptr);
    ~DocumentSourcePlaybackControl() override;

    KestraneDocuments::DocumentSourcePlayback::Control control() const { return m_control; }
    DocumentSourcePlayButton* playButton() const { return m_play; }
    KestraneSheetFrame* playerSheet() const { return m_sheet; }

    // The permission may have changed: the offer is drawn again and an open
    // player whose admitted permission no longer holds is closed.
    void permissionChanged();

private:
    KestraneDocuments::RecordingPlaybackPermission currentPermission() const;
    void rebuild();
    void play();
    void closePlayer();

    DocumentEnvironment m_environment;
    KestraneDocuments::DocumentSourceResponse m_source;
    bool m_blocked;
    DocumentPlaybackPermissionProvider m_permission;
    bool m_playsMedia = false;
    std::optional<KestraneDocuments::RecordingPlaybackPermission> m_admitted;
    KestraneDocuments::DocumentSourcePlayback::Control m_control = KestraneDocuments::DocumentSourcePlayback::Control::none;
    DocumentSourcePlayButton* m_play = nullptr;
    QPointer<KestraneSheetFrame> m_sheet;
};

// One resolved source: its kind and playback control, then why it cannot be
// shown, or its title (a link to its detail page, an outside link, or plain
// text), its quoted excerpt and a note for an earlier revision.
class DocumentSourceContents final : public QWidget {
    Q_OBJECT

public:
    DocumentSourceContents(const DocumentEnvironment& environment, KestraneDocuments::DocumentSourceResponse source,
                           DocumentEvidenceAction inspect, bool playbackBlocked,
                           DocumentPlaybackPermissionProvider playbackPermission, QWidget* parent = nullptr);

    const KestraneDocuments::DocumentSourceResponse& source() const { return m_source; }
    // None for an unavailable source.
    DocumentSourcePlaybackControl* playbackControl() const { return m_control; }
    void permissionChanged();

    // Pushes the detail page onto the sheet's pages, or shows it in a sheet
    // of its own when there are none.
    void openDetail();

private:
    void openOutside(const QUrl& url);

    DocumentEnvironment m_environment;
    KestraneDocuments::DocumentSourceResponse m_source;
    DocumentEvidenceAction m_inspect;
    DocumentSourcePlaybackControl* m_control = nullptr;
};

// The detail page of a source: its full text, then the document it holds,
// read only, whose evidence links open their own sources.
class DocumentSourceDetail final : public QWidget {
    Q_OBJECT

public:
    DocumentSourceDetail(const DocumentEnvironment& environment, const KestraneDocuments::DocumentSourceResponse& source,
                         DocumentEvidenceAction inspect, QWidget* parent = nullptr);

    // The source's title, else "Source note".
    static QString title(const KestraneDocuments::DocumentSourceResponse& source);
};

} // namespace KestraneDocumentsViews
