#pragma once

#include <KestraneMac/Models/ArtifactCaptureContext.h>
#include <KestraneMac/Models/CaptureRecords.h>

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace KestraneMac {

// What finishing a capture hands back: the mixed upload file with everything
// the capture collected. The model turns it into a queued capture.
struct CapturedFile {
    QUuid id;
    QString title;
    std::optional<QString> note;
    CaptureMode mode = CaptureMode::meeting;
    QString url; // "capture.m4a" in the capture's folder
    std::int64_t fileSize = 0;
    std::vector<CaptureAttachment> attachments;
    std::vector<CaptureAudioSource> audioSources;
    std::optional<ArtifactCaptureContext> captureContext;
    std::optional<QString> projectID;

    bool operator==(const CapturedFile&) const = default;
};

// Whether a file holds at least half a second of readable audio.
namespace CapturedAudioValidation {
bool isUsable(const QString& path);
}

} // namespace KestraneMac
