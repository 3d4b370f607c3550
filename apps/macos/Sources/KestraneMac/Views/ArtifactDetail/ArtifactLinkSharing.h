#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/SharedArtifactLink.h>

#include <KestraneFoundation/TaskSet.h>

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace KestraneMac {

class CaptureGuideClipboard;
class CopyFeedback;
class MacAppModel;

// The link sharing of a note's heading: the note's link, made by the service
// the first time it is needed and reused after, copied or handed to the share
// menu; when the service cannot be reached the note's text takes its place.
// Copy and share never run together.
class ArtifactLinkSharing final : public QObject {
    Q_OBJECT

public:
    struct Operations {
        std::function<QCoro::Task<ArtifactShareResult>(Artifact)> createShareLink;
        std::shared_ptr<CaptureGuideClipboard> clipboard;
        // The model's link creation and the system clipboard.
        static Operations of(MacAppModel& model);
    };

    ArtifactLinkSharing(Artifact artifact, Operations operations, QObject* parent = nullptr);

    void setArtifact(const Artifact& artifact) { m_artifact = artifact; }

    // The title, summary and transcript, each trimmed, blank ones left out,
    // separated by a blank line.
    static QString shareText(const Artifact& artifact);

    bool isCopying() const { return m_isCopying; }
    bool isSharing() const { return m_isSharing; }
    bool didCopy() const;
    const std::optional<QUrl>& shareURL() const { return m_shareURL; }
    const std::optional<QString>& offlineShareText() const { return m_offlineShareText; }
    // What the share menu hands on: the link, else the offline text, else nothing.
    std::optional<QString> shareItem() const;
    CopyFeedback* feedback() const { return m_feedback; }

    void copyMeetingLink();
    void shareMeetingLink();

signals:
    void changed();
    // The share menu should open for the item.
    void shareRequested(const QString& item);

private:
    QCoro::Task<std::optional<QUrl>> shareURLForAction();

    Artifact m_artifact;
    Operations m_operations;
    bool m_isCopying = false;
    bool m_isSharing = false;
    std::optional<QUrl> m_shareURL;
    std::optional<QString> m_offlineShareText;
    CopyFeedback* m_feedback;
    KestraneFoundation::TaskSet m_running;
};

} // namespace KestraneMac
