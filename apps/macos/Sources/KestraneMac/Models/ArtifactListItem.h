#pragma once

#include <KestraneMac/Models/Artifact.h>
#include <KestraneMac/Models/PendingCapture.h>

#include <QString>

#include <exception>
#include <functional>
#include <variant>
#include <vector>

namespace KestraneMac {

// One row of the notes list: a note of the service, or a finished capture
// still on this computer.
struct ArtifactListItem {
    std::variant<Artifact, PendingCapture> value;

    static ArtifactListItem remote(Artifact artifact) { return {std::move(artifact)}; }
    static ArtifactListItem pending(PendingCapture capture) { return {std::move(capture)}; }

    const Artifact* artifact() const { return std::get_if<Artifact>(&value); }
    const PendingCapture* pendingCapture() const { return std::get_if<PendingCapture>(&value); }

    // The artifact's id, or "local-" and the capture's upper-case UUID.
    QString id() const;
    // The text on the row.
    QString status() const;
    // Seconds since 2001-01-01: the artifact's display date or the capture's creation.
    double sortDate() const;

    static QString statusText(PendingCaptureStatus status);

    bool operator==(const ArtifactListItem&) const = default;
};

namespace ArtifactListBuilder {

// Pending captures and artifacts, newest first (stable: on equal dates pending
// rows first, each group in its given order). An artifact that a pending
// capture already names is shown only as the pending row.
std::vector<ArtifactListItem> make(const std::vector<Artifact>& remote, const std::vector<PendingCapture>& pending);
// The same over the artifacts `keep` accepts.
std::vector<ArtifactListItem> make(const std::vector<Artifact>& remote, const std::vector<PendingCapture>& pending,
                                   const std::function<bool(const Artifact&)>& keep);

} // namespace ArtifactListBuilder

namespace CaptureDuplicateLookup {

// Whether processing may still create an artifact after looking up an
// existing one failed: only for a server error (HTTP 500-599).
bool canCreateAfterListFailure(const std::exception_ptr& error);

} // namespace CaptureDuplicateLookup

} // namespace KestraneMac
